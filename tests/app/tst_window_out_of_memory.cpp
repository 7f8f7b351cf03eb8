// The window when memory runs out as a tick starts its query: the query
// never starts, yet the tick ends, the site gets its row and the run goes on.
//
// The next allocation through operator new fails (failing_allocation.h).
// Qt's texts take their memory elsewhere (malloc), so the first to come
// through operator new in a tick is the query's own: the request's completion
// as it is handed to the client.
#include "app/main_window.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/scripted_server.h"
#include "tests/support/window_driver.h"
#include "tests/support/window_fixture.h"

#include <QLoggingCategory>

// Qt WebEngine's own threads allocate through an operator new of their own
// and may free what they got through ours; under AddressSanitizer that pairing
// is not a fault of this program. Read only by a sanitizer build.
extern "C" const char* __asan_default_options() {
    return "alloc_dealloc_mismatch=0";
}

class TstWindowOutOfMemory : public QObject {
    Q_OBJECT

private slots:
    void queryThatCannotStartStillEndsItsTick();
};

void TstWindowOutOfMemory::queryThatCannotStartStillEndsItsTick() {
    WindowOver<ScriptedServer> fixture;
    auto& [folders, server, form] = fixture;
    const QByteArray site = "first.example";
    QVERIFY(StartRunByHand(form, "first.example\nnext.example\n"));
    // The list's lines are read now, not while memory is short.
    QCOMPARE(form.Memo2->Lines().Count(), 2);

    // The developer who turns the check's debug messages on learns why.
    QLoggingCategory::setFilterRules(QStringLiteral("indexcheck.check.debug=true"));
    QTest::ignoreMessage(QtDebugMsg,
                         "query for site \"first.example\" failed: request: out of memory");
    {
        const auto failing = FailingAllocations::Next();
        form.Timer1Timer(form.Timer1);
    }
    QLoggingCategory::setFilterRules(QString());
    QCOMPARE(FailingAllocations::Failed(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!form.TickInProgress(), 20000);
    QVERIFY(server.Requests().isEmpty());
    QCOMPARE(RowSites(folders.Report()), QList<QByteArray>{site});
    QCOMPARE(form.Timer1->Tag(), 1);

    // The run goes on: the next site is queried and the run ends.
    QVERIFY(RunTick(form));
    QCOMPARE(SitesQueried(server), QList<QByteArray>{"next.example"});
    QVERIFY(form.Button10->Enabled());
    QCOMPARE(RowSites(folders.Report()), (QList<QByteArray>{site, "next.example"}));
}

INDEXCHECK_WINDOW_TEST_MAIN(TstWindowOutOfMemory)
#include "tst_window_out_of_memory.moc"
