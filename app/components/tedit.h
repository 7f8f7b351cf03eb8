#pragma once

#include <QLineEdit>

// A single-line box.
class TEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit TEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

    QString Text() const { return text(); }
    void SetText(const QString& text) { setText(text); }
};
