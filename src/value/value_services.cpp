// Least-behaviour stand-ins for services of modules written later (see the header).
#include "value/value_services.h"

#include <cstring>
#include <string>
#include <vector>

#include "value/object.h"
#include "value/rvalue.h"

bool g_GameRunning = false;

namespace {

std::vector<std::string>& BuiltinNames() {
  static std::vector<std::string> names;
  return names;
}

}  // namespace

int32_t BuiltinVariableFind(const char* name) {
  const auto& names = BuiltinNames();
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<int32_t>(i);
  }
  return -1;
}

const char* BuiltinVariableName(int32_t index) {
  const auto& names = BuiltinNames();
  if (index < 0 || static_cast<size_t>(index) >= names.size()) return nullptr;
  return names[static_cast<size_t>(index)].c_str();
}

int32_t BuiltinVariableAdd(const char* name) {
  BuiltinNames().emplace_back(name);
  return static_cast<int32_t>(BuiltinNames().size() - 1);
}

void BuiltinVariablesClear() { BuiltinNames().clear(); }

void RValueSetString(RValue* out, const char* text) {
  out->kind = kKindString;
  out->pRefString =
      RefString_Create(text != nullptr ? text : "", text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0);
}

void PropertyObject_Read(QBObjectBase* property, QBObjectBase* self, RValue* out) {
  RValue_SetUndefined(out);
}

int32_t JS_GetPropertyFromPrototypes(QBObjectBase* object, RValue* out, const char* name) {
  out->v64 = 0;
  out->flags = 0;
  out->kind = kKindUnset;
  for (QBObjectBase* o = object; o != nullptr; o = o->prototype) {
    bool found = false;
    RValue* cell = Object_GetMemberIfExists(o, name, &found);
    if (found && cell != nullptr) {
      RValue_Assign(out, cell);
      break;
    }
  }
  return 0;
}
