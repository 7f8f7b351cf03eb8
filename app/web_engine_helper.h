#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>

// Qt WebEngine renders in a helper process, QtWebEngineProcess. When it
// cannot find it, it ends the whole program with abort() the moment the first
// view is made; the program looks first, so that a broken install is reported
// like any other failure of start-up.

// Qt WebEngine's helper process cannot be found or run; the last-resort
// display names the class and shows what().
class EWebEngineHelperMissing : public std::runtime_error {
public:
    explicit EWebEngineHelperMissing(const QString& message);
};

inline constexpr char kWebEngineHelperName[] = "QtWebEngineProcess";

// Where Qt WebEngine looks for its helper process, in its order: the path in
// QTWEBENGINEPROCESS_PATH alone when that is set and not empty; otherwise
// QtWebEngineProcess in each of folders (Qt's library executables folder,
// Qt's binaries folder, the application's folder). It runs the first
// candidate that exists.
QStringList WebEngineHelperCandidates(const QString& environmentPath, const QStringList& folders);

// The candidate Qt WebEngine would run: the first that exists; empty when none
// does.
QString FindWebEngineHelper(const QStringList& candidates);

// What is wrong with the helper Qt WebEngine would run among candidates, as
// the failure message; empty when it is an executable file.
QString WebEngineHelperProblem(const QStringList& candidates);

// Throws EWebEngineHelperMissing with WebEngineHelperProblem's message when
// Qt WebEngine, started now, would not find a helper process it can run.
// Looks where Qt does, reading QTWEBENGINEPROCESS_PATH afresh; needs the
// application object.
void RequireWebEngineHelper();
