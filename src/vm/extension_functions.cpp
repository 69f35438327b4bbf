// Extension function names in definition order; the position is the function id.
#include "vm/extension_functions.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string>& Names() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

int32_t Extension_DefineFunction(const char* name) {
  Names().emplace_back(name != nullptr ? name : "");
  return static_cast<int32_t>(Names().size() - 1);
}

int32_t Extension_FindFunctionByName(const char* name) {
  if (name == nullptr) return -1;
  const auto& names = Names();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int32_t>(i);
  }
  return -1;
}

void Extension_Clear() { Names().clear(); }
