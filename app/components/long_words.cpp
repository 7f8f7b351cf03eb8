#include "app/components/long_words.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

bool HoldsWordPastTheLimit(QStringView text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        // Blanks that glue their neighbours give no break point.
        const bool glue = c == QChar::Nbsp || c == QChar(0x2007) || c == QChar(0x202f);
        run = c.isSpace() && !glue ? 0 : run + 1;
        if (run > kLongestWordBrokenAtItsEdge)
            return true;
    }
    return false;
}

namespace {

// The mark of a paragraph with a word past the limit; counted while it lives.
class LongWordMark : public QTextBlockUserData {
public:
    explicit LongWordMark(std::shared_ptr<qsizetype> marked) : marked_(std::move(marked)) {
        ++*marked_;
    }
    ~LongWordMark() override { --*marked_; }

    bool CountsFor(const std::shared_ptr<qsizetype>& marked) const { return marked_ == marked; }

private:
    std::shared_ptr<qsizetype> marked_;
};

void Mark(QTextBlock block, const std::shared_ptr<qsizetype>& marked) {
    const auto* mark = dynamic_cast<const LongWordMark*>(block.userData());
    const bool wasMarked = mark && mark->CountsFor(marked);
    const bool long_ = HoldsWordPastTheLimit(block.text());
    if (long_ && !wasMarked)
        block.setUserData(new LongWordMark(marked));
    else if (!long_ && wasMarked)
        block.setUserData(nullptr);
}

} // namespace

LongWordParagraphs::LongWordParagraphs() : marked_(std::make_shared<qsizetype>(0)) {
}

void LongWordParagraphs::Recount(QTextDocument& document) {
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        Mark(block, marked_);
}

void LongWordParagraphs::Update(QTextDocument& document, int pos, int added) {
    const int last = std::max(0, document.characterCount() - 1);
    QTextBlock block = document.findBlock(std::clamp(pos, 0, last));
    const QTextBlock end = document.findBlock(std::clamp(pos + std::max(added, 0), 0, last));
    for (; block.isValid(); block = block.next()) {
        Mark(block, marked_);
        if (block == end)
            break;
    }
}
