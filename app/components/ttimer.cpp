#include "app/components/ttimer.h"

#include <limits>

TTimer::TTimer(QObject* parent) : QObject(parent) {
    // Precise, so that ticks keep to the period the user asked for rather than
    // drifting by the coarse timer's few percent.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { emit OnTimer(this); });
}

void TTimer::SetInterval(quint32 milliseconds) {
    if (milliseconds == interval_)
        return;
    interval_ = milliseconds;
    Update();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    Update();
}

void TTimer::Update() {
    timer_.stop();
    if (!enabled_ || interval_ == 0)
        return;
    // QTimer counts in int; periods past that are beyond any delay the run
    // accepts.
    constexpr quint32 kLongest = std::numeric_limits<int>::max();
    timer_.start(static_cast<int>(qMin(interval_, kLongest)));
}
