#pragma once

#include <QLabel>

// A fixed text; it takes no focus.
class TLabel : public QLabel {
    Q_OBJECT

public:
    explicit TLabel(QWidget* parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) { setText(caption); }
};
