// The listening end of the debugger link, as far as start-up needs it: a TCP socket that accepts
// on the configured port. The protocol itself is not served yet, so a game built for debugging
// waits (paused) until the runner is told to stop.
// Main thread only.
#pragma once

#include <cstdint>

// Opens a listening TCP socket on 'port' (0: any free port) on all interfaces. False when the
// socket cannot be made, bound or put to listening; no server exists then.
bool DebugServer_Start(int32_t port);
// Closes the socket; nothing when no server exists.
void DebugServer_Stop();
bool DebugServer_Exists();
// The port the server listens on (the one chosen by the system for 0), or -1 without a server.
int32_t DebugServer_Port();
