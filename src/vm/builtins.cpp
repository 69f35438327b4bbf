// The built-in function table. Entries live in one array grown 500 entries at a time through the
// memory manager; an entry's index is its function id. Names of more than 63 characters do not
// fit the fixed 64-byte name field: the field holds the first 63 and a side list keeps the whole
// name, so that lookups and error messages still see the real name.
#include "vm/builtins.h"

#include "platform/memory_manager.h"
#include "vm/errors.h"
#include "vm/extension_functions.h"
#include "vm/instructions.h"
#include "vm/scripts.h"
#include "vm/vm_buffer.h"

#include <cstring>
#include <string>
#include <vector>

BuiltinFunctionEntry* g_BuiltinFunctions = nullptr;
int32_t g_BuiltinCount = 0;
int32_t g_BuiltinCapacity = 0;
BuiltinFunctionEntry* g_pCurrentBuiltin = nullptr;

namespace {

constexpr size_t kNameFieldChars = sizeof(BuiltinFunctionEntry::name) - 1;

struct LongName {
  int32_t index;
  std::string name;
};

std::vector<LongName>& LongNames() {
  static std::vector<LongName> names;
  return names;
}

// The handlers groups above the interpreter marked as run direct.
std::vector<BuiltinHandler>& DirectHandlers() {
  static std::vector<BuiltinHandler> handlers;
  return handlers;
}

// The in-place rows of groups above the interpreter.
std::vector<std::span<const BuiltinInPlaceRow>>& InPlaceRows() {
  static std::vector<std::span<const BuiltinInPlaceRow>> rows;
  return rows;
}

// The whole name of entry 'index': the field itself unless the name was cut.
const char* WholeName(int32_t index) {
  const BuiltinFunctionEntry& entry = g_BuiltinFunctions[index];
  if (std::strlen(entry.name) == kNameFieldChars) {
    for (const LongName& l : LongNames()) {
      if (l.index == index) return l.name.c_str();
    }
  }
  return entry.name;
}

// Index of the first entry whose whole name is 'name', or -1.
int32_t FindBuiltin(const char* name) {
  for (int32_t i = 0; i < g_BuiltinCount; ++i) {
    if (std::strcmp(WholeName(i), name) == 0) return i;
  }
  return -1;
}

bool GrowTable() {
  const int32_t capacity = g_BuiltinCapacity + kBuiltinTableGrowth;
  void* grown = MemoryManager::ReAlloc(g_BuiltinFunctions,
                                       static_cast<uint64_t>(capacity) * sizeof(BuiltinFunctionEntry),
                                       __FILE__, __LINE__);
  if (grown == nullptr) return false;
  g_BuiltinFunctions = static_cast<BuiltinFunctionEntry*>(grown);
  g_BuiltinCapacity = capacity;
  return true;
}

// Frees the entries; the direct marks and in-place rows stay.
void FreeEntries() {
  MemoryManager::Free(g_BuiltinFunctions);
  g_BuiltinFunctions = nullptr;
  g_BuiltinCount = 0;
  VM_NoteCodeChanged();
  g_BuiltinCapacity = 0;
  g_pCurrentBuiltin = nullptr;
  LongNames().clear();
}

}  // namespace

void CodeRegisterBuiltin(const char* name, BuiltinHandler handler, int32_t argc, bool flag) {
  if (name == nullptr) name = "";
  if (g_BuiltinCount == g_BuiltinCapacity && !GrowTable()) return;  // reported by the manager
  const int32_t index = g_BuiltinCount++;
  VM_NoteCodeChanged();
  BuiltinFunctionEntry& entry = g_BuiltinFunctions[index];
  const size_t length = std::strlen(name);
  const size_t kept = length < kNameFieldChars ? length : kNameFieldChars;
  std::memset(entry.name, 0, sizeof(entry.name));
  std::memcpy(entry.name, name, kept);
  entry.handler = handler;
  entry.argc = argc;
  entry.reserved = -1;
  if (length > kNameFieldChars) LongNames().push_back({index, std::string(name)});
}

void CodeRegisterBuiltins(const BuiltinDef* defs, size_t count) {
  for (size_t i = 0; i < count; ++i) CodeRegisterBuiltin(defs[i].name, defs[i].handler, defs[i].argc, true);
}

void CodeSetBuiltinHandler(const char* name, BuiltinHandler handler) {
  if (name == nullptr) return;
  const int32_t index = FindBuiltin(name);
  if (index >= 0) g_BuiltinFunctions[index].handler = handler;
}

void CodeClearBuiltins() {
  FreeEntries();
  DirectHandlers().clear();
  InPlaceRows().clear();
}

void CodeMarkBuiltinsDirect(std::span<const BuiltinHandler> handlers) {
  DirectHandlers().insert(DirectHandlers().end(), handlers.begin(), handlers.end());
}

std::span<const BuiltinHandler> CodeDirectHandlers() { return DirectHandlers(); }

void CodeAddInPlaceRows(std::span<const BuiltinInPlaceRow> rows) { InPlaceRows().push_back(rows); }

std::span<const std::span<const BuiltinInPlaceRow>> CodeInPlaceRows() { return InPlaceRows(); }

bool CodeFindFunctionId(const char* name, int32_t* id) {
  *id = -1;
  if (name == nullptr || name[0] == 0) return false;
  const int32_t script = Script_FindByName(name);
  if (script >= 0) {
    *id = kFunctionIdScriptBase + script;
    return true;
  }
  const int32_t extension = Extension_FindFunctionByName(name);
  if (extension >= 0) {
    *id = kFunctionIdExtensionBase + extension;
    return true;
  }
  const int32_t builtin = FindBuiltin(name);
  if (builtin < 0) return false;
  *id = builtin;
  return true;
}

void CodeGetBuiltinInfo(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argc) {
  if (index < 0 || index >= g_BuiltinCount) return;
  *name = WholeName(index);
  *handler = g_BuiltinFunctions[index].handler;
  *argc = g_BuiltinFunctions[index].argc;
}

const char* CodeCurrentBuiltinName() {
  if (g_pCurrentBuiltin == nullptr) return "";
  const auto at = reinterpret_cast<uintptr_t>(g_pCurrentBuiltin);
  const auto base = reinterpret_cast<uintptr_t>(g_BuiltinFunctions);
  if (at >= base && at < base + static_cast<uintptr_t>(g_BuiltinCount) * sizeof(BuiltinFunctionEntry)) {
    return WholeName(static_cast<int32_t>((at - base) / sizeof(BuiltinFunctionEntry)));
  }
  return g_pCurrentBuiltin->name;  // an entry outside the table (a test's or a debugger's own)
}

void CodeReportNotAvailable(const char* name) { ReportError("%s: not available", name); }

void F_NotAvailable(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  CodeReportNotAvailable(CodeCurrentBuiltinName());
}

std::vector<std::pair<std::string, BuiltinOffer>> CodeTakeOffers() {
  std::vector<std::pair<std::string, BuiltinOffer>> offers;
  offers.reserve(static_cast<size_t>(g_BuiltinCount));
  for (int32_t i = 0; i < g_BuiltinCount; ++i) {
    offers.emplace_back(WholeName(i), BuiltinOffer{g_BuiltinFunctions[i].handler, g_BuiltinFunctions[i].argc});
  }
  FreeEntries();
  return offers;
}
