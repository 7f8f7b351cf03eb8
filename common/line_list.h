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
    // a NUL byte ends the text.
    void SetText(const QByteArray& text);
    // The text form, byte for byte.
    const QByteArray& Text() const { return text_; }

    // Writes the text form to path, adding nothing; throws EFCreateError or
    // EWriteError.
    void SaveToFile(const QByteArray& path) const;

private:
    void AppendNormalized(const QByteArray& text);

    QByteArray text_;
    std::vector<qsizetype> starts_;
};
