// The built-in function table: every natively implemented script function, entered once by name
// during start-up, in registration order. A built-in's function id is its index in the table;
// ids stay stable for the life of the process because entries are only ever appended.
// Function ids share one integer space: 0 .. count-1 built-ins, 100000 + n script n, 499999 the
// script id taken from the value stack, 500000 + n extension function n.
// Main thread only; the table is read-only while the game runs except for CodeSetBuiltinHandler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "value/rvalue.h"

struct BuiltinInPlaceRow;

class CInstance;

// The signature of every built-in body. 'result' is undefined on entry; 'args' points at 'argc'
// consecutive values, argument 0 first. A handler writes 'result' and never frees the arguments.
using BuiltinHandler = void (*)(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                                RValue* args);

// One table entry (fixed layout: the name field comes first, so that a pointer to the entry is
// also a pointer to its name).
struct BuiltinFunctionEntry {
  char name[64];           // NUL-terminated, at most 63 characters (longer names are cut here)
  BuiltinHandler handler;
  int32_t argc;            // declared argument count, -1 for any; not enforced at call time
  int32_t reserved;        // always -1
};

// One row of a group's registration table: {name, handler, argument count}.
struct BuiltinDef {
  const char* name;
  BuiltinHandler handler;
  int32_t argc;
};

// Entries added each time the table is full. The function id spaces are in instructions.h
// (kFunctionIdScriptBase, kFunctionIdScriptOnStack, kFunctionIdExtensionBase).
constexpr int32_t kBuiltinTableGrowth = 500;

// ---- The table (read directly by the call instruction) ----
extern BuiltinFunctionEntry* g_BuiltinFunctions;  // null until the first registration
extern int32_t g_BuiltinCount;
extern int32_t g_BuiltinCapacity;

// The entry being called: set by the call instruction around every built-in call (saved and
// restored), null outside one. Its name is what argument errors name.
extern BuiltinFunctionEntry* g_pCurrentBuiltin;

// ---- Registration ----
// Appends an entry (growing the table by 500 when full). 'flag' is accepted and not stored. A name
// registered twice gets a second entry that lookups by name never reach. A name longer than 63
// characters is cut in the entry's name field; lookups and CodeGetBuiltinInfo still use it whole.
void CodeRegisterBuiltin(const char* name, BuiltinHandler handler, int32_t argc, bool flag);
// Registers every row of a group's table, in order.
void CodeRegisterBuiltins(const BuiltinDef* defs, size_t count);
// Replaces the handler of the first entry named exactly 'name'; no match changes nothing.
void CodeSetBuiltinHandler(const char* name, BuiltinHandler handler);
// Frees the table, the direct marks and the in-place rows; count and capacity become 0
// (shut-down, and before an in-process restart).
void CodeClearBuiltins();

// ---- Built-ins run direct ----
// A group registered above the interpreter names the handlers that may run direct (what that
// asks of a handler is in vm/builtin_in_place.h); the interpreter reads the marks when it
// decodes a call. A handler put in by CodeSetBuiltinHandler runs direct only if it was marked.
void CodeMarkBuiltinsDirect(std::span<const BuiltinHandler> handlers);
// Every handler marked so far, in marking order.
std::span<const BuiltinHandler> CodeDirectHandlers();
// Such a group hands over the in-place rows of those of its direct handlers that have an
// in-place body (vm/builtin_in_place.h); 'rows' is the group's constant table.
void CodeAddInPlaceRows(std::span<const BuiltinInPlaceRow> rows);
// Every group's rows handed over so far, in order.
std::span<const std::span<const BuiltinInPlaceRow>> CodeInPlaceRows();

// ---- Built-ins whose subsystem this runner does not have ----
// They are registered all the same, so later ids never shift; a call raises a run-time error
// that names the built-in ("<name>: not available").
void CodeReportNotAvailable(const char* name);
// The one handler every such built-in shares: it names the entry being called.
void F_NotAvailable(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// A built-in's name as a template argument, for handler families that name their built-in.
template <size_t N>
struct BuiltinName {
  constexpr BuiltinName(const char (&text)[N]) {  // NOLINT: implicit on purpose
    for (size_t i = 0; i < N; ++i) value[i] = text[i];
  }
  char value[N];
};

// ---- Laying the table out ----
// Start-up first lets every module register what it offers, then takes those entries back
// (CodeTakeOffers) and registers the whole table again in its fixed order, each name with the
// handler offered for it or with F_NotAvailable. The direct marks and in-place rows stay.
struct BuiltinOffer {
  BuiltinHandler handler;
  int32_t argc;
};
// Every entry registered so far, in order, with its whole name (a name offered twice: the first
// counts), leaving the table empty.
std::vector<std::pair<std::string, BuiltinOffer>> CodeTakeOffers();

// ---- Lookup ----
// Name to function id: a script of that name (100000 + index), else an extension function
// (500000 + id), else the first built-in of exactly that name (case-sensitive). False and -1
// for a null, empty or unknown name.
bool CodeFindFunctionId(const char* name, int32_t* id);
// For 'index' in 0 .. count-1 stores the entry's whole name, handler and argc; otherwise leaves
// the outputs unchanged.
void CodeGetBuiltinInfo(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argc);
// The entry of built-in 'id', or null when 'id' is not a built-in index.
inline BuiltinFunctionEntry* CodeBuiltinEntry(int32_t id) {
  return (id >= 0 && id < g_BuiltinCount) ? &g_BuiltinFunctions[id] : nullptr;
}
// The whole name of the running built-in ("" outside a built-in call).
const char* CodeCurrentBuiltinName();
