// Drawing on the screen where a compositing manager shows it. The compositor paints the screen
// from the windows' own images, over whatever is drawn on the root, so an XOR mark there is
// unseen or leaves stripes behind. There each figure is shown instead by an override-redirect
// window of ours, shaped to the figure's pixels and in the pen's colour, that takes no input, so
// every click still reaches the window beneath. The figures keep the XOR pen's rules: drawing a
// figure of the same colour again takes away the pixels they share.
#pragma once

#include <QRect>
#include <QRegion>
#include <cstdint>

// Whether figures go to overlay windows: a compositing manager owns _NET_WM_CM_S<screen>. The
// answer is the one found at the last StartScreenOverlays, or at first use before any.
bool OverlayDrawing();
// XORs the figure (root coordinates) into what the overlay shows in the pixel value's colour,
// and shows the result.
void ToggleOverlayFigure(const QRegion& figure, uint32_t pixel);
// A drawing mode starts: takes away every overlay window and looks again for a compositor.
void StartScreenOverlays();
// A drawing mode ends: takes away every overlay window. Figures drawn after it, until the next
// start, stay unseen, so the erasing draw of a figure that was taken away brings nothing back.
void EndScreenOverlays();

// Before the screen is read inside area: waits (bounded) until the overlay's last changes there
// have been painted by the compositor. Costs nothing while no change is waiting.
void SettleScreen(const QRect& area);
