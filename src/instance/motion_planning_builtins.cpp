// Thin handlers over motion_planning.h. The planners move self, so a self that is not an
// instance answers false without being touched.
#include "instance/motion_planning_builtins.h"

#include <iterator>

#include "instance/motion_planning.h"
#include "instance/object_types.h"
#include "instance/path.h"
#include "value/instance.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

// Lets scripts call the grids and planners by name: each handler unpacks its arguments by
// position, calls one planning function and writes any answer as a real number. The step and path
// handlers come in pairs built from one template, whose flag decides whether an argument is a
// check-all switch or a target object. Handlers that write a path check that it exists first and
// report an error if not. The table at the end ties script names to handlers and argument counts,
// and the registration function hands it to the runtime.
constexpr int32_t kAll = -3;

int32_t I(int32_t argc, const RValue* args, int32_t i) { return ArgGetInt32(argc, args, i); }
float F(int32_t argc, const RValue* args, int32_t i) { return ArgGetFloat(argc, args, i); }
bool B(int32_t argc, const RValue* args, int32_t i) { return ArgGetBool(argc, args, i); }

// Scripts receive truth values as the reals 1 and 0.
void PutBool(RValue& result, bool b) { RValue_SetReal(&result, b ? 1.0 : 0.0); }

// Whether the path exists; reports it when not.
bool PathChecked(int32_t path) {
  // When this answers false the calling handler returns at once, leaving its result as it was
  // passed in.
  if (Path_Exists(path)) return true;
  ReportError("Trying to assign to a non-existing path.");
  return false;
}

// ---- Grids ----

void F_MpGridCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // A refused size is not reported as an error; the script sees it only as an index of -1.
  RValue_SetReal(&result, MPGrid_Create(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2),
                                        I(argc, args, 3), I(argc, args, 4), I(argc, args, 5)));
}

void F_MpGridDestroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // An index without a grid is ignored, so destroying the same grid twice does no harm unless the
  // slot has been reused in between.
  MPGrid_Destroy(I(argc, args, 0));
}

void F_MpGridClearAll(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  MPGrid_ClearAll(I(argc, args, 0));
}

void F_MpGridClearCell(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  MPGrid_ClearCell(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2));
}

void F_MpGridClearRectangle(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  MPGrid_ClearRectangle(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2), I(argc, args, 3),
                        I(argc, args, 4));
}

void F_MpGridAddCell(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  MPGrid_AddCell(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2));
}

void F_MpGridGetCell(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The script reads 0 for free and -1 for blocked, and also -1 for a missing grid or a cell
  // outside it.
  RValue_SetReal(&result, MPGrid_GetCell(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2)));
}

void F_MpGridAddRectangle(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  MPGrid_AddRectangle(I(argc, args, 0), I(argc, args, 1), I(argc, args, 2), I(argc, args, 3),
                      I(argc, args, 4));
}

// Every instance the object names that is not gone.
void F_MpGridAddInstances(RValue&, CInstance* self, CInstance* other, int32_t argc,
                          RValue* args) {
  const int32_t grid = I(argc, args, 0);
  const bool precise = B(argc, args, 2);
  // Leaves before the iteration starts, so a missing grid costs no walk over the instances.
  if (MPGrid_Get(grid) == nullptr) return;
  CInstanceIterator it(I(argc, args, 1), self, other);
  // Advance sits in the loop header so that the continue statements below still move on; skipping
  // an entry inside the body would otherwise repeat it forever.
  for (QBObjectBase* o; (o = it.Next()) != nullptr; it.Advance()) {
    // The iterator hands out base objects, so the kind has to be tested before the cast below.
    if (o->objectKind != kObjectKindInstance) continue;
    CInstance* instance = static_cast<CInstance*>(o);
    if ((instance->instanceFlags & kInstanceFlagsSkipped) != 0) continue;
    // Cells are only ever blocked here, never freed, so the order of the instances does not affect
    // the outcome and overlapping ones simply add up.
    MPGrid_AddInstance(grid, instance, precise);
  }
}

void F_MpGridPath(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The path is the second argument and is checked before the grid: a missing path raises an
  // error, while a missing grid just makes the answer 0.
  const int32_t path = I(argc, args, 1);
  if (!PathChecked(path)) return;
  PutBool(result, MPGrid_Path(I(argc, args, 0), path, I(argc, args, 2), I(argc, args, 3),
                              I(argc, args, 4), I(argc, args, 5), B(argc, args, 6)));
}

void F_MpGridDraw(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  MPGrid_Draw(I(argc, args, 0));
}

void F_MpGridToDsGrid(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  MPGrid_ToDsGrid(I(argc, args, 0), I(argc, args, 1));
}

// ---- Planners ----

// mp_linear_step (check all from the script) and mp_linear_step_object (that object, check all).
template <bool kObject>
void LinearStep(RValue& result, CInstance* self, int32_t argc, RValue* args) {
  // The fourth argument has two readings: an object for mp_linear_step_object, a check-all flag
  // for mp_linear_step, where the target is fixed to kAll.
  const int32_t target = kObject ? I(argc, args, 3) : kAll;
  // For an object target the planner ignores this flag. It counts when a script passes -3 as the
  // object: true then selects the test against every instance instead of solids only.
  const bool checkAll = kObject || B(argc, args, 3);
  // The instance test must stay on the left of &&: it stops the planner from running, and the
  // remaining arguments from being read, when self is something else.
  PutBool(result, Object_IsInstance(self) && MP_LinearStep(self, F(argc, args, 0), F(argc, args, 1),
                                                    F(argc, args, 2), target, checkAll));
}

// The path comes first here, so the other arguments sit one place later than in LinearStep and the
// target or flag is argument 4.
template <bool kObject>
void LinearPath(RValue& result, CInstance* self, int32_t argc, RValue* args) {
  const int32_t path = I(argc, args, 0);
  if (!PathChecked(path)) return;
  const int32_t target = kObject ? I(argc, args, 4) : kAll;
  const bool checkAll = kObject || B(argc, args, 4);
  PutBool(result, Object_IsInstance(self) && MP_LinearPath(self, path, F(argc, args, 1),
                                                    F(argc, args, 2), F(argc, args, 3), target,
                                                    checkAll));
}

// Takes its arguments in the same places as LinearStep. Rotation limits and look-ahead are not
// among them; they come from the settings last made with mp_potential_settings.
template <bool kObject>
void PotentialStep(RValue& result, CInstance* self, int32_t argc, RValue* args) {
  const int32_t target = kObject ? I(argc, args, 3) : kAll;
  const bool checkAll = kObject || B(argc, args, 3);
  PutBool(result, Object_IsInstance(self) && MP_PotentialStep(self, F(argc, args, 0), F(argc, args, 1),
                                                       F(argc, args, 2), target, checkAll));
}

// Has one argument more than LinearPath, the length factor at 4, which moves the target or flag to
// 5.
template <bool kObject>
void PotentialPath(RValue& result, CInstance* self, int32_t argc, RValue* args) {
  const int32_t path = I(argc, args, 0);
  if (!PathChecked(path)) return;
  const int32_t target = kObject ? I(argc, args, 5) : kAll;
  const bool checkAll = kObject || B(argc, args, 5);
  PutBool(result, Object_IsInstance(self) &&
                      MP_PotentialPath(self, path, F(argc, args, 1), F(argc, args, 2),
                                       F(argc, args, 3), F(argc, args, 4), target, checkAll));
}

// The table needs plain functions of one common signature, with an 'other' parameter the templates
// have no use for; this wrapper and those below adapt to it.
void F_MpLinearStep(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  LinearStep<false>(result, self, argc, args);
}
void F_MpLinearStepObject(RValue& result, CInstance* self, CInstance*, int32_t argc,
                          RValue* args) {
  LinearStep<true>(result, self, argc, args);
}
void F_MpLinearPath(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  LinearPath<false>(result, self, argc, args);
}
void F_MpLinearPathObject(RValue& result, CInstance* self, CInstance*, int32_t argc,
                          RValue* args) {
  LinearPath<true>(result, self, argc, args);
}
void F_MpPotentialSettings(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The settings apply to every instance from now on, not just to the one running the script.
  MP_PotentialSettings(F(argc, args, 0), F(argc, args, 1), F(argc, args, 2), B(argc, args, 3));
}
void F_MpPotentialStep(RValue& result, CInstance* self, CInstance*, int32_t argc,
                       RValue* args) {
  PotentialStep<false>(result, self, argc, args);
}
void F_MpPotentialStepObject(RValue& result, CInstance* self, CInstance*, int32_t argc,
                             RValue* args) {
  PotentialStep<true>(result, self, argc, args);
}
void F_MpPotentialPath(RValue& result, CInstance* self, CInstance*, int32_t argc,
                       RValue* args) {
  PotentialPath<false>(result, self, argc, args);
}
void F_MpPotentialPathObject(RValue& result, CInstance* self, CInstance*, int32_t argc,
                             RValue* args) {
  PotentialPath<true>(result, self, argc, args);
}

// Each number is the count of arguments the script function takes, one more than the highest index
// its handler reads. mp_grid_path reads 0 to 6 and so has 7. Change a handler's arguments and its
// entry together.
constexpr BuiltinDef kMotionPlanningBuiltins[] = {
    {"mp_linear_step", F_MpLinearStep, 4},
    {"mp_linear_path", F_MpLinearPath, 5},
    {"mp_linear_step_object", F_MpLinearStepObject, 4},
    {"mp_linear_path_object", F_MpLinearPathObject, 5},
    {"mp_potential_settings", F_MpPotentialSettings, 4},
    {"mp_potential_step", F_MpPotentialStep, 4},
    {"mp_potential_path", F_MpPotentialPath, 6},
    {"mp_potential_step_object", F_MpPotentialStepObject, 4},
    {"mp_potential_path_object", F_MpPotentialPathObject, 6},
    {"mp_grid_create", F_MpGridCreate, 6},
    {"mp_grid_destroy", F_MpGridDestroy, 1},
    {"mp_grid_clear_all", F_MpGridClearAll, 1},
    {"mp_grid_clear_cell", F_MpGridClearCell, 3},
    {"mp_grid_clear_rectangle", F_MpGridClearRectangle, 5},
    {"mp_grid_add_cell", F_MpGridAddCell, 3},
    {"mp_grid_get_cell", F_MpGridGetCell, 3},
    {"mp_grid_add_rectangle", F_MpGridAddRectangle, 5},
    {"mp_grid_add_instances", F_MpGridAddInstances, 3},
    {"mp_grid_path", F_MpGridPath, 7},
    {"mp_grid_draw", F_MpGridDraw, 1},
    {"mp_grid_to_ds_grid", F_MpGridToDsGrid, 2},
};

}  // namespace

// The table is local to this source, so this call is the only way its entries reach the runtime.
// Taking the count from std::size keeps it right when entries are added.
void MotionPlanning_RegisterBuiltins() {
  CodeRegisterBuiltins(kMotionPlanningBuiltins, std::size(kMotionPlanningBuiltins));
}
