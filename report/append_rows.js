// The function that adds rows to the report's page in place; append_rows.h
// installs it, calls it and says what it answers. Parsed in the table's row
// group, the rows become the same elements, in the same place, as when the
// browser reads them from the file.
//
// The work per call is in proportion to the rows it adds, not to the rows the
// page holds: the table, its row group, its last row and its count of rows
// are learnt once per document and kept on the window of the script's own
// world, which a load replaces with the document. Should the end of the row
// group not be the row last added, the page is not what the view believes.
// A table without rows is refused too: the view never shows one, for a run's
// report is first shown with its first row.
(function (rows, before, after) {
    if (location.protocol !== 'file:' || document.readyState !== 'complete')
        return false;
    var shown = window.indexcheckShownReport;
    if (!shown) {
        var tables = document.getElementsByTagName('table');
        if (tables.length !== 1 || !tables[0].tBodies.length)
            return false;
        var body = tables[0].tBodies[tables[0].tBodies.length - 1];
        shown = window.indexcheckShownReport = {
            body: body,
            last: body.lastElementChild,
            rows: document.getElementsByTagName('tr').length
        };
    }
    if (shown.rows !== before || !shown.body.isConnected ||
        shown.body.lastElementChild !== shown.last)
        return false;
    var end = shown.body.lastChild;
    shown.body.insertAdjacentHTML('beforeend', rows);
    for (var node = end ? end.nextSibling : shown.body.firstChild; node; node = node.nextSibling) {
        if (node.nodeName === 'TR')
            ++shown.rows;
    }
    shown.last = shown.body.lastElementChild;
    return shown.rows === after;
})
