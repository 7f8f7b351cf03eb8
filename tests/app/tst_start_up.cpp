// The program's start and end: the run of the window as main() runs it, the
// last-resort display for a failed start-up, the failure display's text, the
// search for the web engine's helper process and for a display, and the built
// program itself: quiet on the terminal, and reporting a web engine that
// cannot start or a display that is not there.

#include "app/display_settings.h"
#include "app/failure_display.h"
#include "app/logging_defaults.h"
#include "app/main_window.h"
#include "app/start_up.h"
#include "app/web_engine_helper.h"
#include "common/platform.h"
#include "tests/support/window_fixture.h"

#include <QDir>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>

#include <stdexcept>

#include <unistd.h>

class TstStartUp : public QObject {
    Q_OBJECT

private slots:
    // First: it changes the process's effective user, which is safe only
    // before Qt WebEngine has started its threads.
    void sandboxSwitchedOffOnlyForRoot();
    void failureText_data();
    void failureText();
    void startUpFailure_data();
    void startUpFailure();
    void webEngineHelperCandidates_data();
    void webEngineHelperCandidates();
    void webEngineHelperProblem_data();
    void webEngineHelperProblem();
    void missingWebEngineHelperIsReported();
    void programStartsQuietlyAndStaysUp_data();
    void programStartsQuietlyAndStaysUp();
    void programWithoutWebEngineHelperDoesNotAbort_data();
    void programWithoutWebEngineHelperDoesNotAbort();
    void windowSystem_data();
    void windowSystem();
    void programWithoutDisplaySaysSo_data();
    void programWithoutDisplaySaysSo();
    void platformsTried_data();
    void platformsTried();
    void platformPluginFolders_data();
    void platformPluginFolders();
    void platformPluginNames();
    void platformFailure_data();
    void platformFailure();
    void deadDisplayLine_data();
    void deadDisplayLine();
    void programWithADeadDisplaySaysSo_data();
    void programWithADeadDisplaySaysSo();
    void qtsAccountOfADeadDisplayUnderTheUsersRules_data();
    void qtsAccountOfADeadDisplayUnderTheUsersRules();
    void startUpNotes_data();
    void startUpNotes();
    void qtsOwnWarningsStillReachTheTerminal();
};

namespace {

// The program's one line for want of a display.
QByteArray LineBecause(const QByteArray& why) {
    return "indexcheck: no display to show the window on (" + why +
           "): start it in a desktop session, or run it without a screen with "
           "QT_QPA_PLATFORM=offscreen\n";
}

const QByteArray kNothingNamed =
    LineBecause("DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are not set");

// The program as a user starts it, on the offscreen platform, with a private
// runtime folder and the logging rules given (null: none set); another
// platform list when given.
void StartProgram(QProcess& program, const QString& runtimeFolder, const QByteArray& loggingRules,
                  const QString& webEngineHelper = {},
                  const QString& platform = QStringLiteral("offscreen")) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    environment.remove(QStringLiteral("QT_LOGGING_RULES"));
    environment.remove(QStringLiteral("QT_LOGGING_CONF"));
    environment.remove(QStringLiteral("QTWEBENGINEPROCESS_PATH"));
    if (!loggingRules.isNull())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(loggingRules));
    if (!webEngineHelper.isEmpty())
        environment.insert(QStringLiteral("QTWEBENGINEPROCESS_PATH"), webEngineHelper);
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(INDEXCHECK_PROGRAM), {});
}

// The lines the program wrote to its error channel, empty ones too.
QStringList TerminalLines(const QByteArray& errorOutput) {
    QStringList lines = QString::fromLocal8Bit(errorOutput).split(QLatin1Char('\n'));
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Starts the program where it finds no display but the one given (a
// variable's name and value; no name: none), with a private runtime folder
// and the logging rules given (null: none set).
void StartWithoutDisplays(QProcess& program, const QString& runtimeFolder, const QString& name,
                          const QString& value, const QStringList& arguments,
                          const QByteArray& loggingRules) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                 "XDG_SESSION_TYPE", "QT_LOGGING_RULES", "QT_LOGGING_CONF"})
        environment.remove(QString::fromLatin1(variable));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    if (!name.isEmpty())
        environment.insert(name, value);
    if (!loggingRules.isNull())
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(loggingRules));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(INDEXCHECK_PROGRAM), arguments);
}

// The screenless platforms fail only where the device they draw on is
// missing; a machine that has it cannot show their failure. Null: nothing in
// the way.
const char* ScreenDeviceInTheWay(const QByteArray& platform) {
    if (platform.contains("linuxfb") && QFile::exists(QStringLiteral("/dev/fb0")))
        return "this machine has a frame buffer";
    if (platform.contains("eglfs") && QFile::exists(QStringLiteral("/dev/dri")))
        return "this machine has a graphics device";
    return nullptr;
}

// Whether the started program is still running after four seconds, as a
// program waiting for its user is; it is killed either way.
bool StaysUpThenKilled(QProcess& program) {
    const bool up = program.waitForStarted() && !program.waitForFinished(4000) &&
                    program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished();
    return up;
}

} // namespace

void TstStartUp::sandboxSwitchedOffOnlyForRoot() {
    const char* const name = "QTWEBENGINE_DISABLE_SANDBOX";
    ScopedEnv restore(name, nullptr);
    const uid_t user = ::geteuid();
    const uid_t nobody = 65534;

    if (user != 0) {
        DisableWebEngineSandboxWhenRoot();
        QVERIFY(!qEnvironmentVariableIsSet(name));
        return;
    }
    QCOMPARE(::seteuid(nobody), 0);
    DisableWebEngineSandboxWhenRoot();
    const bool setForOther = qEnvironmentVariableIsSet(name);
    QCOMPARE(::seteuid(0), 0);
    QVERIFY(!setForOther);

    DisableWebEngineSandboxWhenRoot();
    QCOMPARE(qgetenv(name), QByteArray("1"));
}

void TstStartUp::failureText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");

    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("letter") << "Stream write error"
                            << "Stream write error.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("closing bracket") << "(1 to 2147483 seconds)"
                                     << "(1 to 2147483 seconds)";
    QTest::newRow("quote") << "'x' is not"
                           << "'x' is not.";
    QTest::newRow("hyphen, just below the full stop") << "a-"
                                                      << "a-";
    QTest::newRow("slash, just above the full stop") << "a/"
                                                     << "a/.";
    QTest::newRow("digit") << "error 5"
                           << "error 5.";
    QTest::newRow("Cyrillic") << QStringLiteral("ошибка") << QStringLiteral("ошибка.");
}

void TstStartUp::failureText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(FailureText(message), shown);
}

void TstStartUp::startUpFailure_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("messageLine");

    QTest::newRow("program's own") << 0 << "EWebEngineHelperMissing"
                                   << "Qt WebEngine cannot start: its helper /x is missing.";
    QTest::newRow("message with its full stop") << 1 << "EWebEngineHelperMissing"
                                                << "Failed.";
    QTest::newRow("standard library") << 2 << "std::runtime_error"
                                      << "no display.";
}

void TstStartUp::startUpFailure() {
    QFETCH(int, kind);
    QFETCH(QString, className);
    QFETCH(QString, messageLine);

    MessageBoxWatcher watcher;
    const int code = RunMainWindow([kind]() -> std::unique_ptr<TForm1> {
        if (kind == 0)
            throw EWebEngineHelperMissing("Qt WebEngine cannot start: its helper /x is missing");
        if (kind == 1)
            throw EWebEngineHelperMissing("Failed.");
        throw std::runtime_error("no display");
    });
    QCOMPARE(code, 1);
    QCOMPARE(Form1, nullptr);
    QCOMPARE(watcher.Seen().size(), 1);
    const ShownMessage& shown = watcher.Seen().first();
    QCOMPARE(shown.title, QStringLiteral("Application Error"));
    QCOMPARE(shown.icon, QMessageBox::Critical);
    QCOMPARE(shown.buttonCount, 1);
    const QRegularExpression text(
        QStringLiteral("^Exception %1 in module tst_start_up at [0-9A-F]{%2}\\.\\r\\n%3\\r\\n$")
            .arg(QRegularExpression::escape(className))
            .arg(QT_POINTER_SIZE * 2)
            .arg(QRegularExpression::escape(messageLine)));
    QVERIFY2(text.match(shown.text).hasMatch(), qPrintable(shown.text));
}

void TstStartUp::webEngineHelperCandidates_data() {
    QTest::addColumn<QString>("environmentPath");
    QTest::addColumn<QStringList>("candidates");

    QTest::newRow("from the environment alone") << "/opt/helper" << QStringList{"/opt/helper"};
    QTest::newRow("empty variable: Qt's folders, then the application's")
        << ""
        << QStringList{"/qt/libexec/QtWebEngineProcess", "/qt/bin/QtWebEngineProcess",
                       "/app/QtWebEngineProcess"};
}

void TstStartUp::webEngineHelperCandidates() {
    QFETCH(QString, environmentPath);
    QFETCH(QStringList, candidates);
    QCOMPARE(WebEngineHelperCandidates(environmentPath, {"/qt/libexec", "/qt/bin", "/app"}),
             candidates);
}

void TstStartUp::webEngineHelperProblem_data() {
    QTest::addColumn<QString>("first");   // what lies at the first candidate
    QTest::addColumn<QString>("second");  // and at the second
    QTest::addColumn<QString>("problem"); // %1: the first candidate, %2: the second

    QTest::newRow("neither exists")
        << ""
        << ""
        << "Qt WebEngine cannot start: its helper process QtWebEngineProcess is missing "
           "(looked for %1, %2)";
    QTest::newRow("the first runs") << "program"
                                    << ""
                                    << "";
    QTest::newRow("the second runs when the first is missing") << ""
                                                               << "program"
                                                               << "";
    QTest::newRow("a file that cannot run comes first")
        << "file"
        << "program"
        << "Qt WebEngine cannot start: its helper process %1 is not an executable file";
    QTest::newRow("a folder comes first")
        << "folder"
        << "program"
        << "Qt WebEngine cannot start: its helper process %1 is not an executable file";
}

void TstStartUp::webEngineHelperProblem() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, problem);

    QTemporaryDir root;
    const QStringList folders{root.filePath(QStringLiteral("libexec")),
                              root.filePath(QStringLiteral("bin"))};
    const QStringList candidates = WebEngineHelperCandidates({}, folders);
    const QStringList kinds{first, second};
    for (int k = 0; k < 2; ++k) {
        QVERIFY(QDir().mkpath(folders[k]));
        if (kinds[k] == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(candidates[k]));
        } else if (!kinds[k].isEmpty()) {
            QFile file(candidates[k]);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
            if (kinds[k] == QLatin1String("program"))
                QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
        }
    }
    QCOMPARE(WebEngineHelperProblem(candidates),
             problem.isEmpty() ? QString() : problem.arg(candidates[0], candidates[1]));
}

void TstStartUp::missingWebEngineHelperIsReported() {
    const QByteArray nowhere = "/nonexistent/QtWebEngineProcess";
    ScopedEnv helper("QTWEBENGINEPROCESS_PATH", &nowhere);
    MessageBoxWatcher watcher;
    bool windowMade = false;
    const int code = RunMainWindow([&windowMade] {
        windowMade = true;
        return std::make_unique<TForm1>();
    });
    QCOMPARE(code, 1);
    QVERIFY(!windowMade);
    QCOMPARE(Form1, nullptr);
    QCOMPARE(watcher.Seen().size(), 1);
    const ShownMessage& shown = watcher.Seen().first();
    QCOMPARE(shown.title, QStringLiteral("Application Error"));
    QCOMPARE(shown.icon, QMessageBox::Critical);
    const QRegularExpression text(
        QStringLiteral("^Exception EWebEngineHelperMissing in module tst_start_up at "
                       "[0-9A-F]{%1}\\.\\r\\nQt WebEngine cannot start: its helper process "
                       "QtWebEngineProcess is missing \\(looked for "
                       "/nonexistent/QtWebEngineProcess\\)\\r\\n$")
            .arg(QT_POINTER_SIZE * 2));
    QVERIFY2(text.match(shown.text).hasMatch(), qPrintable(shown.text));
}

void TstStartUp::programStartsQuietlyAndStaysUp_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QByteArray>("loggingRules"); // null: the user has set none
    QTest::addColumn<bool>("contextShown");
    QTest::addColumn<QString>("note"); // a start-up note the user's rules show; empty: any

    const QString offscreen = QStringLiteral("offscreen");
    QTest::newRow("no rules of the user's") << offscreen << QByteArray() << false << QString();
    QTest::newRow("the user's rules apply as given")
        << offscreen << QByteArray("qt.webenginecontext.info=true") << true << QString();
    // Rules that say nothing of the web engine leave its messages on: the
    // program's own default is not applied beside them.
    QTest::newRow("the user's rules on something else")
        << offscreen << QByteArray("indexcheck.check.debug=false") << true << QString();
    // The minimal platform has a note of its own.
    const QString minimal = QStringLiteral("minimal");
    QTest::newRow("minimal, no rules of the user's")
        << minimal << QByteArray() << false << QString();
    QTest::newRow("minimal, the user's rules")
        << minimal << QByteArray("indexcheck.check.debug=false") << true
        << QStringLiteral("This plugin does not support createPlatformOpenGLContext!");
}

void TstStartUp::programStartsQuietlyAndStaysUp() {
    QFETCH(QString, platform);
    QFETCH(QByteArray, loggingRules);
    QFETCH(bool, contextShown);
    QFETCH(QString, note);

    WindowFolders folders;
    QTemporaryDir runtime;
    QProcess program;
    StartProgram(program, runtime.path(), loggingRules, {}, platform);
    // Started, shown and waiting for the user: it neither fails nor ends. The
    // web engine has started and logged its context by then.
    QVERIFY(StaysUpThenKilled(program));

    const QStringList lines = TerminalLines(program.readAllStandardError());
    if (contextShown) {
        const QString all = lines.join(QLatin1Char('\n'));
        QVERIFY2(all.contains(QStringLiteral("qt.webenginecontext:")), qPrintable(all));
        // Under the user's own rules the start-up notes go out as well.
        if (note.isEmpty())
            QVERIFY2(all.contains(QStringLiteral("No suitable graphics backend found")) ||
                         all.contains(QStringLiteral("Sandboxing disabled by user.")) ||
                         all.contains(QStringLiteral("propagateSizeHints")),
                     qPrintable(all));
        else
            QVERIFY2(lines.contains(note), qPrintable(all));
    } else
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

// The platforms that show no one a window.
void TstStartUp::programWithoutWebEngineHelperDoesNotAbort_data() {
    QTest::addColumn<QString>("platform");
    QTest::newRow("offscreen") << QStringLiteral("offscreen");
    QTest::newRow("minimal") << QStringLiteral("minimal");
}

void TstStartUp::programWithoutWebEngineHelperDoesNotAbort() {
    QFETCH(QString, platform);
    WindowFolders folders;
    QTemporaryDir runtime;
    QProcess program;
    StartProgram(program, runtime.path(), {}, QStringLiteral("/nonexistent/QtWebEngineProcess"),
                 platform);
    // The last-resort display has nobody to wait for offscreen: the program
    // ends with 1, neither aborted nor hanging.
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    // The box's text reaches the terminal too, as one line, and nothing else.
    const QStringList lines = TerminalLines(program.readAllStandardError());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].startsWith(QStringLiteral("Exception EWebEngineHelperMissing in module "
                                                "indexcheck at ")) &&
                 lines[0].endsWith(QStringLiteral(". Qt WebEngine cannot start: its helper "
                                                  "process QtWebEngineProcess is missing (looked "
                                                  "for /nonexistent/QtWebEngineProcess)")),
             qPrintable(lines[0]));
}

void TstStartUp::windowSystem_data() {
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("platform");       // QT_QPA_PLATFORM; null: unset
    QTest::addColumn<QList<QByteArray>>("command"); // the program's name first
    QTest::addColumn<bool>("hasWindowSystem");

    const QByteArray unset;
    const QList<QByteArray> plain{"indexcheck"};
    QTest::newRow("nothing") << unset << unset << unset << plain << false;
    QTest::newRow("all three empty, as Qt counts unset")
        << QByteArray("") << QByteArray("") << QByteArray("") << plain << false;
    QTest::newRow("an X display") << QByteArray(":0") << unset << unset << plain << true;
    QTest::newRow("a Wayland display")
        << unset << QByteArray("wayland-0") << unset << plain << true;
    QTest::newRow("a platform by name")
        << unset << unset << QByteArray("offscreen") << plain << true;
    QTest::newRow("Qt's -platform argument")
        << unset << unset << unset << QList<QByteArray>{"indexcheck", "-platform", "offscreen"}
        << true;
    QTest::newRow("Qt's --platform argument")
        << unset << unset << unset << QList<QByteArray>{"indexcheck", "--platform", "offscreen"}
        << true;
    QTest::newRow("Qt's -display argument")
        << unset << unset << unset << QList<QByteArray>{"indexcheck", "-display", ":0"} << true;
    QTest::newRow("Qt's --display argument")
        << unset << unset << unset << QList<QByteArray>{"indexcheck", "--display", ":0"} << true;
    QTest::newRow("-platform with no name after it")
        << unset << unset << unset << QList<QByteArray>{"indexcheck", "-platform"} << false;
    QTest::newRow("the program's name is no argument")
        << unset << unset << unset << QList<QByteArray>{"-platform", "offscreen"} << false;
}

void TstStartUp::windowSystem() {
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, platform);
    QFETCH(QList<QByteArray>, command);
    QFETCH(bool, hasWindowSystem);

    ScopedEnv x("DISPLAY", display.isNull() ? nullptr : &display);
    ScopedEnv wayland("WAYLAND_DISPLAY", waylandDisplay.isNull() ? nullptr : &waylandDisplay);
    ScopedEnv qpa("QT_QPA_PLATFORM", platform.isNull() ? nullptr : &platform);
    std::vector<const char*> argv;
    for (const QByteArray& argument : command)
        argv.push_back(argument.constData());
    QCOMPARE(HasWindowSystem(CurrentDisplaySettings(static_cast<int>(argv.size()), argv.data())),
             hasWindowSystem);
}

void TstStartUp::programWithoutDisplaySaysSo_data() {
    QTest::addColumn<QByteArray>("value"); // of all three variables; null: unset

    QTest::newRow("none set") << QByteArray();
    QTest::newRow("all set empty") << QByteArray("");
}

void TstStartUp::programWithoutDisplaySaysSo() {
    QFETCH(QByteArray, value);

    WindowFolders folders;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
        if (!value.isNull())
            environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(INDEXCHECK_PROGRAM), {});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(program.readAllStandardError(), kNothingNamed);
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

void TstStartUp::platformsTried_data() {
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QList<QByteArray>>("tried");

    using L = QList<QByteArray>;
    QTest::newRow("X") << QByteArray(":0") << QByteArray() << QByteArray() << QByteArray()
                       << L{"xcb"};
    QTest::newRow("Wayland first, then X") << QByteArray(":0") << QByteArray("wayland-0")
                                           << QByteArray() << QByteArray() << L{"wayland", "xcb"};
    QTest::newRow("a Wayland session") << QByteArray() << QByteArray() << QByteArray()
                                       << QByteArray("wayland") << L{"wayland", "xcb"};
    QTest::newRow("chosen") << QByteArray(":0") << QByteArray("wayland-0")
                            << QByteArray("offscreen") << QByteArray() << L{"offscreen"};
    QTest::newRow("a chosen list, with options")
        << QByteArray() << QByteArray() << QByteArray("wayland-egl;xcb:x=1") << QByteArray()
        << L{"wayland-egl", "xcb:x=1"};
}

void TstStartUp::platformsTried() {
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, sessionType);
    QFETCH(QList<QByteArray>, tried);
    QCOMPARE(PlatformsTried({display, waylandDisplay, platform, false, sessionType, {}}), tried);
}

namespace {

const QByteArray kNoX = ", but no X server answers there";
const QByteArray kNoWayland = ", but no Wayland compositor answers there";
const QByteArray kNoPlugin = ", but Qt has no platform plugin of that name";
const QByteArray kCannotStart = ", but that platform could not start here";

} // namespace

void TstStartUp::platformPluginFolders_data() {
    QTest::addColumn<QByteArray>("variable");       // QT_QPA_PLATFORM_PLUGIN_PATH; null: unset
    QTest::addColumn<QList<QByteArray>>("command"); // the program's name first
    QTest::addColumn<QStringList>("folders");

    const QList<QByteArray> plain{"indexcheck"};
    QTest::newRow("Qt's library paths")
        << QByteArray() << plain << QStringList{"/qt/plugins/platforms", "/app/platforms"};
    QTest::newRow("an empty plugin path, as Qt counts unset")
        << QByteArray("") << plain << QStringList{"/qt/plugins/platforms", "/app/platforms"};
    QTest::newRow("the plugin path first, as it is")
        << QByteArray("/mine") << plain
        << QStringList{"/mine", "/qt/plugins/platforms", "/app/platforms"};
    QTest::newRow("the argument wins over the variable")
        << QByteArray("/mine") << QList<QByteArray>{"indexcheck", "-platformpluginpath", "/given"}
        << QStringList{"/given", "/qt/plugins/platforms", "/app/platforms"};
    QTest::newRow("the argument with two dashes")
        << QByteArray() << QList<QByteArray>{"indexcheck", "--platformpluginpath", "/given"}
        << QStringList{"/given", "/qt/plugins/platforms", "/app/platforms"};
}

void TstStartUp::platformPluginFolders() {
    QFETCH(QByteArray, variable);
    QFETCH(QList<QByteArray>, command);
    QFETCH(QStringList, folders);

    ScopedEnv path("QT_QPA_PLATFORM_PLUGIN_PATH", variable.isNull() ? nullptr : &variable);
    std::vector<const char*> argv;
    for (const QByteArray& argument : command)
        argv.push_back(argument.constData());
    const DisplaySettings settings =
        CurrentDisplaySettings(static_cast<int>(argv.size()), argv.data());
    QCOMPARE(PlatformPluginFolders(settings, {"/qt/plugins", "/app"}), folders);
}

// Real plugin files of this Qt, copied: the platform plugin is named by its
// keys whatever its file is called; a plugin of another kind and a file that
// is no plugin name nothing.
void TstStartUp::platformPluginNames() {
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    const QString offscreen = plugins + QStringLiteral("/platforms/libqoffscreen.so");
    const QString imageFormat = plugins + QStringLiteral("/imageformats/libqgif.so");
    if (!QFile::exists(offscreen) || !QFile::exists(imageFormat))
        QSKIP("this Qt has its plugins elsewhere");
    QTemporaryDir first;
    QTemporaryDir second;
    QVERIFY(QFile::copy(offscreen, first.filePath(QStringLiteral("renamed.so"))));
    QVERIFY(QFile::copy(imageFormat, first.filePath(QStringLiteral("libqgif.so"))));
    QFile notAPlugin(first.filePath(QStringLiteral("libqxcb.so")));
    QVERIFY(notAPlugin.open(QIODevice::WriteOnly));
    QVERIFY(notAPlugin.write("not a plugin") > 0);
    notAPlugin.close();
    QVERIFY(QFile::copy(plugins + QStringLiteral("/platforms/libqminimal.so"),
                        second.filePath(QStringLiteral("libqminimal.so"))));

    const QList<QByteArray> names = PlatformPluginNames(
        {first.path(), first.filePath(QStringLiteral("missing")), second.path()});
    QCOMPARE(names, (QList<QByteArray>{"offscreen", "minimal"}));
    QVERIFY(PlatformPluginNames({}).isEmpty());
}

void TstStartUp::platformFailure_data() {
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QList<QByteArray>>("available"); // the plugins' names
    QTest::addColumn<int>("failure");

    using L = QList<QByteArray>;
    const QByteArray none;
    const int noPlugin = int(PlatformFailure::NoPlugin);
    const int cannotStart = int(PlatformFailure::CouldNotStart);
    QTest::newRow("no plugin of that name")
        << none << none << QByteArray("foo") << L{"offscreen", "xcb"} << noPlugin;
    QTest::newRow("found, but it could not start")
        << none << none << QByteArray("xcb") << L{"offscreen", "xcb"} << cannotStart;
    QTest::newRow("one of a list found")
        << none << none << QByteArray("foo;xcb") << L{"xcb"} << cannotStart;
    QTest::newRow("named in capitals and with options, as Qt takes it")
        << none << none << QByteArray("EGLFS:x=1") << L{"eglfs"} << cannotStart;
    QTest::newRow("a name that is only the start of one")
        << none << none << QByteArray("wayland") << L{"wayland-egl"} << noPlugin;
    QTest::newRow("Qt's default, X found")
        << QByteArray(":99") << QByteArray("w") << none << L{"xcb"} << cannotStart;
    QTest::newRow("Qt's default, nothing found")
        << QByteArray(":99") << QByteArray("w") << none << L{"offscreen"} << noPlugin;
}

void TstStartUp::platformFailure() {
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, platform);
    QFETCH(QList<QByteArray>, available);
    QFETCH(int, failure);
    QCOMPARE(int(PlatformFailureOf({display, waylandDisplay, platform, false, {}, {}}, available)),
             failure);
}

void TstStartUp::deadDisplayLine_data() {
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<bool>("platformArgument");
    QTest::addColumn<QList<QByteArray>>("available"); // the plugins' names
    QTest::addColumn<QByteArray>("line");

    using L = QList<QByteArray>;
    const QByteArray none;
    const L plugins = {"eglfs", "offscreen", "wayland", "wayland-egl", "xcb"};
    QTest::newRow("X") << QByteArray(":99") << none << none << false << plugins
                       << LineBecause("DISPLAY is set to \":99\"" + kNoX);
    QTest::newRow("Wayland, tried before X")
        << QByteArray(":99") << QByteArray("wayland-9") << none << false << plugins
        << LineBecause("WAYLAND_DISPLAY is set to \"wayland-9\"" + kNoWayland);
    QTest::newRow("an unknown plugin")
        << QByteArray(":0") << none << QByteArray("foo") << false << plugins
        << LineBecause("QT_QPA_PLATFORM is set to \"foo\"" + kNoPlugin);
    QTest::newRow("an unknown plugin by argument")
        << none << none << QByteArray("foo") << true << plugins
        << LineBecause("-platform is set to \"foo\"" + kNoPlugin);
    QTest::newRow("a chosen X with options")
        << QByteArray(":99") << none << QByteArray("xcb:x=1") << false << plugins
        << LineBecause("DISPLAY is set to \":99\"" + kNoX);
    QTest::newRow("a chosen list: the first with a display named")
        << QByteArray(":99") << none << QByteArray("wayland;xcb") << false << plugins
        << LineBecause("DISPLAY is set to \":99\"" + kNoX);
    QTest::newRow("a chosen Wayland")
        << QByteArray(":99") << QByteArray("w") << QByteArray("wayland-egl") << false << plugins
        << LineBecause("WAYLAND_DISPLAY is set to \"w\"" + kNoWayland);
    QTest::newRow("control bytes escaped")
        << QByteArray(":9\x1b[2J\r\n\t") << none << none << false << plugins
        << LineBecause("DISPLAY is set to \":9\\x1b[2J\\r\\n\\t\"" + kNoX);
    QTest::newRow("control bytes of the plugin escaped")
        << none << none << QByteArray("a\nb") << false << plugins
        << LineBecause("QT_QPA_PLATFORM is set to \"a\\nb\"" + kNoPlugin);
    QTest::newRow("X chosen with no display named, found but not started")
        << none << none << QByteArray("xcb") << false << plugins
        << LineBecause("QT_QPA_PLATFORM is set to \"xcb\"" + kCannotStart);
    QTest::newRow("a plugin that ends itself, by argument")
        << none << none << QByteArray("eglfs") << true << plugins
        << LineBecause("-platform is set to \"eglfs\"" + kCannotStart);
    QTest::newRow("a display named comes first, whatever the failure")
        << QByteArray(":99") << none << QByteArray("xcb") << false << plugins
        << LineBecause("DISPLAY is set to \":99\"" + kNoX);
    QTest::newRow("a chosen Wayland that Qt has no plugin for")
        << none << QByteArray("w") << QByteArray("wayland") << false << L{"offscreen", "xcb"}
        << LineBecause("QT_QPA_PLATFORM is set to \"wayland\"" + kNoPlugin);
    QTest::newRow("a chosen list whose Wayland Qt has no plugin for")
        << QByteArray(":99") << QByteArray("w") << QByteArray("wayland;xcb") << false << L{"xcb"}
        << LineBecause("DISPLAY is set to \":99\"" + kNoX);
    QTest::newRow("Qt's default, whatever plugins there are")
        << QByteArray(":99") << QByteArray("w") << none << false << L{"xcb"}
        << LineBecause("WAYLAND_DISPLAY is set to \"w\"" + kNoWayland);
    QTest::newRow("nothing named") << none << none << none << false << plugins << kNothingNamed;
}

void TstStartUp::deadDisplayLine() {
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, platform);
    QFETCH(bool, platformArgument);
    QFETCH(QList<QByteArray>, available);
    QFETCH(QByteArray, line);
    QCOMPARE(
        DeadDisplayLine({display, waylandDisplay, platform, platformArgument, {}, {}}, available),
        line);
}

void TstStartUp::programWithADeadDisplaySaysSo_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("line");

    // No X server listens at display 97 of this machine: the test makes sure.
    QTest::newRow("DISPLAY") << "DISPLAY"
                             << ":97" << QStringList{}
                             << LineBecause("DISPLAY is set to \":97\"" + kNoX);
    QTest::newRow("WAYLAND_DISPLAY")
        << "WAYLAND_DISPLAY"
        << "wayland-9" << QStringList{}
        << LineBecause("WAYLAND_DISPLAY is set to \"wayland-9\"" + kNoWayland);
    QTest::newRow("QT_QPA_PLATFORM")
        << "QT_QPA_PLATFORM"
        << "foo" << QStringList{} << LineBecause("QT_QPA_PLATFORM is set to \"foo\"" + kNoPlugin);
    QTest::newRow("QT_QPA_PLATFORM, a list of two unknown")
        << "QT_QPA_PLATFORM"
        << "foo;bar:x=1" << QStringList{}
        << LineBecause("QT_QPA_PLATFORM is set to \"foo;bar:x=1\"" + kNoPlugin);
    QTest::newRow("-platform") << ""
                               << "" << QStringList{"-platform", "foo"}
                               << LineBecause("-platform is set to \"foo\"" + kNoPlugin);
    QTest::newRow("-platform wins over a working platform")
        << "QT_QPA_PLATFORM"
        << "offscreen" << QStringList{"-platform", "foo"}
        << LineBecause("-platform is set to \"foo\"" + kNoPlugin);
    QTest::newRow("X chosen, no DISPLAY")
        << "QT_QPA_PLATFORM"
        << "xcb" << QStringList{}
        << LineBecause("QT_QPA_PLATFORM is set to \"xcb\"" + kCannotStart);
    // Qt takes a platform's name in any case.
    QTest::newRow("X chosen in capitals, no DISPLAY")
        << "QT_QPA_PLATFORM"
        << "XCB" << QStringList{}
        << LineBecause("QT_QPA_PLATFORM is set to \"XCB\"" + kCannotStart);
    // eglfs ends the program itself where there is no screen device.
    QTest::newRow("a platform that ends the program itself")
        << ""
        << "" << QStringList{"-platform", "eglfs"}
        << LineBecause("-platform is set to \"eglfs\"" + kCannotStart);
    // linuxfb starts without a frame buffer, but with no screen.
    QTest::newRow("a platform without a screen")
        << "QT_QPA_PLATFORM"
        << "linuxfb" << QStringList{}
        << LineBecause("QT_QPA_PLATFORM is set to \"linuxfb\"" + kCannotStart);
    QTest::newRow("-display") << ""
                              << "" << QStringList{"-display", ":97"}
                              << LineBecause("-display is set to \":97\"" + kNoX);
    QTest::newRow("-display wins over DISPLAY") << "DISPLAY"
                                                << ":0" << QStringList{"--display", ":97"}
                                                << LineBecause("-display is set to \":97\"" + kNoX);
    QTest::newRow("DISPLAY with control bytes")
        << "DISPLAY"
        << ":97\x1b\n"
        << QStringList{} << LineBecause("DISPLAY is set to \":97\\x1b\\n\"" + kNoX);
}

void TstStartUp::programWithADeadDisplaySaysSo() {
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, line);

    QVERIFY(!QFile::exists(QStringLiteral("/tmp/.X11-unix/X97")));
    if (const char* why = ScreenDeviceInTheWay((value + arguments.join(QLatin1Char(' '))).toUtf8()))
        QSKIP(why);
    WindowFolders folders;
    QTemporaryDir runtime; // no compositor's socket in it
    QProcess program;
    StartWithoutDisplays(program, runtime.path(), name, value, arguments, {});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(program.readAllStandardError(), line);
    QVERIFY(program.readAllStandardOutput().isEmpty());
}

// Qt's own words on why its platform did not start, held back by default,
// come back under rules of the user's, before the program's line: a plugin
// that could not start, and one that started without a screen.
void TstStartUp::qtsAccountOfADeadDisplayUnderTheUsersRules_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("account"); // a word Qt's account holds
    QTest::newRow("X without a DISPLAY") << "xcb"
                                         << "xcb";
    QTest::newRow("a platform without a screen") << "linuxfb"
                                                 << "linuxfb";
}

void TstStartUp::qtsAccountOfADeadDisplayUnderTheUsersRules() {
    QFETCH(QString, platform);
    QFETCH(QString, account);

    if (const char* why = ScreenDeviceInTheWay(platform.toUtf8()))
        QSKIP(why);
    WindowFolders folders;
    QTemporaryDir runtime;
    QProcess program;
    StartWithoutDisplays(program, runtime.path(), QStringLiteral("QT_QPA_PLATFORM"), platform, {},
                         "indexcheck.check.debug=false");
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    const QByteArray terminal = program.readAllStandardError();
    const QByteArray line =
        LineBecause("QT_QPA_PLATFORM is set to \"" + platform.toUtf8() + '"' + kCannotStart);
    QVERIFY2(terminal.endsWith(line) && terminal.size() > line.size(), terminal.constData());
    QVERIFY2(terminal.left(terminal.size() - line.size()).contains(account.toUtf8()),
             terminal.constData());
}

void TstStartUp::startUpNotes_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("note");

    const QByteArray other = "qt.webenginecontext";
    QTest::newRow("the sandbox") << int(QtInfoMsg) << QByteArray("default")
                                 << "Sandboxing disabled by user." << true;
    QTest::newRow("no GPU") << int(QtWarningMsg) << QByteArray("default")
                            << "No suitable graphics backend found\n"
                            << true;
    QTest::newRow("size hints offscreen")
        << int(QtWarningMsg) << QByteArray("default")
        << "This plugin does not support propagateSizeHints()" << true;
    QTest::newRow("no OpenGL context on the minimal platform")
        << int(QtWarningMsg) << QByteArray("default")
        << "This plugin does not support createPlatformOpenGLContext!" << true;
    QTest::newRow("no runtime folder named")
        << int(QtWarningMsg) << QByteArray("default")
        << "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-root'" << true;
    QTest::newRow("a runtime folder of the wrong mode")
        << int(QtWarningMsg) << QByteArray("default")
        << "QStandardPaths: wrong permissions on runtime directory /run/user/0, 0755 instead of "
           "0700"
        << false;
    QTest::newRow("another warning") << int(QtWarningMsg) << QByteArray("default")
                                     << "No suitable graphics backend found at all" << false;
    QTest::newRow("the same words, critical")
        << int(QtCriticalMsg) << QByteArray("default") << "Sandboxing disabled by user." << false;
    QTest::newRow("the same words, another category")
        << int(QtInfoMsg) << other << "Sandboxing disabled by user." << false;
}

void TstStartUp::startUpNotes() {
    QFETCH(int, type);
    QFETCH(QByteArray, category);
    QFETCH(QString, message);
    QFETCH(bool, note);
    QCOMPARE(IsStartUpNote(static_cast<QtMsgType>(type), category.constData(), message), note);
}

// A platform list whose first entry has no plugin starts on the second; Qt's
// word on the first, given while the platform starts, still reaches the
// terminal, as every message but the start-up notes does.
void TstStartUp::qtsOwnWarningsStillReachTheTerminal() {
    WindowFolders folders;
    QTemporaryDir runtime;
    QProcess program;
    StartProgram(program, runtime.path(), {}, {}, QStringLiteral("nosuchplugin;offscreen"));
    QVERIFY(StaysUpThenKilled(program));
    const QStringList lines = TerminalLines(program.readAllStandardError());
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(QStringLiteral("\"nosuchplugin\"")), qPrintable(lines[0]));
}

INDEXCHECK_WINDOW_TEST_MAIN(TstStartUp)
#include "tst_start_up.moc"
