// Waiting until what changed on the screen has been painted: by the compositing manager, which
// shows a change of our windows some milliseconds after the server made it, or by the programs
// whose windows a repaint exposed, which redraw them when they get to it. The root window's
// DAMAGE reports every paint that reaches the screen, theirs included, so a change counts as
// painted once paints have covered it and have then stopped for a moment.
#pragma once

#include <xcb/damage.h>

#include <QElapsedTimer>
#include <QRegion>
#include <cstdint>

class SideConnection;

// No wait is longer than this from the last change: a compositor that hangs or a program that
// never redraws costs a tenth of a second, not the capture.
constexpr int kPaintWaitCapMs = 100;
// Paints that follow one another within this long belong to the same repaint: a program that
// draws its background and then its text, or a compositor that shows a change in two passes.
constexpr int kQuietAfterPaintMs = 4;

class PaintWatch {
  public:
    explicit PaintWatch(SideConnection& side);
    ~PaintWatch();
    PaintWatch(const PaintWatch&) = delete;
    PaintWatch& operator=(const PaintWatch&) = delete;

    // Called before the requests that change the screen inside area (root coordinates, on the
    // screen) are sent on the side connection, so that the paints they lead to are all seen.
    void Changing(const QRegion& area);
    // Changes whose paint has not been seen, or not for long enough, are waiting.
    bool Pending() const { return damage_ != 0; }
    // Returns once every change inside interest has been painted over, no paint there is still
    // coming in the same report, and nothing has been painted there for quietMs; or once
    // kPaintWaitCapMs have passed since the last change.
    void WaitPainted(const QRegion& interest, int quietMs);

  private:
    void Handle(const xcb_damage_notify_event_t& event);
    bool Painted(const QRegion& interest, int quietMs) const;
    void Release();

    SideConnection& side_;
    uint32_t damage_ = 0;
    // A new damage watch on a window first reports the whole window: that is no paint.
    bool initialReport_ = false;
    // A paint reported in several rectangles is not over until its last one.
    bool reportOpen_ = false;
    QRegion changed_, unpainted_;
    QElapsedTimer sinceChange_, sincePaint_;
};
