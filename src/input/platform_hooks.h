// The platform port's hooks: the fixed points where a port of the runner to another target does
// its own start-up, per-frame, pause, options and shut-down work. This platform has nothing to do
// at any of them, so each is empty; callers rely on nothing but the call returning.
#pragma once

// Runner start-up, before the game is loaded.
void Platform_InitHook();
// Once per frame, where the interpreter's per-frame work runs.
void Platform_FrameHook();
// First step of the per-frame pause update.
void Platform_PauseHook();
// The display orientations the game allows (landscape, landscape flipped, portrait, portrait
// flipped): after the options file is read, and from os_lock_orientation.
void Platform_ReadIniHook(bool landscape, bool landscapeFlipped, bool portrait,
                          bool portraitFlipped);
// First step of the platform built-ins' registration.
void Platform_RegisterHook();
// Runner shut-down, before the containers are freed.
void Platform_ShutdownHook();
