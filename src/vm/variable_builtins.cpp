// The variable and struct built-ins: variables of the global object, instances and structs read,
// written, tested, listed and removed by name. A name resolves to a built-in variable's index
// first, else to its member id; globals live in the global object's slots by global slot, so the
// global forms (and the instance and struct forms given the global object) resolve names to
// global slots instead. Missing subjects and names give quiet results, never errors.
#include "vm/variable_builtins.h"

#include <cstring>

#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/arguments.h"
#include "vm/array_builtins.h"
#include "vm/array_element.h"
#include "vm/errors.h"
#include "vm/method_calls.h"
#include "vm/world_hooks.h"

namespace {

constexpr int32_t kNoIndex = INT32_MIN;

void UnsetToUndefined(RValue& result) {
  if (result.Kind() == kKindUnset) RValue_SetUndefined(&result);
}

// Built-in variables below this index are instance variables; the rest are global built-ins.
int32_t InstanceBuiltinCount() { return g_InstanceBuiltinVariableCount; }

bool IsInstanceBuiltin(int32_t index) { return index >= 0 && index < InstanceBuiltinCount(); }

// ---- Globals (slots of the global object by global slot) ----

// The global slot of 'name', or -1 when no global has that name.
int32_t GlobalSlotOf(const char* name) {
  const int32_t count = VariableGlobalCount();
  for (int32_t slot = 0; slot < count; ++slot) {
    if (std::strcmp(VariableGlobalNameBySlot(slot), name) == 0) return slot;
  }
  return -1;
}

// The global object's cell for global 'slot' when it holds a value, else null.
RValue* LiveGlobalCell(int32_t slot) {
  RValue* cell = slot >= 0 ? Object_FindOwnCell(g_pGlobalObject, slot) : nullptr;
  return (cell != nullptr && cell->Kind() != kKindUnset) ? cell : nullptr;
}

// Reads global 'name' (a global built-in through its getter) into 'result' (holding nothing);
// leaves it unset when there is nothing to read.
void GlobalRead(const char* name, CInstance* self, RValue& result) {
  result.kind = kKindUnset;
  const int32_t builtin = BuiltinVariable_FindIndex(name);
  if (builtin >= 0) {
    if (IsInstanceBuiltin(builtin)) return;
    const BuiltinVariableEntry& entry = g_BuiltinVariables[builtin];
    if (entry.getter == nullptr) {
      RValue_SetUndefined(&result);
    } else if (!entry.getter(self, kNoIndex, &result)) {
      RValue_Free(&result);
      result.kind = kKindUnset;
    }
    return;
  }
  RValue* cell = LiveGlobalCell(GlobalSlotOf(name));
  if (cell == nullptr) return;
  ArrayHolderScope holder(g_pGlobalObject);
  ArrayGetElement(&result, static_cast<const RValue*>(cell), g_pGlobalObject, kNoArrayIndex, false,
                  false);
}

// Writes global 'name', adding a global slot for a new name; a built-in instance variable is
// ignored and a read-only global built-in reports as an assignment in code does.
void GlobalWrite(const char* name, CInstance* self, const RValue* value) {
  const int32_t builtin = BuiltinVariable_FindIndex(name);
  if (builtin >= 0) {
    if (IsInstanceBuiltin(builtin)) return;
    const BuiltinVariableEntry& entry = g_BuiltinVariables[builtin];
    if (!entry.settable || entry.setter == nullptr) {
      ReportError("unable to set built in variable %s\n", entry.name);
      return;
    }
    entry.setter(self, kNoIndex, const_cast<RValue*>(value));
    return;
  }
  QBObjectBase* global = g_pGlobalObject;
  if (global == nullptr) return;
  const int32_t slot = VariableFindOrAddGlobalId(name);
  if (slot < 0) return;
  if (global->slots != nullptr && static_cast<uint32_t>(slot) < global->SlotCount()) {
    Global_SetVariable(slot, kNoIndex, value);
    return;
  }
  // A global first named at run time: a member cell of the global object under its slot.
  PushContextStack(global);
  ArrayHolderScope holder(global);
  if (RValue* cell = global->GetSlot(slot)) {
    const bool wasUnset = cell->Kind() == kKindUnset;
    ArraySetValue(cell, value, global, kNoArrayIndex);
    if (wasUnset) cell->flags = kFlagsAllMember;
  }
  PopContextStack(1);
}

bool GlobalExists(const char* name, CInstance* self) {
  ScopedRValue value;
  value.v.kind = kKindUnset;
  GlobalRead(name, self, value.v);
  return value.v.Kind() != kKindUnset;
}

// ---- Subjects and names ----

// Argument 0: an object value's object, else the first instance the target id names.
QBObjectBase* SubjectOf(int32_t argc, RValue* args, CInstance* self, CInstance* other) {
  const RValue* subject = ArgGet(argc, args, 0);
  if (subject->Kind() == kKindObject) return subject->pObj;
  return VMWorld_FirstObjectOfTarget(ArgGetInt32(argc, args, 0), self, other);
}

// Argument 'index' as a name (null when it gives no text).
const char* NameArg(int32_t argc, RValue* args, int32_t index) {
  return ArgGetString(argc, args, index);
}

// The id a read uses: a built-in variable's index for its name, else the member id (-1 when the
// name has none). A struct's member of a built-in variable's name is kept under that index too.
int32_t ReadId(const char* name) { return name != nullptr ? VariableIdByName(name) : -1; }

// The id a write uses: as ReadId, the member id added when new.
int32_t WriteId(const char* name) { return VariableIdByNameOrAdd(name); }

// Ids up to the instance-variable count go through the variable access (built-in getters and
// setters on instances); higher ids are plain members.
bool ThroughVariableAccess(int32_t id) { return id <= InstanceBuiltinCount(); }

bool HasCell(QBObjectBase* object, int32_t id) {
  return object != nullptr && id >= 0 && Object_FindOwnCell(object, id) != nullptr;
}

// ---- Handlers shared by the instance and struct forms ----

bool ReadSucceeds(QBObjectBase* object, int32_t id) {
  ScopedRValue value;
  const bool ok = Variable_GetOnObject(object, id, kNoIndex, &value.v, false, false);
  return ok && value.v.Kind() != kKindUnset;
}

struct ExistsWalk {
  const char* name;
  int32_t id;
  CInstance* self;
  bool found;
};

void ExistsVisit(QBObjectBase* object, bool, void* context) {
  auto* walk = static_cast<ExistsWalk*>(context);
  if (walk->found || object == nullptr) return;
  if (object == g_pGlobalObject) {
    walk->found = GlobalExists(walk->name, walk->self);
  } else {
    walk->found = walk->id >= 0 && ReadSucceeds(object, walk->id);  // unresolved: skipped
  }
}

void Exists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  RValue_SetBool(&result, false);
  const RValue* subject = ArgGet(argc, args, 0);
  if (subject->Kind() == kKindObject) {
    const char* name = NameArg(argc, args, 1);
    if (subject->pObj == g_pGlobalObject && subject->pObj != nullptr) {
      RValue_SetBool(&result, name != nullptr && GlobalExists(name, self));
    } else {
      RValue_SetBool(&result, Object_VariableExists(subject->pObj, name));
    }
    return;
  }
  const int32_t target = ArgGetInt32(argc, args, 0);
  const char* name = NameArg(argc, args, 1);
  if (name == nullptr) return;
  ExistsWalk walk{name, ReadId(name), self, false};
  VMWorld_WalkTarget(target, self, other, &ExistsVisit, &walk);
  RValue_SetBool(&result, walk.found);
}

// Reads the own member cell for 'id' of 'subject', else its prototype's, into 'result'; while
// the cell is read, the object owning it is the element holder.
void ReadMemberCell(QBObjectBase* subject, int32_t id, RValue& result) {
  QBObjectBase* owner = subject;
  RValue* cell = Object_FindOwnCell(subject, id);
  if (cell == nullptr) {
    owner = subject->prototype;
    cell = Object_FindOwnCell(owner, id);
  }
  if (cell == nullptr) return;
  ArrayHolderScope holder(owner);
  ArrayGetElement(&result, static_cast<const RValue*>(cell), subject, kNoArrayIndex, false, false);
}

void Get(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  QBObjectBase* subject = SubjectOf(argc, args, self, other);
  const char* name = NameArg(argc, args, 1);
  result.kind = kKindUnset;
  if (subject != nullptr && name != nullptr && subject == g_pGlobalObject) {
    GlobalRead(name, self, result);
  } else if (subject != nullptr && name != nullptr) {
    const int32_t id = ReadId(name);
    if (id >= 0 && ThroughVariableAccess(id)) {
      Variable_GetOnObject(subject, id, kNoIndex, &result, false, false);
    } else if (id >= 0) {
      ReadMemberCell(subject, id, result);
    }
  }
  UnsetToUndefined(result);
}

enum class SetResult { kNone, kNewValue, kOldValue };

void Set(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args,
         SetResult form) {
  QBObjectBase* subject = SubjectOf(argc, args, self, other);
  const char* name = NameArg(argc, args, 1);
  const RValue* value = ArgGet(argc, args, 2);
  if (name == nullptr) return;
  if (std::strncmp(name, "@@", 2) == 0) {
    ReportError("illegal to use internal names (names that start with @@)");
  }
  if (subject == nullptr) return;
  if (subject == g_pGlobalObject) {
    if (form == SetResult::kOldValue) {
      GlobalRead(name, self, result);
      UnsetToUndefined(result);
    }
    GlobalWrite(name, self, value);
  } else {
    const int32_t id = WriteId(name);
    if (id < 0) return;
    if (ThroughVariableAccess(id)) {
      if (form == SetResult::kOldValue) {
        result.kind = kKindUnset;
        Variable_GetOnObject(subject, id, kNoIndex, &result, false, false);
        UnsetToUndefined(result);
      }
      Variable_SetOnObject(subject, id, kNoIndex, value);
    } else {
      if (form == SetResult::kOldValue) {
        if (const RValue* old = Object_FindOwnCell(subject, id)) RValue_Assign(&result, old);
        UnsetToUndefined(result);
      }
      PushContextStack(subject);
      ArrayHolderScope holder(subject);
      if (RValue* cell = subject->GetSlot(id)) ArraySetValue(cell, value, subject, kNoArrayIndex);
      PopContextStack(1);
    }
  }
  if (form == SetResult::kNewValue) RValue_Assign(&result, value);
}

// Appends 'name' to the array 'list' holds.
void AppendName(RValue& list, const char* name) {
  ScopedRValue text;
  RValueSetRefString(&text.v, name);
  RValue_ArrayPush(&list, &text.v);
}

void Names(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  QBObjectBase* subject = SubjectOf(argc, args, self, other);
  RValue_CreateRealArray(&result, 0);
  if (subject == nullptr) return;
  if (subject == g_pGlobalObject && subject->slots != nullptr) {
    // The globals the game's code names, once they hold a value.
    for (uint32_t slot = 0; slot < subject->SlotCount(); ++slot) {
      if (subject->slots[slot].Kind() != kKindUnset) {
        AppendName(result, VariableGlobalNameBySlot(static_cast<int32_t>(slot)));
      }
    }
  }
  if (!subject->varMap.HasBlock()) return;
  const bool global = subject == g_pGlobalObject;
  subject->varMap.ForEach([&](CObjectVarMap::Entry& entry) {
    // The global object's map holds run-time globals under their slots.
    const bool slotKey = global && entry.id < kFirstInstanceVariableId;
    AppendName(result, slotKey ? VariableGlobalNameBySlot(entry.id) : VariableNameById(entry.id));
  });
}

void NamesCount(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  QBObjectBase* subject = SubjectOf(argc, args, self, other);
  double count = -1;
  if (subject != nullptr) {
    count = subject->varMap.HasBlock() ? subject->varMap.Count() : 0;
    if (subject == g_pGlobalObject && subject->slots != nullptr) {
      for (uint32_t slot = 0; slot < subject->SlotCount(); ++slot) {
        if (subject->slots[slot].Kind() != kKindUnset) ++count;
      }
    }
  }
  RValue_SetReal(&result, count);
}

// Takes the member of 'id' out of the map and releases its value.
void DropMember(CObjectVarMap* map, int32_t id) {
  RValue removed;
  if (map->Remove(id, &removed)) RValue_Free(&removed);
}

}  // namespace

bool Object_VariableExists(QBObjectBase* object, const char* name) {
  if (object == nullptr || name == nullptr) return false;
  const int32_t id = ReadId(name);
  if (id < 0) return false;
  if (object->objectKind == kObjectKindInstance) return ReadSucceeds(object, id);
  return HasCell(object, id) || HasCell(object->prototype, id);
}

void F_VariableGlobalExists(RValue& result, CInstance* self, CInstance*, int32_t argc,
                            RValue* args) {
  const char* name = NameArg(argc, args, 0);
  RValue_SetBool(&result, name != nullptr && GlobalExists(name, self));
}

void F_VariableGlobalGet(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  const char* name = NameArg(argc, args, 0);
  result.kind = kKindUnset;
  if (name != nullptr) GlobalRead(name, self, result);
  UnsetToUndefined(result);
}

void F_VariableGlobalSet(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  const char* name = NameArg(argc, args, 0);
  if (name != nullptr) GlobalWrite(name, self, ArgGet(argc, args, 1));
}

void F_VariableInstanceExists(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                              RValue* args) {
  Exists(result, self, other, argc, args);
}

void F_VariableInstanceGet(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                           RValue* args) {
  Get(result, self, other, argc, args);
}

void F_VariableInstanceSet(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                           RValue* args) {
  Set(result, self, other, argc, args, SetResult::kNone);
}

void F_VariableInstanceGetNames(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                                RValue* args) {
  Names(result, self, other, argc, args);
}

void F_VariableInstanceNamesCount(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                                  RValue* args) {
  NamesCount(result, self, other, argc, args);
}

void F_VariableStructExists(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                            RValue* args) {
  Exists(result, self, other, argc, args);
}

void F_VariableStructGet(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                         RValue* args) {
  Get(result, self, other, argc, args);
}

void F_VariableStructSet(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                         RValue* args) {
  Set(result, self, other, argc, args, SetResult::kNone);
}

void F_VariableStructSetPre(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                            RValue* args) {
  Set(result, self, other, argc, args, SetResult::kNewValue);
}

void F_VariableStructSetPost(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                             RValue* args) {
  Set(result, self, other, argc, args, SetResult::kOldValue);
}

void F_VariableStructGetNames(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                              RValue* args) {
  Names(result, self, other, argc, args);
}

void F_VariableStructNamesCount(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                                RValue* args) {
  NamesCount(result, self, other, argc, args);
}

void F_VariableStructRemove(RValue&, CInstance* self, CInstance* other, int32_t argc,
                            RValue* args) {
  QBObjectBase* subject = SubjectOf(argc, args, self, other);
  const char* name = NameArg(argc, args, 1);
  if (subject == nullptr || name == nullptr) return;
  if (subject == g_pGlobalObject) {
    // A global of the game's code keeps its slot: removing it empties the slot.
    const int32_t slot = GlobalSlotOf(name);
    if (slot < 0) return;
    if (subject->slots != nullptr && static_cast<uint32_t>(slot) < subject->SlotCount()) {
      RValue_Free(&subject->slots[slot]);
      subject->slots[slot].kind = kKindUnset;
    } else if (subject->varMap.HasBlock()) {
      DropMember(&subject->varMap, slot);
    }
    return;
  }
  const int32_t id = ReadId(name);
  if (id < 0 || !subject->varMap.HasBlock()) return;
  DropMember(&subject->varMap, id);
}
