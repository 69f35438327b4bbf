// The SDL video subsystem, started once for the window and the message boxes. With no display
// (no $DISPLAY or $WAYLAND_DISPLAY, or the system driver failing to start) SDL's off-screen driver
// is used, so the same binary runs on a desktop and in CI. An explicit $SDL_VIDEODRIVER is
// honoured and never replaced. Main thread only.
#pragma once

// Starts the video subsystem when it isn't running; true when it runs afterwards.
bool SdlVideo_Init();
// Stops the video subsystem when this module started it.
void SdlVideo_Shutdown();
// True while the video subsystem runs.
bool SdlVideo_IsRunning();
// The driver in use ("x11", "wayland", "offscreen", ...), or "" when video isn't running.
const char* SdlVideo_DriverName();
// True when the driver shows windows to a user: running, and neither "offscreen" nor "dummy".
bool SdlVideo_HasRealDisplay();
// Keeps the OpenGL driver libraries that are loaded now (EGL, GLX, the Mesa driver and its
// compiler) in memory until the process ends, so stopping and restarting video never unloads and
// reloads them. They keep blocks that only process exit frees, and loaded they stay reachable.
void SdlVideo_KeepGlDriverLoaded();
