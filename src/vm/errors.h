// Run-time errors. Every error a script can see travels as a script exception (QBKXLException)
// to the innermost script catch; with errors suppressed a report only sets the error-raised flag.
#pragma once

#include "value/rvalue.h"

struct VMFrame;

// The exception object of a script throw: exactly one value.
struct QBKXLException {
  RValue value;
};

// Process-wide error state.
extern bool g_SuppressErrors;  // reports only set g_ErrorRaised
extern bool g_ErrorRaised;     // set by suppressed reports and every VM error

// printf-style run-time error: raises the script exception unless errors are suppressed.
void ReportError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// ReportError with 'text' as it is.
void ReportErrorText(const char* text);
// The interpreter's own fault entry: with errors suppressed the frame is made to finish.
void VM_Error(VMFrame* frame, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Builds the error context and raises the script exception.
[[noreturn]] void ErrorShowWithContext(const char* message);
