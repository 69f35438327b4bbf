// The time_source_* built-ins and the tempo conversions. Sources are named by id (0 the global
// root, 1 the game root, 2 and up user sources); refusals print one line on the runtime console
// and change nothing, configuration errors are raised as run-time errors.
#include <cstdint>
#include <iterator>

#include "platform/console.h"
#include "value/array.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/time_source.h"

namespace {

// Handlers here decode script arguments, turn an id into a source and leave the timing work to the
// time source classes. Handlers that need the source itself get it from FindArg, then narrow it by
// kind: StatefulArg turns away the global root, AsUser lets only user sources through. Create and
// reconfigure share ReadSettings, so their argument layouts cannot drift apart. Getter answers
// pass through SetAnswer, which treats -1 as no answer. The table at the end pairs script names
// with handlers, and RegisterTimeSourceBuiltins hands it to the runtime.
constexpr int64_t kDefaultRepetitions = 1;

// The source argument 0 names, or null after the index message.
CTimeSource* FindArg(int32_t argc, RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  CTimeSource* source = TimeSource_Find(id);
  if (source == nullptr) {
    g_pRuntimeConsole->Output("Error: Index %d does not correspond to an existing time source\n",
                              id);
  }
  return source;
}

// Null passes straight through, so F_UserGetter can chain this after FindArg without a test of its
// own. The cast is unchecked: the kind field alone vouches for the type.
CConfigurableTimeSource* AsUser(CTimeSource* source) {
  return source != nullptr && source->kind == kTimeSourceKindUser
             ? static_cast<CConfigurableTimeSource*>(source)
             : nullptr;
}

// A query's answer: -1 (no answer, or a genuine -1) leaves the result undefined.
void SetAnswer(RValue& result, double answer) {
  // The comparison is exact: 0 and -0.5 are written, only -1 is withheld.
  if (answer != -1.0) RValue_SetReal(&result, answer);
}

// The settings of create and reconfigure, from arguments 1 to 6.
struct Settings {
  double period = 0.0;
  int32_t units = 0;
  // Both pointers refer into the caller's argument array, so a Settings must not outlive the
  // handler call. A null 'arguments' means the script passed none.
  const RValue* callback = nullptr;
  const RValue* arguments = nullptr;
  int64_t repetitions = kDefaultRepetitions;
  int32_t expiryType = kTimeSourceExpiryAfter;
};

// False when the argument count is outside 4 to 7 (after reporting 'countMessage').
bool ReadSettings(int32_t argc, RValue* args, const char* countMessage, Settings* s) {
  // The lower bound is what makes reading args[3] below valid.
  if (argc < 4 || argc > 7) {
    ReportErrorText(countMessage);
    return false;
  }
  s->period = ArgGetReal(argc, args, 1);
  s->units = ArgGetInt32(argc, args, 2);
  s->callback = &args[3];
  // Optional settings are positional. With 5 arguments the repetitions stay 1 and the expiry type
  // keeps its default; giving an expiry type means passing all 7.
  if (argc >= 5) s->arguments = &args[4];
  if (argc >= 6) s->repetitions = ArgGetInt64(argc, args, 5);
  if (argc >= 7) s->expiryType = ArgGetInt32(argc, args, 6);
  return true;
}

void F_TimeSourceCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Written before any check, so each refusal below returns -1 to the script instead of undefined.
  RValue_SetReal(&result, -1.0);
  Settings s;
  if (!ReadSettings(argc, args, "time_source_create: 4-7 arguments are required", &s)) return;
  CTimeSource* parent = FindArg(argc, args);
  if (parent == nullptr) return;
  // The parent's kind is not tested here: a user source is passed on as a parent just like the two
  // roots.
  CConfigurableTimeSource* source = ConfigurableTimeSource_New(
      parent, s.period, s.units, s.callback, s.arguments, s.repetitions, s.expiryType);
  if (source == nullptr) {
    g_pRuntimeConsole->Output("Error: Failed to create the time source\n");
    return;
  }
  RValue_SetReal(&result, source->id);
}

void F_TimeSourceDestroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The id goes to the destroy functions unresolved, so this handler prints no index message
  // itself. The second argument is optional and counts as false when absent.
  const int32_t id = ArgGetInt32(argc, args, 0);
  if (argc >= 2 && ArgGetBool(argc, args, 1)) {
    TimeSource_DestroyTree(id);
  } else {
    TimeSource_Destroy(id);
  }
}

// Start, pause and resume take the game root and user sources.
CStatefulTimeSource* StatefulArg(int32_t argc, RValue* args) {
  CTimeSource* source = FindArg(argc, args);
  if (source == nullptr) return nullptr;
  // With the global root excluded, the remaining kinds are cast to CStatefulTimeSource. A new kind
  // not derived from it must be refused here too.
  if (source->kind == kTimeSourceKindGlobal) {
    g_pRuntimeConsole->Output(
        "Error: Cannot change the state of a stateless built-in time source\n");
    return nullptr;
  }
  return static_cast<CStatefulTimeSource*>(source);
}

void F_TimeSourceStart(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CStatefulTimeSource* source = StatefulArg(argc, args)) source->Start();
}

void F_TimeSourcePause(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CStatefulTimeSource* source = StatefulArg(argc, args)) source->Pause();
}

void F_TimeSourceResume(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CStatefulTimeSource* source = StatefulArg(argc, args)) source->Resume();
}

void F_TimeSourceStop(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CTimeSource* source = FindArg(argc, args);
  // FindArg has already reported the unknown id; returning now keeps the built-in message from
  // following it.
  if (source == nullptr) return;
  if (CConfigurableTimeSource* user = AsUser(source)) {
    user->Stop();
  } else {
    g_pRuntimeConsole->Output("Error: Cannot stop a built-in time source\n");
  }
}

void F_TimeSourceReset(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CTimeSource* source = FindArg(argc, args);
  if (source == nullptr) return;
  if (CConfigurableTimeSource* user = AsUser(source)) {
    user->Reset();
  } else {
    g_pRuntimeConsole->Output("Error: Cannot reset a built-in time source\n");
  }
}

void F_TimeSourceReconfigure(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Settings s;
  if (!ReadSettings(argc, args, "time_source_reconfigure: 4-7 arguments are required", &s)) return;
  CTimeSource* source = FindArg(argc, args);
  if (source == nullptr) return;
  CConfigurableTimeSource* user = AsUser(source);
  if (user == nullptr) {
    g_pRuntimeConsole->Output("Error: Cannot reset a built-in time source\n");
    return;
  }
  // Settings are replaced, not merged: an omitted option falls back to its default. A source
  // created with 10 repetitions and reconfigured with 4 arguments is configured with 1.
  TimeSource_Configure(user, s.period, s.units, s.callback, s.arguments, s.repetitions,
                       s.expiryType);
}

// A getter answering for user sources only.
template <double (*Query)(const CConfigurableTimeSource&)>
void F_UserGetter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Query is a template parameter, so each instantiation is a plain function with the signature
  // the table needs. A built-in source gets undefined without a message.
  CTimeSource* source = FindArg(argc, args);
  const CConfigurableTimeSource* user = AsUser(source);
  SetAnswer(result, user != nullptr ? Query(*user) : -1.0);
}

double QueryPeriod(const CConfigurableTimeSource& s) { return s.PeriodInUnits(); }
double QueryRepsCompleted(const CConfigurableTimeSource& s) {
  return static_cast<double>(s.repetitionsCompleted);
}
double QueryRepsRemaining(const CConfigurableTimeSource& s) {
  return static_cast<double>(s.repetitionsRemaining);
}
double QueryUnits(const CConfigurableTimeSource& s) { return s.units; }
double QueryTimeRemaining(const CConfigurableTimeSource& s) { return s.TimeRemainingInUnits(); }
// Relies on the source having a parent; create refuses an id that names none. A child of the
// global root answers 0, which SetAnswer writes.
double QueryParent(const CConfigurableTimeSource& s) { return s.parent->id; }

void F_TimeSourceGetState(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CTimeSource* source = FindArg(argc, args);
  double answer = -1.0;
  // Unlike the F_UserGetter queries, this one also answers for the game root.
  if (source != nullptr && source->kind != kTimeSourceKindGlobal) {
    answer = static_cast<CStatefulTimeSource*>(source)->state;
  }
  SetAnswer(result, answer);
}

void F_TimeSourceGetChildren(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CTimeSource* source = FindArg(argc, args);
  if (source == nullptr) return;
  const int64_t count = source->children.Count();
  RefDynamicArrayOfRValue* array = ArrayCreate();
  // The result takes the array before it is filled, so the early return below still hands the
  // script an array. An unknown id, by contrast, leaves the result untouched.
  result.pArray = array;
  result.flags = 0;
  result.kind = kKindArray;
  if (count == 0 || !array->Resize(static_cast<int32_t>(count))) return;
  for (int64_t i = 0; i < count; ++i) {
    RValue_SetReal(array->Item(static_cast<int32_t>(i)), source->children[i]->id);
  }
}

void F_TimeSourceExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Calls TimeSource_Find directly because a miss is a normal answer here and must not print
  // FindArg's message.
  result.val = TimeSource_Find(ArgGetInt32(argc, args, 0)) != nullptr ? 1.0 : 0.0;
  result.flags = 0;
  result.kind = kKindBool;
}

void F_TimeSecondsToBpm(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Time_SecondsToBpm(ArgGetReal(argc, args, 0)));
}

void F_TimeBpmToSeconds(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Time_BpmToSeconds(ArgGetReal(argc, args, 0)));
}

// A count of -1 marks the built-ins that accept optional arguments and look at argc themselves.
constexpr BuiltinDef kTimeSourceBuiltins[] = {
    {"time_source_create", F_TimeSourceCreate, -1},
    {"time_source_destroy", F_TimeSourceDestroy, -1},
    {"time_source_start", F_TimeSourceStart, 1},
    {"time_source_stop", F_TimeSourceStop, 1},
    {"time_source_pause", F_TimeSourcePause, 1},
    {"time_source_resume", F_TimeSourceResume, 1},
    {"time_source_reset", F_TimeSourceReset, 1},
    {"time_source_reconfigure", F_TimeSourceReconfigure, -1},
    {"time_source_get_period", F_UserGetter<QueryPeriod>, 1},
    {"time_source_get_reps_completed", F_UserGetter<QueryRepsCompleted>, 1},
    {"time_source_get_reps_remaining", F_UserGetter<QueryRepsRemaining>, 1},
    {"time_source_get_units", F_UserGetter<QueryUnits>, 1},
    {"time_source_get_time_remaining", F_UserGetter<QueryTimeRemaining>, 1},
    {"time_source_get_state", F_TimeSourceGetState, 1},
    {"time_source_get_parent", F_UserGetter<QueryParent>, 1},
    {"time_source_get_children", F_TimeSourceGetChildren, 1},
    {"time_source_exists", F_TimeSourceExists, 1},
    {"time_seconds_to_bpm", F_TimeSecondsToBpm, 1},
    {"time_bpm_to_seconds", F_TimeBpmToSeconds, 1},
};

}  // namespace

void RegisterTimeSourceBuiltins() {
  // The length comes from the table itself, so a new row needs no other change here.
  CodeRegisterBuiltins(kTimeSourceBuiltins, std::size(kTimeSourceBuiltins));
}
