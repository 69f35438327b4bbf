// The built-in name lists of tests/game/builtin_names: one file per registration routine, a line
// per registration in order, "name<TAB>argc[<TAB>condition]".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

struct ListedBuiltin {
  std::string name;
  int32_t argc = 0;
  std::string when;  // "" always, else the condition's word
};

// The folder of the lists (in the source tree).
std::filesystem::path BuiltinNameListDir();
// The lines of one list; empty when the file can't be read.
std::vector<ListedBuiltin> ReadBuiltinNameList(const std::filesystem::path& path);

}  // namespace test
