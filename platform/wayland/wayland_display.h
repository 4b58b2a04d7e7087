// The display system of a Wayland session, reached through the desktop portals.
#pragma once
#include <memory>

#include "platform/display_system.h"

std::unique_ptr<DisplaySystem> MakeWaylandDisplay();
