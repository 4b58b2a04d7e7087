// Several monitors on the one X screen, laid out with RandR's monitor objects (xrandr
// --setmonitor), as a docked laptop or a desk with two displays shows them to programs.
#pragma once

#include <QRect>
#include <QString>
#include <ostream>
#include <vector>

struct Monitor {
    QString name;
    QRect rect;
    bool primary = false;
};

struct MonitorLayoutCase {
    const char* what;
    std::vector<Monitor> monitors;
    QPoint border;  // a point where monitors meet, for things placed across them
};

// The layouts the tests go through: two side by side (the right one primary), one above the
// other, and two of different sizes with a gap between them that belongs to no monitor.
const std::vector<MonitorLayoutCase>& MonitorLayouts();

// The monitors set for as long as this lives (the first takes the server's output), then the
// server's own single monitor again. Waits until this process's Qt sees the new monitors.
class MonitorLayout {
  public:
    explicit MonitorLayout(const std::vector<Monitor>& monitors);
    ~MonitorLayout();
    MonitorLayout(const MonitorLayout&) = delete;
    // Whether Qt in this process came to list exactly these monitors.
    bool SeenByQt() const { return seen_; }
    MonitorLayout& operator=(const MonitorLayout&) = delete;

  private:
    std::vector<Monitor> monitors_;
    bool seen_ = false;
};

inline std::ostream& operator<<(std::ostream& out, const MonitorLayoutCase& layout) {
    return out << layout.what;
}
