#pragma once

#include <QStringView>

#include <memory>

class QTextDocument;

// Qt breaks a word wider than the line only after a search for a word
// boundary that runs from each screen line to the word's end, so a line of a
// megabyte with none takes minutes to lay out. Words up to this many
// characters are broken at the box's edge that way; a text with a longer one
// is broken anywhere (each screen line then fills the box), which costs the
// same as text with spaces.
inline constexpr qsizetype kLongestWordBrokenAtItsEdge = 4096;

// Whether text holds a run of more than kLongestWordBrokenAtItsEdge characters
// without a blank that allows a break (no-break spaces glue their neighbours).
bool HoldsWordPastTheLimit(QStringView text);

// Which paragraphs of a document hold a word past the limit, kept up to date
// from each change's position and lengths (QTextDocument::contentsChange), so
// that an edit costs a look at the paragraphs it touched, however long the
// rest. Each such paragraph carries a mark of its own: the document drops the
// mark with the paragraph, whatever removes it.
class LongWordParagraphs {
public:
    LongWordParagraphs();

    // Every paragraph looked at afresh.
    void Recount(QTextDocument& document);
    // The paragraphs that the text from pos, added characters long, now
    // spans; what was removed has taken its marks with it.
    void Update(QTextDocument& document, int pos, int added);

    bool Any() const { return *marked_ > 0; }

private:
    // Shared with the marks, which the document may delete after this.
    std::shared_ptr<qsizetype> marked_;
};
