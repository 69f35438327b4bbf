// Writes the seed corpus of the debug side file fuzzer: side files with line tables, sources with
// "#line" directives and multi-byte characters, entries without either, instance names (one
// record without a name), and no SCPT chunk.
// Usage: make_debug_corpus DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/debug_side_file_writer.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_debug_corpus DIR\n");
    return 2;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  using test::DebugEntryDef;
  std::vector<test::DebugSideFileDef> seeds(3);
  seeds[0].entries = {DebugEntryDef{.pairs = {{{0, 0}, {8, 4}, {20, 12}}},
                                    .source = "a = 1;\nb = 2;\nc();\n"},
                      DebugEntryDef{}};
  seeds[1].entries = {DebugEntryDef{.pairs = {{{0, 0}, {4, 19}}},
                                    .source = "#line scr_user 40\n\xC3\xA9t\xC3\xA9();\n"},
                      DebugEntryDef{.source = "only a source"},
                      DebugEntryDef{.pairs = {{{0, 0}}}}};
  seeds[1].instanceNames = {"inst_1A2B3C4D", std::nullopt, "inst_\xC3\xA9"};
  seeds[2] = seeds[0];
  seeds[2].scpt = false;
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::vector<uint8_t> bytes = test::WriteDebugSideFile(seeds[i]);
    std::ofstream out(dir / ("seed" + std::to_string(i) + ".qbdebug"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return 0;
}
