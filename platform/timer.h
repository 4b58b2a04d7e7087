// A timer with the restart rules the program's commands rely on.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

// Setting the same interval or the same enabled state changes nothing; enabling it, or giving an
// enabled timer a new interval, starts the countdown afresh; an interval of 0 never fires.
class TTimer : public QObject {
    Q_OBJECT
  public:
    explicit TTimer(QObject* parent = nullptr, int interval = 1000, bool enabled = true);

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    int Interval() const { return interval_; }
    void SetInterval(int interval);

    // Runs on the user-interface thread at each tick.
    std::function<void()> OnTimer;

  private:
    void Update();

    QTimer timer_;
    int interval_;
    bool enabled_;
};
