#pragma once

#include <QString>

#include <exception>

// Failures that leave an operation at once as exceptions: only where start-up
// cannot go on, for the last-resort error display, which names ClassName().
// The run's own failures are values (check/check_failure.h).
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const QString& Message() const { return message_; }
    virtual const char* ClassName() const { return "Exception"; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString message_;
    QByteArray utf8_;
};

#define INDEXCHECK_EXCEPTION(Name, Base)                                                           \
    class Name : public Base {                                                                     \
    public:                                                                                        \
        using Base::Base;                                                                          \
        const char* ClassName() const override { return #Name; }                                   \
    };
