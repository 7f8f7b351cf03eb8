#pragma once

#include <QFrame>

// A frame for other controls: a raised bevel one pixel wide, no caption, no
// focus of its own.
class TPanel : public QFrame {
    Q_OBJECT

public:
    explicit TPanel(QWidget* parent = nullptr) : QFrame(parent) {
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        setLineWidth(1);
    }
};
