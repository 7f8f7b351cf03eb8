// The window with a report view whose renderer cannot run (the helper it
// starts is a program that is no renderer): the user is told once that the
// view cannot show the report and where the file is, and the run goes on.
#include "app/main_window.h"
#include "tests/support/scripted_server.h"
#include "tests/support/search_phrases.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/window_driver.h"
#include "tests/support/window_fixture.h"

#include <QSignalSpy>

class TstWindowNoRenderer : public QObject {
    Q_OBJECT

private slots:
    void viewThatCannotShowTellsOnceAndTheRunGoesOn();
};

void TstWindowNoRenderer::viewThatCannotShowTellsOnceAndTheRunGoesOn() {
    WindowOver<ScriptedServer> fixture;
    auto& [folders, server, form] = fixture;
    server.SetHandler(AnswerEachAtOnce(SearchPage(kOnePagePhrase)));
    // Connected after the view's own handler: each end is seen once the view
    // has acted on it.
    QSignalSpy ended(form.WebBrowser1->page(), &QWebEnginePage::renderProcessTerminated);
    // How often the user had been told as each end's notice closes: the box
    // has an event loop of its own, which must not run inside the engine's
    // notice, so the end that makes the view give up never sees it told.
    QSignalSpy notShown(form.WebBrowser1, &TWebBrowser::ReportNotShown);
    QList<qsizetype> toldAtEnd;
    connect(form.WebBrowser1->page(), &QWebEnginePage::renderProcessTerminated, &form,
            [&toldAtEnd, &notShown] { toldAtEnd.append(notShown.count()); });
    MessageBoxWatcher boxes;
    QVERIFY(ShowWindow(form));
    const QString told = QStringLiteral("The report view cannot show the report. The report is "
                                        "in \"%1\".")
                             .arg(folders.ReportPath());

    StderrCapture terminal;
    const qsizetype endsBeforeRun = ended.count();
    // The first site's load ends the renderer, and so does each load again.
    QVERIFY(StartRunByHand(form, "a.example\nb.example\nc.example\n"));
    QVERIFY(RunTick(form));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts(), QStringList{told}, 60000);
    QVERIFY(form.Timer1->Enabled());
    QCOMPARE(toldAtEnd.value(endsBeforeRun + kRendererEndsBeforeGivingUp - 1, -1), 0);

    // Later sites still try their load, and the renderer still ends; the user
    // has been told.
    for (int site = 1; site < 3; ++site) {
        const int before = ended.count();
        QVERIFY(RunTick(form));
        QTRY_VERIFY_WITH_TIMEOUT(ended.count() > before, 60000);
        QCoreApplication::processEvents();
    }
    QVERIFY(RunFinished(form));
    QCOMPARE(form.Button10->Caption(), QString::fromUtf16(kIdleCaption));
    QCOMPARE(boxes.Texts(), QStringList{told});
    QCOMPARE(terminal.Written().count(told.toUtf8() + "\n"), 1);
    QCOMPARE(RowSites(folders.Report()),
             (QList<QByteArray>{"a.example", "b.example", "c.example"}));
    QVERIFY(folders.Report().endsWith("</table>\r\n"));
}

namespace {

// The engine would start its helper as a zygote first and write to it at
// once; /bin/true may be gone by then (on a busy machine it often is), and
// the engine then aborts the whole test. Without a zygote each renderer is
// the helper itself, which ends at every load, as this test wants. An engine
// without a zygote must run without its sandbox, which the helper here does
// not have anyway.
void HelperThatIsNoRenderer() {
    qputenv("QTWEBENGINEPROCESS_PATH", "/bin/true");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags.append(flags.isEmpty() ? "--no-zygote" : " --no-zygote");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

} // namespace

INDEXCHECK_WINDOW_TEST_MAIN_IN(TstWindowNoRenderer, HelperThatIsNoRenderer)
#include "tst_window_no_renderer.moc"
