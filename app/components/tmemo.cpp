#include "app/components/tmemo.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        stale_ = true;
        FollowTextWithWrapMode();
    });
}

QTextOption::WrapMode WrapModeFor(const QString& text) {
    qsizetype run = 0;
    for (const QChar c : text) {
        // Blanks that glue their neighbours give no break point.
        const bool glue = c == QChar::Nbsp || c == QChar(0x2007) || c == QChar(0x202f);
        run = c.isSpace() && !glue ? 0 : run + 1;
        if (run > kLongestWordBrokenAtItsEdge)
            return QTextOption::WrapAnywhere;
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

void TMemo::SetWrapsLongWords(bool on) {
    wrapsLongWords_ = on;
    if (on)
        FollowTextWithWrapMode();
}

void TMemo::FollowTextWithWrapMode() {
    if (!wrapsLongWords_)
        return;
    const QTextOption::WrapMode mode = WrapModeFor(document()->toRawText());
    if (mode != wordWrapMode())
        setWordWrapMode(mode);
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

void TMemo::insertFromMimeData(const QMimeData* source) {
    if (wrapsLongWords_ && source->hasText() &&
        WrapModeFor(source->text()) == QTextOption::WrapAnywhere &&
        wordWrapMode() != QTextOption::WrapAnywhere)
        setWordWrapMode(QTextOption::WrapAnywhere);
    QPlainTextEdit::insertFromMimeData(source);
}
