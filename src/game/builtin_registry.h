// The built-in table's fixed layout. Every name the script language knows has its place: group
// by group, routine by routine, in registration order, with the argument count it is registered
// with. Start-up lets the modules register the handlers they have, then lays the table out from
// these lists; a name no module has a handler for gets the shared "not available" handler, so a
// game that names it still loads and stops only when it calls it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// When a row is registered at all (the table's ids after it shift when it is not).
enum class BuiltinWhen : uint8_t {
  kAlways,
  kNewer,     // only when the data file asks for the newer runtime behaviour
  kNotStore,  // not in a store-platform run ("-steam", or the header's store flag)
};

struct BuiltinLayoutRow {
  const char* name;
  int32_t argc;  // -1: any number
  BuiltinWhen when;
};

// One registration routine's rows.
struct BuiltinLayoutRoutine {
  const char* name;
  std::span<const BuiltinLayoutRow> rows;
};

// One group: the label written to the debug console before it (null: none), and its routines.
struct BuiltinLayoutGroup {
  const char* label;
  std::span<const BuiltinLayoutRoutine> routines;
};

// Every group, in registration order.
std::span<const BuiltinLayoutGroup> BuiltinLayout_Groups();

// Per group, after RegisterAllBuiltins: how many of its registered names have a handler of their
// own and how many share the "not available" one.
struct BuiltinGroupState {
  std::string label;
  int32_t real = 0;
  int32_t notAvailable = 0;
};
std::vector<BuiltinGroupState> BuiltinLayout_State();

// Names some module registered a handler for that the layout does not hold (each such handler
// would never be reached), and names whose module registered another argument count than the
// layout's, as "name" or "name: module argc N, layout argc M". Filled by RegisterAllBuiltins.
const std::vector<std::string>& BuiltinLayout_Mismatches();
