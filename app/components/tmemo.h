#pragma once

#include "common/line_list.h"

#include <QObject>
#include <QPlainTextEdit>

// A multi-line box the user types into. Its Lines are the lines of its text as
// typed, in the locale's 8-bit encoding, every character kept: wrapping a
// long line on screen does not split it, and only a paragraph break (Enter, a
// pasted CR or LF) ends a line.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);

    // Built afresh from the text after it has changed, else kept.
    const LineList& Lines() const;

protected:
    // Shift+Enter starts a new line as Enter does, rather than a break
    // within the line that the lines would not see.
    void keyPressEvent(QKeyEvent* event) override;

private:
    mutable LineList lines_;
    mutable bool stale_ = true;
};

// A box that is never shown: its lines and nothing else.
class THiddenMemo : public QObject {
    Q_OBJECT

public:
    explicit THiddenMemo(QObject* parent = nullptr) : QObject(parent) {}

    LineList& Lines() { return lines_; }
    const LineList& Lines() const { return lines_; }

private:
    LineList lines_;
};
