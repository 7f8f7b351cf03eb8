// How writing a whole file can fail, as a value: the step, the system's error
// number and the file's full path; FileFailureText makes the message.
#pragma once

#include <QByteArray>
#include <QString>

enum class FileStep {
    Create, // opening, locking or emptying the file, or the write rules refuse it
    Write,  // not every byte could be written
};

struct FileFailure {
    FileStep step = FileStep::Create;
    int error = 0;   // errno of a Create failure; 0 for Write
    QByteArray path; // the file's full path, as the failure happened
};

// "Cannot create file "<full path>". <the system's text for error>" or
// "Stream write error".
QString FileFailureText(const FileFailure& failure);
