#pragma once

#include <QString>

// Set up in the page (the scripts' own world) once it holds the rows the
// measurement starts from: every row that joins the table from then on gets
// the time (ms since the epoch) at which the page has laid it out, in
// window.benchRowTimes. The report's table has one row group.
inline QString WatchRowsScript() {
    return QStringLiteral(R"((function () {
        window.benchRowTimes = [];
        var body = document.querySelector('tbody');
        new MutationObserver(function (records) {
            var rows = body.rows;
            if (rows.length)
                rows[rows.length - 1].getBoundingClientRect();
            var at = performance.timeOrigin + performance.now();
            records.forEach(function (record) {
                record.addedNodes.forEach(function (node) {
                    if (node.nodeName === 'TR')
                        window.benchRowTimes.push(at);
                });
            });
        }).observe(body, {childList: true});
        return true;
    })())");
}
