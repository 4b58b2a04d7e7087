// The sway (and i3) IPC: requests over the unix socket named by SWAYSOCK, each a frame of the
// magic "i3-ipc", the payload's length and the message type (native byte order), then the payload.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

enum class SwayMessage : uint32_t { RunCommand = 0, GetWorkspaces = 1, GetTree = 4 };

// Sends one request and reads its reply, waiting at most timeoutMs for all of it: a compositor
// that hangs must not hang the program. False with the reason (in Chinese) in *error when there is
// no sway socket, it refuses the connection, or the reply is cut short or malformed.
bool SwayRequest(SwayMessage type, const QByteArray& payload, QByteArray* reply, QString* error,
                 int timeoutMs = 2000);
