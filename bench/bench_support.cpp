#include "bench/bench_support.h"

#include <QDir>
#include <QFile>

namespace {
QString BenchTemplate() {
    return QDir::tempPath() + QStringLiteral("/indexcheck-bench-XXXXXX");
}
} // namespace

BenchFolder::BenchFolder() : dir_(BenchTemplate()) {
}

QByteArray BenchFolder::NativePath() const {
    return QFile::encodeName(dir_.path());
}
