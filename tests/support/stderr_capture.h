// What the program writes to its error channel, as the user's terminal would
// show it.
#pragma once

#include <QByteArray>
#include <QTemporaryFile>

// For its lifetime, or until Written, what the process writes to stderr goes
// to a file instead of the terminal.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Whether stderr was taken over.
    bool Capturing() const { return saved_ >= 0; }
    // Gives stderr back and returns all that was written to it meanwhile.
    QByteArray Written();

private:
    void Restore();

    QTemporaryFile file_;
    int saved_ = -1;
};
