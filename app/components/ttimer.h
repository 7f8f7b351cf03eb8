#pragma once

#include <QObject>
#include <QTimer>

// A periodic timer with what the check run keeps in it: a free integer Tag, the
// period in milliseconds and the running state. Ticks come every Interval
// from the moment it is enabled, the first one period later; a period of 0
// never ticks. Changing the period of a running timer starts the count anew.
class TTimer : public QObject {
    Q_OBJECT

public:
    explicit TTimer(QObject* parent = nullptr);

    qint32 Tag() const { return tag_; }
    void SetTag(qint32 tag) { tag_ = tag; }

    quint32 Interval() const { return interval_; }
    void SetInterval(quint32 milliseconds);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

signals:
    void OnTimer(QObject* sender);

private:
    void Update();

    QTimer timer_;
    qint32 tag_ = 0;
    quint32 interval_ = 1000;
    bool enabled_ = false;
};
