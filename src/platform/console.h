// Consoles: every line the runner prints goes through one of three global consoles.
#pragma once

#include <cstdarg>
#include <string>

struct tagIConsole {
  virtual ~tagIConsole() = default;
  virtual bool Query() { return true; }
  virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Discards everything.
struct DummyConsole : tagIConsole {
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {}
};

// Writes to standard output, the debugger sink hook, the debug-string sink and one log file.
struct TConsole : tagIConsole {
  explicit TConsole(bool debugOutputFile) : m_debugOutputFile(debugOutputFile) {}
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  void OutputV(const char* format, va_list args);

  int m_zero = 0;
  bool m_debugOutputFile;  // true: the "-debugoutput" file, false: the "-output" file
};

// Process-wide output state, set from the command line and the game header.
struct ConsoleOutputState {
  bool outputFileEnabled = false;        // "-output"
  std::string outputFileName;
  bool debugOutputFileEnabled = false;   // "-debugoutput"
  std::string debugOutputFileName;
  bool outputDebugString = false;        // "-outputdebugstring", "OutputDebugOn"/"OutputDebugOff"
  bool debuggerForwarding = false;       // lines go to g_PlatformHooks.consoleSink too
  bool headerVersionFlag = false;        // GEN8 version 2 or more: line endings normalised on stdout
};

extern ConsoleOutputState g_ConsoleOutput;

extern tagIConsole* g_pDebugConsole;
extern tagIConsole* g_pRuntimeConsole;
extern tagIConsole* g_pOutputConsole;

// "-debugoutput": the debug console starts writing like the runtime console, to the given file.
void Console_EnableDebugOutput(const char* fileName);
