// The program's start and end: the run of the window as main() runs it, the
// last-resort display for a failed start-up, the failure display's text, and
// the built program itself.
#include "tests/app/window_fixture.h"

#include "app/failure_display.h"
#include "app/start_up.h"
#include "common/exceptions.h"
#include "tests/support/scripted_server.h"

#include <QElapsedTimer>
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
    void closingDuringRequestEndsTheRun();
    void startUpFailure_data();
    void startUpFailure();
    void programStartsAndStaysUp();
};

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

void TstStartUp::closingDuringRequestEndsTheRun() {
    WindowFolders folders;
    ScriptedServer server;
    server.Enqueue({ScriptedServer::Ok("late"), ScriptedServer::Step::After::Keep, 1500});

    // Once the window is up: start a run, and close the window while the
    // first request is out.
    QTimer driver;
    driver.setInterval(10);
    bool started = false;
    bool closed = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!Form1)
            return;
        if (!started) {
            started = true;
            Form1->Button10->click();
            Form1->Timer1->SetInterval(20);
        } else if (!closed && server.Requests().size() == 1 && Form1->TickInProgress()) {
            closed = true;
            Form1->close();
        }
    });
    driver.start();
    // Should the loop not end, it is ended here and the test fails below.
    QTimer::singleShot(30000, qApp, [] { QCoreApplication::exit(99); });

    QElapsedTimer clock;
    clock.start();
    const int code = RunMainWindow([&] { return std::make_unique<TForm1>(server.Address()); });
    driver.stop();
    QVERIFY(closed);
    QCOMPARE(code, 0);
    QVERIFY(clock.elapsed() < 30000);
    QCOMPARE(Form1, nullptr);

    // The reply that comes later finds no window: no row, no "aaa".
    QTest::qWait(2000);
    QCOMPARE(server.Requests().size(), 1);
    QVERIFY(!QFile::exists(folders.ReportPath()));
    QVERIFY(!QFile::exists(folders.RawResponsePath()));
}

void TstStartUp::startUpFailure_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("messageLine");

    QTest::newRow("program's own") << 0 << "EFCreateError"
                                   << "Cannot create file \"/x\". No such file or directory.";
    QTest::newRow("message with its full stop") << 1 << "Exception"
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
            throw EFCreateError("Cannot create file \"/x\". No such file or directory");
        if (kind == 1)
            throw Exception("Failed.");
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

void TstStartUp::programStartsAndStaysUp() {
    WindowFolders folders;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(INDEXCHECK_PROGRAM), {});
    QVERIFY(program.waitForStarted());
    // Started, shown and waiting for the user: it neither fails nor ends.
    QVERIFY(!program.waitForFinished(3000));
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    QVERIFY(program.waitForFinished());
}

INDEXCHECK_WINDOW_TEST_MAIN(TstStartUp)
#include "tst_start_up.moc"
