#include "app/components/tmemo.h"

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] { stale_ = true; });
}

const LineList& TMemo::Lines() const {
    if (stale_) {
        // toPlainText ends every paragraph and soft line break with LF, which
        // the line list turns into CR LF.
        lines_.SetText(toPlainText().toLocal8Bit());
        stale_ = false;
    }
    return lines_;
}
