/*
 * Parses tab-separated lists of built-ins, one row per line in file order, from a folder fixed at
 * compile time.
 */
#include "support/builtin_name_lists.h"

#include <fstream>

namespace test {

std::filesystem::path BuiltinNameListDir() { return KR_BUILTIN_NAMES_DIR; }

std::vector<ListedBuiltin> ReadBuiltinNameList(const std::filesystem::path& path) {
  std::vector<ListedBuiltin> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    ListedBuiltin row;
    const size_t tab = line.find('\t');
    row.name = line.substr(0, tab);
    if (tab != std::string::npos) {
      const size_t tab2 = line.find('\t', tab + 1);
      // Without a second tab the count is huge, and substr stops at the line's end.
      row.argc = std::stoi(line.substr(tab + 1, tab2 - tab - 1));
      if (tab2 != std::string::npos) row.when = line.substr(tab2 + 1);
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace test
