// Dialog helpers over the desktop: a dialog program (zenity) run as a child process whose
// standard output is collected without blocking, so an asynchronous dialog can be polled once a
// frame while the game keeps running; and the SDL yes/no box.
// Main thread only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A running or finished dialog program.
struct DialogChild {
  DialogChild() = default;
  DialogChild(const DialogChild&) = delete;
  DialogChild& operator=(const DialogChild&) = delete;
  // Kills and reaps a child still running, so no process outlives its request.
  ~DialogChild();

  pid_t pid = -1;
  int fd = -1;       // read end of the child's standard output
  std::string out;   // what it wrote so far
  int exitCode = -1; // set once it ended; 0 means the player pressed OK or Yes
};

// Starts argv[0] (looked up on PATH) with standard output piped back. False when it can't start.
bool DialogChild_Start(DialogChild* child, const std::vector<std::string>& argv);
// Reads what the child wrote; true once it has ended (exitCode set). With 'wait' blocks until
// then.
bool DialogChild_Poll(DialogChild* child, bool wait);
// The child's output without its last line feed.
std::string DialogChild_Answer(const DialogChild& child);

// True when the dialog program "zenity" is on PATH (looked up once).
bool Dialog_HaveProgram();
// True when a real display shows dialogs (the window code installed the SDL box backend).
bool Dialog_HaveDisplay();
// A modal Yes/No box over the main window; true for Yes. Without a display answers Yes.
bool Dialog_AskYesNo(const char* caption, const char* text);
