#include "common/line_list.h"

#include <cstring>

QByteArray LineList::Get(int i) const {
    if (i < 0 || i >= Count())
        return {};
    const qsizetype start = starts_[static_cast<size_t>(i)];
    qsizetype end = text_.indexOf("\r\n", start);
    if (end < 0)
        end = text_.size();
    return text_.mid(start, qMin(end - start, kMaxLineLength));
}

void LineList::Add(const QByteArray& s) {
    if (!text_.isEmpty() && !text_.endsWith("\r\n"))
        text_ += "\r\n";
    const size_t linesBefore = starts_.size();
    AppendNormalized(s);
    // An empty s, or one ending in a break, still leaves a (last) line to end.
    if (starts_.size() == linesBefore || text_.endsWith("\r\n"))
        starts_.push_back(text_.size());
    text_ += "\r\n";
}

void LineList::Clear() {
    text_.clear();
    starts_.clear();
}

void LineList::SetText(const QByteArray& text) {
    Clear();
    if (InNormalForm(text)) {
        // Already what the list would make of it: share the bytes instead of
        // copying them, so a large page is held once, not twice.
        text_ = text;
        IndexLines();
        return;
    }
    AppendNormalized(text);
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

// Records the line starts of a text in normal form: the first byte, and
// every byte that follows a CR LF.
void LineList::IndexLines() {
    const qsizetype n = text_.size();
    if (n == 0)
        return;
    starts_.push_back(0);
    for (qsizetype at = text_.indexOf("\r\n"); at >= 0; at = text_.indexOf("\r\n", at + 2)) {
        if (at + 2 < n)
            starts_.push_back(at + 2);
    }
}

// Appends text with its breaks turned into CR LF and records the lines that
// start inside it. A line starts wherever a byte follows a CR LF.
void LineList::AppendNormalized(const QByteArray& text) {
    const char* p = text.constData();
    qsizetype n = text.size();
    if (const void* nul = std::memchr(p, '\0', static_cast<size_t>(n)))
        n = static_cast<const char*>(nul) - p;

    text_.reserve(text_.size() + n + n / 8 + 2);
    bool atLineStart = text_.isEmpty() || text_.endsWith("\r\n");
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (c == '\r' || c == '\n') {
            if (atLineStart)
                starts_.push_back(text_.size());
            text_ += "\r\n";
            if (c == '\r' && i + 1 < n && p[i + 1] == '\n')
                ++i;
            atLineStart = true;
            continue;
        }
        // Copy the run of ordinary bytes up to the next break in one go.
        qsizetype j = i;
        while (j < n && p[j] != '\r' && p[j] != '\n')
            ++j;
        if (atLineStart)
            starts_.push_back(text_.size());
        text_.append(p + i, j - i);
        atLineStart = false;
        i = j - 1;
    }
}
