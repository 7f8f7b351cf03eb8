#pragma once

#include "check/check_failure.h"

#include <QByteArray>
#include <QString>

#include <exception>

class QWidget;

// The message a failure display shows: the failure's message, with a full stop
// added when it is not empty and its last character's code lies above that of
// ".", so that "…error" gains one and "…error." or "(x)" do not.
QString FailureText(const QString& message);

// The text a failure of the run shows: CheckFailureText with FailureText's
// full stop.
QString ShownFailureText(const CheckFailure& failure);

// A display's text as one line for the terminal: every line break (CR LF, CR,
// LF) becomes one space, trailing ones are dropped, and other control
// characters are escaped.
QByteArray TerminalLine(const QString& text);

// A failure while the program runs: writes its text as one line on stderr,
// then shows a modal message box with a stop icon and one OK button, titled
// with the application's name. Returns when closed.
void ShowFailure(QWidget* owner, const CheckFailure& failure);

// The same display for a failure that is given as its message alone.
void ShowFailureMessage(QWidget* owner, const QString& message);

// The text of the last-resort display for a failure of start-up:
// "Exception <class> in module <module> at <address>.\r\n<message>[.]\r\n".
QString ApplicationErrorText(const QString& className, const QString& module, const void* address,
                             const QString& message);

// The last-resort display, titled "Application Error", for an exception that
// escaped start-up; its text goes to stderr as one line too. Returns when
// closed.
void ShowApplicationError(std::exception_ptr failure);
