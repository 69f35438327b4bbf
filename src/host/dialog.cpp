// Error dialog and message box: the backend when one is installed, else the console path.
#include "host/dialog.h"

#include <cstdio>

#include "host/message_pump.h"
#include "platform/timing.h"

// ShowErrorDialog reads its text and ignore flag from the shared hand-over, so that must be filled
// first; ShowMessageBox takes its text as an argument. Each checks its own backend pointer, so one
// can use the console while the other does not.
ErrorDialogHandOver g_ErrorDialogHandOver;
DialogBackend g_DialogBackend;
const char* g_DialogCaption = "";

namespace {

constexpr int64_t kSettleDelayUs = 100000;  // lets the window finish what it was drawing

void WriteToConsole(const char* caption, const char* text) {
  std::fprintf(stderr, "%s\n%s\n", caption, text != nullptr ? text : "");
  std::fflush(stderr);
}

}  // namespace

int32_t ShowErrorDialog() {
  const char* text = g_ErrorDialogHandOver.text != nullptr ? g_ErrorDialogHandOver.text : "";
  // Nobody can answer on the console, so the result is abort even when allowIgnore is set.
  if (g_DialogBackend.errorDialog == nullptr) {
    WriteToConsole("Code Error", text);
    return kErrorDialogAbort;
  }
  Timing_Sleep(kSettleDelayUs, false);
  PumpMessages();
  Timing_Sleep(kSettleDelayUs, false);
  PumpMessages();
  // Any backend result other than ignore becomes abort, so callers see just two values.
  return g_DialogBackend.errorDialog(text, g_ErrorDialogHandOver.allowIgnore) == kErrorDialogIgnore
             ? kErrorDialogIgnore
             : kErrorDialogAbort;
}

void ShowMessageBox(const char* text) {
  const char* caption = g_DialogCaption != nullptr ? g_DialogCaption : "";
  if (g_DialogBackend.messageBox == nullptr) {
    WriteToConsole(caption, text);
    return;
  }
  g_DialogBackend.messageBox(caption, text != nullptr ? text : "");
}
