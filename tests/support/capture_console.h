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

}  // namespace test
