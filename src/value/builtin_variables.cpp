// The built-in variable table, its name map, and variable access by id on objects, targets,
// the global object and the global scope chain (see the header).
#include "value/builtin_variables.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/dialog.h"
#include "platform/hash.h"
#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/script_variables.h"
#include "value/value_services.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/array_element.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/value_text.h"
#include "vm/world_hooks.h"

// Registers built-in variables in a fixed table, finds them by name through a hash map, and reads
// and writes variables by id on objects, targets, globals and the scope chain. A variable's
// position in the table is its id, and InitBuiltinVariables registers the instance group before
// the global group, so one boundary count tells which ids go to accessors when the object is an
// instance. Other accesses find a value cell and pass it to the array element functions. Owners
// can supply accessor rows before or after registration, because both paths match them by name.
BuiltinVariableEntry g_BuiltinVariables[kBuiltinVariableCapacity];
int32_t g_BuiltinVariableCount = 0;
int32_t g_InstanceBuiltinVariableCount = 0;
QBObjectBase* g_pGlobalObject = nullptr;
// Separates a read that found no object from one whose object lacks the variable.
// Variable_GetOnTarget clears it first; Variable_GetOnObjectIndex only sets it, so a direct caller
// of that function has to clear it beforehand.
bool g_VariableTargetNotFound = false;
bool g_VMBadRefsIgnore = false;

namespace {

constexpr const char* kUnknownBuiltin = "<unknown built-in variable>";
constexpr int32_t kNameMapInitialCapacity = 128;
constexpr uint32_t kBuiltinIdLimit = 9999;  // ids above this are never built-in variables

// ---- Name map: Robin Hood open addressing over {index, name, hash}; hash 0 = empty ----
struct NameSlot {
  int32_t index = 0;
  const char* name = nullptr;
  uint32_t hash = 0;
};

// The capacity must be a power of two, because mask is capacity minus one and replaces a modulo.
// Slots keep only the name pointer, so each string has to outlive the map; AddBuiltinVariable
// therefore passes the table's own copy.
struct NameMap {
  std::vector<NameSlot> slots;
  int32_t count = 0;
  uint32_t mask = 0;
  int32_t threshold = 0;

  void Reset(int32_t capacity) {
    slots.assign(static_cast<size_t>(capacity), NameSlot{});
    count = 0;
    mask = static_cast<uint32_t>(capacity - 1);
    // At capacity 128 the threshold is 76. Insert tests count before placing, so the map holds 77
    // names before the next insert doubles it to 256, where the threshold is 153.
    threshold = static_cast<int32_t>(static_cast<float>(capacity) * 0.6f);
  }
  // Steps from the hash's home slot to this slot, wrapping at the end of the table. With 128
  // slots, home 126 and slot 1 the result is (128 + 1 - 126) & 127 = 3.
  uint32_t Distance(uint32_t slot, uint32_t hash) const {
    return (static_cast<uint32_t>(slots.size()) + slot - (hash & mask)) & mask;
  }
  void Place(NameSlot carried) {
    uint32_t slot = carried.hash & mask;
    uint32_t dist = 0;
    for (;;) {
      NameSlot& resident = slots[slot];
      if (resident.hash == 0) {
        resident = carried;
        ++count;
        return;
      }
      const uint32_t residentDist = Distance(slot, resident.hash);
      // Equal hashes share a home slot, so the same name can only sit at the same distance. A name
      // inserted again takes the later index, and count does not rise.
      if (residentDist == dist && resident.hash == carried.hash &&
          std::strcmp(resident.name, carried.name) == 0) {
        resident.index = carried.index;
        return;
      }
      // A resident nearer its home gives up its slot and is carried on from its own distance. If
      // the carried entry is 3 steps out and the resident 1, they swap and the search goes on at
      // distance 2 in the next slot. Find depends on this order to stop early.
      if (residentDist < dist) {
        std::swap(resident, carried);
        dist = residentDist;
      }
      slot = (slot + 1) & mask;
      ++dist;
    }
  }
  void Insert(int32_t index, const char* name, uint32_t hash) {
    if (slots.empty()) Reset(kNameMapInitialCapacity);
    if (count > threshold) {
      std::vector<NameSlot> old;
      old.swap(slots);
      Reset(static_cast<int32_t>(old.size() * 2));
      // The stored hashes are reused, but each entry is placed afresh because the wider mask
      // changes home slots.
      for (const NameSlot& s : old) {
        if (s.hash != 0) Place(s);
      }
    }
    Place(NameSlot{index, name, hash});
  }
  int32_t Find(const char* name, uint32_t hash) const {
    if (slots.empty()) return -1;
    uint32_t slot = hash & mask;
    for (uint32_t probes = 0;; ++probes) {
      const NameSlot& s = slots[slot];
      // Place would have put the wanted name ahead of a resident that is nearer its home than the
      // probes made so far, so meeting one proves the name is absent. Growth keeps empty slots in
      // the table, so the loop ends for an unknown name as well.
      if (s.hash == 0 || Distance(slot, s.hash) < probes) return -1;
      if (s.hash == hash && std::strcmp(s.name, name) == 0) return s.index;
      slot = (slot + 1) & mask;
    }
  }
};

NameMap g_nameMap;
std::vector<uint8_t> g_globalFlags;
int32_t g_argumentId = -1;

// The owners' accessor rows, in the order given.
constexpr int32_t kAccessorTableCapacity = 16;
// The rows are borrowed, not copied, so an owner's array must stay in place for as long as lookups
// can reach it.
struct AccessorTable {
  const BuiltinVariableDef* defs = nullptr;
  int32_t count = 0;
};
std::array<AccessorTable, kAccessorTableCapacity> g_accessorTables;
int32_t g_accessorTableCount = 0;

// Searches the tables in the order they were added, so the earliest one wins when two carry the
// same name.
const BuiltinVariableDef* FindAccessorRow(const char* name) {
  for (int32_t t = 0; t < g_accessorTableCount; ++t) {
    const AccessorTable& table = g_accessorTables[static_cast<size_t>(t)];
    for (int32_t i = 0; i < table.count; ++i) {
      if (std::strcmp(table.defs[i].name, name) == 0) return &table.defs[i];
    }
  }
  return nullptr;
}

uint32_t NameHash(const char* name) {
  const uint32_t h = MurmurHash3_x86_32(name, static_cast<uint32_t>(std::strlen(name)), 0) &
                     0x7FFFFFFFu;
  return h != 0 ? h : 1;  // 0 marks an empty slot
}

void SetUnset(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = kKindUnset;
}

// Holds 'object' on the context stack for the scope (stores inside name their holder).
struct ContextScope {
  explicit ContextScope(QBObjectBase* object) { PushContextStack(object); }
  ~ContextScope() { PopContextStack(1); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
};

// Treats a cell of unset kind as no cell at all, so a caller moves on to the next possible holder
// of the variable.
RValue* LiveCell(QBObjectBase* object, int32_t id) {
  if (object == nullptr) return nullptr;
  RValue* cell = Object_FindOwnCell(object, id);
  return (cell != nullptr && cell->Kind() != kKindUnset) ? cell : nullptr;
}

// Besides selecting accessor variables, this is the check that lets callers cast the object to
// CInstance and index g_BuiltinVariables with the id. The same id on a struct is looked up as an
// ordinary cell.
bool IsBuiltinInstanceAccess(const QBObjectBase* object, int32_t id) {
  return id >= 0 && static_cast<uint32_t>(id) <= kBuiltinIdLimit &&
         object->objectKind == kObjectKindInstance && id < g_InstanceBuiltinVariableCount &&
         id < g_BuiltinVariableCount;
}

bool CallGetter(int32_t id, CInstance* self, int32_t arrayIndex, RValue* result) {
  const BuiltinVariableEntry& e = g_BuiltinVariables[id];
  // A registered variable without a getter reads as undefined and counts as found, unlike a
  // missing variable, which leaves the result unset and returns false.
  if (e.getter == nullptr) {
    RValue_SetUndefined(result);
    return true;
  }
  return e.getter(self, arrayIndex, result);
}

// The static struct of the running function, or null.
QBObjectBase* RunningStatics() {
  const VMFrame* frame = VM_CurrentFrame;
  return (frame != nullptr && frame->code != nullptr) ? frame->code->methodObject : nullptr;
}

// An unset read of a name that is a built-in function gives a method value of that function.
bool BuiltinFunctionMethod(const char* name, RValue* result) {
  int32_t functionId = -1;
  // Every failure path leaves the result untouched, so the caller's unset value stands.
  if (name == nullptr || !CodeFindFunctionId(name, &functionId)) return false;
  BuiltinFunctionEntry* entry = CodeBuiltinEntry(functionId);
  if (entry == nullptr || entry->handler == nullptr) return false;
  // Each read allocates its own function object, so two reads of the same name give separate
  // objects.
  QBObjectBase* object = QBObjectBase_Alloc(0, kKindUnset, kObjectKindFunction, false);
  if (object == nullptr) return false;
  static_cast<CScriptRef*>(object)->nativeFunction = entry->handler;
  result->pObj = object;
  result->flags = 0;
  result->kind = kKindObject;
  return true;
}

// A write to every object of a target walk: counts the writes and keeps the last result.
struct WriteEachState {
  int32_t id;
  int32_t arrayIndex;
  const RValue* value;
  int32_t written = 0;
  bool result = false;
};

void WriteOne(QBObjectBase* object, bool, void* context) {
  auto* state = static_cast<WriteEachState*>(context);
  state->result = Variable_SetOnObject(object, state->id, state->arrayIndex, state->value);
  ++state->written;
}

}  // namespace

// ---- Registry ----

void BuiltinVariables_AddAccessors(const BuiltinVariableDef* defs, int32_t count) {
  if (defs == nullptr || count <= 0) return;
  bool known = false;
  for (int32_t t = 0; t < g_accessorTableCount; ++t) {
    // Rows given a second time are not stored again, which saves table space, but the loop below
    // still applies them to the entries.
    known = known || g_accessorTables[static_cast<size_t>(t)].defs == defs;
  }
  if (!known) {
    if (g_accessorTableCount >= kAccessorTableCapacity) {
      ShowMessageBox("INTERNAL ERROR: Too many built-in variable tables");
      return;
    }
    g_accessorTables[static_cast<size_t>(g_accessorTableCount++)] = AccessorTable{defs, count};
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = BuiltinVariable_FindIndex(defs[i].name);
    // A name that is not registered yet is no error: AddWithAccessors finds its stored row when
    // the name is added.
    if (index < 0) continue;
    BuiltinVariableEntry& e = g_BuiltinVariables[index];
    e.getter = defs[i].getter;
    e.setter = defs[i].setter;
    e.settable = defs[i].setter != nullptr;
  }
}

void BuiltinVariables_FindAccessors(const char* name, BuiltinVariableGetter* getter,
                                    BuiltinVariableSetter* setter) {
  const BuiltinVariableDef* row = name != nullptr ? FindAccessorRow(name) : nullptr;
  *getter = row != nullptr ? row->getter : nullptr;
  *setter = row != nullptr ? row->setter : nullptr;
}

void AddBuiltinVariable(const char* name, BuiltinVariableGetter getter,
                        BuiltinVariableSetter setter) {
  if (name == nullptr) return;
  if (g_BuiltinVariableCount >= kBuiltinVariableCapacity) {
    // Without a display the box writes to standard error and returns at once.
    ShowMessageBox("INTERNAL ERROR: Adding too many variables");
    return;
  }
  // The table needs its own copy because the caller's text may be short-lived:
  // RegisterGlobalBuiltinVariables reuses one local buffer for all the argument names.
  const size_t length = std::strlen(name);
  auto* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
  if (copy == nullptr) return;
  std::memcpy(copy, name, length + 1);
  const int32_t index = g_BuiltinVariableCount;
  // The table does not check for duplicates. Adding a name twice makes two entries, and the name
  // map then leads to the later one.
  g_BuiltinVariables[index] = BuiltinVariableEntry{copy, getter, setter, setter != nullptr, 0};
  g_nameMap.Insert(index, copy, NameHash(copy));
  ++g_BuiltinVariableCount;
  if (std::strcmp(copy, "argument") == 0) g_argumentId = index;
  if (std::strcmp(copy, "argument0") == 0) g_BuiltinArgument0Id = index;
}

int32_t BuiltinVariable_FindIndex(const char* name) {
  if (name == nullptr) return -1;
  return g_nameMap.Find(name, NameHash(name));
}

const char* BuiltinVariable_Name(int32_t index) {
  if (index < 0 || index >= g_BuiltinVariableCount) return kUnknownBuiltin;
  return g_BuiltinVariables[index].name;
}

void BuiltinVariables_Free() {
  // This call comes before the names are freed and the counts are reset.
  VariableTables_BuiltinsChanged();
  for (int32_t i = 0; i < g_BuiltinVariableCount; ++i) MemoryManager::Free(g_BuiltinVariables[i].name);
  // g_accessorTables is deliberately not reset here, so the next InitBuiltinVariables can attach
  // the owners' rows again.
  for (BuiltinVariableEntry& e : g_BuiltinVariables) e = BuiltinVariableEntry{};
  g_BuiltinVariableCount = 0;
  g_InstanceBuiltinVariableCount = 0;
  // The map has to go together with the names, since its slots point at the strings just freed. An
  // empty map is valid: Find returns -1 and Insert allocates the first slots.
  g_nameMap = NameMap{};
  g_globalFlags.clear();
  g_globalFlags.shrink_to_fit();
  g_argumentId = -1;
  g_BuiltinArgument0Id = -1;
}

// Can be called repeatedly, since it begins by freeing the previous registration. The instance
// group has to come before the global group, because RegisterGlobalBuiltinVariables takes the
// count it finds on entry as the end of the instance ids.
void InitBuiltinVariables() {
  BuiltinVariables_Free();
  g_nameMap.Reset(kNameMapInitialCapacity);
  Script_RegisterVariables();
  RegisterInstanceBuiltinVariables();
  RegisterGlobalBuiltinVariables();
}

namespace {

// The order here is the order of ids, so adding a name in the middle shifts every later id, those
// of the global group included.
constexpr const char* kInstanceGroup[] = {
    "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction",
    "speed", "friction", "gravity", "gravity_direction", "in_collision_tree", "object_index",
    "id", "alarm", "solid", "visible", "managed", "persistent", "depth", "bbox_left",
    "bbox_right", "bbox_top", "bbox_bottom", "sprite_index", "image_index", "image_single",
    "image_number", "sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset",
    "image_xscale", "image_yscale", "image_angle", "image_alpha", "image_blend", "image_speed",
    "mask_index", "path_index", "path_position", "path_positionprevious", "path_speed",
    "path_scale", "path_orientation", "path_endaction", "timeline_index", "timeline_position",
    "timeline_speed", "timeline_running", "timeline_loop", "async_load", "event_data",
    "iap_data", "phy_rotation", "phy_position_x", "phy_position_y", "phy_angular_velocity",
    "phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y",
    "phy_angular_damping", "phy_linear_damping", "phy_bullet", "phy_fixed_rotation",
    "phy_active", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y", "phy_speed",
    "phy_dynamic", "phy_kinematic", "phy_sleeping", "phy_position_xprevious",
    "phy_position_yprevious", "phy_collision_points", "phy_collision_x", "phy_collision_y",
    "phy_col_normal_x", "phy_col_normal_y", "display_aa", "delta_time", "webgl_enabled",
    "layer", "in_sequence", "sequence_instance"};
static_assert(sizeof(kInstanceGroup) / sizeof(kInstanceGroup[0]) == kInstanceBuiltinCount,
              "the instance group has 90 entries");

constexpr const char* kGlobalGroupHead[] = {"argument_relative", "argument"};
constexpr const char* kGlobalGroupTail[] = {
    "argument_count", "debug_mode", "pointer_invalid", "pointer_null", "undefined", "NaN",
    "infinity", "room", "room_first", "room_last", "transition_kind", "transition_steps",
    "score", "lives", "health", "game_id", "game_display_name", "game_project_name",
    "game_save_id", "working_directory", "temp_directory", "program_directory",
    "instance_count", "instance_id", "room_width", "room_height", "room_caption", "room_speed",
    "room_persistent", "background_color", "background_showcolor", "background_colour",
    "background_showcolour", "background_visible", "background_foreground",
    "background_index", "background_x", "background_y", "background_width",
    "background_height", "background_htiled", "background_vtiled", "background_xscale",
    "background_yscale", "background_hspeed", "background_vspeed", "background_blend",
    "background_alpha", "view_enabled", "view_current", "view_visible", "view_xview",
    "view_yview", "view_wview", "view_hview", "view_xport", "view_yport", "view_wport",
    "view_hport", "view_angle", "view_hborder", "view_vborder", "view_hspeed", "view_vspeed",
    "view_object", "view_surface_id", "view_camera", "mouse_x", "mouse_y", "mouse_button",
    "mouse_lastbutton", "keyboard_key", "keyboard_lastkey", "keyboard_lastchar",
    "keyboard_string", "cursor_sprite", "show_score", "show_lives", "show_health",
    "caption_score", "caption_lives", "caption_health", "fps", "fps_real", "current_time",
    "current_year", "current_month", "current_day", "current_weekday", "current_hour",
    "current_minute", "current_second", "event_type", "event_number", "event_object",
    "event_action", "error_occurred", "error_last", "application_surface",
    "font_texture_page_size"};

// A name without an accessor row is still registered, with both functions null, so that it has an
// id; BuiltinVariables_AddAccessors can fill in the functions later.
void AddWithAccessors(const char* name) {
  BuiltinVariableGetter getter = nullptr;
  BuiltinVariableSetter setter = nullptr;
  BuiltinVariables_FindAccessors(name, &getter, &setter);
  AddBuiltinVariable(name, getter, setter);
}

}  // namespace

// Instance-group variables that depend on no instance.
constexpr const char* kInstanceFree[] = {"async_load", "event_data", "iap_data",
                                         "display_aa", "delta_time", "webgl_enabled"};

void RegisterInstanceBuiltinVariables() {
  for (const char* name : kInstanceGroup) AddWithAccessors(name);
  // Marking goes through the name map, so it has to follow the loop that registers the group.
  for (const char* name : kInstanceFree) {
    const int32_t index = BuiltinVariable_FindIndex(name);
    if (index >= 0) g_BuiltinVariables[index].instanceFree = 1;
  }
}

void RegisterGlobalBuiltinVariables() {
  // Must be recorded before the first global name is added. With just the 90 instance names
  // registered, the boundary is 90: ids 0 to 89 use accessors on instances, and argument_relative
  // becomes id 90.
  g_InstanceBuiltinVariableCount = g_BuiltinVariableCount;
  for (const char* name : kGlobalGroupHead) AddWithAccessors(name);
  char name[24];
  // The sixteen names are added in a row, so their ids are consecutive: argument7 is
  // g_BuiltinArgument0Id + 7. The longest name, argument15, needs 11 bytes with its terminator.
  for (int i = 0; i < 16; ++i) {
    std::snprintf(name, sizeof(name), "argument%d", i);
    AddWithAccessors(name);
  }
  for (const char* n : kGlobalGroupTail) AddWithAccessors(n);
}

int32_t g_BuiltinArgument0Id = -1;

int32_t BuiltinVariable_ArgumentId() { return g_argumentId; }

// ---- Global object and flags ----

QBObjectBase* Global_Create(int32_t slotCount) {
  // A zero or negative count creates the object without slots; Global_GetVariable and
  // Global_SetVariable then fail for every id.
  const uint32_t slots = slotCount > 0 ? static_cast<uint32_t>(slotCount) : 0;
  g_pGlobalObject = QBObjectBase_Alloc(slots, kKindUnset, kObjectKindStruct, slots > 0);
  if (g_pGlobalObject == nullptr) return nullptr;
  g_pGlobalObject->SetClassName("Global");
  // The oldest generation's remembered set is the root of every cycle: the global object stays
  // there for as long as the game runs.
  GC_Remember(kGCGenerationCount - 1, g_pGlobalObject);
  return g_pGlobalObject;
}

void Global_Forget() {
  // Out of the root set, so the next full collection frees the old game's globals.
  if (g_pGlobalObject != nullptr) g_GCGenerations[kGCGenerationCount - 1].set.Erase(g_pGlobalObject);
  g_pGlobalObject = nullptr;
}

void GlobalFlags_Init() { g_globalFlags.assign(kPerGlobalFlagCount, 0); }

int32_t GlobalFlags_Count() { return static_cast<int32_t>(g_globalFlags.size()); }

void GlobalFlags_Replace(std::vector<uint8_t> flags) { g_globalFlags = std::move(flags); }

uint8_t GlobalFlag_Get(int32_t id) {
  // The subtraction is done in 64 bits so that a very negative id cannot overflow. Ids below the
  // first instance variable or past the stored flags read as 0.
  const int64_t i = static_cast<int64_t>(id) - kFirstInstanceVariableId;
  return (i >= 0 && i < static_cast<int64_t>(g_globalFlags.size())) ? g_globalFlags[i] : 0;
}

// ---- Objects ----

bool Variable_GetOnObject(QBObjectBase* object, int32_t id, int32_t arrayIndex, RValue* result,
                          bool createArray, bool secondFlag) {
  // The result is unset from the start, so a failed read never leaves an old value behind.
  SetUnset(result);
  if (object == nullptr) return false;
  if (IsBuiltinInstanceAccess(object, id)) {
    return CallGetter(id, reinterpret_cast<CInstance*>(object), arrayIndex, result);
  }
  // The search goes from the object's own cell to its prototype, one level only, and then to the
  // statics of the running function. The owner changes along with the cell, so that
  // ArrayHolderScope names the object that really holds it.
  QBObjectBase* owner = object;
  RValue* cell = LiveCell(object, id);
  if (cell == nullptr) {
    owner = object->prototype;
    cell = LiveCell(owner, id);
  }
  if (cell == nullptr) {
    owner = RunningStatics();
    cell = LiveCell(owner, id);
  }
  if (cell == nullptr) {
    // A read that may create an array puts the empty array on the object itself, never on the
    // prototype or the statics.
    if (!createArray) return false;
    owner = object;
    ContextScope context(object);
    cell = object->GetSlot(id);
    if (cell == nullptr) return false;
    ArrayPutEmpty(cell, object);
  }
  ArrayHolderScope holder(owner);
  return ArrayGetElement(result, cell, object, arrayIndex, createArray, secondFlag);
}

bool Variable_SetOnObject(QBObjectBase* object, int32_t id, int32_t arrayIndex,
                          const RValue* value) {
  if (object == nullptr) return false;
  if (IsBuiltinInstanceAccess(object, id)) {
    const BuiltinVariableEntry& e = g_BuiltinVariables[id];
    if (!e.settable || e.setter == nullptr) {
      ReportError("unable to set built in variable %s\n", e.name);
      return false;
    }
    return e.setter(reinterpret_cast<CInstance*>(object), arrayIndex, const_cast<RValue*>(value));
  }
  ContextScope context(object);
  // Unlike the read path, this accepts an own cell that is unset, so a write reuses it instead of
  // making another cell for the same id.
  RValue* cell = Object_FindOwnCell(object, id);
  if (cell == nullptr && object->prototype != nullptr) {
    // A native property the prototype holds is written through, not shadowed.
    RValue* inherited = Object_FindOwnCell(object->prototype, id);
    if (inherited != nullptr && inherited->Kind() == kKindObject && inherited->pObj != nullptr &&
        inherited->pObj->objectKind == kObjectKindProperty) {
      cell = inherited;
    }
  }
  // No own cell (dense or mapped): a new map cell, without looking the id up again.
  if (cell == nullptr) cell = object->NewCell(id);
  if (cell == nullptr) return false;
  ArrayHolderScope holder(object);
  return ArraySetValue(cell, value, object, arrayIndex);
}

// ---- Targets ----

bool Variable_GetOnObjectIndex(int32_t objectIndex, int32_t id, int32_t arrayIndex,
                               RValue* result, bool createArray, bool secondFlag) {
  QBObjectBase* first = VMWorld_FirstObjectOfTarget(objectIndex, nullptr, nullptr);
  if (first == nullptr) {
    SetUnset(result);
    g_VariableTargetNotFound = true;
    return false;
  }
  return Variable_GetOnObject(first, id, arrayIndex, result, createArray, secondFlag);
}

bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue* result,
                          bool createArray, bool secondFlag) {
  g_VariableTargetNotFound = false;
  SetUnset(result);
  // Negative targets other than kTargetAll are refused here, so a caller has to turn a relative
  // target into an instance id or object index first.
  if (target != kTargetAll && target < 0) {
    g_VariableTargetNotFound = true;
    return false;
  }
  return Variable_GetOnObjectIndex(target, id, arrayIndex, result, createArray, secondFlag);
}

// A write reaches every object the target names, while a read uses just the first. With three
// instances of one object, assigning through its index changes all three, and reading returns the
// first one's value.
bool Variable_SetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value) {
  // written starts at 0 and result at false, so a walk that meets no object makes the whole write
  // fail.
  WriteEachState each{id, arrayIndex, value};
  if (target == kTargetAll) {
    if (!VMWorld_RoomIsCurrent()) return false;
    VMWorld_WalkTarget(kTargetAll, nullptr, nullptr, &WriteOne, &each);
    if (each.written == 0) {
      ReportError("Unable to find any instance for object index '%d'", target);
    }
    return each.result;
  }
  // Ids from kFirstInstanceId up name a single instance; smaller non-negative numbers are object
  // indices and are walked further down.
  if (target >= kFirstInstanceId) {
    CInstance* instance = VMWorld_FindInstanceById(target);
    if (instance == nullptr) {
      ReportError("Unable to find any instance for object index '%d'", target);
      return false;
    }
    // An instance with one of these flags exists but takes no write by id, so the call fails
    // without the error for a missing instance.
    if ((instance->instanceFlags & kInstanceFlagsSkippedById) != 0) return false;
    return Variable_SetOnObject(instance, id, arrayIndex, value);
  }
  if (target < 0) return false;
  VMWorld_WalkTarget(target, nullptr, nullptr, &WriteOne, &each);
  const bool result = each.result;
  // An object whose instances are still on the pending lists is not reported as missing, though
  // nothing was written and the result is still false.
  if (each.written == 0 && !VMWorld_PendingListsHold(target)) {
    const char* name = VMWorld_ObjectName(target);
    ReportError("Unable to find any instance for object index '%d' name '%s'", target,
                name != nullptr ? name : "(null)");
  }
  return result;
}

// ---- Globals ----

bool Global_GetVariable(int32_t id, int32_t arrayIndex, RValue* result, bool createArray,
                        bool secondFlag) {
  SetUnset(result);
  QBObjectBase* global = g_pGlobalObject;
  if (global == nullptr || global->slots == nullptr) return false;
  if (id < 0 || static_cast<uint32_t>(id) >= global->SlotCount()) return false;
  // On this path the id is a direct slot number in the global object, with no built-in lookup and
  // no walk along the scope chain.
  RValue* cell = &global->slots[id];
  // Any value that is not an array is replaced, not just an unset one: a global holding 5 becomes
  // an empty array before the element is fetched.
  if (createArray && cell->Kind() != kKindArray) {
    ContextScope context(global);
    ArrayPutEmpty(cell, global);
  }
  bool found;
  {
    ArrayHolderScope holder(global);
    found = ArrayGetElement(result, cell, global, arrayIndex, createArray, secondFlag);
  }
  // A global never assigned but named like a built-in function reads as a method value. Once the
  // global has a value, that value hides the function.
  if (result->Kind() == kKindUnset && BuiltinFunctionMethod(VariableGlobalNameBySlot(id), result)) {
    return true;
  }
  return found;
}

bool Global_SetVariable(int32_t id, int32_t arrayIndex, const RValue* value) {
  QBObjectBase* global = g_pGlobalObject;
  if (global == nullptr || global->slots == nullptr) return false;
  if (id < 0 || static_cast<uint32_t>(id) >= global->SlotCount()) return false;
  ContextScope context(global);
  ArrayHolderScope holder(global);
  RValue* cell = &global->slots[id];
  // Both values must be taken before the store changes the cell. The first assignment gives the
  // cell the full member flags, and later ones restore the flags it had, so writing a value does
  // not change how the variable is protected.
  const bool wasUnset = cell->Kind() == kKindUnset;
  const uint32_t flags = cell->flags;
  const bool ok = ArraySetValue(cell, value, global, arrayIndex);
  cell->flags = wasUnset ? kFlagsAllMember : flags;
  return ok;
}

// ---- Scope chain ----

bool ScopeChain_GetVariable(int32_t id, int32_t arrayIndex, RValue* result) {
  SetUnset(result);
  bool found = false;
  for (QBObjectBase* o = g_pGlobalObject; o != nullptr; o = o->ScopeLink()) {
    // Objects with neither slots nor a map block cannot hold the id, so they are passed over
    // without a lookup.
    if (o->slots == nullptr && !o->varMap.HasBlock()) continue;
    RValue* cell = Object_FindOwnCell(o, id);
    if (cell == nullptr) continue;
    ArrayHolderScope holder(o);
    found = ArrayGetElement(result, static_cast<const RValue*>(cell), o, arrayIndex, false, false);
    // An unset value does not end the search: an object further along the chain can still supply
    // the variable.
    if (result->Kind() != kKindUnset) break;
  }
  if (result->Kind() == kKindObject && result->pObj != nullptr &&
      result->pObj->objectKind == kObjectKindAccessor) {
    // The accessor is copied out first because result holds it and is also where the getter puts
    // its answer.
    RValue accessor = *result;
    RValue_SetUndefined(result);
    Accessor_CallGetter(nullptr, result, &accessor);
    return true;
  }
  if (result->Kind() == kKindUnset) {
    const char* name = VariableGlobalNameBySlot(id);
    if (BuiltinFunctionMethod(name, result)) return true;
  }
  // Finding just an unset cell counts as not found, although the element read itself may have
  // succeeded.
  return found && result->Kind() != kKindUnset;
}

bool ScopeChain_SetVariable(int32_t id, int32_t arrayIndex, const RValue* value) {
  QBObjectBase* target = nullptr;
  RValue* cell = nullptr;
  // The nearest live cell receives the write. If the first object has the id unset and the second
  // holds 4, the second one's value is replaced.
  for (QBObjectBase* o = g_pGlobalObject; o != nullptr; o = o->ScopeLink()) {
    cell = LiveCell(o, id);
    if (cell != nullptr) {
      target = o;
      break;
    }
  }
  if (target == nullptr) {
    // A variable found nowhere on the chain is created on the global object, where the walk
    // started.
    target = g_pGlobalObject;
    if (target == nullptr) return false;
    cell = target->GetSlot(id);
    if (cell == nullptr) return false;
  }
  // An accessor in the cell is called with the value and stays in place, so the assignment does
  // not overwrite it. arrayIndex plays no part in this case.
  if (cell->Kind() == kKindObject && cell->pObj != nullptr &&
      cell->pObj->objectKind == kObjectKindAccessor) {
    Accessor_CallSetter(nullptr, value, cell);
    return true;
  }
  ContextScope context(target);
  ArrayHolderScope holder(target);
  const bool wasUnset = cell->Kind() == kKindUnset;
  const uint32_t flags = cell->flags;
  const bool ok = ArraySetValue(cell, value, target, arrayIndex);
  cell->flags = wasUnset ? kFlagsAllMember : flags;
  return ok;
}

// Removes the nearest live variable as a whole, so arrayIndex has no effect. A variable that
// exists nowhere counts as removed and gives true; only a cell without the configurable flag makes
// the call fail.
bool ScopeChain_UnsetVariable(int32_t id, int32_t arrayIndex) {
  for (QBObjectBase* o = g_pGlobalObject; o != nullptr; o = o->ScopeLink()) {
    RValue* cell = LiveCell(o, id);
    if (cell == nullptr) continue;
    if ((cell->flags & kFlagConfigurable) == 0) return false;
    ContextScope context(o);
    RValue_Release(cell);
    // The cell stays where it is, but its unset kind makes LiveCell skip it, so a later read can
    // reach the same id further along the chain.
    SetUnset(cell);
    return true;
  }
  return true;
}

// ---- Describing a target ----

const char* Script_DescribeObject(int32_t target, CInstance* self, CInstance* other,
                                  bool* notFound) {
  constexpr const char* kUnknown = "<unknown_object>";
  constexpr const char* kScriptPrefix = "kxl_Script_";
  constexpr const char* kStructPrefix = "___struct___";
  QBObjectBase* object = VMWorld_FirstObjectOfTarget(target, self, other);
  const char* name = nullptr;
  if (object != nullptr) {
    switch (object->objectKind) {
      case kObjectKindInstance:
        name = VMWorld_ObjectName(static_cast<CInstance*>(object)->objectIndex);
        break;
      case kObjectKindAccessor: name = "accessor"; break;
      case kObjectKindFunction: name = "function"; break;
      default:
        name = object->ClassName();
        // Class names with the struct prefix all read as plain struct, so the rest of such a name
        // is not shown.
        if (name != nullptr && std::strncmp(name, kStructPrefix, std::strlen(kStructPrefix)) == 0) {
          name = "struct";
        } else if (name != nullptr &&
                   std::strncmp(name, kScriptPrefix, std::strlen(kScriptPrefix)) == 0) {
          // Skips the 11 characters of the prefix, so kxl_Script_Enemy is shown as Enemy. The
          // result points into the class name itself, so it is valid only as long as that string.
          name += std::strlen(kScriptPrefix);
        }
        break;
    }
  }
  // An object that exists but has no name is reported as not found too, and gets the same
  // placeholder text.
  if (notFound != nullptr) *notFound = name == nullptr;
  return name != nullptr ? name : kUnknown;
}

// ---- Short names used by the variable-name tables ----

int32_t BuiltinVariableFind(const char* name) { return BuiltinVariable_FindIndex(name); }

// Returns null for a bad index, where BuiltinVariable_Name returns a placeholder text, so a caller
// can test for a missing name.
const char* BuiltinVariableName(int32_t index) {
  return (index >= 0 && index < g_BuiltinVariableCount) ? g_BuiltinVariables[index].name : nullptr;
}

// AddBuiltinVariable returns nothing, so success is read from the count: it grows by one when the
// entry was made. A null name, a full table or a failed allocation leaves it unchanged and gives
// -1.
int32_t BuiltinVariableAdd(const char* name) {
  const int32_t before = g_BuiltinVariableCount;
  AddBuiltinVariable(name, nullptr, nullptr);
  return g_BuiltinVariableCount > before ? before : -1;
}

void BuiltinVariablesClear() { BuiltinVariables_Free(); }
