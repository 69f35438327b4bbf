// Least-behaviour stand-ins for services of modules written later (see the header).
#include "value/value_services.h"

#include <cstring>
#include <string>
#include <vector>

#include "value/object.h"
#include "value/rvalue.h"

bool g_GameRunning = false;

namespace {

constexpr int32_t kScratchBytes = 64 * 1024;

std::vector<std::string>& BuiltinNames() {
  static std::vector<std::string> names;
  return names;
}

alignas(16) unsigned char g_scratch[kScratchBytes];
int32_t g_scratchCursor = 0;

FunctionObjectCaller g_functionObjectCaller = nullptr;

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

void* ScratchTextAlloc(int32_t n) {
  const int32_t rounded = (n + 15) & ~15;
  if (n < 0 || rounded > kScratchBytes - g_scratchCursor) return nullptr;
  void* p = g_scratch + g_scratchCursor;
  g_scratchCursor += rounded;
  return p;
}

void ScratchTextReset() { g_scratchCursor = 0; }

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

int32_t Script_CallIfFunctionObject(QBObjectBase* self, QBObjectBase* other, RValue* function,
                                    int32_t argc, RValue* args) {
  if (function->Kind() != kKindObject || function->pObj == nullptr ||
      function->pObj->objectKind != kObjectKindFunction || g_functionObjectCaller == nullptr) {
    return 1;
  }
  return g_functionObjectCaller(self, function->pObj, argc, args);
}

void Script_SetFunctionObjectCaller(FunctionObjectCaller caller) { g_functionObjectCaller = caller; }

void CWeakRef_ClearTarget(QBObjectBase* weakRef) {}
