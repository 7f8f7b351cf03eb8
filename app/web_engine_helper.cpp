#include "app/web_engine_helper.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>

EWebEngineHelperMissing::EWebEngineHelperMissing(const QString& message)
    : std::runtime_error(message.toLocal8Bit().toStdString()) {
}

QStringList WebEngineHelperCandidates(const QString& environmentPath, const QStringList& folders) {
    if (!environmentPath.isEmpty())
        return {environmentPath};
    QStringList candidates;
    for (const QString& folder : folders)
        candidates << folder + QLatin1Char('/') + QLatin1String(kWebEngineHelperName);
    return candidates;
}

QString FindWebEngineHelper(const QStringList& candidates) {
    for (const QString& candidate : candidates)
        if (QFileInfo::exists(candidate))
            return candidate;
    return {};
}

QString WebEngineHelperProblem(const QStringList& candidates) {
    const QString helper = FindWebEngineHelper(candidates);
    if (helper.isEmpty())
        return QStringLiteral("Qt WebEngine cannot start: its helper process %1 is missing "
                              "(looked for %2)")
            .arg(QLatin1String(kWebEngineHelperName), candidates.join(QStringLiteral(", ")));
    const QFileInfo info(helper);
    if (!info.isFile() || !info.isExecutable())
        return QStringLiteral("Qt WebEngine cannot start: its helper process %1 is not an "
                              "executable file")
            .arg(helper);
    return {};
}

void RequireWebEngineHelper() {
    const QStringList candidates = WebEngineHelperCandidates(
        qEnvironmentVariable("QTWEBENGINEPROCESS_PATH"),
        {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath),
         QLibraryInfo::path(QLibraryInfo::BinariesPath), QCoreApplication::applicationDirPath()});
    const QString problem = WebEngineHelperProblem(candidates);
    if (!problem.isEmpty())
        throw EWebEngineHelperMissing(problem);
}
