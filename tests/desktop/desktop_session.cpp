#include "tests/desktop/desktop_session.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QThread>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

const QString kWindowTitle = QStringLiteral("^Проверка по Я$");

// The window's controls in its client area, as the window lays them out at
// scale 1: the site list, the delay box and the start button.
QPoint PlaceOf(Control control) {
    switch (control) {
    case Control::List:
        return {124, 416};
    case Control::Delay:
        return {8 + 380, 8 + 402};
    case Control::Start:
        return {8 + 368, 8 + 444};
    case Control::View:
        return {8 + 392, 8 + 184};
    }
    return {};
}

QString Folder(const QString& path) {
    QDir().mkpath(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace

DesktopSession::DesktopSession()
    : home_(Folder(folder_.filePath("home"))), temp_(Folder(folder_.filePath("tmp"))),
      current_(Folder(folder_.filePath("current"))), runtime_(Folder(folder_.filePath("runtime"))),
      errorFile_(folder_.filePath("stderr.txt")) {
}

DesktopSession::~DesktopSession() {
    for (QProcess* process : {program_.get(), offer_.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
    Stop(windowManager_.get());
    Stop(xvfb_.get());
}

QProcessEnvironment DesktopSession::DisplayEnvironment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "QT_SCALE_FACTOR", "WAYLAND_DISPLAY",
                             "XDG_SESSION_TYPE", "QT_LOGGING_RULES"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("DISPLAY"), display_);
    environment.insert(QStringLiteral("HOME"), home_);
    environment.insert(QStringLiteral("TMPDIR"), temp_);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_);
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return environment;
}

QByteArray DesktopSession::Run(const QString& program, const QStringList& arguments,
                               const QByteArray& input, int timeoutMs, bool* ok) {
    QProcess process;
    process.setProcessEnvironment(DisplayEnvironment());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    process.write(input);
    process.closeWriteChannel();
    const bool ended = process.waitForFinished(timeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    const bool fine =
        ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = fine;
    else if (!fine)
        QTest::qFail(qPrintable(program + ' ' + arguments.join(' ') + " failed: " +
                                QString::fromLocal8Bit(process.readAllStandardError())),
                     __FILE__, __LINE__);
    return process.readAllStandardOutput();
}

void DesktopSession::Start(const Options& options) {
    scale_ = options.scale;
    // Now and then a display that has just said it is ready turns the window
    // manager away; a new display on another number is tried then.
    bool managed = false;
    for (int attempt = 0; attempt < 3 && !managed; ++attempt) {
        STEP(StartDisplay(options.screen));
        managed = StartWindowManager();
        if (!managed) {
            qWarning("the window manager could not start on %s: trying another display",
                     qPrintable(display_));
            Stop(windowManager_.get());
            Stop(xvfb_.get());
        }
    }
    QVERIFY2(managed, "the window manager did not start");

    program_ = std::make_unique<QProcess>();
    QProcessEnvironment environment = DisplayEnvironment();
    // Under the sanitizers the program's own leaks are the window tests'
    // to find; here the X11 platform's libraries (D-Bus, plugins unloaded
    // before the check can name them) leave allocations behind at the end
    // that no suppression can reach, and a close must end with 0.
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           environment.value(QStringLiteral("ASAN_OPTIONS")) +
                               QStringLiteral(":detect_leaks=0"));
    if (scale_ > 1)
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale_));
    program_->setProcessEnvironment(environment);
    program_->setWorkingDirectory(current_);
    program_->setStandardOutputFile(QProcess::nullDevice());
    program_->setStandardErrorFile(errorFile_);
    program_->start(QStringLiteral(INDEXCHECK_PROGRAM), {});
    QVERIFY2(program_->waitForStarted(), "the program did not start");
    STEP(FindWindow());
}

bool DesktopSession::StartWindowManager() {
    // openbox: small, and it does what a desktop's window manager does to the
    // window here (places and focuses it, keeps its fixed size, closes it
    // with WM_DELETE_WINDOW on Alt+F4 through its default key bindings).
    windowManager_ = std::make_unique<QProcess>();
    windowManager_->setProcessEnvironment(DisplayEnvironment());
    windowManager_->setProcessChannelMode(QProcess::MergedChannels);
    windowManager_->setStandardOutputFile(folder_.filePath("openbox.txt"), QIODevice::Append);
    windowManager_->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!windowManager_->waitForStarted())
        return false;
    return WaitUntil(
               [&] {
                   bool ok = false;
                   const QByteArray check =
                       Run(QStringLiteral("xprop"),
                           {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                           {}, 5000, &ok);
                   return (ok && check.contains("window id")) || !Runs(*windowManager_);
               },
               30s) &&
           Runs(*windowManager_);
}

bool DesktopSession::Runs(QProcess& process) {
    // Without an event loop the process's end is taken note of only here.
    process.waitForFinished(0);
    return process.state() == QProcess::Running;
}

void DesktopSession::Stop(QProcess* process) {
    // Asked first: an X server that is ended at once leaves its lock file and
    // socket behind.
    if (!process || process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(10000)) {
        process->kill();
        process->waitForFinished(10000);
    }
}

void DesktopSession::StartDisplay(QSize screen) {
    // A number whose lock file and socket no X server holds, from a place
    // that differs from one run to the next; two runs that still pick the
    // same one race for its lock file, and the loser takes the next. Each
    // server has a number of its own from the start: the keymap it compiles
    // is written under it.
    const int first = 200 + static_cast<int>(::getpid() % 500);
    for (int n = first; n < first + 300; ++n) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
            QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            continue;
        xvfb_ = std::make_unique<QProcess>();
        xvfb_->setStandardErrorFile(folder_.filePath("xvfb.txt"), QIODevice::Append);
        // With -displayfd it says the number once it accepts clients.
        xvfb_->start(QStringLiteral("Xvfb"),
                     {QStringLiteral(":%1").arg(n), QStringLiteral("-displayfd"),
                      QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                      QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
        WaitUntil(
            [&] {
                xvfb_->waitForReadyRead(100);
                return xvfb_->canReadLine() || xvfb_->state() == QProcess::NotRunning;
            },
            30s);
        if (xvfb_->canReadLine()) {
            display_ = QLatin1Char(':') + QString::fromLatin1(xvfb_->readLine().trimmed());
            return;
        }
        Stop(xvfb_.get());
    }
    QFAIL("no X server could start on a free display number");
}

void DesktopSession::FindWindow() {
    bool ok = false;
    const QByteArray found =
        Run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), kWindowTitle},
            {}, 120000, &ok);
    QVERIFY2(ok && !found.trimmed().isEmpty(), "the window did not show");
    window_ = QString::fromLatin1(found.trimmed().split('\n').first());
    Run(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_});
}

void DesktopSession::KeepEvidence(const QString& folder) {
    QDir().mkpath(folder);
    for (const QString& name : {QStringLiteral("stderr.txt"), QStringLiteral("openbox.txt"),
                                QStringLiteral("xvfb.txt")}) {
        QFile::remove(folder + '/' + name);
        QFile::copy(folder_.filePath(name), folder + '/' + name);
    }
    QFile::remove(folder + "/screen.png");
    if (!display_.isEmpty()) {
        bool ok = false;
        Run(QStringLiteral(DESKTOP_PEER),
            {QStringLiteral("screenshot"), folder + QStringLiteral("/screen.png")}, {}, 30000, &ok);
    }
    qInfo("the screen and the program's stderr: %s", qPrintable(folder));
}

void DesktopSession::Key(const QString& keys) {
    Run(QStringLiteral("xdotool"),
        QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("30")} +
            keys.split(' '));
}

void DesktopSession::Type(const QString& text) {
    // xdotool types a line break as a key no layout has: Return ends a line.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype k = 0; k < lines.size(); ++k) {
        if (k > 0)
            STEP(Key(QStringLiteral("Return")));
        if (!lines[k].isEmpty())
            STEP(Run(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                 QStringLiteral("20"), lines[k]}));
    }
}

void DesktopSession::Offer(const QStringList& xclipArguments, const QByteArray& text) {
    // xclip stays behind to serve the selection: no pipe of ours may be
    // held open by it.
    QProcess xclip;
    xclip.setProcessEnvironment(DisplayEnvironment());
    xclip.setStandardOutputFile(QProcess::nullDevice());
    xclip.setStandardErrorFile(QProcess::nullDevice());
    xclip.start(QStringLiteral("xclip"), xclipArguments);
    xclip.write(text);
    xclip.closeWriteChannel();
    QVERIFY2(xclip.waitForFinished(60000) && xclip.exitCode() == 0, "xclip did not take the text");
}

QPoint DesktopSession::CentreOf(Control control) const {
    return PlaceOf(control) * scale_;
}

void DesktopSession::Click(Control control, int button) {
    const QPoint at = CentreOf(control);
    // Without --sync, which waits for a move: the pointer may be there
    // already. The server takes the move and the click in their order.
    Run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QStringLiteral("--window"), window_, QString::number(at.x()),
         QString::number(at.y()), QStringLiteral("click"), QString::number(button)});
}

void DesktopSession::CloseThroughWindowManager() {
    Run(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window_});
    Key(QStringLiteral("alt+F4"));
}

void DesktopSession::AskForSize(QSize size) {
    Run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), window_,
                                    QString::number(size.width()), QString::number(size.height())});
}

QRect DesktopSession::WindowGeometry() {
    const QByteArray shell = Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                             QStringLiteral("--shell"), window_});
    QRect geometry;
    for (const QByteArray& line : shell.split('\n')) {
        const int value = line.mid(line.indexOf('=') + 1).toInt();
        if (line.startsWith("X="))
            geometry.moveLeft(value);
        if (line.startsWith("Y="))
            geometry.moveTop(value);
        if (line.startsWith("WIDTH="))
            geometry.setWidth(value);
        if (line.startsWith("HEIGHT="))
            geometry.setHeight(value);
    }
    return geometry;
}

QSize DesktopSession::WindowSize() {
    return WindowGeometry().size();
}

QImage DesktopSession::ViewOnScreen() {
    const QString picture = folder_.filePath(QStringLiteral("view.png"));
    STEP_OR(Run(QStringLiteral(DESKTOP_PEER), {QStringLiteral("screenshot"), picture}), {});
    // The view's place in the window's client area, at scale 1.
    const QRect view(8 + 16, 8 + 16, 753, 337);
    const QRect window = WindowGeometry();
    return QImage(picture).copy(
        QRect(window.topLeft() + view.topLeft() * scale_, view.size() * scale_));
}

void DesktopSession::SetKeyboardLayout(const QString& layout) {
    Run(QStringLiteral("setxkbmap"), {layout});
}

QByteArray DesktopSession::ListText() {
    // A mark on the clipboard first, so that what comes back afterwards is
    // the window's copy and not what was there before.
    static int marks = 0;
    const QByteArray mark = "\x01not the list " + QByteArray::number(++marks);
    STEP_OR(Offer({QStringLiteral("-selection"), QStringLiteral("clipboard")}, mark), {});
    const auto clipboard = [&](int timeoutMs) {
        bool ok = false;
        const QByteArray text =
            Run(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")},
                {}, timeoutMs, &ok);
        return ok ? text : QByteArray(mark);
    };
    if (!WaitUntil([&] { return clipboard(5000) == mark; }, 10s)) {
        QTest::qFail("the clipboard did not take the mark", __FILE__, __LINE__);
        return {};
    }
    Click(Control::List);
    Key(QStringLiteral("ctrl+a ctrl+c"));
    QByteArray text = mark;
    const bool copied =
        WaitUntil([&] { return (text = clipboard(60000)) != mark || !Runs(*program_); }, 120s);
    if (!copied || text == mark) {
        QTest::qFail(Runs(*program_) ? "the window did not copy its list" : "the program has ended",
                     __FILE__, __LINE__);
        return {};
    }
    return text;
}

void DesktopSession::TypeList(const QString& text) {
    Click(Control::List);
    Key(QStringLiteral("ctrl+a BackSpace"));
    Type(text);
}

void DesktopSession::StartRun(const QString& delay) {
    Click(Control::Delay);
    Key(QStringLiteral("ctrl+a"));
    Type(delay);
    Click(Control::Start);
}

void DesktopSession::OfferWithXclip(const QByteArray& text, const QString& selection, int loops) {
    // xclip goes to the background once it owns the selection; asking for
    // its formats is served without counting as one of its loops.
    QStringList arguments{QStringLiteral("-selection"), selection};
    if (loops > 0)
        arguments << QStringLiteral("-loops") << QString::number(loops);
    STEP(Offer(arguments, text));
    QVERIFY2(WaitUntil(
                 [&] {
                     bool ok = false;
                     return Run(QStringLiteral("xclip"),
                                {QStringLiteral("-o"), QStringLiteral("-selection"), selection,
                                 QStringLiteral("-t"), QStringLiteral("TARGETS")},
                                {}, 5000, &ok)
                                .contains("UTF8_STRING") &&
                            ok;
                 },
                 20s),
             "xclip did not take the selection");
}

void DesktopSession::OfferWithPeer(const QString& kind, const QString& value) {
    offer_ = std::make_unique<QProcess>();
    offer_->setProcessEnvironment(DisplayEnvironment());
    offer_->start(QStringLiteral(DESKTOP_PEER), {QStringLiteral("own"), kind, value});
    QVERIFY2(WaitUntil(
                 [&] {
                     offer_->waitForReadyRead(100);
                     return offer_->canReadLine();
                 },
                 30s),
             "the peer did not start");
    QCOMPARE(offer_->readLine().trimmed(), QByteArray("owned"));
}

void DesktopSession::WaitForOfferToEnd() {
    QVERIFY2(offer_ && offer_->waitForFinished(30000), "the peer did not end");
}

void DesktopSession::DragInto(Control control, const QString& kind, const QString& value) {
    offer_ = std::make_unique<QProcess>();
    offer_->setProcessEnvironment(DisplayEnvironment());
    offer_->start(QStringLiteral(DESKTOP_PEER), {QStringLiteral("drag"), kind, value});
    bool ok = false;
    const QByteArray found =
        Run(QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
             QStringLiteral("--name"), QStringLiteral("^desktop_peer$")},
            {}, 60000, &ok);
    QVERIFY2(ok, "the drag source did not show");
    const QString source = QString::fromLatin1(found.trimmed().split('\n').first());
    const QPoint at = CentreOf(control);
    const auto xdo = [&](QStringList words) { Run(QStringLiteral("xdotool"), words); };
    xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"), source,
         QStringLiteral("80"), QStringLiteral("40"), QStringLiteral("mousedown"),
         QStringLiteral("1")});
    // A drag moves over the way to its target, and each side has had its say
    // on where it is (the source's position, the target's status: a ping
    // answered comes after the messages before it) before it lets go there.
    for (int step = 3; step >= 0; --step) {
        xdo({QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
             window_, QString::number(at.x() + step * 12), QString::number(at.y() + step * 3)});
        for (const QString& side : {source, window_, source})
            QVERIFY2(Answers(side, 30s), "a side of the drag does not answer");
    }
    xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
    QVERIFY2(WaitUntil(
                 [&] {
                     offer_->waitForReadyRead(100);
                     return offer_->canReadLine();
                 },
                 30s),
             "the drag did not end");
    // The target has taken the data once it answers again.
    QVERIFY2(Answers(30s), "the window does not answer after the drop");
}

bool DesktopSession::Answers(std::chrono::milliseconds within) {
    return Answers(window_, within);
}

bool DesktopSession::Answers(const QString& window, std::chrono::milliseconds within) {
    QProcess ping;
    ping.setProcessEnvironment(DisplayEnvironment());
    ping.start(QStringLiteral(DESKTOP_PEER),
               {QStringLiteral("ping"), window, QString::number(within.count())});
    // A program that has ended answers nothing: no need to wait for that.
    while (!ping.waitForFinished(50))
        if (!Runs(*program_))
            break;
    if (ping.state() != QProcess::NotRunning) {
        ping.kill();
        ping.waitForFinished();
        return false;
    }
    return ping.exitStatus() == QProcess::NormalExit && ping.exitCode() == 0;
}

void DesktopSession::ExpectProgramEnds(int code, std::chrono::milliseconds within) {
    QVERIFY2(program_->waitForFinished(static_cast<int>(within.count())),
             "the program did not end");
    programEnded_ = true;
    QVERIFY2(program_->exitStatus() == QProcess::NormalExit, "the program crashed");
    QCOMPARE(program_->exitCode(), code);
}

void DesktopSession::ExpectProgramRuns() {
    QVERIFY2(Runs(*program_), program_->exitStatus() == QProcess::CrashExit ? "the program crashed"
                                                                            : "the program ended");
}

QString DesktopSession::TempFolder() const {
    return temp_;
}

QByteArray DesktopSession::Report() const {
    QFile file(temp_ + QStringLiteral("/rivezavirirozo.html"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray DesktopSession::ProgramErrors() const {
    QFile file(errorFile_);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
