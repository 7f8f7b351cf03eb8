// What the window's tests share: a test main that can start Qt WebEngine, a
// private temporary folder and current folder per test (so the real report
// file and "aaa" land where the test can read them), and a watcher that reads
// and closes the message boxes the window shows.
#pragma once

#include "app/main_window.h"
#include "app/start_up.h"
#include "report/report_view.h"
#include "tests/support/temp_folder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

// Like QTEST_MAIN, with the program's own start-up settings (WebEngine allowed
// to start as root among them).
#define INDEXCHECK_WINDOW_TEST_MAIN(TestClass)                                                     \
    int main(int argc, char** argv) {                                                              \
        PrepareApplicationStart();                                                                 \
        QApplication app(argc, argv);                                                              \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// TMPDIR and the current folder point into fresh temporary folders for the
// fixture's lifetime.
class WindowFolders {
public:
    WindowFolders()
        : tmpPath_(temp_.path().toLocal8Bit()), tmpdir_("TMPDIR", &tmpPath_),
          current_(cwd_.path()) {}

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

// One message box as it was shown.
struct ShownMessage {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    int buttonCount = 0;
};

// Watches for the application's modal message boxes, records each one and
// presses its OK button after holdMs. whileShown runs once per box, just
// before it is closed.
class MessageBoxWatcher {
public:
    explicit MessageBoxWatcher(int holdMs = 0, std::function<void()> whileShown = {})
        : holdMs_(holdMs), whileShown_(std::move(whileShown)) {
        poll_.setInterval(10);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start();
    }

    const QList<ShownMessage>& Seen() const { return seen_; }
    QStringList Texts() const {
        QStringList texts;
        for (const ShownMessage& m : seen_)
            texts << m.text;
        return texts;
    }

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == current_)
            return;
        current_ = box;
        seen_.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                      static_cast<int>(box->buttons().size())});
        QTimer::singleShot(holdMs_, box, [this, box] {
            if (whileShown_)
                whileShown_();
            box->button(QMessageBox::Ok)->click();
        });
    }

    int holdMs_;
    std::function<void()> whileShown_;
    QTimer poll_;
    QPointer<QMessageBox> current_;
    QList<ShownMessage> seen_;
};
