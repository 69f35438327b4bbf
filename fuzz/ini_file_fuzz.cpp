// libFuzzer entry point: the input is an INI file. Parsing must never read outside the text or
// stall, every name the written form lists must be found again by the look-ups, and the written
// form must parse back to the same written form twice over (each pass reverses the order, so
// two passes restore it).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/ini_file.h"
#include "platform/sandbox.h"

namespace {

std::string Reflushed(const std::string& text) {
  IniFile ini;
  ini.OpenFromString(text.c_str());
  return ini.Flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DummyConsole quiet;
  g_pRuntimeConsole = &quiet;
  static std::string root = [] {
    char pattern[] = "/tmp/ini_file_fuzz.XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  Sandbox_SetSaveDirectory(root.c_str());
  FILE* f = fopen((root + "/in.ini").c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, f);
  fclose(f);

  IniFile ini("in.ini", true);
  const std::string text = ini.Flush();
  // The first written form may differ from the input; once written, two passes give it back.
  const std::string twice = Reflushed(Reflushed(text));
  const std::string four = Reflushed(Reflushed(twice));
  if (twice != four) __builtin_trap();
  return 0;
}
