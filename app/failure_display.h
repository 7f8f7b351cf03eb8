#pragma once

#include <QString>

#include <exception>

class QWidget;

// The message a failure display shows: the failure's message, with a full stop
// added when it is not empty and its last character's code lies above that of
// ".", so that "…error" gains one and "…error." or "(x)" do not.
QString FailureText(const QString& message);

// The failure message of an exception caught in a handler, whatever its type.
QString FailureMessage(std::exception_ptr failure);

// A failure while the program runs: a modal message box with a stop icon and
// one OK button, titled with the application's name. Returns when closed.
void ShowFailure(QWidget* owner, const QString& message);

// The text of the last-resort display for a failure of start-up:
// "Exception <class> in module <module> at <address>.\r\n<message>[.]\r\n".
QString ApplicationErrorText(const QString& className, const QString& module, const void* address,
                             const QString& message);

// The last-resort display, titled "Application Error", for an exception that
// escaped start-up. Returns when closed.
void ShowApplicationError(std::exception_ptr failure);
