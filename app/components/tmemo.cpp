#include "app/components/tmemo.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>
#include <utility>

namespace {

// Asks its box before it lays out a change of the text. When the answer
// switched the wrap mode, the switch has just laid the whole document out
// afresh, the change with it, so the change is not laid out a second time
// (for a paragraph of a megabyte, that would double the cost of the edit).
//
// Qt also lays a paragraph out before it reports the change that made it: a
// text set by the program is laid out where the editor selects it to give it
// the box's format, inside the edit that puts it in. So a paragraph that has
// not been laid out since it last changed is shown to the box first.
class TMemoLayout : public QPlainTextDocumentLayout {
public:
    struct Questions {
        std::function<void()> beforeChange;
        std::function<void(const QTextBlock&)> beforeLayout;
    };

    TMemoLayout(QTextDocument* document, Questions ask)
        : QPlainTextDocumentLayout(document), ask_(std::move(ask)) {}

    // The box is going: nothing to ask any more.
    void StopAsking() { ask_ = {}; }

    QRectF blockBoundingRect(const QTextBlock& block) const override {
        if (ask_.beforeLayout && block.isValid() && block.layout()->lineCount() == 0)
            ask_.beforeLayout(block);
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }

protected:
    void documentChanged(int from, int removed, int added) override {
        if (asking_ || !ask_.beforeChange) {
            relaidAll_ = relaidAll_ || (from == 0 && added >= document()->characterCount());
            QPlainTextDocumentLayout::documentChanged(from, removed, added);
            return;
        }
        {
            const QScopedValueRollback<bool> asking(asking_, true);
            relaidAll_ = false;
            ask_.beforeChange();
        }
        if (!relaidAll_)
            QPlainTextDocumentLayout::documentChanged(from, removed, added);
    }

private:
    Questions ask_;
    bool asking_ = false;
    bool relaidAll_ = false;
};

} // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    // A document of the box's own, set up as the editor sets up the one it
    // makes, with the layout that asks first.
    auto* document = new QTextDocument(this);
    auto* layout = new TMemoLayout(
        document, {[this] { FollowChangeWithWrapMode(); },
                   [this](const QTextBlock& block) { FollowParagraphWithWrapMode(block); }});
    document->setDocumentLayout(layout);
    // No width until the box is shown (which gives it the viewport's): text
    // set before then is laid out on one screen line, found at once, not
    // broken into thousands of lines only to be broken again at the box's
    // real width. Setting the document gives the layout the viewport's
    // width, which the viewport, not laid out yet, has from its making.
    const QSize viewportSize = viewport()->size();
    viewport()->resize(0, viewportSize.height());
    setDocument(document);
    viewport()->resize(viewportSize);
    document->setTextWidth(-1);
    document->documentLayout()->setPaintDevice(viewport());
    document->setDefaultFont(font());

    connect(document, &QTextDocument::contentsChange, this, [this](int pos, int, int added) {
        if (!wrapsLongWords_)
            return;
        longWords_.Update(*this->document(), pos, added);
        changeToFollow_ = true;
    });
    connect(this, &QPlainTextEdit::textChanged, this, [this] { stale_ = true; });
}

TMemo::~TMemo() {
    if (auto* layout = dynamic_cast<TMemoLayout*>(document()->documentLayout()))
        layout->StopAsking();
}

void TMemo::SetWrapsLongWords(bool on) {
    wrapsLongWords_ = on;
    if (!on)
        return;
    longWords_.Recount(*document());
    changeToFollow_ = true;
    FollowChangeWithWrapMode();
}

void TMemo::FollowChangeWithWrapMode() {
    if (!changeToFollow_)
        return;
    changeToFollow_ = false;
    const QTextOption::WrapMode mode =
        longWords_.Any() ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (mode != wordWrapMode())
        setWordWrapMode(mode);
}

void TMemo::FollowParagraphWithWrapMode(const QTextBlock& block) {
    // A paragraph no longer than the limit holds no word past it, told
    // without a copy of its text.
    if (!wrapsLongWords_ || wordWrapMode() == QTextOption::WrapAnywhere ||
        block.length() - 1 <= kLongestWordBrokenAtItsEdge)
        return;
    if (HoldsWordPastTheLimit(block.text()))
        setWordWrapMode(QTextOption::WrapAnywhere);
}

const LineList& TMemo::Lines() const {
    if (stale_) {
        // The raw text keeps every character as typed (toPlainText would make
        // a no-break space a plain one and end a line at U+2028); only the
        // editor's own break between its paragraphs ends a line.
        QString text = document()->toRawText();
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        lines_.SetText(text.toLocal8Bit());
        stale_ = false;
    }
    return lines_;
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !isReadOnly() && (event->modifiers() & Qt::ShiftModifier)) {
        textCursor().insertBlock();
        ensureCursorVisible();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool TMemo::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}

void TMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !(textInteractionFlags() & Qt::TextEditable))
        return;
    // What Qt's insertion would read, read here once: the list of formats,
    // then the text (or, offered first, Markdown, which Qt renders). An
    // offer that has gone lists no format and gives nothing.
    const QStringList formats = source->formats();
    if (formats.isEmpty())
        return;
    QMimeData copy;
    const QString markdown = QStringLiteral("text/markdown");
#if QT_CONFIG(textmarkdownreader)
    if (formats.first() == markdown) {
        copy.setData(markdown, source->data(markdown));
    } else
#endif
    {
        const QString text = source->text();
        if (text.isNull())
            return;
        if (wrapsLongWords_ && wordWrapMode() != QTextOption::WrapAnywhere &&
            HoldsWordPastTheLimit(text))
            setWordWrapMode(QTextOption::WrapAnywhere);
        copy.setText(text);
    }
    QPlainTextEdit::insertFromMimeData(&copy);
}
