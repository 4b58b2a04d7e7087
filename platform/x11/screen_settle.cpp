/*
 * Keeps two regions: everything changed since the watch began, and the part no paint has covered
 * yet. Changing adds to both, Handle takes reported rectangles off the second, and WaitPainted
 * alternates between draining events and sleeping until Painted is satisfied. The damage watch
 * exists only from a change until Release.
 */
#include "platform/x11/screen_settle.h"

#include <algorithm>

#include "platform/x11/side_connection.h"

PaintWatch::PaintWatch(SideConnection& side) : side_(side) {
    side_.OnDamage([this](const xcb_damage_notify_event_t& event) { Handle(event); });
}

PaintWatch::~PaintWatch() {
    // The handler captures this object, so it must be gone before the object is.
    side_.OnDamage(nullptr);
    Release();
}

void PaintWatch::Changing(const QRegion& area) {
    if (area.isEmpty()) return;
    // Reports that have already arrived belong to earlier paints; read later, they would count as
    // painting the new area.
    side_.Drain();
    if (!damage_) {
        damage_ = xcb_generate_id(side_.Connection());
        xcb_damage_create(side_.Connection(), damage_, side_.Root(),
                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        initialReport_ = true;
        reportOpen_ = false;
        sincePaint_.invalidate();
    }
    changed_ += area;
    unpainted_ += area;
    sinceChange_.start();
}

void PaintWatch::Handle(const xcb_damage_notify_event_t& event) {
    if (event.damage != damage_) return;  // a watch released before its events were read
    const bool more = event.level & 0x80;
    if (initialReport_) {
        initialReport_ = more;
        return;
    }
    const QRect painted(event.area.x, event.area.y, event.area.width, event.area.height);
    reportOpen_ = more;
    if (!changed_.intersects(painted)) return;
    unpainted_ -= painted;
    sincePaint_.start();
    // Read while the event loop idles: once all is painted and quiet, nothing needs watching.
    if (sinceChange_.elapsed() >= kPaintWaitCapMs) Release();
}

bool PaintWatch::Painted(const QRegion& interest, int quietMs) const {
    if (!damage_ || !changed_.intersects(interest)) return true;
    if (sinceChange_.elapsed() >= kPaintWaitCapMs) return true;
    if (initialReport_ || reportOpen_ || unpainted_.intersects(interest)) return false;
    return quietMs <= 0 || (sincePaint_.isValid() && sincePaint_.elapsed() >= quietMs);
}

void PaintWatch::WaitPainted(const QRegion& interest, int quietMs) {
    if (!damage_) return;
    for (;;) {
        side_.Drain();
        if (Painted(interest, quietMs)) break;
        int left = kPaintWaitCapMs - static_cast<int>(sinceChange_.elapsed());
        // With the change 20 ms old and the last paint 1 ms old, a quietMs of 4 gives min(80, 3),
        // a sleep of 3 ms.
        if (!unpainted_.intersects(interest) && sincePaint_.isValid())
            left = std::min<int>(left, quietMs - static_cast<int>(sincePaint_.elapsed()));
        // At least 1 ms, since a timeout of 0 would make the loop spin.
        side_.WaitForEvents(std::max(1, left));
    }
    // Everything painted: the watch goes, and with it the events a busy screen would send it.
    if (Painted(QRegion(changed_.boundingRect()), kQuietAfterPaintMs)) Release();
}

void PaintWatch::Release() {
    // Handle may already have released the watch during WaitPainted's Drain.
    if (!damage_) return;
    xcb_damage_destroy(side_.Connection(), damage_);
    xcb_flush(side_.Connection());
    damage_ = 0;
    changed_ = unpainted_ = QRegion();
}
