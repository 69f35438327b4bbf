// The main thread's window-message pump and the quit it delivers. Every waiting loop calls
// PumpMessages, so closing the window or SIGINT/SIGTERM (see quit_signals.h) ends the loop.
#pragma once

// Marks the calling thread as the main thread. The thread that ran the program's static
// initialisers is the main thread until this is called.
void RecordMainThread();
// True on the main thread.
bool IsMainThread();

// On the main thread only (elsewhere it returns at once): turns a pending quit signal into the
// quit, then, while the main window exists and the run isn't headless, handles every queued
// window event. A quit (SDL_QUIT, or a close request of the window, which first writes
// "###game_end###254\n" to the output console) clears g_RunningFlag, sets g_QuitRequested and
// ends the pump at once, leaving later events queued. Input events go to g_InputEventHook; the
// window's size changes and its gaining and losing the focus go to the window (window.h).
void PumpMessages();
// Posts a quit to the main window's queue; without a window (or headless, where nothing pumps
// the queue) the quit takes effect at once.
void PostQuitToMainWindow();
