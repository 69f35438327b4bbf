// RegisterAllBuiltins: the modules register what they have, then the table is laid out again
// from the fixed lists (builtin_names_*.cpp), group by group.
#include "game/builtin_registry.h"

#include <string_view>
#include <unordered_map>

#include "data/ds_builtins.h"
#include "data/game_image.h"
#include "data/json_value.h"
#include "draw/gpu_builtins.h"
#include "game/builtin_names.h"
#include "game/game_builtins.h"
#include "game/game_flow_builtins.h"
#include "game/game_variables.h"
#include "game/graphics_builtins.h"
#include "game/misc_builtins.h"
#include "game/runner_builtins.h"
#include "game/runner_startup.h"
#include "input/os_variables.h"
#include "input/platform_builtins.h"
#include "instance/instance_variables.h"
#include "instance/object_builtins.h"
#include "instance/timelines.h"
#include "platform/console.h"
#include "room/room_list.h"
#include "room/room_variables.h"
#include "value/builtin_variables.h"
#include "value/internal_builtins.h"
#include "vm/builtins.h"
#include "vm/language_builtins.h"
#include "vm/scripts.h"
#include "vm/time_source.h"

namespace {

// Holds one entry per layout group, in layout order. Being a function-local static, it is built on
// first use and does not depend on the order in which source files are initialised.
std::vector<BuiltinGroupState>& GroupStates() {
  static std::vector<BuiltinGroupState> states;
  return states;
}

std::vector<std::string>& Mismatches() {
  static std::vector<std::string> mismatches;
  return mismatches;
}

// Every module's own registration: what each has handlers for, in any order.
void RegisterModuleHandlers() {
  RegisterVMInternalBuiltins();
  Script_RegisterBuiltins();
  RunnerBuiltins_RegisterGame();
  GameFlow_RegisterBuiltins();
  RegisterGameBuiltins();
  Room_RegisterBuiltins();
  RegisterMathBuiltins();
  RegisterGraphicsBuiltins();
  Json_RegisterValueBuiltins();
  TimeLine_RegisterBuiltins();
  Object_RegisterBuiltins();
  Graphics_RegisterMatrixFunctions();
  RegisterMiscBuiltins();
  RegisterTimeSourceBuiltins();
  RegisterDataStructureBuiltins();
  RegisterPlatformBuiltins();
  RegisterWin8Builtins();
}

// Decides from the loaded data file's header and the runner flags, so both must be set before
// RegisterAllBuiltins runs; a later change does not alter a table already laid out.
bool RowRegistered(const BuiltinLayoutRow& row) {
  switch (row.when) {
    case BuiltinWhen::kAlways: return true;
    case BuiltinWhen::kNewer: return g_GameFile.header.newBehaviour;
    // Either flag alone is enough to leave the row out.
    case BuiltinWhen::kNotStore:
      return !g_RunnerFlags.storePlatform && !g_GameFile.header.storePlatform;
  }
  return true;
}

}  // namespace

// Works in two passes. The modules first register their handlers, which CodeTakeOffers hands back
// as a list of offers; the layout is then walked and each row registered with the handler offered
// under its name, or with F_NotAvailable. What the modules offered therefore decides only the
// handlers, while names, order and argument counts come from the layout.
void RegisterAllBuiltins() {
  InitBuiltinVariables();
  RegisterOSBuiltinVariables();
  Instance_RegisterVariables();
  Game_RegisterVariables();
  Room_RegisterVariables();
  CodeClearBuiltins();
  RegisterModuleHandlers();

  // The offers are found by name while the layout is walked: the names stay in 'offers', the
  // map holds views of them, made once at its full size.
  struct Offered {
    BuiltinOffer offer;
    bool placed = false;
  };
  // Must outlive both 'offered' and 'offerOrder', whose string views point into these names.
  const std::vector<std::pair<std::string, BuiltinOffer>> offers = CodeTakeOffers();
  std::unordered_map<std::string_view, Offered> offered;
  offered.reserve(offers.size());
  std::vector<std::pair<std::string_view, const Offered*>> offerOrder;  // the first of each name
  offerOrder.reserve(offers.size());
  for (const auto& [name, offer] : offers) {
    // emplace leaves an existing entry alone, so if a name is offered twice the first offer wins.
    // The stored pointer stays good because unordered_map never moves its elements.
    const auto [it, added] = offered.emplace(name, Offered{offer});
    if (added) offerOrder.emplace_back(name, &it->second);
  }

  GroupStates().clear();
  Mismatches().clear();
  for (const BuiltinLayoutGroup& group : BuiltinLayout_Groups()) {
    if (group.label != nullptr) g_pDebugConsole->Output("%s", group.label);
    BuiltinGroupState state{group.label != nullptr ? group.label : "", 0, 0};
    for (const BuiltinLayoutRoutine& routine : group.routines) {
      for (const BuiltinLayoutRow& row : routine.rows) {
        BuiltinHandler handler = F_NotAvailable;
        const auto it = offered.find(row.name);
        if (it != offered.end()) {
          handler = it->second.offer.handler;
          // The 'placed' test limits the comparison to the first row with this name, so a name
          // listed twice is reported at most once.
          if (!it->second.placed && it->second.offer.argc != row.argc) {
            Mismatches().push_back(std::string(row.name) + ": module argc " +
                                   std::to_string(it->second.offer.argc) + ", layout argc " +
                                   std::to_string(row.argc));
          }
          // Set before the row's condition is checked, so that a handler for a row this run leaves
          // out is not reported below as missing from the layout.
          it->second.placed = true;
        }
        if (!RowRegistered(row)) continue;
        // Passes the row's count, not the module's, even when the two differ.
        CodeRegisterBuiltin(row.name, handler, row.argc, true);
        // The handler's address decides which counter goes up. A rollback_join_game row with no
        // offer, for example, adds 1 to notAvailable.
        ++(handler == F_NotAvailable ? state.notAvailable : state.real);
      }
    }
    // Pushed for empty groups as well, so index n here matches index n in BuiltinLayout_Groups.
    GroupStates().push_back(std::move(state));
  }
  g_pDebugConsole->Output("Fini\n");
  // Walks the offers in their original order, because iterating the unordered map would list the
  // names in an unspecified order.
  for (const auto& [name, entry] : offerOrder) {
    if (!entry->placed) Mismatches().emplace_back(name);
  }
}

// Returns a copy, which a later RegisterAllBuiltins does not touch.
std::vector<BuiltinGroupState> BuiltinLayout_State() { return GroupStates(); }

// Returns the live list: the reference stays valid, but its contents are cleared and refilled by
// the next RegisterAllBuiltins.
const std::vector<std::string>& BuiltinLayout_Mismatches() { return Mismatches(); }
