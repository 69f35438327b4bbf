// Effect definitions parsed from JSON (json-c, turned into script values by Json_ToValue), the
// registry that keys them by effect name, and the FEDS chunk reader.
#include "data/effect_definition.h"

#include <cstring>

#include <json-c/json.h>

#include "data/json_value.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/robin_hood_map.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/variable_names.h"
#include "vm/arguments.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

constexpr uint32_t kRegistryCapacity = 128;

using DefinitionMap = RobinHoodMap<char*, EffectDefinition*>;

// An equal key replaces the resident pair: the old key and definition are freed.
void FreeReplaced(char** key, EffectDefinition** definition) {
  MemoryManager::Free(*key);
  EffectDefinition_Free(*definition);
}

DefinitionMap& Registry() {
  static DefinitionMap registry(kRegistryCapacity, FreeReplaced);
  return registry;
}

void* AllocZeroed(uint64_t bytes) { return MemoryManager::Alloc(bytes, __FILE__, __LINE__, true); }

// A heap copy of 'a' followed by 'b'.
char* Concat(const char* a, const char* b) {
  const size_t la = std::strlen(a);
  const size_t lb = std::strlen(b);
  auto* text = static_cast<char*>(AllocZeroed(la + lb + 1));
  std::memcpy(text, a, la);
  std::memcpy(text + la, b, lb);
  return text;
}

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The struct's member 'name' when it holds a value, else null.
const RValue* Member(QBObjectBase* object, const char* name) {
  bool found = false;
  const RValue* cell = Object_GetMemberIfExists(object, name, &found);
  return found ? cell : nullptr;
}

// A heap copy of the member's text form, null when the member is absent.
char* MemberText(QBObjectBase* object, const char* name) {
  const RValue* value = Member(object, name);
  return value == nullptr ? nullptr : StringDuplicate(ArgGetString(1, value, 0));
}

int32_t MemberInt(QBObjectBase* object, const char* name) {
  const RValue* value = Member(object, name);
  return value == nullptr ? 0 : ArgGetInt32(1, value, 0);
}

// The member's array when it is a script array with storage, else null.
RefDynamicArrayOfRValue* MemberArray(QBObjectBase* object, const char* name) {
  const RValue* value = Member(object, name);
  if (value == nullptr || value->Kind() != kKindArray) return nullptr;
  return static_cast<RefDynamicArrayOfRValue*>(value->pObj);
}

bool TypeEquals(const char* text, const char* word) { return text != nullptr && std::strcmp(text, word) == 0; }

int32_t ParameterType(const char* text) {
  if (TypeEquals(text, "float")) return kEffectParamFloat;
  if (TypeEquals(text, "int")) return kEffectParamInt;
  if (TypeEquals(text, "bool")) return kEffectParamBool;
  if (TypeEquals(text, "sampler")) return kEffectParamSampler;
  return kEffectParamOther;
}

// Stores 'value' as value 'i' of a block of parameter type 'type'. With 'numbersOnly' (bounds
// blocks) bool and sampler values keep their zeros.
void StoreValue(void* block, int32_t type, int64_t i, const RValue* value, bool numbersOnly) {
  switch (type) {
    case kEffectParamFloat: {
      const float f = ArgGetFloat(1, value, 0);
      std::memcpy(static_cast<uint8_t*>(block) + i * 4, &f, 4);
      break;
    }
    case kEffectParamInt: {
      const int32_t n = ArgGetInt32(1, value, 0);
      std::memcpy(static_cast<uint8_t*>(block) + i * 4, &n, 4);
      break;
    }
    case kEffectParamBool:
      if (!numbersOnly) static_cast<uint8_t*>(block)[i] = ArgGetBool(1, value, 0) ? 1 : 0;
      break;
    case kEffectParamSampler:
      if (!numbersOnly) static_cast<char**>(block)[i] = StringDuplicate(ArgGetString(1, value, 0));
      break;
    default: break;
  }
}

// A value block for one of "defaults"/"default", "min", "max": from the first array member
// found, else (a single-value parameter only) from the first plain member found.
void* ReadBlock(QBObjectBase* item, const EffectParameter& p, const char* first, const char* second,
                bool numbersOnly) {
  const int64_t total = p.Total();
  const int32_t size = EffectParamElementSize(p.type);
  RefDynamicArrayOfRValue* array = MemberArray(item, first);
  if (array == nullptr && second != nullptr) array = MemberArray(item, second);
  if (array != nullptr) {
    if (total <= 0 || size == 0) return nullptr;
    void* block = AllocZeroed(static_cast<uint64_t>(total) * size);
    for (int64_t i = 0; i < total && i < array->length; ++i) {
      StoreValue(block, p.type, i, array->Item(static_cast<int32_t>(i)), numbersOnly);
    }
    return block;
  }
  if (p.elements != 1 || p.arraySize != 0 || size == 0) return nullptr;
  // "defaults" prefers the singular member for a single value.
  const RValue* single = Member(item, second != nullptr ? second : first);
  if (single == nullptr && second != nullptr) single = Member(item, first);
  if (single == nullptr) return nullptr;
  void* block = AllocZeroed(static_cast<uint64_t>(size));
  StoreValue(block, p.type, 0, single, numbersOnly);
  return block;
}

void ReadOptions(QBObjectBase* item, EffectParameter* p) {
  const RValue* options = Member(item, "options");
  if (options == nullptr || p->type != kEffectParamSampler) return;
  char* text = StringDuplicate(ArgGetString(1, options, 0));
  if (text == nullptr) return;
  char* save = nullptr;
  for (char* word = strtok_r(text, "|", &save); word != nullptr; word = strtok_r(nullptr, "|", &save)) {
    if (std::strcmp(word, "repeat") == 0) p->repeat = true;
    if (std::strcmp(word, "filter") == 0) p->filter = true;
  }
  MemoryManager::Free(text);
}

bool ReadParameter(QBObjectBase* item, EffectParameter* p) {
  p->name = MemberText(item, "name");
  p->displayName = MemberText(item, "displayname");
  char* type = MemberText(item, "type");
  p->type = ParameterType(type);
  MemoryManager::Free(type);
  p->elements = MemberInt(item, "elements");
  p->arraySize = MemberInt(item, "arraysize");
  // Negative sizes, or a total beyond what a block may hold, give no value blocks.
  const bool sane = p->elements >= 0 && p->arraySize >= 0 && p->Total() <= (1 << 24);
  if (sane) {
    p->defaults = ReadBlock(item, *p, "defaults", "default", false);
    p->min = ReadBlock(item, *p, "min", nullptr, true);
    p->max = ReadBlock(item, *p, "max", nullptr, true);
  }
  ReadOptions(item, p);
  return true;
}

void FreeParameter(EffectParameter* p) {
  MemoryManager::Free(p->name);
  MemoryManager::Free(p->displayName);
  if (p->type == kEffectParamSampler && p->defaults != nullptr) {
    // A sampler block holds Total() texts; a block exists only for a sane total.
    for (int64_t i = 0; i < p->Total(); ++i) MemoryManager::Free(static_cast<char**>(p->defaults)[i]);
  }
  MemoryManager::Free(p->defaults);
  MemoryManager::Free(p->min);
  MemoryManager::Free(p->max);
}

// The parsed body: 'root' is a struct.
void ParseStruct(EffectDefinition* d, QBObjectBase* root) {
  d->name = MemberText(root, "name");
  d->displayName = MemberText(root, "displayname");
  char* type = MemberText(root, "type");
  if (TypeEquals(type, "filter")) d->type = kEffectTypeFilter;
  if (TypeEquals(type, "effect")) d->type = kEffectTypeEffect;
  MemoryManager::Free(type);
  // Without a "name" the implementation name is built from the empty text.
  const char* base = d->name != nullptr ? d->name : "";
  d->implementationName = d->type == kEffectTypeEffect ? StringDuplicate(base) : Concat(base, "_shader");

  RefDynamicArrayOfRValue* items = MemberArray(root, "parameters");
  if (items == nullptr || items->length <= 0) return;
  d->parameters = static_cast<EffectParameter*>(
      AllocZeroed(sizeof(EffectParameter) * static_cast<uint64_t>(items->length)));
  int32_t valid = 0;
  for (int32_t i = 0; i < items->length; ++i) {
    const RValue* item = items->Item(i);
    if (item->Kind() != kKindObject || item->pObj == nullptr ||
        item->pObj->objectKind != kObjectKindStruct) {
      g_pRuntimeConsole->Output("Malformed parameter in filter/effect %s\n", d->name != nullptr ? d->name : "");
      continue;
    }
    if (ReadParameter(item->pObj, &d->parameters[valid])) ++valid;
  }
  d->parameterCount = valid;
}

}  // namespace

int32_t EffectParamElementSize(int32_t type) {
  switch (type) {
    case kEffectParamFloat: return 4;
    case kEffectParamInt: return 4;
    case kEffectParamBool: return 1;
    case kEffectParamSampler: return static_cast<int32_t>(sizeof(char*));
    default: return 0;
  }
}

EffectDefinition* EffectDefinition_New() {
  void* memory = AllocZeroed(sizeof(EffectDefinition));
  return new (memory) EffectDefinition();
}

void EffectDefinition_Free(EffectDefinition* d) {
  if (d == nullptr) return;
  MemoryManager::Free(d->name);
  MemoryManager::Free(d->displayName);
  MemoryManager::Free(d->implementationName);
  for (int32_t i = 0; i < d->parameterCount; ++i) FreeParameter(&d->parameters[i]);
  MemoryManager::Free(d->parameters);
  MemoryManager::Free(d);
}

void EffectDefinitionParse(EffectDefinition* d, const char* text) {
  json_object* node = text != nullptr ? json_tokener_parse(text) : nullptr;
  if (node == nullptr) {
    ReportError("JSON parse error");
    return;
  }
  RValue value;
  RValue_SetUndefined(&value);
  Json_ToValue(&value, node);
  json_object_put(node);
  if (value.Kind() == kKindObject && value.pObj != nullptr && value.pObj->objectKind == kObjectKindStruct) {
    ParseStruct(d, value.pObj);
  }
  RValue_Free(&value);
}

void EffectsAddDefinition(char* key, EffectDefinition* definition) {
  Registry().Insert(key, definition);
}

EffectDefinition* EffectsLookupDefinition(const char* name) {
  if (name == nullptr) return nullptr;
  DefinitionMap::Entry* entry = Registry().Find(const_cast<char*>(name));
  return entry != nullptr ? entry->value : nullptr;
}

namespace {

// The global object's id of global 'name': its slot among the global names (where the code's
// global variables live), else its member id; -1 when unknown.
int32_t GlobalIdOf(const char* name) {
  const int32_t count = VariableGlobalCount();
  for (int32_t slot = 0; slot < count; ++slot) {
    if (std::strcmp(VariableGlobalNameBySlot(slot), name) == 0) return slot;
  }
  return VariableFindId(name);
}

}  // namespace

EffectDefinition* EffectsFindDefinition(const char* name) {
  if (name == nullptr) return nullptr;
  if (EffectDefinition* found = EffectsLookupDefinition(name)) return found;

  char* variable = Concat(name, "_info");
  const int32_t id = g_pGlobalObject != nullptr ? GlobalIdOf(variable) : -1;
  MemoryManager::Free(variable);
  const RValue* cell = id >= 0 ? Object_FindOwnCell(g_pGlobalObject, id) : nullptr;
  EffectDefinition* d = EffectDefinition_New();
  // Entered first: a parse error raised as a script error then leaves the empty definition.
  EffectsAddDefinition(StringDuplicate(name), d);
  if (cell != nullptr && cell->Kind() != kKindUnset) {
    std::string text = ArgGetString(1, cell, 0);
    g_pRuntimeConsole->Output("Info string found for filter/effect \"%s\":\n%s\n", name, text.c_str());
    EffectDefinitionParse(d, text.c_str());
  } else {
    d->name = StringDuplicate(name);
    d->displayName = StringDuplicate(name);
    if (StartsWith(name, "effect_") || StartsWith(name, "_effect_")) {
      d->type = kEffectTypeEffect;
      d->implementationName = StringDuplicate(name);
    } else {
      d->type = kEffectTypeFilter;
      d->implementationName = Concat(name, "_shader");
    }
  }
  return d;
}

bool EffectsLoadInfo(const GameChunk& chunk, std::string* error) {
  ChunkReader file(chunk.image, chunk.imageSize);
  ChunkReader payload(chunk.Payload(), chunk.payloadSize);
  uint32_t count = 0;
  if (!payload.U32At(4, &count, "FEDS entry count")) {
    // An empty chunk holds no definitions.
    if (chunk.payloadSize == 0) return true;
    *error = payload.Error();
    return false;
  }
  if (!payload.TableAt(8, count, "FEDS entry table")) {
    *error = payload.Error();
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = payload.U32At(8 + 4ull * i);
    uint32_t nameOffset = 0;
    uint32_t infoOffset = 0;
    if (!file.U32At(entry, &nameOffset, "FEDS entry") || !file.U32At(entry + 4ull, &infoOffset, "FEDS entry")) {
      *error = file.Error();
      return false;
    }
    const char* name = file.TextAt(nameOffset);
    const char* info = file.TextAt(infoOffset);
    if (name == nullptr || (infoOffset != 0 && info == nullptr)) {
      *error = "FEDS entry text runs past the data file (offset " +
               std::to_string(name == nullptr ? nameOffset : infoOffset) + ")";
      return false;
    }
    // Entered before parsing, so that a parse error raised as a script error loses nothing. An
    // entry without info text is a definition that failed to parse.
    EffectDefinition* d = EffectDefinition_New();
    EffectsAddDefinition(StringDuplicate(name), d);
    EffectDefinitionParse(d, info);
  }
  return true;
}

void EffectsResetDefinitions() {
  DefinitionMap& registry = Registry();
  registry.ForEach([](DefinitionMap::Entry& e) {
    MemoryManager::Free(e.key);
    EffectDefinition_Free(e.value);
  });
  registry.Init(kRegistryCapacity);
}

uint32_t EffectsRegistryCapacity() { return Registry().Capacity(); }
uint32_t EffectsRegistryCount() { return Registry().Count(); }
