// The least form of the run-time error path: a report either sets the error-raised flag (errors
// suppressed) or throws the script exception carrying the message as a string value. The error
// context, the long message with the call stack and the uncaught-error display build on this.
#include "vm/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vm/interpreter.h"

bool g_SuppressErrors = false;
bool g_ErrorRaised = false;

namespace {

constexpr int kErrorTextBytes = 1024;  // every report is cut to 1,023 characters

}  // namespace

void ErrorShowWithContext(const char* message) {
  const char* text = message != nullptr ? message : "";
  QBKXLException exception;
  exception.value.pRefString = RefString_Create(text, static_cast<int32_t>(strlen(text)));
  exception.value.flags = 0;
  exception.value.kind = kKindString;
  throw exception;
}

void ReportError(const char* format, ...) {
  if (g_SuppressErrors) {
    g_ErrorRaised = true;
    return;
  }
  char text[kErrorTextBytes];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  // Formatting may have run code that switched suppression on: the report is then dropped.
  if (g_SuppressErrors) {
    g_ErrorRaised = true;
    return;
  }
  ErrorShowWithContext(text);
}

void ReportErrorText(const char* text) {
  ReportError("%s", text != nullptr ? text : "");
}

void VM_Error(VMFrame* frame, const char* format, ...) {
  g_ErrorRaised = true;
  if (g_SuppressErrors) {
    // The running code finishes: the loop's size test ends it at the next step.
    if (frame != nullptr) {
      frame->pc = frame->size;
      frame->depth = 0;
    }
    return;
  }
  char text[kErrorTextBytes];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  ErrorShowWithContext(text);
}
