// The window's start-up with one long line in the site list, and a run of its
// one site: laid out, shown, queried and reported. A line with no break
// point (sites joined by commas) beside the same text broken by spaces; the
// goal is that the unbroken line costs no more than 1.2 times the broken one.
// The same pair through undo and redo, which bring the line back into a
// shown box; and a key typed at the end of a long list against one typed in
// an empty box.
#include "app/main_window.h"
#include "app/start_up.h"
#include "bench/bench_support.h"
#include "common/platform.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_driver.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Site names joined by one separator, to at least bytes bytes.
QByteArray SiteLine(qsizetype bytes, char separator) {
    QByteArray line;
    line.reserve(bytes + 32);
    for (int i = 0; line.size() < bytes; ++i) {
        if (!line.isEmpty())
            line += separator;
        line += "site" + QByteArray::number(i) + ".example";
    }
    return line;
}

// From the window's making to its one site's row written: the site list is
// filled before the window is first shown, as a paste at start would be.
void RunWindowWithLine(benchmark::State& state, char separator) {
    const QByteArray line = SiteLine(state.range(0) * 1024 * 1024, separator);
    BenchFolder folder;
    const QByteArray tmp = QFile::encodeName(folder.Path());
    ScopedEnv tmpdir("TMPDIR", &tmp);
    ScopedCurrentFolder current(folder.Path());
    ScriptedServer server;
    server.SetHandler([](const QByteArray&) {
        return ScriptedServer::Step{ScriptedServer::Ok("1\n2\n3\n4\n5\n6\n7\n8\n")};
    });
    for (auto _ : state) {
        auto form = std::make_unique<TForm1>(server.Address());
        form->Memo2->setPlainText(QString::fromLatin1(line));
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get(), 600000)) {
            state.SkipWithError("the window was never shown");
            return;
        }
        QCoreApplication::processEvents();
        if (!StartRunByHand(*form, line) || !RunTick(*form, 600000) ||
            !form->Button10->isEnabled()) {
            state.SkipWithError("the run did not finish");
            return;
        }
        form.reset();
        QCoreApplication::processEvents();
    }
    state.counters["line_bytes"] = static_cast<double>(line.size());
}

void BM_SiteListUnbrokenLine(benchmark::State& state) {
    RunWindowWithLine(state, ',');
}

void BM_SiteListSpacedLine(benchmark::State& state) {
    RunWindowWithLine(state, ' ');
}

// The time from a key to the box shown again.
double SecondsOfKey(QPlainTextEdit& box, Qt::Key key,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const auto start = BenchClock::now();
    QTest::keyClick(&box, key, modifiers);
    box.viewport()->repaint();
    return SecondsBetween(start, BenchClock::now());
}

const QString kSample = QStringLiteral("Список сайтов, например:\nexample.com\nexample.org\n"
                                       "example.net\n");

struct UndoRedo {
    double redo = 0; // redo of the line's paste
    double undo = 0; // undo of the line's deletion (select all, Delete)
};

// In the box as it starts (or emptied first, the line then its only
// paragraph), the line pasted at the end; then undo of the paste and its
// redo (timed), select all, Delete and undo (timed).
std::optional<UndoRedo> TimeUndoRedo(TMemo& box, const QString& line, bool emptied) {
    box.setPlainText(emptied ? QString() : kSample);
    box.setFocus();
    box.moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(line);
    box.paste();
    box.viewport()->repaint();
    const qsizetype full = box.document()->characterCount();
    UndoRedo times;
    SecondsOfKey(box, Qt::Key_Z, Qt::ControlModifier);
    times.redo = SecondsOfKey(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    if (box.document()->characterCount() != full)
        return std::nullopt;
    box.selectAll();
    SecondsOfKey(box, Qt::Key_Delete);
    times.undo = SecondsOfKey(box, Qt::Key_Z, Qt::ControlModifier);
    if (box.document()->characterCount() != full)
        return std::nullopt;
    return times;
}

// Undo and redo that bring back a line without a break point, beside the
// same for the line broken by spaces, in turns, the order swapped from one
// iteration to the next.
void BM_SiteListUndoRedo(benchmark::State& state) {
    constexpr double kGoalRatio = 1.2;
    SetGoal(state, "undo and redo of the unbroken line each at most %1x the spaced one",
            kGoalRatio);
    const bool emptied = state.range(1) != 0;
    const QString unbroken = QString::fromLatin1(SiteLine(state.range(0) * 1024 * 1024, ','));
    const QString spaced = QString::fromLatin1(SiteLine(state.range(0) * 1024 * 1024, ' '));
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form, 600000)) {
        state.SkipWithError("the window was never shown");
        return;
    }
    bool unbrokenFirst = true;
    for (auto _ : state) {
        std::optional<UndoRedo> ofUnbroken, ofSpaced;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == unbrokenFirst)
                ofUnbroken = TimeUndoRedo(*form.Memo2, unbroken, emptied);
            else
                ofSpaced = TimeUndoRedo(*form.Memo2, spaced, emptied);
        }
        unbrokenFirst = !unbrokenFirst;
        if (!ofUnbroken || !ofSpaced) {
            state.SkipWithError("undo or redo did not bring the line back");
            return;
        }
        state.SetIterationTime(ofUnbroken->undo + ofUnbroken->redo);
        state.counters["redo_unbroken_ms"] = ofUnbroken->redo * 1e3;
        state.counters["redo_spaced_ms"] = ofSpaced->redo * 1e3;
        state.counters["undo_unbroken_ms"] = ofUnbroken->undo * 1e3;
        state.counters["undo_spaced_ms"] = ofSpaced->undo * 1e3;
        const double redoRatio = ofUnbroken->redo / ofSpaced->redo;
        const double undoRatio = ofUnbroken->undo / ofSpaced->undo;
        state.counters["redo_ratio"] = redoRatio;
        state.counters["undo_ratio"] = undoRatio;
        ReportGoal(state, redoRatio <= kGoalRatio && undoRatio <= kGoalRatio);
    }
    state.counters["line_bytes"] = static_cast<double>(unbroken.size());
    state.counters["only_paragraph"] = emptied ? 1 : 0;
}

// Sites typed at the end of the list, a key at a time with the box shown
// again after each, into an empty box and into lists of 10,000 and 100,000
// lines. Qt's editor itself costs more a key in a longer list (its piece
// table's walks grow with the paragraphs), so the floor is a bare
// QPlainTextEdit of the same size with the same lines: what the site list
// adds is its key's cost over the floor's, in an empty box and in a long
// list alike. A key goes into each box in turn.
void BM_SiteListKeyAtTheEnd(benchmark::State& state) {
    constexpr double kGoalRatio = 1.1;
    constexpr std::array<int, 3> kLines = {0, 10000, 100000};
    SetGoal(state,
            "a key at the end of %1 and of %2 lines at most %3x one in an empty box, "
            "each measured against Qt's bare editor holding the same lines",
            Thousands(kLines[1]), Thousands(kLines[2]), kGoalRatio);
    std::array<std::unique_ptr<TForm1>, kLines.size()> forms;
    std::array<std::unique_ptr<QPlainTextEdit>, kLines.size()> floors;
    std::vector<QPlainTextEdit*> boxes;
    for (size_t k = 0; k < kLines.size(); ++k) {
        QString list;
        for (int i = 0; i < kLines[k]; ++i)
            list += QStringLiteral("site%1.example\n").arg(i);
        forms[k] = std::make_unique<TForm1>();
        floors[k] = std::make_unique<QPlainTextEdit>();
        floors[k]->resize(forms[k]->Memo2->size());
        floors[k]->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        floors[k]->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        floors[k]->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        for (QPlainTextEdit* box :
             {static_cast<QPlainTextEdit*>(forms[k]->Memo2), floors[k].get()}) {
            box->setPlainText(list);
            box->window()->show();
            if (!QTest::qWaitForWindowExposed(box->window(), 600000)) {
                state.SkipWithError("a window was never shown");
                return;
            }
            box->moveCursor(QTextCursor::End);
            boxes.push_back(box);
        }
    }
    // One site, as typed: its letters, then Enter.
    const QList<Qt::Key> site = {Qt::Key_N, Qt::Key_E, Qt::Key_W, Qt::Key_Period,
                                 Qt::Key_E, Qt::Key_X, Qt::Key_A, Qt::Key_M,
                                 Qt::Key_P, Qt::Key_L, Qt::Key_E, Qt::Key_Return};
    const auto typeSites = [&](int sites, std::vector<double>& seconds) {
        int keys = 0;
        for (int n = 0; n < sites; ++n) {
            for (const Qt::Key key : site) {
                for (size_t turn = 0; turn < boxes.size(); ++turn) {
                    const size_t k = (turn + size_t(keys)) % boxes.size();
                    boxes[k]->setFocus();
                    seconds[k] += SecondsOfKey(*boxes[k], key);
                }
                ++keys;
            }
        }
        return keys;
    };
    std::vector<double> warmUp(boxes.size());
    typeSites(5, warmUp);
    for (auto _ : state) {
        std::vector<double> seconds(boxes.size());
        const int keys = typeSites(20, seconds);
        // boxes: ours and the floor's for each size in turn.
        const auto ours = [&](size_t k) { return seconds[2 * k]; };
        const auto bare = [&](size_t k) { return seconds[2 * k + 1]; };
        state.SetIterationTime(ours(2));
        bool met = true;
        for (size_t k = 0; k < kLines.size(); ++k) {
            const std::string at = k == 0 ? "empty" : "lines_" + std::to_string(kLines[k]);
            state.counters[at + "_us"] = ours(k) / keys * 1e6;
            state.counters[at + "_bare_us"] = bare(k) / keys * 1e6;
            if (k == 0)
                continue;
            const double ratio = ours(k) / ours(0);
            const double bareRatio = bare(k) / bare(0);
            state.counters["ratio_" + std::to_string(kLines[k])] = ratio;
            state.counters["bare_ratio_" + std::to_string(kLines[k])] = bareRatio;
            met = met && ratio / bareRatio <= kGoalRatio;
        }
        ReportGoal(state, met);
    }
}

// Sizes in MiB; the box as it starts (0) or emptied first (1).
BENCHMARK(BM_SiteListUndoRedo)
    ->ArgsProduct({{1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_SiteListKeyAtTheEnd)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_SiteListSpacedLine)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_SiteListUnbrokenLine)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    PrepareApplicationStart();
    QApplication application(argc, argv);
    return RunBenchmarks(argc, argv, [] {});
}
