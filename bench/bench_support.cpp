#include "bench/bench_support.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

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

ScopedTmpdir::ScopedTmpdir(const QByteArray& folder)
    : old_(qgetenv("TMPDIR")), hadOld_(qEnvironmentVariableIsSet("TMPDIR")) {
    qputenv("TMPDIR", folder);
}

ScopedTmpdir::~ScopedTmpdir() {
    if (hadOld_)
        qputenv("TMPDIR", old_);
    else
        qunsetenv("TMPDIR");
}
