#pragma once

#include "check/check_failure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

class QWidget;

// The message a failure display shows: the failure's message, with a full stop
// added when it is not empty and its last character's code lies above that of
// ".", so that "…error" gains one and "…error." or "(x)" do not.
QString FailureText(const QString& message);

// The text a failure of the run shows: CheckFailureText with FailureText's
// full stop.
QString ShownFailureText(const CheckFailure& failure);

// A display's text as one line for the terminal: its lines (the breaks the
// display itself puts between them) joined by one space each. Within a line
// every control character is escaped, CR and LF too: those come from what the
// text quotes (a path, a site, a server's words). In the encoding of the
// user's locale, as the terminal reads it.
QByteArray TerminalLine(const QStringList& lines);

// A failure while the program runs: writes its text as one line on stderr,
// then shows a modal message box with a stop icon and one OK button, titled
// with the application's name. Returns when closed.
void ShowFailure(QWidget* owner, const CheckFailure& failure);

// The same display for a failure that is given as its message alone.
void ShowFailureMessage(QWidget* owner, const QString& message);

// The lines of the last-resort display for a failure of start-up:
// "Exception <class> in module <module> at <address>." and "<message>[.]".
QStringList ApplicationErrorLines(const QString& className, const QString& module,
                                  const void* address, const QString& message);

// The text of the last-resort display: its lines, each ended by CR LF.
QString ApplicationErrorText(const QStringList& lines);

// The last-resort display, titled "Application Error", for an exception that
// escaped start-up; its text goes to stderr as one line too. Returns when
// closed, or at once where no one could see it (the offscreen and minimal
// platforms), so that the program ends rather than waits for nobody.
void ShowApplicationError(std::exception_ptr failure);
