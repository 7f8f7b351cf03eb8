// The built program on a real desktop, driven from outside as a person does:
// keys and the mouse through the X server, other programs as the clipboard's
// owner and the drag's source, the window manager closing and sizing the
// window. Each journey holds something the offscreen tests cannot see; it
// checks what the user sees (the window alive and answering, the list read
// back through the clipboard) and what the program does (the bytes on the
// wire, the report's rows).
//
// DESKTOP_SHARD=k/n runs every n-th journey from the k-th, so that CTest can
// run the table in parallel processes, each journey on its own display.
#include "tests/desktop/desktop_session.h"
#include "tests/desktop/private_network.h"
#include "tests/support/expected_report.h"
#include "tests/support/scripted_server.h"
#include "tests/support/search_phrases.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// How soon the window must answer after each step of an edit: within a
// second as the user sees it, with room for a sanitizer's slower build.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::chrono::milliseconds kAnswersWithin = 3s;
#else
constexpr std::chrono::milliseconds kAnswersWithin = 1s;
#endif

// The site the stand-in never answers: its request stays out.
const QByteArray kHeldSite = "held.example";

// The window's sample list, as it starts.
const QByteArray kSampleList = "\xD0\xA1\xD0\xBF\xD0\xB8\xD1\x81\xD0\xBE\xD0\xBA \xD1\x81\xD0\xB0"
                               "\xD0\xB9\xD1\x82\xD0\xBE\xD0\xB2, \xD0\xBD\xD0\xB0\xD0\xBF\xD1\x80"
                               "\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80:\n"
                               "example.com\nexample.org\nexample.net\n";

// "пример.рф"
const QString kCyrillicSite = QString::fromUtf8("\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80."
                                                "\xD1\x80\xD1\x84");

QByteArray SearchPage() {
    return "<html>\n<head>\n<title>search</title>\n</head>\n<body>\n<div>\n<p>\n" + kOnePagePhrase +
           "\n</p>\n</div>\n</body>\n</html>\n";
}

QByteArray SiteOf(const QByteArray& requestHead) {
    const qsizetype start = requestHead.indexOf("&site=") + 6;
    return requestHead.mid(start, requestHead.indexOf("&ras=", start) - start);
}

QByteArray RowOf(const QByteArray& site) {
    return ExpectedRowBytes("http://yandex.ru/yandsearch", site, "yellow", site, kOnePagePhrase);
}

// What the stand-in and the journey share: the requests of this journey.
struct Wire {
    ScriptedServer& server;
    qsizetype before;
    QList<QByteArray> Sites() const {
        QList<QByteArray> sites;
        for (const QByteArray& head : server.Requests().mid(before))
            sites << SiteOf(head);
        return sites;
    }
};

void WaitForSites(const Wire& wire, qsizetype count) {
    QVERIFY2(WaitUntil([&] { return wire.Sites().size() >= count; }, 60s),
             qPrintable(QStringLiteral("%1 of %2 queries reached the stand-in")
                            .arg(wire.Sites().size())
                            .arg(count)));
}

void WaitForRunEnd(DesktopSession& desktop) {
    QVERIFY2(WaitUntil([&] { return desktop.Report().contains("</table>"); }, 60s),
             "the run did not end");
}

void WaitForRow(DesktopSession& desktop, const QByteArray& site) {
    QVERIFY2(WaitUntil([&] { return desktop.Report().contains(RowOf(site)); }, 60s),
             qPrintable("no row for " + site));
}

// Pastes with Ctrl+V at the list's end, or over the whole list, and waits
// until the window answers again: the paste is over then, and a new owner's
// text can no longer go in.
void PasteIntoList(DesktopSession& desktop, bool overWholeList) {
    STEP(desktop.Click(Control::List));
    STEP(desktop.Key(overWholeList ? QStringLiteral("ctrl+a ctrl+v")
                                   : QStringLiteral("ctrl+End ctrl+v")));
    const bool answers = desktop.Answers(120s);
    STEP(desktop.ExpectProgramRuns());
    QVERIFY2(answers, "the window does not answer after the paste");
}

// --- the journeys ----------------------------------------------------------

void TypedRun(DesktopSession& desktop, const Wire& wire) {
    STEP(desktop.TypeList(QStringLiteral("a.example\nb.example\nc.example")));
    STEP(desktop.StartRun(QStringLiteral("1")));
    STEP(WaitForRunEnd(desktop));
    QCOMPARE(wire.Sites(), (QList<QByteArray>{"a.example", "b.example", "c.example"}));
    for (const QByteArray site : {"a.example", "b.example", "c.example"})
        QVERIFY2(desktop.Report().contains(RowOf(site)), qPrintable("no row for " + site));
    desktop.ExpectProgramRuns();
}

void PasteFromOwnerThatKeepsServing(DesktopSession& desktop, const Wire&) {
    const QByteArray text = "k1.example\nk2.example";
    STEP(desktop.OfferWithXclip(text));
    STEP(PasteIntoList(desktop, true));
    QCOMPARE(desktop.ListText(), text);
}

void PasteFromOwnerThatServesOnce(DesktopSession& desktop, const Wire&) {
    const QByteArray text = "once.example";
    STEP(desktop.OfferWithXclip(text, QStringLiteral("clipboard"), 1));
    STEP(PasteIntoList(desktop, true));
    STEP(desktop.ExpectProgramRuns());
    QCOMPARE(desktop.ListText(), text);
}

void PasteFromOwnerThatGoesAway(DesktopSession& desktop, const Wire&) {
    STEP(desktop.OfferWithPeer(QStringLiteral("vanishing"), QStringLiteral("gone.example")));
    STEP(PasteIntoList(desktop, false));
    STEP(desktop.WaitForOfferToEnd());
    QCOMPARE(desktop.ListText(), kSampleList);
}

void PasteOfHtmlOnly(DesktopSession& desktop, const Wire&) {
    STEP(desktop.OfferWithPeer(QStringLiteral("html"), QStringLiteral("<b>html.example</b>")));
    STEP(PasteIntoList(desktop, false));
    STEP(desktop.ExpectProgramRuns());
    QCOMPARE(desktop.ListText(), kSampleList);
}

void PasteOfImageOnly(DesktopSession& desktop, const Wire&) {
    STEP(desktop.OfferWithPeer(QStringLiteral("image"), QStringLiteral("-")));
    STEP(PasteIntoList(desktop, false));
    STEP(desktop.ExpectProgramRuns());
    QCOMPARE(desktop.ListText(), kSampleList);
}

void PasteOfTwentyMegabytes(DesktopSession& desktop, const Wire&) {
#if defined(__SANITIZE_ADDRESS__)
    // The paste goes in, but the sanitizer's build hands 20 MB back through
    // the clipboard too slowly for the reader, which then gets nothing.
    QSKIP("20 MB back through the clipboard is too slow in a sanitizer's build");
#endif
    QByteArray text;
    text.reserve(20 << 20);
    for (int k = 0; text.size() < (20 << 20); ++k)
        text += "site" + QByteArray::number(k).rightJustified(10, '0') + ".example\n";
    STEP(desktop.OfferWithXclip(text));
    STEP(PasteIntoList(desktop, true));
    const QByteArray back = desktop.ListText();
    QCOMPARE(back.size(), text.size());
    QVERIFY(back == text);
}

void PrimarySelectionWithMiddleButton(DesktopSession& desktop, const Wire&) {
    // Cleared before the other program takes the primary selection: a
    // selection in the list would make it the window's.
    STEP(desktop.TypeList(QString()));
    STEP(desktop.OfferWithXclip("primary.example", QStringLiteral("primary")));
    STEP(desktop.Click(Control::List, 2));
    QCOMPARE(desktop.ListText(), QByteArray("primary.example"));
}

void UndoAndRedoOverLongLine(DesktopSession& desktop, const Wire&) {
    const QByteArray line(1 << 20, 'x');
    STEP(desktop.OfferWithXclip(line));
    STEP(PasteIntoList(desktop, true));
    QCOMPARE(desktop.ListText(), line);
    const struct {
        const char* keys;
        QByteArray text;
    } steps[] = {{"ctrl+z", kSampleList}, {"ctrl+shift+z", line}, {"ctrl+z", kSampleList}};
    for (const auto& step : steps) {
        STEP(desktop.Key(QString::fromLatin1(step.keys)));
        QVERIFY2(desktop.Answers(kAnswersWithin),
                 qPrintable(QStringLiteral("no answer in time after ") +
                            QString::fromLatin1(step.keys)));
        QCOMPARE(desktop.ListText(), step.text);
    }
}

void CyrillicTypedOnRussianLayout(DesktopSession& desktop, const Wire& wire) {
    STEP(desktop.OfferWithXclip(kCyrillicSite.toUtf8()));
    STEP(PasteIntoList(desktop, true));
    STEP(desktop.StartRun(QStringLiteral("1")));
    STEP(WaitForSites(wire, 1));
    STEP(WaitForRunEnd(desktop));

    STEP(desktop.SetKeyboardLayout(QStringLiteral("ru")));
    STEP(desktop.Click(Control::List));
    STEP(desktop.Key(QStringLiteral("ctrl+Home ctrl+shift+End")));
    STEP(desktop.Type(kCyrillicSite));
    STEP(desktop.StartRun(QStringLiteral("1")));
    STEP(WaitForSites(wire, 2));
    QCOMPARE(wire.Sites(), (QList<QByteArray>{kCyrillicSite.toUtf8(), kCyrillicSite.toUtf8()}));
}

void ClosedWhileRequestIsOut(DesktopSession& desktop, const Wire& wire) {
    STEP(desktop.TypeList(QStringLiteral("a.example\n") + QString::fromLatin1(kHeldSite)));
    STEP(desktop.StartRun(QStringLiteral("1")));
    STEP(WaitForSites(wire, 2));
    STEP(WaitForRow(desktop, "a.example"));
    STEP(desktop.CloseThroughWindowManager());
    STEP(desktop.ExpectProgramEnds(0, 10s));
    QVERIFY(desktop.Report().contains(RowOf("a.example")));
}

void ClosedWhileViewLoads(DesktopSession& desktop, const Wire&) {
    STEP(desktop.TypeList(QStringLiteral("a.example\nb.example\nc.example")));
    STEP(desktop.StartRun(QStringLiteral("1")));
    // At once after the write: the view is loading the report it was given.
    STEP(WaitForRow(desktop, "a.example"));
    STEP(desktop.CloseThroughWindowManager());
    STEP(desktop.ExpectProgramEnds(0, 10s));
    QVERIFY(desktop.Report().contains(RowOf("a.example")));
}

// Every control is where a click finds it and does its work.
void ControlsWork(DesktopSession& desktop, const Wire& wire) {
    STEP(desktop.TypeList(QStringLiteral("z.example")));
    QCOMPARE(desktop.ListText(), QByteArray("z.example"));
    STEP(desktop.StartRun(QStringLiteral("1")));
    STEP(WaitForRunEnd(desktop));
    QCOMPARE(wire.Sites(), QList<QByteArray>{"z.example"});
}

void WindowMadeVerySmall(DesktopSession& desktop, const Wire& wire) {
    STEP(desktop.AskForSize({40, 30}));
    QCOMPARE(desktop.WindowSize(), QSize(799, 592));
    ControlsWork(desktop, wire);
}

void WindowMadeVeryLarge(DesktopSession& desktop, const Wire& wire) {
    STEP(desktop.AskForSize({3000, 2400}));
    QCOMPARE(desktop.WindowSize(), QSize(799, 592));
    ControlsWork(desktop, wire);
}

void WindowAtTwiceTheScale(DesktopSession& desktop, const Wire& wire) {
    QCOMPARE(desktop.WindowSize(), QSize(2 * 799, 2 * 592));
    ControlsWork(desktop, wire);
}

void TextDraggedIntoList(DesktopSession& desktop, const Wire&) {
    STEP(desktop.TypeList(QString()));
    STEP(desktop.DragInto(Control::List, QStringLiteral("text"), QStringLiteral("drag.example")));
    QCOMPARE(desktop.ListText(), QByteArray("drag.example"));
}

void FileDroppedOnList(DesktopSession& desktop, const Wire&) {
    const QString file = desktop.TempFolder() + QStringLiteral("/sites.txt");
    STEP(desktop.DragInto(Control::List, QStringLiteral("file"), file));
    STEP(desktop.ExpectProgramRuns());
    const QByteArray back = desktop.ListText();
    // The list keeps its sites; at most the file's address goes in where it
    // was dropped, below the last line.
    const QByteArray address = QUrl::fromLocalFile(file).toEncoded();
    QVERIFY2(back == kSampleList || back == kSampleList.chopped(1) + address + '\n',
             back.constData());
}

void FileDroppedOnView(DesktopSession& desktop, const Wire&) {
    STEP(desktop.TypeList(QStringLiteral("v.example")));
    STEP(desktop.StartRun(QStringLiteral("1")));
    STEP(WaitForRunEnd(desktop));
    const QByteArray report = desktop.Report();
    const QString file = desktop.TempFolder() + QStringLiteral("/other.html");
    QFile other(file);
    QVERIFY(other.open(QIODevice::WriteOnly) &&
            other.write("<body bgcolor=black><h1>another page</h1></body>") > 0);
    other.close();
    // Once the view has drawn the finished report, it stays as it is.
    QImage shown;
    QVERIFY2(WaitUntil(
                 [&] {
                     const QImage before = desktop.ViewOnScreen();
                     const bool still = !before.isNull() && before == shown;
                     shown = before;
                     return still;
                 },
                 30s),
             "the view does not settle");
    STEP(desktop.DragInto(Control::View, QStringLiteral("file"), file));
    STEP(desktop.ExpectProgramRuns());
    QVERIFY2(desktop.ViewOnScreen() == shown, "the view shows something else after the drop");
    QCOMPARE(desktop.Report(), report);
    QCOMPARE(desktop.ListText(), QByteArray("v.example"));
}

struct Journey {
    void (*run)(DesktopSession&, const Wire&) = nullptr;
    DesktopSession::Options options;
};

} // namespace

Q_DECLARE_METATYPE(Journey)

class TestDesktop : public QObject {
    Q_OBJECT

public:
    explicit TestDesktop(QByteArray noNetwork) : noNetwork_(std::move(noNetwork)) {}

private slots:
    void initTestCase();
    void journey_data();
    void journey();
    void cleanup();

private:
    QByteArray noNetwork_;
    std::unique_ptr<ScriptedServer> server_;
    std::unique_ptr<DesktopSession> desktop_;
};

void TestDesktop::initTestCase() {
    if (!noNetwork_.isEmpty())
        QSKIP(qPrintable("the program's own search host cannot be put on loopback here: " +
                         noNetwork_));
    server_ = std::make_unique<ScriptedServer>(kYandexSearch.port);
    QVERIFY2(server_->Port() == kYandexSearch.port,
             "the stand-in cannot listen on the service's port");
    const QByteArray page = ScriptedServer::Ok(SearchPage());
    server_->SetHandler([page](const QByteArray& head) {
        if (SiteOf(head) == kHeldSite)
            return ScriptedServer::Step{{}, ScriptedServer::Step::After::Silent};
        return ScriptedServer::Step{page};
    });
}

void TestDesktop::journey_data() {
    QTest::addColumn<Journey>("journey");
    const DesktopSession::Options plain;
    DesktopSession::Options scaled;
    scaled.screen = {1920, 1440};
    scaled.scale = 2;
    const std::pair<const char*, Journey> journeys[] = {
        {"typed list and delay, the run's report", {TypedRun, plain}},
        {"paste from an owner that keeps serving", {PasteFromOwnerThatKeepsServing, plain}},
        {"paste from an owner that serves once", {PasteFromOwnerThatServesOnce, plain}},
        {"paste from an owner that goes away", {PasteFromOwnerThatGoesAway, plain}},
        {"paste of HTML only", {PasteOfHtmlOnly, plain}},
        {"paste of an image only", {PasteOfImageOnly, plain}},
        {"paste of 20 MB of text", {PasteOfTwentyMegabytes, plain}},
        {"primary selection with the middle button", {PrimarySelectionWithMiddleButton, plain}},
        {"undo and redo over a 1 MB line", {UndoAndRedoOverLongLine, plain}},
        {"Cyrillic typed on a Russian layout", {CyrillicTypedOnRussianLayout, plain}},
        {"closed while a request is out", {ClosedWhileRequestIsOut, plain}},
        {"closed while the view loads", {ClosedWhileViewLoads, plain}},
        {"window made very small", {WindowMadeVerySmall, plain}},
        {"window made very large", {WindowMadeVeryLarge, plain}},
        {"window at twice the scale", {WindowAtTwiceTheScale, scaled}},
        {"text dragged into the list", {TextDraggedIntoList, plain}},
        {"file dropped on the list", {FileDroppedOnList, plain}},
        {"file dropped on the view", {FileDroppedOnView, plain}},
    };
    int shard = 0, shards = 1;
    const QList<QByteArray> split = qgetenv("DESKTOP_SHARD").split('/');
    if (split.size() == 2 && split[1].toInt() > 0) {
        shard = split[0].toInt();
        shards = split[1].toInt();
    }
    int k = 0;
    for (const auto& [name, journey] : journeys)
        if (k++ % shards == shard)
            QTest::newRow(name) << journey;
}

void TestDesktop::journey() {
    QFETCH(Journey, journey);
    const Wire wire{*server_, server_->Requests().size()};
    desktop_ = std::make_unique<DesktopSession>();
    STEP(desktop_->Start(journey.options));
    journey.run(*desktop_, wire);
}

void TestDesktop::cleanup() {
    if (desktop_ && QTest::currentTestFailed()) {
        // The journey's name as a folder name a shell takes as it is.
        QString tag = QString::fromLatin1(QTest::currentDataTag());
        tag.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
        desktop_->KeepEvidence(QStringLiteral(DESKTOP_EVIDENCE) + QLatin1Char('/') + tag);
    }
    desktop_.reset();
}

int main(int argc, char** argv) {
    // Before any thread starts: the namespaces take only a process that has
    // one. The hosts file, once in place, needs no name of its own.
    const QByteArray hosts = QFile::encodeName(QDir::tempPath()) + "/tst_desktop-hosts-" +
                             QByteArray::number(::getpid());
    const QByteArray noNetwork = EnterPrivateNetwork(hosts);
    ::unlink(hosts.constData());
    QCoreApplication application(argc, argv);
    TestDesktop test(noNetwork);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"
