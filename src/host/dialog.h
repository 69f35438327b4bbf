// The error dialog and the message box. A window backend (installed by the window subsystem once
// it exists) shows real modal boxes; without one, which is always the case when no display
// exists, the text goes to standard error and the box answers its default at once, so a run
// without a display never blocks on a dialog.
// Main thread only.
#pragma once

#include <cstdint>

// Answers of the error dialog.
constexpr int32_t kErrorDialogIgnore = 0;
constexpr int32_t kErrorDialogAbort = 1;

// What the error dialog shows: the laid-out text and whether it offers the Ignore button.
struct ErrorDialogHandOver {
  const char* text = nullptr;
  bool allowIgnore = false;
};
extern ErrorDialogHandOver g_ErrorDialogHandOver;

// A modal-box implementation over a real window system. Null entries use the console path.
struct DialogBackend {
  // Shows the "Code Error" dialog (Abort, Ignore when allowed, Copy, Clear); returns
  // kErrorDialogAbort or kErrorDialogIgnore.
  int32_t (*errorDialog)(const char* text, bool allowIgnore) = nullptr;
  // Shows a topmost message box with 'caption' and waits until it is closed.
  void (*messageBox)(const char* caption, const char* text) = nullptr;
};
extern DialogBackend g_DialogBackend;

// Installs the SDL message-box backend. The window code calls it once a window exists on a real
// display; off-screen there is nobody to answer, so the console path stays.
void Dialog_InstallSdlBackend();
// Removes any backend: dialogs take the console path again.
void Dialog_RemoveBackend();

// Caption of message boxes (the window caption once a window exists).
extern const char* g_DialogCaption;

// Shows the error dialog with the hand-over record's text. With a backend: waits 100 ms, pumps
// the window messages, waits 100 ms, pumps again, then shows the dialog. Without one: writes the
// text to standard error and answers Abort at once.
int32_t ShowErrorDialog();
// Shows 'text' (UTF-8) in a message box; without a backend it goes to standard error and the
// call returns at once.
void ShowMessageBox(const char* text);
