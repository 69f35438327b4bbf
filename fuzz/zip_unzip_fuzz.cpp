// libFuzzer entry point: the input is a zip archive. Extraction must count at most the entries
// the archive lists and never read outside the file, allocate what the data can't fill, or
// write outside the destination folder. Everything happens under one temporary folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "data/zip_archive.h"
#include "platform/console.h"
#include "platform/sandbox.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DummyConsole quiet;
  g_pRuntimeConsole = &quiet;
  static std::string root = [] {
    char pattern[] = "/tmp/zip_unzip_fuzz.XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  Sandbox_SetSaveDirectory((root + "/save").c_str());
  const std::string archive = root + "/in.zip";
  FILE* f = fopen(archive.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, f);
  fclose(f);
  const int32_t n = Command_ZipUnzip(archive.c_str(), (root + "/save/out").c_str(), 0, 0, nullptr);
  if (n < 0 || n > 0xFFFF) __builtin_trap();
  return 0;
}
