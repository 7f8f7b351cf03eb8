#include "common/line_list.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <utility>

namespace {

// The end of the line that starts at `from`: its CR LF, or the text's end.
qsizetype LineEnd(const QByteArray& text, qsizetype from) {
    const qsizetype at = text.indexOf("\r\n", from);
    return at < 0 ? text.size() : at;
}

} // namespace

quint64 LineList::NextGeneration() {
    static std::atomic<quint64> last{0};
    return ++last;
}

LineList::LineList() : generation_(NextGeneration()) {
}

LineList::LineList(const LineList& other)
    : text_(other.text_), generation_(NextGeneration()), marks_(other.marks_),
      linesFound_(other.linesFound_), nextStart_(other.nextStart_), searchFrom_(other.searchFrom_) {
}

LineList& LineList::operator=(const LineList& other) {
    if (this != &other) {
        LineList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The text moves with its generation; what is left behind is an empty list
// of a new one.
LineList::LineList(LineList&& other) noexcept
    : text_(std::move(other.text_)), generation_(other.generation_),
      marks_(std::move(other.marks_)), linesFound_(other.linesFound_), nextStart_(other.nextStart_),
      searchFrom_(other.searchFrom_) {
    other.Clear();
}

LineList& LineList::operator=(LineList&& other) noexcept {
    if (this != &other) {
        text_ = std::move(other.text_);
        generation_ = other.generation_;
        marks_ = std::move(other.marks_);
        linesFound_ = other.linesFound_;
        nextStart_ = other.nextStart_;
        searchFrom_ = other.searchFrom_;
        other.Clear();
    }
    return *this;
}

void LineList::FindLinesThrough(qsizetype line) const {
    const qsizetype n = text_.size();
    while (linesFound_ <= line) {
        if (nextStart_ < 0) {
            const qsizetype at = text_.indexOf("\r\n", searchFrom_);
            if (at < 0) {
                // The last line is open; text added later may end it. A CR
                // LF cannot straddle the present end, as the text never ends
                // in a lone CR, but searching on from its last byte costs
                // nothing.
                searchFrom_ = qMax(searchFrom_, n - 1);
                return;
            }
            nextStart_ = at + 2;
        }
        if (nextStart_ >= n)
            return; // an empty last line after a final CR LF is no line
        if (linesFound_ % kLinesPerMark == 0)
            marks_.push_back(nextStart_);
        ++linesFound_;
        searchFrom_ = nextStart_;
        nextStart_ = -1;
    }
}

int LineList::Count() const {
    FindLinesThrough(INT_MAX);
    return static_cast<int>(qMin<qsizetype>(linesFound_, INT_MAX));
}

QByteArray LineList::Get(int i) const {
    if (i < 0)
        return {};
    FindLinesThrough(i);
    if (i >= linesFound_)
        return {};
    qsizetype start = marks_[static_cast<size_t>(i / kLinesPerMark)];
    for (qsizetype skip = i % kLinesPerMark; skip > 0; --skip)
        start = LineEnd(text_, start) + 2;
    return text_.mid(start, qMin(LineEnd(text_, start) - start, kMaxLineLength));
}

void LineList::Add(const QByteArray& s) {
    if (!text_.isEmpty() && !text_.endsWith("\r\n"))
        text_ += "\r\n";
    AppendNormalized(s);
    text_ += "\r\n";
}

void LineList::Clear() {
    text_ = QByteArray();
    generation_ = NextGeneration();
    std::vector<qsizetype>().swap(marks_);
    linesFound_ = 0;
    nextStart_ = 0;
    searchFrom_ = 0;
}

void LineList::SetText(const QByteArray& text) {
    // The old text goes first, so that it and the new one are never held
    // together; a reference to it (the list's own text given back) keeps it.
    const QByteArray incoming = text;
    Clear();
    if (InNormalForm(incoming)) {
        // Already what the list would make of it: share the bytes instead of
        // copying them, so a large page is held once, not twice.
        text_ = incoming;
        return;
    }
    AppendNormalized(incoming);
}

// Whether every line break of text is CR LF and no NUL cuts it short.
bool LineList::InNormalForm(const QByteArray& text) {
    const char* p = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\0')
            return false;
        if (c == '\r') {
            if (i + 1 >= n || p[i + 1] != '\n')
                return false;
            ++i;
        } else if (c == '\n') {
            return false;
        }
    }
    return true;
}

// Appends text with its breaks turned into CR LF. The room needed is counted
// first: a whole text is given exactly that, once, since a text of bare
// breaks doubles and growing towards that step by step would hold the old and
// the new buffer at once; a line added to a list grows it as any append does.
void LineList::AppendNormalized(const QByteArray& text) {
    const char* p = text.constData();
    qsizetype n = text.size();
    if (const void* nul = std::memchr(p, '\0', static_cast<size_t>(n)))
        n = static_cast<const char*>(nul) - p;

    // Every break that is not yet a CR LF grows by one byte.
    qsizetype grown = n;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == '\r' && i + 1 < n && p[i + 1] == '\n')
            ++i;
        else if (p[i] == '\r' || p[i] == '\n')
            ++grown;
    }
    const qsizetype at = text_.size();
    if (at == 0)
        text_ = QByteArray(grown, Qt::Uninitialized);
    else
        text_.resize(at + grown);

    char* out = text_.data() + at;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\r' || c == '\n') {
            *out++ = '\r';
            *out++ = '\n';
            if (c == '\r' && i + 1 < n && p[i + 1] == '\n')
                ++i;
        } else {
            *out++ = c;
        }
    }
}
