// Reading a web view's page from a test: runs a script in the page and waits
// for its answer. The scripts run in the application's isolated world, as the
// view's own do: it shares the page's document but not the page's script
// globals, and it runs while the page's own scripts are off.
#pragma once

#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

// The script's result, or an invalid QVariant when no answer came within
// timeoutMs (the page is still loading, say). Meant for QTRY_* loops.
inline QVariant RunPageScript(QWebEnginePage* page, const QString& script, int timeoutMs = 5000) {
    struct Answer {
        bool done = false;
        QVariant value;
    };
    // Shared so that a late answer after a timeout writes into live memory.
    auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                        [answer](const QVariant& value) {
                            answer->value = value;
                            answer->done = true;
                        });
    if (!QTest::qWaitFor([&] { return answer->done; }, timeoutMs))
        return {};
    return answer->value;
}

// The report table's rows as "first cell|second cell|second cell's computed
// background colour", one string per row; an empty list when no table is
// shown.
inline QStringList ReportRows(QWebEnginePage* page) {
    const QVariant rows = RunPageScript(page, QStringLiteral(R"(
        Array.from(document.querySelectorAll('tr')).map(function (tr) {
            var cells = tr.querySelectorAll('td');
            return cells[0].textContent + '|' + cells[1].textContent + '|' +
                   getComputedStyle(cells[1]).backgroundColor;
        })
    )"));
    return rows.toStringList();
}

// The first cells of the rows the page shows.
inline QStringList ReportSites(QWebEnginePage* page) {
    QStringList sites;
    for (const QString& row : ReportRows(page))
        sites << row.section(QLatin1Char('|'), 0, 0);
    return sites;
}

// Becomes true when a load of the view ends well with no other one under way,
// false when one starts. Connected after the view's own handler, it sees each
// end after the view has seen it.
inline std::shared_ptr<bool> WatchSettled(QWebEngineView& view) {
    auto settled = std::make_shared<bool>(false);
    QObject::connect(&view, &QWebEngineView::loadStarted, &view, [settled] { *settled = false; });
    QObject::connect(&view, &QWebEngineView::loadFinished, &view,
                     [settled, &view](bool ok) { *settled = ok && !view.page()->isLoading(); });
    return settled;
}

// A mark left in the page: gone once the page is replaced by a load, kept
// while rows are added to it. Returns whether the page took it.
inline bool MarkPage(QWebEnginePage* page) {
    return RunPageScript(page, QStringLiteral("window.testMark = 'kept'")) ==
           QVariant(QStringLiteral("kept"));
}
inline bool PageStillMarked(QWebEnginePage* page) {
    return RunPageScript(page, QStringLiteral("window.testMark === 'kept'")).toBool();
}
