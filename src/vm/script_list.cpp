// The script list's names: one optional name per slot, searched from the last slot so that the
// later of two scripts of one name wins.
#include "vm/script_list.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::optional<std::string>>& Slots() {
  static std::vector<std::optional<std::string>> slots;
  return slots;
}

}  // namespace

int32_t Script_Add(const char* name) {
  auto& slots = Slots();
  if (name != nullptr) {
    slots.emplace_back(std::string(name));
  } else {
    slots.emplace_back(std::nullopt);
  }
  return static_cast<int32_t>(slots.size() - 1);
}

int32_t Script_FindByName(const char* name) {
  if (name == nullptr) return -1;
  const auto& slots = Slots();
  for (size_t i = slots.size(); i-- > 0;) {
    if (slots[i].has_value() && std::strcmp(slots[i]->c_str(), name) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

int32_t Script_Count() { return static_cast<int32_t>(Slots().size()); }

void Script_Init() { Slots().clear(); }
