#pragma once

#include "common/line_list.h"

#include <QObject>
#include <QPlainTextEdit>
#include <QTextOption>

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

    // Whether lines wrap at word boundaries and a word wider than the box
    // anywhere in it; from then on the mode follows the text (WrapModeFor).
    void SetWrapsLongWords(bool on);

protected:
    // Shift+Enter starts a new line as Enter does, rather than a break
    // within the line that the lines would not see.
    void keyPressEvent(QKeyEvent* event) override;
    // A pasted or dropped text with a long word switches the mode before it
    // goes in: laid out at word boundaries first, a megabyte without a break
    // point would hold the window for minutes.
    void insertFromMimeData(const QMimeData* source) override;

private:
    void FollowTextWithWrapMode();

    bool wrapsLongWords_ = false;
    mutable LineList lines_;
    mutable bool stale_ = true;
};

// Qt breaks a word wider than the line only after a search for a word
// boundary that runs from each screen line to the word's end, so a line of a
// megabyte with none takes minutes to lay out. Words up to this many
// characters are broken at the box's edge that way; a text with a longer one
// is broken anywhere (each screen line then fills the box), which costs the
// same as text with spaces.
inline constexpr qsizetype kLongestWordBrokenAtItsEdge = 4096;

// At word boundaries or, in a word wider than the line, anywhere; anywhere
// when text holds a run of more than kLongestWordBrokenAtItsEdge characters
// without a blank that allows a break (no-break spaces glue).
QTextOption::WrapMode WrapModeFor(const QString& text);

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
