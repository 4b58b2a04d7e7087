// The one running Tovrix of a session, as the session bus knows it.
#pragma once

// The well-known name the running program holds on the session bus; commands from outside
// (`tovrix --desktop` …) reach it through this name.
inline constexpr char kTovrixBusName[] = "io.github.tovrix.Tovrix";

// Whether another process holds the name now. False without a session bus, and when this
// process holds it.
bool OtherInstanceRunning();
