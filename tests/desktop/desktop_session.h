// One journey's desktop: its own Xvfb on a display number that was free, a
// window manager, the built program as a process of its own with a private
// HOME, TMPDIR and working folder, and the tools a person's hands stand in
// for (xdotool for keys and the mouse, xclip and desktop_peer as other
// programs). Helpers report failures through Qt Test's macros; a caller
// checks QTest::currentTestFailed() (STEP) before it goes on.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <QDeadlineTimer>
#include <QThread>

#include <chrono>
#include <memory>
#include <vector>

#define STEP(call)                                                                                 \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

#define STEP_OR(call, value)                                                                       \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return value;                                                                          \
    } while (false)

// The controls of the window a person clicks: the site list, the delay box,
// the start button and the report's view.
enum class Control { List, Delay, Start, View };

// Polls until done() holds, letting nothing else wait (the program under
// test is another process); false once the deadline passes.
template <typename Done> bool WaitUntil(Done done, std::chrono::milliseconds within) {
    const QDeadlineTimer deadline(within);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

class DesktopSession {
public:
    struct Options {
        QSize screen{1600, 1200};
        int scale = 1; // QT_SCALE_FACTOR, when above 1
    };

    DesktopSession();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // The display, the window manager and the program with its window shown.
    void Start(const Options& options);

    // Keeps the screen, the program's stderr and the X server's and window
    // manager's messages in folder, for a journey that failed.
    void KeepEvidence(const QString& folder);

    // What a person does. Keys as xdotool names them ("ctrl+v", "Return").
    void Key(const QString& keys);
    void Type(const QString& text);
    // A click (button 1, 2 for the middle one) in the middle of a control.
    void Click(Control control, int button = 1);
    void CloseThroughWindowManager();
    // Asks the window manager for this size of the window.
    void AskForSize(QSize size);
    QSize WindowSize();
    // What the report's view shows on the screen now.
    QImage ViewOnScreen();
    void SetKeyboardLayout(const QString& layout);

    // The list's whole text as another program gets it from the clipboard
    // after Ctrl+A, Ctrl+C in the list.
    QByteArray ListText();
    // Replaces the list's text by typing it.
    void TypeList(const QString& text);
    // Sets the delay and presses the start button.
    void StartRun(const QString& delay = QStringLiteral("1"));

    // Another program that owns a selection ("clipboard" or "primary") with
    // text through xclip (loops: how many requests it serves before it ends,
    // 0 for as long as it owns the selection), or desktop_peer's kinds.
    void OfferWithXclip(const QByteArray& text, const QString& selection = "clipboard",
                        int loops = 0);
    void OfferWithPeer(const QString& kind, const QString& value);
    // Waits until the process that offered last has ended.
    void WaitForOfferToEnd();

    // Drags from desktop_peer's window into a control.
    void DragInto(Control control, const QString& kind, const QString& value);

    // Whether the window's event loop answers the window manager's ping
    // within the time.
    bool Answers(std::chrono::milliseconds within);

    // The program's end: waits for it, fails when it does not end in time,
    // crashed or exited with another code.
    void ExpectProgramEnds(int code, std::chrono::milliseconds within);
    // Fails when the program has ended.
    void ExpectProgramRuns();

    QString TempFolder() const; // the program's TMPDIR
    QByteArray Report() const;  // the report file's bytes, empty when none
    QByteArray ProgramErrors() const;
    QString Display() const { return display_; }

private:
    QProcessEnvironment DisplayEnvironment() const;
    QByteArray Run(const QString& program, const QStringList& arguments,
                   const QByteArray& input = {}, int timeoutMs = 20000, bool* ok = nullptr);
    bool Answers(const QString& window, std::chrono::milliseconds within);
    void Offer(const QStringList& xclipArguments, const QByteArray& text);
    QPoint CentreOf(Control control) const;
    QRect WindowGeometry();
    void StartDisplay(QSize screen);
    bool StartWindowManager();
    static void Stop(QProcess* process);
    static bool Runs(QProcess& process);
    void FindWindow();

    QTemporaryDir folder_;
    QString home_, temp_, current_, runtime_, errorFile_;
    std::unique_ptr<QProcess> xvfb_, windowManager_, program_, offer_;
    QString display_;
    QString window_;
    int scale_ = 1;
    bool programEnded_ = false;
};
