// What the window's tests share: a test main that can start Qt WebEngine, a
// private temporary folder and current folder per test (so the real report
// file and "aaa" land where the test can read them), and a watcher that reads
// and closes the message boxes the window shows.
#pragma once

#include "app/main_window.h"
#include "app/start_up.h"
#include "tests/support/gated_search_service.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_folder.h"

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Like QTEST_MAIN, with the program's own start-up settings (WebEngine allowed
// to start as root among them).
#define INDEXCHECK_WINDOW_TEST_MAIN(TestClass) INDEXCHECK_WINDOW_TEST_MAIN_IN(TestClass, [] {})
// The same, with the environment first set as prepareEnvironment sets it: for
// a suite whose whole program runs under settings of its own.
#define INDEXCHECK_WINDOW_TEST_MAIN_IN(TestClass, prepareEnvironment)                              \
    int main(int argc, char** argv) {                                                              \
        prepareEnvironment();                                                                      \
        PrepareApplicationStart();                                                                 \
        QApplication app(argc, argv);                                                              \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// TMPDIR and the current folder point into fresh temporary folders for the
// fixture's lifetime; the temporary folder's name as QTemporaryDir makes it
// from tempTemplate, when given.
class WindowFolders {
public:
    explicit WindowFolders(const QString& tempTemplate = {});

    // Whether both folders were made.
    bool Made() const { return temp_.isValid() && cwd_.isValid(); }
    QString TempFolder() const { return temp_.path(); }
    QString ReportPath() const { return temp_.filePath(QStringLiteral("rivezavirirozo.html")); }
    QByteArray Report() const { return ReadWholeFile(ReportPath()); }
    QString RawResponsePath() const { return cwd_.filePath(QStringLiteral("aaa")); }

private:
    QTemporaryDir temp_;
    QTemporaryDir cwd_;
    QByteArray tmpPath_;
    ScopedEnv tmpdir_;
    ScopedCurrentFolder current_;
};

// Where a stand-in for the search service answers.
inline SearchAddress AddressOf(const ScriptedServer& server) {
    return server.Address();
}
inline SearchAddress AddressOf(const GatedSearchService& service) {
    return service.Server().Address();
}

// What a test of the window starts from: private folders (the temporary one
// named after tempTemplate, when given), a loopback stand-in for the search
// service and the window that asks it, not yet shown. Its parts are named at
// once: auto& [folders, server, form] = fixture.
template <class Service> struct WindowOver {
    explicit WindowOver(const QString& tempTemplate = {})
        : folders(tempTemplate), form(AddressOf(service)) {}

    WindowFolders folders;
    Service service;
    TForm1 form;
};

// One message box as it was shown.
struct ShownMessage {
    QString title;
    QString text;
    Qt::TextFormat textFormat = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    int buttonCount = 0;
};

// For its lifetime, records every message box the application shows, the
// moment it is shown, and presses its OK button holdMs later. whileShown runs
// once per box, just before it is closed.
class MessageBoxWatcher : public QObject {
public:
    explicit MessageBoxWatcher(int holdMs = 0, std::function<void()> whileShown = {});
    ~MessageBoxWatcher() override;

    const QList<ShownMessage>& Seen() const { return seen_; }
    QStringList Texts() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int holdMs_;
    std::function<void()> whileShown_;
    QList<QPointer<QMessageBox>> shown_;
    QList<ShownMessage> seen_;
};
