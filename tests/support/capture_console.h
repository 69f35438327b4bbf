// A console that keeps every line written to it, for tests that check printed texts.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/console.h"

namespace test {

struct CaptureConsole : tagIConsole {
  void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
    char line[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
  }
  std::string text;
};

// A capturing console that stands in one of the global console slots (g_pOutputConsole, ...) for
// its lifetime and puts the slot's console back afterwards.
class ConsoleCapture : public CaptureConsole {
 public:
  explicit ConsoleCapture(tagIConsole*& slot) : slot_(slot), saved_(slot) { slot_ = this; }
  ~ConsoleCapture() { slot_ = saved_; }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

 private:
  tagIConsole*& slot_;
  tagIConsole* saved_;
};

}  // namespace test
