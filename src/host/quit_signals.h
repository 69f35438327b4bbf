// SIGINT and SIGTERM as a quit request. The handlers only set a flag; the message pump turns it
// into the quit (running flag cleared, quit requested), so every waiting loop ends cleanly.
#pragma once

// Installs the SIGINT and SIGTERM handlers (again after a restart is harmless).
void QuitSignals_Install();
// True when a quit signal arrived since the last call; clears the flag.
bool QuitSignals_Take();
