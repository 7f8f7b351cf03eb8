#pragma once

#include <QByteArray>

#include <vector>

// An ordered list of 8-bit lines held as one text in which CR LF ends a line:
// the Lines of the window's multi-line boxes. The text is kept in its final
// form, so reading it costs nothing however long the list grows.
//
// Lines are found only as far as a reader asks for them, and only every
// kLinesPerMark-th line start is kept: a page of millions of short lines,
// of which the response box reads the eighth, costs its text and next to
// nothing besides.
class LineList {
public:
    static constexpr qsizetype kMaxLineLength = 4096;

    LineList();
    // A copy is a list of its own: it may grow apart from the original, so
    // it starts a generation of its own too.
    LineList(const LineList& other);
    LineList& operator=(const LineList& other);
    LineList(LineList&& other) noexcept;
    LineList& operator=(LineList&& other) noexcept;
    ~LineList() = default;

    // Lines, not counting an empty last line after a final CR LF.
    int Count() const;
    // Line i without its break, at most kMaxLineLength bytes; past the last
    // line (or before the first) the empty string.
    QByteArray Get(int i) const;
    // Appends s as the new last line, followed by CR LF. Line breaks inside s
    // become breaks of the list, as assigning a text would make them.
    void Add(const QByteArray& s);
    // Empties the list and gives its memory back.
    void Clear();

    // Replaces the whole text. Every CR LF, lone LF and lone CR becomes CR LF;
    // a NUL byte ends the text. A text already in that form is shared, not
    // copied.
    void SetText(const QByteArray& text);
    // The text form, byte for byte.
    const QByteArray& Text() const { return text_; }

    // Changes whenever the text is emptied or replaced, never when a line is
    // added, and no two lists of the process share one: two looks at a list
    // that find the same generation see the same text, the later one
    // perhaps with more bytes at its end and nothing else changed.
    quint64 Generation() const { return generation_; }

private:
    static constexpr qsizetype kLinesPerMark = 64;

    static bool InNormalForm(const QByteArray& text);
    void AppendNormalized(const QByteArray& text);
    // Finds line starts until more than `line` lines are known or the text
    // ends.
    void FindLinesThrough(qsizetype line) const;

    static quint64 NextGeneration();

    QByteArray text_;
    quint64 generation_;
    // What the search for line starts has found so far; the text before
    // the search's position never changes, as the list only grows at its end
    // or is replaced whole (which starts the search afresh).
    mutable std::vector<qsizetype> marks_; // start of line k * kLinesPerMark
    mutable qsizetype linesFound_ = 0;
    // Where the next line starts, once the break ending the last line found
    // is known; -1 while it is not.
    mutable qsizetype nextStart_ = 0;
    // Where the search for that break goes on.
    mutable qsizetype searchFrom_ = 0;
};
