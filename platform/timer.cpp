/*
 * Wraps a QTimer whose running state follows from enabled_ and interval_: the constructor and each
 * setter that changes a value end in Update, which restarts or stops it.
 */
#include "platform/timer.h"

#include "platform/application.h"

TTimer::TTimer(QObject* parent, int interval, bool enabled)
    : QObject(parent), interval_(interval), enabled_(enabled) {
    // Ticks keep to the millisecond: the program's intervals are short and counted.
    timer_.setTimerType(Qt::PreciseTimer);
    // OnTimer is read at each tick, so it may be set after construction.
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (OnTimer) RunGuarded(OnTimer);
    });
    Update();
}

void TTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Update();
}

void TTimer::SetInterval(int interval) {
    if (interval == interval_) return;
    interval_ = interval;
    Update();
}

void TTimer::Update() {
    if (enabled_ && interval_ > 0)
        timer_.start(interval_);
    else
        timer_.stop();
}
