// The pieces every part of indexcheck shares (common/).
//
// Text is 8-bit bytes throughout (QByteArray): what the user types is in the
// locale's encoding, what the search service sends stays in its UTF-8, and
// nothing converts between them. The line list below is the one text container
// the window's boxes are built on; failures are the Exception family
// (exceptions.h); every call into the operating system (files, the user,
// sockets) lives in platform.h.
#pragma once

#include <QByteArray>

#include <vector>

// An ordered list of 8-bit lines held as one text in which CR LF ends a line:
// the Lines of the window's multi-line boxes. The text is kept in its final
// form and indexed by line start, so reading the text form, counting and
// getting a line cost nothing however long the list grows.
class LineList {
public:
    static constexpr qsizetype kMaxLineLength = 4096;

    // Lines, not counting an empty last line after a final CR LF.
    int Count() const { return static_cast<int>(starts_.size()); }
    // Line i without its break, at most kMaxLineLength bytes; past the last
    // line (or before the first) the empty string.
    QByteArray Get(int i) const;
    // Appends s as the new last line, followed by CR LF. Line breaks inside s
    // become breaks of the list, as assigning a text would make them.
    void Add(const QByteArray& s);
    void Clear();

    // Replaces the whole text. Every CR LF, lone LF and lone CR becomes CR LF;
    // a NUL byte ends the text. A text already in that form is shared, not
    // copied.
    void SetText(const QByteArray& text);
    // The text form, byte for byte.
    const QByteArray& Text() const { return text_; }

private:
    static bool InNormalForm(const QByteArray& text);
    void IndexLines();
    void AppendNormalized(const QByteArray& text);

    QByteArray text_;
    std::vector<qsizetype> starts_;
};
