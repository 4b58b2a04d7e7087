// The caller's side of `tovrix --desktop` and the other command flags: the command handed to the
// running instance over the session bus.
#pragma once

#include "shell/command_line.h"

enum class ClientOutcome {
    Done,     // the instance did it
    Failed,   // it could not; the reason is on stderr
    RunHere,  // no bus, or no instance and none the bus can start: this process must be it
};

// Asks the instance (started by the bus when none runs, unless `startOne` is false) to do the
// command, and waits for its answer. Needs no application object and no display.
ClientOutcome SendToInstance(RemoteCommand command, bool startOne = true);
