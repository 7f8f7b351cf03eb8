#include "app/components/tmemo.h"

#include <QKeyEvent>
#include <QTextCursor>
#include <QTextDocument>

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] { stale_ = true; });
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
