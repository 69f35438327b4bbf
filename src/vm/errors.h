// Run-time errors. Every error a script can see travels as a script exception (QBKXLException)
// to the innermost script catch; with errors suppressed a report only sets the error-raised flag.
// A report builds its context (which event of which object, which timeline moment, which room's
// creation code or shader) and the script call stack into the exception's error struct; showing
// an error that nobody caught logs it, keeps its text for error_last, shows the error dialog and
// asks the game to quit.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/console.h"
#include "value/rvalue.h"

struct VMFrame;

// The exception object of a script throw: exactly one value.
struct QBKXLException {
  RValue value;
};

// ---- Process-wide error state ----
extern bool g_SuppressErrors;    // reports only set g_ErrorRaised
extern bool g_ErrorRaised;       // set by suppressed reports and every VM error
extern bool g_ErrorOccurred;     // set whenever an error is shown (error_occurred)
extern RefString* g_ErrorLast;   // text of the last error shown (error_last), null before any
extern bool g_FatalErrorShown;   // later shows are ignored; cleared by the in-process restart
extern bool g_ShowErrorDialogs;  // true unless "-noerrors"
extern bool g_ErrorHeadless;     // "-headless": no dialog
extern bool g_BreakOnError;      // the debugger asked to break before the dialog

// The game-state request (-1 keep running, -100 end, -200 restart, -400 quit, 0 or more a room).
// Kept here until the game-state module takes it over.
extern int32_t GameStateRequest;

// The event that is running, kept by event dispatch and its kin for the error context.
constexpr int32_t kErrorEventRoomCreation = -2;
constexpr int32_t kErrorEventShader = -1;
constexpr int32_t kErrorEventTimeline = 100000;

struct ErrorEventContext {
  int32_t eventKind = 0;             // kErrorEvent*, or an object event type (0 and up)
  int32_t subtype = 0;               // a timeline moment's step
  const char* objectName = "";       // object events: the object's name
  const char* eventName = "";        // object events: the event's display name
  const char* timelineName = "";     // timeline moments
  const char* roomName = "";         // room creation code
  const char* shaderName = "";       // shader compilation
  bool fragmentStage = false;        // shader compilation: the second stage failed
};
extern ErrorEventContext g_ErrorEventContext;

// ---- Reporting ----
// printf-style run-time error: raises the script exception unless errors are suppressed.
void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// ReportError with 'text' as it is.
void ReportErrorText(const char* text);
// The interpreter's own fault entry: with errors suppressed the frame is made to finish.
void VM_Error(VMFrame* frame, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Builds the error context and raises the script exception.
[[noreturn]] void ErrorShowWithContext(const char* message);
// Shows a fatal error: dialog (unless headless or dialogs are off), last error, the
// "ERROR!!! :: " log line, error occurred, and the quit request. Only the first one counts.
void ErrorShow(const char* text);
// Lays 'text' out for the error dialog and shows it; true when the answer was Abort.
bool ErrorFormatForDialog(const char* text, bool allowIgnore);
// The dialog layout alone: "\r\n", 43 '_', "\r\n", then the text line by line with CR LF line
// ends and tabs as seven spaces, cut at 2 x length + 256 bytes.
std::string ErrorDialogText(const char* text);
// Writes a printf-style line to the debug-output console.
void DebugConsolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Call stack ----
// One line per running code and nested script call, innermost first: "name:line\n" (line -1
// without a line table); "allocated_outside_vm:-1" when no code runs.
std::string CallstackText();

// CallstackText's lines written straight to file descriptor 'fd' with write(2): no allocation,
// no lock, no formatting library, so a crash handler running on a signal stack may call it (it
// never raises an error). The frames are read as they are; a corrupt header ends the walk.
void CallstackWriteSignalSafe(int fd);

// One position of the frame walk: a running code, or the caller named by a call header.
struct ErrorStackEntry {
  std::string name;      // the code's name ("" when it has none)
  std::string script;    // the script a "#line" directive names there, else the code's name
  int32_t line;          // source line, -1 when unknown
  std::string source;    // the source line text
  bool hasLineTable;
  bool isFrameRecord;    // a running code (true) or a caller named by a call header (false)
};
// Walks the interpreter's frames from the innermost outward (each running code at its current
// position, then the callers its call headers name, up to its nested-call depth).
std::vector<ErrorStackEntry> ErrorFrameWalk();

// ---- Collecting console ----
// A console that keeps what is written to it in one growing text block.
class TErrStreamConsole : public tagIConsole {
 public:
  static constexpr uint32_t kInitialCapacity = 102400;
  static constexpr int kFormatBytes = 16384;  // one Output call is cut to this much

  TErrStreamConsole();
  ~TErrStreamConsole() override;
  TErrStreamConsole(const TErrStreamConsole&) = delete;
  TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

  bool Query() override { return true; }
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  // Appends 'text' as it is (no formatting, no cut).
  void Append(const char* text);

  const char* Text() const { return text_ != nullptr ? text_ : ""; }
  uint32_t Capacity() const { return capacity_; }

 private:
  void AppendBytes(const char* text, uint32_t length);

  uint32_t capacity_ = kInitialCapacity;
  uint32_t length_ = 0;
  char* text_ = nullptr;
};
