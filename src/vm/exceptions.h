// Script exceptions: the exception state, the dispatch of a thrown value to the innermost try
// block that can take it, the error struct that run-time errors are wrapped in, and the handler
// of an exception that nothing caught.
//
// A thrown value travels in two ways. Inside the interpreter the dispatch picks a try record
// (catch position first, else finally position) and leaves an unwind pending in g_VMUnwind,
// which the run loop of the frame holding the record takes over. Through native code (built-ins,
// method calls) it travels as a C++ QBKXLException; the run loops catch it and dispatch it
// again. An exception that no frame can take reaches the boundary that ran the code, which calls
// HandleUncaughtException.
//
// Try records are used once per position: once the dispatch has resumed at a record's catch
// position, that position is spent, so an exception raised inside the catch block goes to the
// record's finally position or further out, never back into the same catch. A record with no
// position left that such a raise passes on its way to an enclosing try of the same frame is
// freed then, so that the enclosing catch's unhook takes the enclosing record off.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "value/rvalue.h"

class QBObjectBase;
class CInstance;

// The exception state the interpreter's unwind state (g_VMUnwind) completes.
struct ExceptionState {
  RValue value{{0}, 0, kKindUndefined};  // the value being thrown or last thrown (one reference)
  bool pending = false;                // thrown and not yet finished by a catch
};
extern ExceptionState g_ExceptionState;

// The value the uncaught-exception path calls first, set by exception_unhandled_handler.
extern RValue g_UnhandledExceptionHandler;

// True when some frame of the running chain holds a try record with a catch or finally position
// left: exactly the frames Exception_Dispatch would find.
bool VM_HasActiveTry();
// Dispatches the exception value to the innermost try that can take it. True with an unwind
// pending when one was found. Otherwise the unwind state is cleared and the value travels on as
// a QBKXLException (a run-time error's struct, or the thrown value itself): this never returns
// false.
bool Exception_Dispatch();
// Makes 'value' (whose reference the exception state takes over) the exception value, sets
// exception pending and dispatches. Used by the run loops for a QBKXLException they caught; an
// exception they catch while it is already unwinding to one of their frames is taken as it is.
bool Exception_ThrowValue(const RValue* value);
// After a nested run ended with an unwind pending for an older frame: continues the unwind as a
// C++ exception through the native code in between. Does nothing when no unwind is pending.
void Exception_ResumeUnwind();
// Releases the exception value and clears the exception and unwind state (restart, tests).
void Exception_Reset();

// 'out' (holding nothing) becomes a new error struct of class "QBKXLException" with the members
// "message", "longMessage", "script", "line" and "stacktrace" (the stack lines in order).
// 'self' and 'other' are those of the failing code; they are not stored.
void ExceptionObjectCreate(RValue* out, CInstance* self, CInstance* other, const char* message,
                           const char* longMessage, const char* script, int32_t line,
                           const std::vector<std::string>& stackLines);
// Whether 'value' is a struct of class "QBKXLException".
bool Exception_IsErrorStruct(const RValue* value);
// The "message" text of an error struct, or the text of any other value ("" when it has none).
// For code that only needs to know what went wrong (tests, logs).
std::string Exception_MessageText(const RValue* value);

// The uncaught-exception path without its exit: calls the script's handler when one is set
// (returning its result as the exit code, errors suppressed from then on), else shows the
// exception's report with ErrorShow and returns 1.
int32_t UncaughtExceptionReport(const RValue* value);
// The boundary handler: UncaughtExceptionReport, then the process ends with its exit code. The
// other threads keep running until the process ends, so no static destructor runs: output is
// flushed, at_quick_exit handlers run, and the process ends with std::quick_exit.
[[noreturn]] void HandleUncaughtException(const RValue* value);
