#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QWebEngineScript>

// The view's script that adds rows to the report's page in place
// (append_rows.js). It is installed once, in the view's own world of every
// document the page loads, and then called by name with the rows as data.
//
// The contract of a call: rows are whole row lines, CR LF ended, as the
// report file holds them; before is the number of rows the view believes the
// page holds, after the number once they are in. The page takes the rows only
// when it is the view's report file loaded to the end, holding before rows
// and ending with the row last added; otherwise it takes nothing. Its answer
// is true when the rows are in and the page then holds after rows; false
// (or no answer) means the page is not what the view believes, and only a
// load of the whole file can tell what it holds.

// The script to install in the page: it defines the function, nothing else.
QWebEngineScript AppendRowsScript();

// The call of the installed function with its arguments, and what its answer
// says: NoFunction when the page has no such function, and no rows.
QString AppendRowsCall(const QByteArray& rows, int before, int after);
enum class AppendAnswer { Added, Refused, NoFunction };
AppendAnswer AppendAnswerOf(const QVariant& answer);
