#pragma once

#include "app/components/long_words.h"
#include "common/line_list.h"

#include <QObject>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextOption>

// A multi-line box the user types into. Its Lines are the lines of its text as
// typed, in the locale's 8-bit encoding, every character kept: wrapping a
// long line on screen does not split it, and only a paragraph break (Enter, a
// pasted CR or LF) ends a line.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit TMemo(QWidget* parent = nullptr);
    ~TMemo() override;

    // Built afresh from the text after it has changed, else kept.
    const LineList& Lines() const;

    // Whether lines wrap at word boundaries and a word wider than the box
    // anywhere in it; from then on the mode follows the text (anywhere while a
    // paragraph holds a word past the limit, see HoldsWordPastTheLimit),
    // decided before any change of it is laid out, whatever made the change
    // (typing, a paste or a drop, undo and redo, a text set by the program).
    void SetWrapsLongWords(bool on);

protected:
    // Shift+Enter starts a new line as Enter does, rather than a break
    // within the line that the lines would not see.
    void keyPressEvent(QKeyEvent* event) override;
    // A paste (keys, menu, middle button) or a drop reads the other
    // program's offer once and inserts from that copy: an offer may be served
    // only once or vanish at any time, and Qt's own insertion ends the
    // program on an offer that lists no format any more. A text with a long
    // word switches the mode before it goes in.
    void insertFromMimeData(const QMimeData* source) override;
    // From the offer's list of formats alone, so that asking (the context
    // menu, each move of a drag) uses nothing up.
    bool canInsertFromMimeData(const QMimeData* source) const override;

private:
    // The layout's question before it lays out a change: whether the change
    // calls for the other wrap mode, switched here if so.
    void FollowChangeWithWrapMode();
    // The layout's question before it lays out a paragraph that has changed
    // since it was last laid out, the change perhaps not told yet: a long
    // word in it switches the mode to the one that breaks it anywhere.
    // Switching back waits for the change, which tells whether any long word
    // is left.
    void FollowParagraphWithWrapMode(const QTextBlock& block);

    bool wrapsLongWords_ = false;
    LongWordParagraphs longWords_;
    bool changeToFollow_ = false;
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
