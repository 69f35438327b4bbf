// The pending error text of the debugger link: one copy, kept until the reply that sends it.
#include "net/debug_pending_error.h"

#include <string>

#include "data/debug_state_writer.h"

namespace {

std::string& PendingError() {
  static std::string text;
  return text;
}

}  // namespace

void Debug_SetPendingError(const char* text) { PendingError() = text != nullptr ? text : ""; }

void Debug_WriteLastError(IBuffer* buffer) {
  std::string text;
  text.swap(PendingError());
  DebugWriteString(buffer, text.c_str());
}
