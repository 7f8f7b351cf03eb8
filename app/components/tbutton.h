#pragma once

#include <QPushButton>

// A push button; Enter and Space on it press it, also outside a dialog.
class TButton : public QPushButton {
    Q_OBJECT

public:
    explicit TButton(QWidget* parent = nullptr) : QPushButton(parent) { setAutoDefault(true); }

    QString Caption() const { return text(); }
    void SetCaption(const QString& caption) {
        if (caption == text())
            return;
        setText(caption);
        emit CaptionChanged(caption);
    }
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

signals:
    // Each caption the run shows, however briefly; watchers need not poll.
    void CaptionChanged(const QString& caption);
};
