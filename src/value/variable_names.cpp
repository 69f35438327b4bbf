// The variable-name tables: growable name arrays and a text-keyed map that compares keys.
#include "value/variable_names.h"

#include <cstring>
#include <memory>

#include "platform/memory_manager.h"
#include "platform/robin_hood_map.h"
#include "value/rvalue.h"
#include "value/value_services.h"

namespace {

constexpr const char* kUnknownVariable = "<unknown variable>";
constexpr uint32_t kNameMapSlots = 128;

// A growable array of owned name copies; empty slots are null.
struct NameArray {
  char** names = nullptr;
  int32_t count = 0;     // one past the highest slot used
  int32_t capacity = 0;

  bool Reserve(int32_t wanted) {
    if (wanted <= capacity) return true;
    int32_t grown = capacity < 16 ? 16 : capacity;
    while (grown < wanted) grown *= 2;
    void* p = MemoryManager::ReAlloc(names, uint64_t(grown) * sizeof(char*), __FILE__, __LINE__);
    if (p == nullptr) return false;
    names = static_cast<char**>(p);
    std::memset(names + capacity, 0, size_t(grown - capacity) * sizeof(char*));
    capacity = grown;
    return true;
  }
  // Stores a copy of 'name' at 'slot' (growing); the copy, or null when memory runs out.
  char* Store(int32_t slot, const char* name) {
    if (!Reserve(slot + 1)) return nullptr;
    char* copy = qb_strdup(name);
    if (copy == nullptr) return nullptr;
    names[slot] = copy;
    if (slot >= count) count = slot + 1;
    return copy;
  }
  const char* At(int32_t slot) const {
    return slot >= 0 && slot < count ? names[slot] : nullptr;
  }
  void Free() {
    for (int32_t i = 0; i < count; ++i) MemoryManager::Free(names[i]);
    MemoryManager::Free(names);
    *this = NameArray{};
  }
};

using NameMap = RobinHoodMap<const char*, int32_t>;

struct Tables {
  NameArray instanceNames;
  NameArray globalNames;
  std::unique_ptr<NameMap> nameMap;  // keys point at 'instanceNames' copies
  NameArray legacyNames;
  bool legacy = false;
  uint32_t generation = 1;  // bumped whenever the tables are made anew or freed
};

Tables& T() {
  static Tables tables;
  return tables;
}

NameMap& Map() {
  Tables& t = T();
  if (!t.nameMap) t.nameMap = std::make_unique<NameMap>(kNameMapSlots);
  return *t.nameMap;
}

int32_t MapFind(const char* name) {
  if (name == nullptr) return -1;
  const NameMap::Entry* e = Map().Find(name);
  return e != nullptr ? e->value : -1;
}

// The id a member name has at run time: the map's id, else the built-in variable index of a
// built-in variable's name (the id compiled code uses for that name), else -1. Built-in names
// never enter the map, so an ordinary name costs the one map lookup.
int32_t MemberIdFind(const char* name) {
  const int32_t known = MapFind(name);
  if (known >= 0 || name == nullptr) return known;
  return BuiltinVariableFind(name);
}

// Stores 'name' at instance slot 'slot' and enters it in the map; its id, or -1.
int32_t AddInstanceName(int32_t slot, const char* name) {
  char* copy = T().instanceNames.Store(slot, name);
  if (copy == nullptr) return -1;
  const int32_t id = kFirstInstanceVariableId + slot;
  if (!Map().Insert(copy, id)) return -1;
  return id;
}

// The last names looked up by string record, by record address. An entry holds the table's own
// copy of the name, so it is checked against the record's text before use (a record may be
// freed and its address reused); the tables going away empties it.
struct RecordIdEntry {
  const RefString* record = nullptr;
  const char* name = nullptr;
  int32_t size = -1;  // bytes of 'name' without the terminator
  int32_t id = -1;
};

// Whether the record's text is the entry's name. Member names are short, so an inline byte loop
// beats a library call; the record's terminator is checked too, so a record whose size field
// disagrees with its text never matches and takes the full lookup instead.
bool RecordTextIs(const RecordIdEntry& e, const RefString* record) {
  if (e.size != record->size) return false;
  const char* a = e.name;
  const char* b = record->text;
  for (int32_t i = 0; i < e.size; ++i) {
    if (a[i] != b[i]) return false;
  }
  return b[e.size] == '\0';
}
// Two entries per set, the newer first, so the member names of one literal ({x: .., y: ..}) never
// take turns evicting each other whatever their records' addresses; the set comes from the
// record address mixed by a multiplication, not from its low bits alone.
constexpr unsigned kRecordIdSetBits = 5;
constexpr size_t kRecordIdSets = size_t{1} << kRecordIdSetBits;
RecordIdEntry g_recordIds[kRecordIdSets][2];

RecordIdEntry* RecordIdSet(const RefString* record) {
  const uint64_t mixed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record)) * 0x9E3779B97F4A7C15ull;
  return g_recordIds[mixed >> (64 - kRecordIdSetBits)];
}

// VariableIdByRecordOrAdd when the record's set does not know it: the full lookup, whose answer
// the set then keeps. Out of line, so the common hit saves no registers.
[[gnu::noinline]] int32_t IdByRecordSlow(const RefString* name, RecordIdEntry* set) {
  const int32_t id = VariableIdByNameOrAdd(name->text);
  const char* stored = id >= kFirstInstanceVariableId
                           ? T().instanceNames.At(id - kFirstInstanceVariableId)
                           : BuiltinVariableName(id);
  // Only an id whose table name is this text is kept; a stale entry of the same record goes.
  if (stored != nullptr && name->size >= 0 && std::strcmp(stored, name->text) == 0 &&
      std::strlen(stored) == static_cast<size_t>(name->size)) {
    if (set[0].record != name) set[1] = set[0];
    set[0] = RecordIdEntry{name, stored, name->size, id};
  }
  return id;
}

void ForgetRecordIds() {
  for (RecordIdEntry(&set)[2] : g_recordIds) set[0] = set[1] = RecordIdEntry{};
}

}  // namespace

void VariableTablesInit(int32_t globalCount, int32_t instanceCount) {
  Tables& t = T();
  ForgetRecordIds();
  ++t.generation;
  t.nameMap.reset();
  t.instanceNames.Free();
  t.globalNames.Free();
  t.globalNames.Reserve(globalCount > 0 ? globalCount : 0);
  t.instanceNames.Reserve(instanceCount > 0 ? instanceCount : 0);
  t.nameMap = std::make_unique<NameMap>(kNameMapSlots);
}

void VariableTables_UseLegacyLayout(bool legacy) {
  Tables& t = T();
  if (t.legacy != legacy) ++t.generation;  // VariableNameById answers from the other array
  t.legacy = legacy;
}

uint32_t VariableTables_Generation() { return T().generation; }

uint64_t VariableTables_NamesStamp() {
  const Tables& t = T();
  return static_cast<uint64_t>(t.generation) << 32 | static_cast<uint32_t>(t.instanceNames.count);
}

void VariableTables_BuiltinsChanged() {
  ForgetRecordIds();  // entries of built-in names point at the built-in table's copies
  ++T().generation;
}

void VariableTablesFree() {
  Tables& t = T();
  ForgetRecordIds();
  ++t.generation;
  t.nameMap.reset();
  t.instanceNames.Free();
  t.globalNames.Free();
  t.legacyNames.Free();
  t.legacy = false;
}

int32_t VariableFindOrAddId(const char* name) {
  if (name == nullptr) return -1;
  const int32_t known = MapFind(name);
  if (known >= 0) return known;
  const int32_t builtin = BuiltinVariableFind(name);
  if (builtin >= 0) return builtin;
  return AddInstanceName(T().instanceNames.count, name);
}

int32_t VariableFindOrAddGlobalId(const char* name) {
  if (name == nullptr) return -1;
  NameArray& globals = T().globalNames;
  for (int32_t i = 0; i < globals.count; ++i) {
    if (globals.names[i] != nullptr && std::strcmp(globals.names[i], name) == 0) return i;
  }
  const int32_t slot = globals.count;
  return globals.Store(slot, name) != nullptr ? slot : -1;
}

int32_t VariableIdByNameOrAdd(const char* name) {
  if (name == nullptr) return -1;
  const int32_t known = MemberIdFind(name);
  if (known >= 0) return known;
  return AddInstanceName(T().instanceNames.count, name);  // names are never removed: no holes
}

int32_t VariableIdByRecordOrAdd(const RefString* name) {
  if (name == nullptr || name->text == nullptr) return -1;
  RecordIdEntry* set = RecordIdSet(name);
  if (set[0].record == name && RecordTextIs(set[0], name)) return set[0].id;
  if (set[1].record == name && RecordTextIs(set[1], name)) return set[1].id;
  return IdByRecordSlow(name, set);
}

int32_t VariableFindId(const char* name) { return MemberIdFind(name); }

int32_t VariableIdByName(const char* name) { return MemberIdFind(name); }

int32_t VariableIdByNameMemo(const char* name, VariableIdMemo* memo) {
  const Tables& t = T();
  // Names are only ever added (each at the next instance slot), so an id once found stays, and
  // a missing name stays missing until the count moves.
  if (memo->generation == t.generation && (memo->id >= 0 || memo->names == t.instanceNames.count)) {
    return memo->id;
  }
  memo->id = MemberIdFind(name);
  memo->generation = t.generation;
  memo->names = t.instanceNames.count;
  return memo->id;
}

int32_t VariableFindForKind(const char* name, int32_t kind) {
  if (name == nullptr) return -1;
  const int32_t builtin = BuiltinVariableFind(name);
  if (builtin >= 0) return builtin;
  if (kind == 0 || kind == 1 || kind == 2 || kind == 4) return MapFind(name);
  return -1;
}

const char* VariableNameById(int32_t id) {
  if (id < kFirstInstanceVariableId) {
    const char* builtin = BuiltinVariableName(id);
    return builtin != nullptr ? builtin : kUnknownVariable;
  }
  const Tables& t = T();
  const NameArray& names = t.legacy ? t.legacyNames : t.instanceNames;
  const char* name = names.At(id - kFirstInstanceVariableId);
  return name != nullptr ? name : kUnknownVariable;
}

const char* VariableGlobalNameBySlot(int32_t slot) {
  const char* name = T().globalNames.At(slot);
  return name != nullptr ? name : kUnknownVariable;
}

int32_t VariableGlobalCount() { return T().globalNames.count; }

int32_t VariableFindBuiltinOrSelfId(const char* name) {
  if (name == nullptr) return -1;
  const int32_t builtin = BuiltinVariableFind(name);
  if (builtin >= 0) return builtin;
  NameArray& names = T().legacyNames;
  for (int32_t i = 0; i < names.count; ++i) {
    if (names.names[i] != nullptr && std::strcmp(names.names[i], name) == 0) {
      return kFirstInstanceVariableId + i;
    }
  }
  const int32_t slot = names.count;
  return names.Store(slot, name) != nullptr ? kFirstInstanceVariableId + slot : -1;
}
