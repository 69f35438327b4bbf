// The timeline_* built-ins: creating, deleting and editing timelines from scripts. A missing
// timeline makes every call do nothing and return -1, false or "<undefined>"; only
// timeline_delete reports it as an error.

#include "instance/timelines.h"
#include "platform/console.h"
#include "value/conversions.h"
#include "value/script_ref.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"

namespace {

// The script id of a method value: 100000 plus the index of the last script that runs the
// method's script, or -1.
int32_t MethodScriptId(const RValue* value) {
  // The kind tests come first because the cast to CScriptRef below is valid only for a function
  // object.
  if (value->Kind() != kKindObject || value->pObj == nullptr ||
      value->pObj->objectKind != kObjectKindFunction) {
    return -1;
  }
  const CScript* script = static_cast<const CScriptRef*>(value->pObj)->script;
  if (script == nullptr) return -1;
  // The index is offset by the script base, so a match at index 3 gives 100003. Scanning from the
  // end makes the highest index win when several entries share one script.
  for (int32_t i = Script_Count() - 1; i >= 0; --i) {
    if (Script_Get(i) == script) return kFunctionIdScriptBase + i;
  }
  return -1;
}

void F_TimelineAdd(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, TimeLine_Add());
}

// A failed delete still sets a false result after the error is reported, so the script gets a
// value either way.
void F_TimelineDelete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 0);
  if (TimeLine_Exists(index)) {
    TimeLine_Delete(index);
    RValue_SetBool(&result, true);
    return;
  }
  ReportError("Trying to delete non-existing timeline.");
  RValue_SetBool(&result, false);
}

void F_TimelineExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetBool(&result, TimeLine_Exists(ArgGetInt32(argc, args, 0)));
}

void F_TimelineGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValueSetRefString(&result, TimeLine_Name(ArgGetInt32(argc, args, 0)));
}

// Only the moments go. The timeline keeps its slot and index, so timeline_exists stays true and
// timeline_size then gives 0.
void F_TimelineClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CTimeLine* line = TimeLine_Get(ArgGetInt32(argc, args, 0))) line->Clear();
}

// Prints a notice and nothing else: the arguments are not read, no timeline changes and the result
// is left untouched.
void F_TimelineMomentAdd(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  g_pRuntimeConsole->Output("timeline_moment_add :: deprecated function\n");
}

void F_TimelineMomentAddScript(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 0);
  const int32_t step = ArgGetInt32(argc, args, 1);
  const RValue* scriptArg = ArgGet(argc, args, 2);
  int32_t script = 0;
  // The third argument may be a method or a plain number. A method without a matching script
  // becomes -1 here and is dropped by the negative test below.
  if (scriptArg != nullptr && JS_IsCallable(scriptArg)) {
    script = MethodScriptId(scriptArg);
  } else {
    script = ArgGetInt32(argc, args, 2);
  }
  CTimeLine* line = TimeLine_Get(index);
  if (line == nullptr) return;
  // A negative id names no script; such a moment would run nothing.
  if (script < 0) return;
  // InsertMomentScript ignores a step that is already taken and SetMomentScript ignores one that
  // is missing, so the lookup has to pick between them. Adding at step 30 twice therefore leaves
  // one moment, running the second script.
  if (line->MomentIndex(step) == -1) {
    line->InsertMomentScript(step, script);
  } else {
    line->SetMomentScript(step, script);
  }
}

void F_TimelineMomentClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CTimeLine* line = TimeLine_Get(ArgGetInt32(argc, args, 0))) {
    line->DeleteMoment(ArgGetInt32(argc, args, 1));
  }
}

// An empty timeline gives 0, which keeps it distinct from the -1 of a missing one.
void F_TimelineSize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CTimeLine* line = TimeLine_Get(ArgGetInt32(argc, args, 0));
  RValue_SetReal(&result, line != nullptr ? line->MomentCount() : -1);
}

// Steps are kept rising, so the last moment holds the largest. With no moments the index passed is
// -1 and MomentStep answers 0, the same result as a single moment at step 0.
void F_TimelineMaxMoment(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CTimeLine* line = TimeLine_Get(ArgGetInt32(argc, args, 0));
  RValue_SetReal(&result, line != nullptr ? line->MomentStep(line->MomentCount() - 1) : -1);
}

// The number in each row equals the count of arguments its function reads, except for
// timeline_moment_add, which reads none.
constexpr BuiltinDef kTimelineBuiltins[] = {
    {"timeline_add", F_TimelineAdd, 0},
    {"timeline_delete", F_TimelineDelete, 1},
    {"timeline_exists", F_TimelineExists, 1},
    {"timeline_get_name", F_TimelineGetName, 1},
    {"timeline_clear", F_TimelineClear, 1},
    {"timeline_moment_add", F_TimelineMomentAdd, 3},
    {"timeline_moment_add_script", F_TimelineMomentAddScript, 3},
    {"timeline_moment_clear", F_TimelineMomentClear, 2},
    {"timeline_size", F_TimelineSize, 1},
    {"timeline_max_moment", F_TimelineMaxMoment, 1},
};

}  // namespace

void TimeLine_RegisterBuiltins() {
  CodeRegisterBuiltins(kTimelineBuiltins, sizeof kTimelineBuiltins / sizeof kTimelineBuiltins[0]);
}
