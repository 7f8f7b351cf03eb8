// Reading a web view's page from a test: runs a script in the page and waits
// for its answer. The scripts run in the application's isolated world, as the
// view's own do: it shares the page's document but not the page's script
// globals, and it runs while the page's own scripts are off.
#pragma once

#include <QTest>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>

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
