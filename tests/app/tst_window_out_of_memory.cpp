// The window when memory runs out as a tick starts its query: the query
// never starts, yet the tick ends, the site gets its row and the run goes on.
//
// This program replaces the global operator new: once the test arms it on its
// own thread, the next allocation through it fails with std::bad_alloc, as in
// a process that has reached its memory's end. Qt's texts take their memory
// elsewhere (malloc), so the first to come through operator new in a tick is
// the query's own: the request's completion as it is handed to the client.
#include "app/main_window.h"
#include "tests/support/scripted_server.h"
#include "tests/support/window_driver.h"
#include "tests/support/window_fixture.h"

#include <QLoggingCategory>

#include <cstdlib>
#include <new>

namespace {

thread_local bool tArmed = false;
thread_local int tFailed = 0;

void* Allocate(std::size_t size) {
    if (tArmed) {
        tArmed = false;
        ++tFailed;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size > 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

// The next allocation on this thread fails, if it comes within the object's
// lifetime.
class ArmedAllocations {
public:
    ArmedAllocations() {
        tFailed = 0;
        tArmed = true;
    }
    ~ArmedAllocations() { tArmed = false; }
    ArmedAllocations(const ArmedAllocations&) = delete;
    ArmedAllocations& operator=(const ArmedAllocations&) = delete;
};

// Ticks the test delivers by hand never fall due by themselves.
constexpr int kNeverSeconds = 3600;

} // namespace

// Qt WebEngine's own threads allocate through an operator new of their own
// and may free what they got through ours; under AddressSanitizer that pairing
// is not a fault of this program. Read only by a sanitizer build.
extern "C" const char* __asan_default_options() {
    return "alloc_dealloc_mismatch=0";
}

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

class TstWindowOutOfMemory : public QObject {
    Q_OBJECT

private slots:
    void queryThatCannotStartStillEndsItsTick() {
        WindowFolders folders;
        ScriptedServer server;
        TForm1 form(server.Address());
        const QByteArray site = "first.example";
        form.Memo2->setPlainText(QStringLiteral("first.example\nnext.example\n"));
        form.Edit1->SetText(QString::number(kNeverSeconds));
        QTest::mouseClick(form.Button10, Qt::LeftButton);
        QVERIFY(form.Timer1->Enabled());
        // The list's lines are read now, not while memory is short.
        QCOMPARE(form.Memo2->Lines().Count(), 2);

        // The developer who turns the check's debug messages on learns why.
        QLoggingCategory::setFilterRules(QStringLiteral("indexcheck.check.debug=true"));
        QTest::ignoreMessage(QtDebugMsg,
                             "query for site \"first.example\" failed: request: out of memory");
        {
            ArmedAllocations armed;
            form.Timer1Timer(form.Timer1);
        }
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(tFailed, 1);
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
};

INDEXCHECK_WINDOW_TEST_MAIN(TstWindowOutOfMemory)
#include "tst_window_out_of_memory.moc"
