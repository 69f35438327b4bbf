// Crash reports. Once installed, a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) runs a
// handler on its own stack that prints the headless exception lines and the script call stack on
// standard output, writes a text report "<dir>/<uuid>.dmp" (signal, faulting address, native
// backtrace, script call stack; with the full form also the memory map) and ends the process
// with exit code 1. The handler only makes async-signal-safe calls and allocates nothing: the
// UUID and the directories are prepared beforehand. It never raises a script error or shows a
// dialog, since neither is safe inside a signal handler.
#pragma once

// Writes the script call stack (one frame per line) to file descriptor 'fd'; the start-up plugs
// in the interpreter's writer, null leaves the stack out. Called from the signal handler: it must
// only use async-signal-safe calls (write) and read memory that stays valid, never lock or
// allocate.
using CrashStackWriter = void (*)(int fd);
extern CrashStackWriter g_CrashStackWriter;

// Writes 'text' to 'fd' with write(2) alone: safe inside the signal handler (for stack writers).
void CrashHandler_WriteText(int fd, const char* text);

// Installs the handlers. 'dumpDir' is the "-minidumpdir" value or null (the report then goes to
// the save directory, see CrashHandler_SetSaveDirectory); 'fullDump' adds the memory map. Calling
// it again replaces the settings and prepares a fresh UUID.
void CrashHandler_Install(const char* dumpDir, bool fullDump);
// Puts back the handlers that were in force before CrashHandler_Install.
void CrashHandler_Uninstall();
// The directory reports go to when no dump directory was given ("" writes into the current
// directory). The save-directory code keeps it current.
void CrashHandler_SetSaveDirectory(const char* dir);
// The UUID the next report is named after ("" before CrashHandler_Install).
const char* CrashHandler_PendingUuid();

// The report writer and the handler itself, callable for tests of the output. WriteCrashDump
// writes one report for 'signal' at 'address'; HeadlessExceptionFilter prints the lines, writes
// the report and ends the process with exit code 1.
void WriteCrashDump(int signal, const void* address);
void HeadlessExceptionFilter(int signal, const void* address);
