// The block of console text gathered for the debugger link, and the sink hook that feeds it:
// while forwarding is on, every console line is appended here until the next reply takes it.
#include "net/debug_console.h"

#include <cstring>

#include "data/debug_state_writer.h"
#include "platform/platform_hooks.h"

namespace {

constexpr size_t kConsoleBlockSize = 32 * 1024;
constexpr size_t kConsoleBlockLimit = 32766;

std::string& ConsoleBlock() {
  static std::string block = [] {
    std::string s;
    s.reserve(kConsoleBlockSize);
    return s;
  }();
  return block;
}

}  // namespace

void Debug_AppendConsoleOutput(const char* line) {
  if (line == nullptr) return;
  std::string& block = ConsoleBlock();
  const size_t n = strlen(line);
  if (block.size() + n > kConsoleBlockLimit) return;
  block.append(line, n);
}

std::string Debug_TakeConsoleOutput() {
  std::string text;
  text.swap(ConsoleBlock());
  ConsoleBlock().reserve(kConsoleBlockSize);
  return text;
}

void Debug_WriteConsoleOutput(IBuffer* buffer) {
  DebugWriteString(buffer, Debug_TakeConsoleOutput().c_str());
}

void Net_InstallHooks() { g_PlatformHooks.consoleSink = Debug_AppendConsoleOutput; }
