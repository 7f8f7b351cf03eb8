// What holding the report's rows in several small tables costs the renderer's
// memory, beside the one table the report file gives. A bare view (the
// program's rendering choice, page scripts off) loads a report of ROWS rows,
// adds rows one call at a time as the view does, loads the whole file again
// (as a refused addition or an ended renderer makes the view do) and adds
// rows again; the renderer's memory and mappings are taken at the end of each
// part and its mappings every kSampleMs within it. Figures as key=value words.
//   view_chunked_probe MODE ROWS
//     plain  the program's own script (report/append_rows.js): one table
//     whole  at the first addition to a document, every row moves into
//            tables of kPartRows with the loaded table's column widths
//     tail   the loaded rows stay in their table, laid out and painted apart;
//            rows added go into tables of kPartRows after it, with its
//            column widths
//     lazy   tail, but while the loaded table is narrower than its room the
//            min-content widths of its rows are read only when a row widens
//            a column
// The report is written to the temporary folder; the same ROWS give the
// same file whatever the mode. Also per run, from the environment:
//   INDEXCHECK_ADDITIONS  additions per part (10)
//   INDEXCHECK_LONG_AT    from that row on, long sites and result lines
//   INDEXCHECK_SHOTS      a folder: after the first additions, screenshots
//                         (raw PPM) at the top, at the last loaded row, at
//                         row INDEXCHECK_SEAM_ROW (299) and at the end, the
//                         text select-all and copy give, and the
//                         accessibility tree's tables, rows and cells (the
//                         renderer's accessibility must be forced on:
//                         QTWEBENGINE_CHROMIUM_FLAGS=--force-renderer-accessibility)
// so that two modes' files can be compared byte for byte.
#include "bench/process_memory.h"
#include "bench/window_run.h"
#include "common/platform.h"
#include "report/report_document.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

// Additions per part of the run; INDEXCHECK_ADDITIONS sets another number.
int Additions() {
    const int wanted = qEnvironmentVariableIntValue("INDEXCHECK_ADDITIONS");
    return wanted > 1 ? wanted : 10;
}
constexpr int kSampleMs = 100;

const QByteArray kResultLine = "\xd0\x9d\xd0\xb0\xd1\x88\xd0\xbb\xd0\xbe\xd1\x81\xd1\x8c 2 "
                               "\xd1\x82\xd1\x8b\xd1\x81. "
                               "\xd1\x80\xd0\xb5\xd0\xb7\xd1\x83\xd0\xbb\xd1\x8c\xd1\x82\xd0\xb0"
                               "\xd1\x82\xd0\xbe\xd0\xb2";

// INDEXCHECK_LONG_AT: from that row on, long hyphenated sites and long
// result lines, which widen both columns and wrap.
QByteArray SiteRow(int i) {
    static const int longAt = qEnvironmentVariableIsSet("INDEXCHECK_LONG_AT")
                                  ? qEnvironmentVariableIntValue("INDEXCHECK_LONG_AT")
                                  : -1;
    if (longAt >= 0 && i >= longAt)
        return ReportRow("very-long-hyphenated-site-name-" + QByteArray::number(i) + ".example.ru",
                         static_cast<TIndexVerdict>(i % 3),
                         kResultLine + " " + kResultLine + " " + kResultLine + " " + kResultLine,
                         kYandexSearch) +
               "\r\n";
    return ReportRow("site" + QByteArray::number(i) + ".example.ru",
                     static_cast<TIndexVerdict>(i % 3), kResultLine, kYandexSearch) +
           "\r\n";
}

QString ProgramScript() {
    QFile file(QStringLiteral(":/report/append_rows.js"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the view's script is missing from the build");
    return QString::fromUtf8(file.readAll());
}

// The candidate: append_rows.js's arguments and answer, the rows held in
// tables of kPartRows laid out with fixed widths, the first table's widths
// as its automatic layout gave them. The seams are stitched: a later table
// has no top border and is pulled up over the one before's bottom border and
// spacing, whose border is made transparent. The loaded table and every
// finished one are contained, so that an addition lays out and paints only
// the last. A row that widens a column gives every table the widths that a
// table holding the new largest widths gets from the browser itself.
// `whole` moves every loaded row into such tables at the first addition.
QString ChunkedScript(bool whole, bool lazy) {
    return QStringLiteral(R"((function (rows, before, after) {
    var kPartRows = 300, whole = %1, lazy = %2;
    if (location.protocol !== 'file:' || document.readyState !== 'complete')
        return false;
    var shown = window.indexcheckShownParts, first;
    var ids = shown ? shown.ids : [];
    function part(width, widths) {
        var table = document.createElement('table');
        table.setAttribute('border', '1');
        table.style.cssText = 'table-layout:fixed;border-top-width:0;margin-top:-3px;width:' +
            width + 'px';
        var cols = document.createElement('colgroup');
        widths.forEach(function (w) {
            var col = document.createElement('col');
            col.style.width = w + 'px';
            cols.appendChild(col);
        });
        table.appendChild(cols);
        // To the accessibility tree the parts' rows are the first table's:
        // the part is no table of its own, its row group is owned by the
        // first table, and its rows and cells say what they are.
        table.setAttribute('role', 'none');
        var group = document.createElement('tbody');
        group.setAttribute('role', 'rowgroup');
        group.id = 'indexcheck-rows-' + ids.length;
        ids.push(group.id);
        table.appendChild(group);
        return table;
    }
    function ownRows(row) {
        row.setAttribute('role', 'row');
        for (var c = 0; c < row.cells.length; ++c)
            row.cells[c].setAttribute('role', 'cell');
    }
    function cellWidths(table, sizing) {
        table.style.width = sizing;
        var row = table.rows[0], found = [];
        for (var c = 0; c < row.cells.length; ++c)
            found.push(row.cells[c].getBoundingClientRect().width);
        return found;
    }
    // A table laid out where the report's is, never painted: it is gone
    // before the script ends.
    function measuring(html) {
        var box = document.createElement('div');
        box.style.cssText = 'height:0;overflow:hidden;visibility:hidden';
        box.innerHTML = '<table border=1><tbody>' + html + '</tbody></table>';
        document.body.appendChild(box);
        return box;
    }
    // A cell whose min-content and max-content widths are those given:
    // one block as wide as the smallest, and pieces no wider side by side.
    function sizedCell(min, max, chrome) {
        var inner = min - chrome, outer = max - chrome;
        var html = '<td><div style="width:' + inner + 'px"></div>';
        var piece = Math.max(inner, 1);
        for (var done = 0; done < outer; done += piece) {
            html += '<div style="display:inline-block;vertical-align:top;width:' +
                Math.min(piece, outer - done) + 'px"></div>';
        }
        return html + '</td>';
    }
    // A row wider than every row before moves the columns as it would in
    // one table: the widths of a table holding the new largest widths.
    function widen(row) {
        var box = measuring('');
        var probe = box.firstChild.tBodies[0];
        probe.appendChild(row.cloneNode(true));
        var table = box.firstChild;
        var rowMins = cellWidths(table, 'min-content');
        var rowMaxs = cellWidths(table, 'max-content');
        var moved = false;
        for (var c = 0; c < rowMins.length; ++c) {
            // While the table is narrower than its room, its widths are the
            // largest max-content widths and the min-content ones do not
            // count: those of the loaded rows are read only when they do.
            if (rowMins[c] > shown.mins[c]) {
                shown.mins[c] = rowMins[c];
                moved = moved || shown.minsKnown;
            }
            if (rowMaxs[c] > shown.maxs[c]) { shown.maxs[c] = rowMaxs[c]; moved = true; }
        }
        if (!moved) {
            box.remove();
            return;
        }
        var cell = probe.rows[0].cells[0], cs = getComputedStyle(cell);
        var chrome = parseFloat(cs.paddingLeft) + parseFloat(cs.paddingRight) +
            parseFloat(cs.borderLeftWidth) + parseFloat(cs.borderRightWidth);
        function layOut() {
            var html = '<tr>';
            for (var k = 0; k < shown.mins.length; ++k)
                html += sizedCell(shown.mins[k], shown.maxs[k], chrome);
            probe.innerHTML = html + '</tr>';
            table.style.width = '';
            widths = [];
            for (k = 0; k < shown.mins.length; ++k)
                widths.push(probe.rows[0].cells[k].getBoundingClientRect().width);
            width = table.getBoundingClientRect().width;
        }
        var widths, width;
        layOut();
        // Narrower than its room, the table's widths are its max-content
        // ones whatever the min-content widths of the loaded rows; only a
        // table that fills its room needs them, read in place.
        if (!shown.minsKnown && width >= document.body.getBoundingClientRect().width - 0.5) {
            // Its own widths, should an earlier row have fixed them, are
            // set aside for the reading.
            var first = shown.first, fixedCols = first.getElementsByTagName('col');
            var layout = first.style.tableLayout;
            first.style.tableLayout = '';
            for (c = 0; c < fixedCols.length; ++c)
                fixedCols[c].style.width = '';
            var loaded = cellWidths(first, 'min-content');
            first.style.width = '';
            first.style.tableLayout = layout;
            for (c = 0; c < loaded.length; ++c)
                shown.mins[c] = Math.max(shown.mins[c], loaded[c]);
            shown.minsKnown = true;
            layOut();
        }
        box.remove();
        shown.widths = widths;
        shown.width = width;
        var tables = document.getElementsByTagName('table');
        for (var t = 0; t < tables.length; ++t) {
            var cols = tables[t].getElementsByTagName('col');
            if (!cols.length) {
                tables[t].insertBefore(part(width, widths).firstChild, tables[t].firstChild);
                ids.pop();
                cols = tables[t].getElementsByTagName('col');
            }
            for (c = 0; c < cols.length; ++c)
                cols[c].style.width = widths[c] + 'px';
            tables[t].style.tableLayout = 'fixed';
            tables[t].style.width = width + 'px';
        }
    }
    // The cells take their border colours from the table through the row
    // group: the row group keeps the colour the table gives up.
    function hideBottom(table) {
        var colour = shown ? shown.colour : getComputedStyle(first).borderBottomColor;
        for (var b = 0; b < table.tBodies.length; ++b)
            table.tBodies[b].style.borderBottomColor = colour;
        table.style.borderBottomColor = 'transparent';
    }
    if (!shown) {
        var tables = document.getElementsByTagName('table');
        if (tables.length !== 1 || !tables[0].tBodies.length)
            return false;
        first = tables[0];
        var body = first.tBodies[first.tBodies.length - 1];
        var last = body.lastElementChild;
        if (!last)
            return false;
        var widths = [];
        for (var c = 0; c < last.cells.length; ++c)
            widths.push(last.cells[c].getBoundingClientRect().width);
        var width = first.getBoundingClientRect().width;
        // What decides the automatic widths: each column's largest
        // min-content and max-content cell width, read in place.
        var minsKnown = !lazy || width >= document.body.getBoundingClientRect().width - 0.5;
        var mins = minsKnown ? cellWidths(first, 'min-content') : widths.map(function () {
            return 0;
        });
        var maxs = minsKnown ? cellWidths(first, 'max-content') : widths.slice();
        first.style.width = whole ? first.style.width : '';
        var count = document.getElementsByTagName('tr').length;
        var current = null, currentRows = 0;
        if (whole && body.rows.length > kPartRows) {
            var range = document.createRange();
            range.setStartBefore(body.rows[kPartRows]);
            range.setEndAfter(body.lastChild);
            var moved = range.extractContents();
            var parts = document.createDocumentFragment();
            while (moved.firstChild) {
                if (current === null || currentRows >= kPartRows) {
                    if (current) {
                        hideBottom(current);
                        current.style.contain = 'layout paint';
                    }
                    current = part(width, widths);
                    currentRows = 0;
                    parts.appendChild(current);
                }
                var node = moved.firstChild;
                current.tBodies[0].appendChild(node);
                if (node.nodeName === 'TR') {
                    ownRows(node);
                    ++currentRows;
                }
            }
            first.parentNode.insertBefore(parts, first.nextSibling);
            first.setAttribute('aria-owns', ids.join(' '));
            first.insertBefore(part(width, widths).firstChild, first.firstChild);
            first.style.tableLayout = 'fixed';
            first.style.width = width + 'px';
            first.style.contain = 'layout paint';
            hideBottom(first);
        } else {
            // Laid out and painted apart from the rows that follow, or each
            // addition repaints every loaded row.
            first.style.contain = 'layout paint';
        }
        shown = window.indexcheckShownParts = {
            first: first, colour: getComputedStyle(first).borderBottomColor, width: width, widths: widths, current: current,
            currentRows: currentRows, last: last, rows: count, ids: ids, mins: mins, maxs: maxs, minsKnown: minsKnown,
            fixed: whole && body.rows.length > kPartRows
        };
    }
    if (shown.rows !== before || !shown.last.isConnected ||
        shown.last.parentNode.lastElementChild !== shown.last)
        return false;
    var target = shown.last.parentNode;
    if (!shown.current || shown.currentRows >= kPartRows) {
        var next = part(shown.width, shown.widths);
        var previous = shown.current || shown.first;
        previous.parentNode.insertBefore(next, previous.nextSibling);
        shown.first.setAttribute('aria-owns', ids.join(' '));
        // Only the last table shows its bottom border; a finished one is
        // laid out and painted apart from what follows.
        hideBottom(previous);
        if (previous !== shown.first)
            previous.style.contain = 'layout paint';
        shown.current = next;
        shown.currentRows = 0;
        target = next.tBodies[0];
    }
    var end = target.lastChild;
    target.insertAdjacentHTML('beforeend', rows);
    for (var node = end ? end.nextSibling : target.firstChild; node; node = node.nextSibling) {
        if (node.nodeName === 'TR') {
            ownRows(node);
            widen(node);
            ++shown.rows;
            ++shown.currentRows;
        }
    }
    shown.last = target.lastElementChild;
    return shown.rows === after;
}))")
        .arg(whole ? QStringLiteral("true") : QStringLiteral("false"),
             lazy ? QStringLiteral("true") : QStringLiteral("false"));
}

// The renderer: the processes a zygote forked, that is, every process of the
// tree whose parent is not this one. Its largest, should there be several.
struct RendererMemory {
    long rssKb = 0;
    long peakKb = 0;
    long mappings = 0;
};

RendererMemory RendererNow() {
    RendererMemory best;
    for (const TreeProcess& p : ProcessTree(::getpid())) {
        if (p.pid == ::getpid() || p.parent == ::getpid())
            continue;
        const ProcessMemory memory = MemoryOf(p.pid);
        if (memory.currentKb < best.rssKb)
            continue;
        QFile maps(QStringLiteral("/proc/%1/maps").arg(p.pid));
        long lines = 0;
        if (maps.open(QIODevice::ReadOnly))
            lines = maps.readAll().count('\n');
        best = {memory.currentKb, memory.peakKb, lines};
    }
    return best;
}

double RendererCpuSeconds() {
    return CpuOfTree(::getpid()).rendererSeconds;
}

// Forces layout of the last row, in the scripts' own world, after whatever
// was sent before; answers the rows the document holds.
const QString kLaidOut = QStringLiteral(R"((function () {
    var rows = document.getElementsByTagName('tr');
    if (rows.length)
        rows[rows.length - 1].getBoundingClientRect();
    return rows.length;
})())");

} // namespace

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    const char* mode = argc > 2 ? argv[1] : "";
    const int rows = argc > 2 ? std::atoi(argv[2]) : 0;
    if ((std::strcmp(mode, "plain") != 0 && std::strcmp(mode, "whole") != 0 &&
         std::strcmp(mode, "tail") != 0 && std::strcmp(mode, "lazy") != 0) ||
        rows < 1) {
        std::fprintf(stderr, "usage: view_chunked_probe plain|whole|tail|lazy ROWS\n");
        return 2;
    }
    const QString script = std::strcmp(mode, "plain") == 0
                               ? ProgramScript()
                               : ChunkedScript(mode[0] == 'w', mode[0] == 'l');

    if (qEnvironmentVariableIsSet("INDEXCHECK_SHOTS"))
        QAccessible::setActive(true);
    QWebEngineView view;
    view.settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    view.resize(kReportViewSize);
    view.show();
    const QUrl url = QUrl::fromLocalFile(QFile::decodeName(FullPathName(ReportFileName())));

    LineList document;
    BeginReport(document);
    for (int i = 0; i < rows; ++i)
        document.Add(SiteRow(i).chopped(2));
    int shown = rows;

    long phaseMaxMappings = 0;
    QTimer sampler;
    sampler.setInterval(kSampleMs);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        phaseMaxMappings = std::max(phaseMaxMappings, RendererNow().mappings);
    });
    const auto endPhase = [&](const char* name) {
        const RendererMemory now = RendererNow();
        phaseMaxMappings = std::max(phaseMaxMappings, now.mappings);
        std::printf("%s_rss_kb=%ld %s_peak_kb=%ld %s_mappings=%ld %s_mappings_max=%ld ", name,
                    now.rssKb, name, now.peakKb, name, now.mappings, name, phaseMaxMappings);
        std::fflush(stdout);
        phaseMaxMappings = 0;
    };

    const int kAdditions = Additions();
    QElapsedTimer clock;
    int phase = 0; // 0 first load, 1 additions, 2 reload, 3 additions
    int additions = 0;
    double cpuBefore = 0;
    double cpuAfterFirst = 0;
    double addMsBefore = 0;
    std::function<void()> add;
    std::function<void(int)> shoot;
    const auto afterAdditions = [&] {
        // The first addition to a document is apart: it may set the parts up.
        const double cpuMs = (RendererCpuSeconds() - cpuAfterFirst) * 1e3 / (kAdditions - 1);
        const char* name = phase == 1 ? "added" : "readded";
        std::printf("%s_renderer_ms=%.1f %s_first_renderer_ms=%.1f %s_first_wall_ms=%.1f ", name,
                    cpuMs, name, (cpuAfterFirst - cpuBefore) * 1e3, name, addMsBefore);
        endPhase(name);
        if (phase == 1) {
            phase = 2;
            shoot(0);
            return;
        }
        QTimer::singleShot(kSettleMs, &view, [&] {
            endPhase("settled");
            std::printf("mode=%s rows=%d\n", mode, rows);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    };
    // Screenshots (INDEXCHECK_SHOTS, a folder) at the top, around the last
    // loaded row, and at the end, for a byte comparison between the modes;
    // then the whole reload.
    const QString shots = qEnvironmentVariable("INDEXCHECK_SHOTS");
    const char* const kShotNames[] = {"top", "seam", "seam300", "end"};
    shoot = [&](int shot) {
        if (!shots.isEmpty() && shot == 4) {
            // What a user gets from the page otherwise: select-all and copy,
            // and the accessibility tree's tables, rows and cells in order.
            // The page's tree is built once something asks for it.
            if (QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&view))
                for (int c = 0; c < root->childCount(); ++c)
                    if (root->child(c))
                        root->child(c)->childCount();
            view.page()->triggerAction(QWebEnginePage::SelectAll);
            view.page()->triggerAction(QWebEnginePage::Copy);
            QTimer::singleShot(3000, &view, [&] {
                QFile copied(QStringLiteral("%1/%2-copy.txt").arg(shots, QLatin1String(mode)));
                if (copied.open(QIODevice::WriteOnly))
                    copied.write(QGuiApplication::clipboard()->text().toUtf8());
                QFile tree(QStringLiteral("%1/%2-a11y.txt").arg(shots, QLatin1String(mode)));
                if (tree.open(QIODevice::WriteOnly)) {
                    std::function<void(QAccessibleInterface*, int)> walk =
                        [&](QAccessibleInterface* node, int depth) {
                            if (!node || depth > 40)
                                return;
                            const QAccessible::Role role = node->role();
                            if (role == QAccessible::Table || role == QAccessible::Row ||
                                role == QAccessible::Cell)
                                tree.write(QByteArray::number(role) + ' ' +
                                           node->text(QAccessible::Name).toUtf8() + '\n');
                            for (int c = 0; c < node->childCount(); ++c)
                                walk(node->child(c), depth + 1);
                        };
                    walk(QAccessible::queryAccessibleInterface(&view), 0);
                }
                shoot(5);
            });
            return;
        }
        if (shots.isEmpty() || shot == 5) {
            if (WriteReport(document, ReportFileName()))
                std::abort();
            clock.start();
            view.load(url);
            return;
        }
        const QString scroll =
            shot == 0   ? QStringLiteral("window.scrollTo(0, 0)")
            : shot == 1 ? QStringLiteral("window.scrollTo(0, document.getElementsByTagName('tr')"
                                         "[%1].getBoundingClientRect().top + window.scrollY - 150)")
                              .arg(rows - 1)
            : shot == 2 ? QStringLiteral("window.scrollTo(0, document.getElementsByTagName('tr')"
                                         "[%1].getBoundingClientRect().top + window.scrollY - 150)")
                              .arg(qEnvironmentVariableIsSet("INDEXCHECK_SEAM_ROW")
                                       ? qEnvironmentVariableIntValue("INDEXCHECK_SEAM_ROW")
                                       : 299)
                        : QStringLiteral("window.scrollTo(0, document.body.scrollHeight)");
        view.page()->runJavaScript(
            scroll, QWebEngineScript::ApplicationWorld, [&, shot](const QVariant&) {
                QTimer::singleShot(500, &view, [&, shot] {
                    view.grab().save(
                        QStringLiteral("%1/%2-%3.ppm")
                            .arg(shots, QLatin1String(mode), QLatin1String(kShotNames[shot])));
                    shoot(shot + 1);
                });
            });
    };
    add = [&] {
        if (additions == kAdditions) {
            afterAdditions();
            return;
        }
        const QByteArray row = SiteRow(shown);
        document.Add(row.chopped(2));
        if (WriteReport(document, ReportFileName()))
            std::abort();
        const QJsonArray arguments = {QString::fromUtf8(row), shown, shown + 1};
        ++shown;
        ++additions;
        const qint64 started = clock.elapsed();
        view.page()->runJavaScript(
            QStringLiteral("(%1).apply(null, %2)")
                .arg(script,
                     QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact))),
            QWebEngineScript::ApplicationWorld, [&](const QVariant& ok) {
                if (!ok.toBool()) {
                    std::fprintf(stderr, "the page refused the row\n");
                    QCoreApplication::exit(1);
                }
            });
        view.page()->runJavaScript(
            kLaidOut, QWebEngineScript::ApplicationWorld, [&, started](const QVariant& count) {
                if (count.toInt() != shown) {
                    std::fprintf(stderr, "the page lost rows\n");
                    QCoreApplication::exit(1);
                    return;
                }
                if (additions == 1) {
                    addMsBefore = static_cast<double>(clock.elapsed() - started);
                    cpuAfterFirst = RendererCpuSeconds();
                }
                // A frame for the row before the next.
                QTimer::singleShot(50, &view, add);
            });
    };
    const auto startAdditions = [&] {
        additions = 0;
        cpuBefore = RendererCpuSeconds();
        clock.start();
        add();
    };
    // A renderer that runs out of memory or mappings ends the run: what it
    // held at the end of the last part is printed already.
    QObject::connect(view.page(), &QWebEnginePage::renderProcessTerminated, [&] {
        std::printf("renderer_ended_in_part=%d\n", phase);
        std::fflush(stdout);
        QCoreApplication::exit(1);
    });
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) {
        if (!ok) {
            std::fprintf(stderr, "the report did not load\n");
            QCoreApplication::exit(1);
            return;
        }
        view.page()->runJavaScript(
            kLaidOut, QWebEngineScript::ApplicationWorld, [&](const QVariant&) {
                const char* name = phase == 0 ? "loaded" : "reloaded";
                std::printf("%s_ms=%lld ", name, static_cast<long long>(clock.elapsed()));
                endPhase(name);
                phase = phase == 0 ? 1 : 3;
                QTimer::singleShot(1000, &view, startAdditions);
            });
    });
    QTimer::singleShot(kSettleMs, &view, [&] {
        if (WriteReport(document, ReportFileName()))
            std::abort();
        sampler.start();
        clock.start();
        view.load(url);
    });
    return QApplication::exec();
}
