// The three global consoles and the one formatting path every line takes: standard output, the
// debugger sink hook, the debug-string sink and the console's log file.
#include "platform/console.h"

#include <cstdio>

#include "platform/file_io.h"
#include "platform/platform_hooks.h"

ConsoleOutputState g_ConsoleOutput;

namespace {

DummyConsole s_dummyDebugConsole;
TConsole s_debugConsole(true);
TConsole s_runtimeConsole(true);
TConsole s_outputConsole(false);

constexpr size_t kLineCapacity = 4096;

// Standard output with "\r\n" and "\n\r" folded to "\n"; a lone "\r" stays.
void WriteNormalisedLineEndings(const char* text) {
  char copy[kLineCapacity];
  size_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
      copy[n++] = '\n';
      ++p;
    } else {
      copy[n++] = *p;
    }
  }
  fwrite(copy, 1, n, stdout);
}

}  // namespace

tagIConsole* g_pDebugConsole = &s_dummyDebugConsole;
tagIConsole* g_pRuntimeConsole = &s_runtimeConsole;
tagIConsole* g_pOutputConsole = &s_outputConsole;

void TConsole::Output(const char* format, ...) {
  va_list args;
  va_start(args, format);
  OutputV(format, args);
  va_end(args);
}

void TConsole::OutputV(const char* format, va_list args) {
  if (format == nullptr) return;

  const ConsoleOutputState& state = g_ConsoleOutput;
  if (!state.headerVersionFlag) {
    va_list full;
    va_copy(full, args);
    vfprintf(stdout, format, full);
    va_end(full);
  }

  char line[kLineCapacity];
  vsnprintf(line, sizeof line, format, args);

  if (state.debuggerForwarding && g_PlatformHooks.consoleSink != nullptr) {
    g_PlatformHooks.consoleSink(line);
  }
  // No debugger-string channel exists here: that sink is standard error.
  if (state.outputDebugString) fputs(line, stderr);

  const bool enabled = m_debugOutputFile ? state.debugOutputFileEnabled : state.outputFileEnabled;
  if (enabled) {
    const std::string& name = m_debugOutputFile ? state.debugOutputFileName : state.outputFileName;
    if (FILE* f = fopen_utf8(name.c_str(), "a+")) {
      fputs(line, f);
      fclose(f);
    }
  }

  if (state.headerVersionFlag) WriteNormalisedLineEndings(line);
  fflush(stdout);
}

void Console_EnableDebugOutput(const char* fileName) {
  g_ConsoleOutput.debugOutputFileEnabled = true;
  g_ConsoleOutput.debugOutputFileName = fileName != nullptr ? fileName : "";
  g_pDebugConsole = &s_debugConsole;
}
