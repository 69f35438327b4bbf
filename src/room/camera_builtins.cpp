// The camera and view built-ins. Every camera handler starts with the result -1, checks its own
// argument count ("<name>() - wrong number of arguments") and does nothing for an id that names
// no camera. Field getters return what is stored without rebuilding a dirty camera; the matrix
// built-ins rebuild first. View handlers check no count and address view 0 for an index
// outside 0..7.
#include "room/camera_builtins.h"

#include <iterator>

#include "draw/cull_rect.h"
#include "platform/matrix.h"
#include "room/camera.h"
#include "room/room_variables.h"
#include "value/array.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

// Turns script calls into reads and writes on cameras and room views. A camera call usually passes
// through CheckedCamera, which sets the fallback result, checks the count and finds the camera by
// id, and then through a small template bound at compile time to one field, setter or matrix.
// Changes to the rectangle or angle just mark the camera dirty, and the matrix handlers rebuild a
// dirty camera before they use it. View calls hold no state here and forward to the room's view
// accessors. The table at the end ties script names to handlers.
constexpr int32_t kMatrixEntries = 16;

// The result default and count check every camera handler opens with.
bool CheckCount(RValue& result, int32_t argc, int32_t expected, const char* name) {
  // The fallback goes in before the check, so a handler that returns early, or that has nothing to
  // report, still leaves -1 as its result.
  RValue_SetReal(&result, -1.0);
  if (argc == expected) return true;
  ReportError("%s() - wrong number of arguments", name);
  return false;
}

// The camera named by argument 0 after a successful count check, else null.
CCamera* CheckedCamera(RValue& result, int32_t argc, RValue* args, int32_t expected,
                       const char* name) {
  // The count is settled before argument 0 is read. Null therefore covers both a wrong count,
  // already reported, and an unknown id, which passes silently; callers just return in either
  // case.
  if (!CheckCount(result, argc, expected, name)) return nullptr;
  return Camera_Get(ArgGetInt32(argc, args, 0));
}

// ---- Creation and the active and default cameras ----

void F_CameraCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) {
  RValue_SetReal(&result, -1.0);
  if (argc != 0) {
    ReportErrorText("camera_create() - doesn't take any arguments");
    return;
  }
  // The manager keeps ownership of the new camera, and the script receives its slot number as the
  // handle for later calls.
  RValue_SetReal(&result, g_CameraManager.Add()->GetId());
}

// (x, y, width, height, [angle], [target], [speed x], [speed y], [border x], [border y])
void F_CameraCreateView(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  // Four is a minimum: the six values after the height are each optional, but positional, so
  // giving a border means giving the angle, target and speeds too.
  if (argc < 4) {
    ReportErrorText("camera_create_view() - must have at least 4 arguments");
    return;
  }
  CCamera* c = g_CameraManager.Add();
  c->viewX = ArgGetFloat(argc, args, 0);
  c->viewY = ArgGetFloat(argc, args, 1);
  c->viewWidth = ArgGetFloat(argc, args, 2);
  c->viewHeight = ArgGetFloat(argc, args, 3);
  // Each optional value is read only when argc shows it is there. The defaults give an unturned
  // view that follows nothing (-1), has no speed limit (negative) and keeps no border. With 6
  // arguments, for example, angle and target come from the script and the other four take
  // defaults.
  c->viewAngle = argc > 4 ? ArgGetFloat(argc, args, 4) : 0.0f;
  c->target = argc > 5 ? ArgGetInt32(argc, args, 5) : -1;
  c->speedX = argc > 6 ? ArgGetFloat(argc, args, 6) : -1.0f;
  c->speedY = argc > 7 ? ArgGetFloat(argc, args, 7) : -1.0f;
  c->borderX = argc > 8 ? ArgGetFloat(argc, args, 8) : 0.0f;
  c->borderY = argc > 9 ? ArgGetFloat(argc, args, 9) : 0.0f;
  // A new camera's projection is orthographic, so this builds 2-D matrices around the centre.
  c->RebuildMatrices();
  // Replaces the -1 set at the start, now that the camera is complete.
  RValue_SetReal(&result, c->GetId());
}

// Leaves -1 as the result whether or not a camera was destroyed.
void F_CameraDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CCamera* c = CheckedCamera(result, argc, args, 1, "camera_destroy");
  if (c == nullptr) return;
  if (c == g_CameraManager.activeCamera) g_CameraManager.activeCamera = nullptr;
  // The id is passed by value, so Destroy can free the camera that 'c' points to; 'c' must not be
  // used after this call.
  g_CameraManager.Destroy(c->GetId());
}

// The camera is applied by id and does not become the manager's active camera through this
// handler.
void F_CameraApply(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CCamera* c = CheckedCamera(result, argc, args, 1, "camera_apply")) c->Apply();
}

// Reads no arguments, so there is no count to check; -1 stands for no active camera.
void F_CameraGetActive(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  const CCamera* c = Camera_GetActive();
  RValue_SetReal(&result, c != nullptr ? c->GetId() : -1);
}

void F_CameraGetDefault(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  const int32_t id = g_CameraManager.defaultCameraId;
  // The default is remembered as an id, not a pointer, so it is looked up again here: once no
  // camera has that id, the answer is -1 and not a dead number.
  RValue_SetReal(&result, Camera_Get(id) != nullptr ? id : -1);
}

// The result is left as the interpreter gave it.
void F_CameraSetDefault(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  // An unknown id leaves the earlier default in place. The cache entry for the default camera
  // changes at the next RefreshCache; until then Find still works, because it compares ids and
  // falls back to scanning the list.
  if (Camera_Get(id) != nullptr) g_CameraManager.defaultCameraId = id;
}

// ---- Matrices ----

void PutMatrix(RValue& result, const Matrix44& m) {
  // The result takes the array before it is resized, so a failed Resize still leaves the array
  // held by the result. Plain assignment is enough here because the callers' result holds the real
  // -1 from CheckCount, which owns nothing.
  RefDynamicArrayOfRValue* array = ArrayCreate();
  result.pArray = array;
  result.flags = 0;
  result.kind = kKindArray;
  if (!array->Resize(kMatrixEntries)) return;
  for (int32_t i = 0; i < kMatrixEntries; ++i) RValue_SetReal(array->Item(i), m.m[i]);
}

void F_CameraGetViewMat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CCamera* c = CheckedCamera(result, argc, args, 1, "camera_get_view_mat");
  if (c == nullptr) return;
  // Position, size and angle setters leave the matrices stale, so the rebuild has to come before
  // the copy or the script would see the earlier view.
  if (c->IsDirty()) c->RebuildMatrices();
  Matrix44 m;
  c->GetViewMat(&m);
  PutMatrix(result, m);
}

// The projection as the renderer receives it: flipped in y.
void F_CameraGetProjMat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CCamera* c = CheckedCamera(result, argc, args, 1, "camera_get_proj_mat");
  if (c == nullptr) return;
  if (c->IsDirty()) c->RebuildMatrices();
  Matrix44 m;
  c->GetProjMat(&m);
  // Negates column 1 of every row in the local copy; the camera's own projection keeps its sign.
  for (int r = 0; r < 4; ++r) m.At(r, 1) = -m.At(r, 1);
  PutMatrix(result, m);
}

// Argument 1 as 16 floats in row order; false after the report when it is no array of 16.
// Both setters report with the view-matrix texts.
bool ReadMatrixArgument(int32_t argc, const RValue* args, Matrix44* out) {
  const RValue* arg = ArgGet(argc, args, 1);
  // The kind is tested first, since pArray has meaning only for an array value.
  if (arg->Kind() != kKindArray || arg->pArray == nullptr) {
    ReportErrorText("camera_set_view_mat() - array invalid (has it been created properly?)");
    return false;
  }
  RefDynamicArrayOfRValue* array = arg->pArray;
  // Exactly 16 is required, so a longer array is refused just like a shorter one.
  if (array->length != kMatrixEntries) {
    ReportErrorText("camera_set_view_mat() - must be 16 entries in array");
    return false;
  }
  for (int32_t i = 0; i < kMatrixEntries; ++i) {
    // The array's items are passed as if they were an argument list of 16, which gives each entry
    // the same number conversion as an ordinary argument.
    out->m[i] = ArgGetFloat(kMatrixEntries, array->items, i);
  }
  return true;
}

// Shared body of the two matrix setters; the member function to call is a template parameter, so
// each built-in gets its own instance with the call fixed.
template <void (CCamera::*Set)(const Matrix44&)>
void SetMatrix(RValue& result, int32_t argc, RValue* args, const char* name) {
  CCamera* c = CheckedCamera(result, argc, args, 2, name);
  if (c == nullptr) return;
  Matrix44 m;
  // The array is checked before the camera is touched, so a bad argument changes nothing in it.
  if (!ReadMatrixArgument(argc, args, &m)) return;
  // A pending rebuild is done now because it works from the rectangle and angle: left for later,
  // it would overwrite the matrix stored on the next line. It also brings the other matrix up to
  // date before the product is formed.
  if (c->IsDirty()) c->RebuildMatrices();
  (c->*Set)(m);
}

void F_CameraSetViewMat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetMatrix<&CCamera::SetViewMat>(result, argc, args, "camera_set_view_mat");
}
void F_CameraSetProjMat(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetMatrix<&CCamera::SetProjMat>(result, argc, args, "camera_set_proj_mat");
}

// ---- Scripts ----

template <void (*Set)(CCamera*, const RValue*)>
void SetScript(RValue& result, int32_t argc, RValue* args, const char* name) {
  // Set does its own validity report and stores the value even then, so this template adds no
  // check. The result stays -1.
  if (CCamera* c = CheckedCamera(result, argc, args, 2, name)) Set(c, ArgGet(argc, args, 1));
}

// The field is chosen by member pointer. A successful read replaces the -1 with the stored script
// value, which may be a method or a number, so it is assigned as a whole value and not converted
// to a real.
template <RValue CCamera::*Field>
void GetScript(RValue& result, int32_t argc, RValue* args, const char* name) {
  if (CCamera* c = CheckedCamera(result, argc, args, 1, name)) RValue_Assign(&result, &(c->*Field));
}

// The six script handlers differ only in the setter or field they bind and in the name used for
// the count report, which has to match the name in the table.
void F_CameraSetUpdateScript(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetScript<Camera_SetUpdateScript>(r, argc, args, "camera_set_update_script");
}
void F_CameraSetBeginScript(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetScript<Camera_SetBeginScript>(r, argc, args, "camera_set_begin_script");
}
void F_CameraSetEndScript(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetScript<Camera_SetEndScript>(r, argc, args, "camera_set_end_script");
}
void F_CameraGetUpdateScript(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetScript<&CCamera::updateScript>(r, argc, args, "camera_get_update_script");
}
void F_CameraGetBeginScript(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetScript<&CCamera::beginScript>(r, argc, args, "camera_get_begin_script");
}
void F_CameraGetEndScript(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetScript<&CCamera::endScript>(r, argc, args, "camera_get_end_script");
}

// ---- Rectangle and motion ----

// Two float fields from arguments 1 and 2; 'Dirty' marks the matrices for a rebuild.
template <float CCamera::*A, float CCamera::*B, bool Dirty>
void SetPair(RValue& result, int32_t argc, RValue* args, const char* name) {
  // Three arguments: the camera id, then the two values. Both fields are always written together.
  CCamera* c = CheckedCamera(result, argc, args, 3, name);
  if (c == nullptr) return;
  c->*A = ArgGetFloat(argc, args, 1);
  c->*B = ArgGetFloat(argc, args, 2);
  // The flag is raised but never lowered here, so changing a speed cannot cancel a rebuild that an
  // earlier position change still needs.
  if (Dirty) c->dirty = true;
}

// Position and size feed the matrices, so they pass true. Several setters in a row cost one
// rebuild, made when the matrices are next wanted.
void F_CameraSetViewPos(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetPair<&CCamera::viewX, &CCamera::viewY, true>(r, argc, args, "camera_set_view_pos");
}
void F_CameraSetViewSize(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetPair<&CCamera::viewWidth, &CCamera::viewHeight, true>(r, argc, args, "camera_set_view_size");
}
// Speeds and borders steer the follow step and take no part in the matrices, hence false.
void F_CameraSetViewSpeed(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetPair<&CCamera::speedX, &CCamera::speedY, false>(r, argc, args, "camera_set_view_speed");
}
void F_CameraSetViewBorder(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetPair<&CCamera::borderX, &CCamera::borderY, false>(r, argc, args, "camera_set_view_border");
}

// Stored in degrees as given, with no wrapping into 0 to 360. The angle turns the 'up' direction
// of the view matrix, so the matrices go stale.
void F_CameraSetViewAngle(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CCamera* c = CheckedCamera(r, argc, args, 2, "camera_set_view_angle");
  if (c == nullptr) return;
  c->viewAngle = ArgGetFloat(argc, args, 1);
  c->dirty = true;
}

// No rebuild is needed: the target matters only when the camera next follows it. The value is not
// checked against live instances, and any negative one means no target.
void F_CameraSetViewTarget(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CCamera* c = CheckedCamera(r, argc, args, 2, "camera_set_view_target")) {
    c->target = ArgGetInt32(argc, args, 1);
  }
}

// 'auto' lets one template serve the float fields and the integer target. Widening to double is
// exact for both, so a speed set to 0.1 reads back as about 0.1000000015, its single-precision
// value.
template <auto Field>
void GetField(RValue& result, int32_t argc, RValue* args, const char* name) {
  if (CCamera* c = CheckedCamera(result, argc, args, 1, name)) {
    RValue_SetReal(&result, static_cast<double>(c->*Field));
  }
}

void F_CameraGetViewX(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CCamera::viewX>(r, argc, args, "camera_get_view_x");
}
void F_CameraGetViewY(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CCamera::viewY>(r, argc, args, "camera_get_view_y");
}
void F_CameraGetViewWidth(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CCamera::viewWidth>(r, argc, args, "camera_get_view_width");
}
void F_CameraGetViewHeight(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CCamera::viewHeight>(r, argc, args, "camera_get_view_height");
}
void F_CameraGetViewAngle(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CCamera::viewAngle>(r, argc, args, "camera_get_view_angle");
}
void F_CameraGetViewSpeedX(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CCamera::speedX>(r, argc, args, "camera_get_view_speed_x");
}
void F_CameraGetViewSpeedY(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CCamera::speedY>(r, argc, args, "camera_get_view_speed_y");
}
void F_CameraGetViewBorderX(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CCamera::borderX>(r, argc, args, "camera_get_view_border_x");
}
void F_CameraGetViewBorderY(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CCamera::borderY>(r, argc, args, "camera_get_view_border_y");
}
// Returns the number that was stored, an object index or an instance id, and not the instance it
// currently resolves to.
void F_CameraGetViewTarget(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CCamera::target>(r, argc, args, "camera_get_view_target");
}

// ---- Views ----

using ViewGetter = bool (*)(CInstance*, int32_t, RValue*);
using ViewSetter = bool (*)(CInstance*, int32_t, RValue*);

// The accessor writes straight into the result, so whatever it held is released first. There is no
// -1 default as in the camera handlers, and the accessor's success flag is ignored.
template <ViewGetter Get>
void F_ViewGet(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  RValue_Free(&result);
  Get(self, ArgGetInt32(argc, args, 0), &result);
}

// The value goes through the accessor as a real, which rounds it (halves to even); a port
// also marks the cull rectangle stale, with or without a room.
template <ViewSetter Set, bool Port>
void F_ViewSet(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  RValue value;
  RValue_SetUndefined(&value);
  // The local is given a defined kind before the real is written to it. Converting argument 1 to a
  // real here means the accessors receive a number whatever kind the script passed.
  RValue_SetReal(&value, ArgGetReal(argc, args, 1));
  Set(self, ArgGetInt32(argc, args, 0), &value);
  // Comes after the accessor, so the cull rectangle is worked out again from the new port. Camera,
  // surface and visibility setters pass false for Port.
  if (Port) Graphics_InvalidateCullRect();
}

// Each row is a script name, its handler and an argument count; for camera_create_view the 4 is
// the least it accepts. Rows are kept in name order. A new view property needs just a row, with
// its room accessor as the template argument.
constexpr BuiltinDef kCameraBuiltins[] = {
    {"camera_apply", F_CameraApply, 1},
    {"camera_create", F_CameraCreate, 0},
    {"camera_create_view", F_CameraCreateView, 4},
    {"camera_destroy", F_CameraDestroy, 1},
    {"camera_get_active", F_CameraGetActive, 0},
    {"camera_get_begin_script", F_CameraGetBeginScript, 1},
    {"camera_get_default", F_CameraGetDefault, 0},
    {"camera_get_end_script", F_CameraGetEndScript, 1},
    {"camera_get_proj_mat", F_CameraGetProjMat, 1},
    {"camera_get_update_script", F_CameraGetUpdateScript, 1},
    {"camera_get_view_angle", F_CameraGetViewAngle, 1},
    {"camera_get_view_border_x", F_CameraGetViewBorderX, 1},
    {"camera_get_view_border_y", F_CameraGetViewBorderY, 1},
    {"camera_get_view_height", F_CameraGetViewHeight, 1},
    {"camera_get_view_mat", F_CameraGetViewMat, 1},
    {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1},
    {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1},
    {"camera_get_view_target", F_CameraGetViewTarget, 1},
    {"camera_get_view_width", F_CameraGetViewWidth, 1},
    {"camera_get_view_x", F_CameraGetViewX, 1},
    {"camera_get_view_y", F_CameraGetViewY, 1},
    {"camera_set_begin_script", F_CameraSetBeginScript, 2},
    {"camera_set_default", F_CameraSetDefault, 1},
    {"camera_set_end_script", F_CameraSetEndScript, 2},
    {"camera_set_proj_mat", F_CameraSetProjMat, 2},
    {"camera_set_update_script", F_CameraSetUpdateScript, 2},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2},
    {"camera_set_view_border", F_CameraSetViewBorder, 3},
    {"camera_set_view_mat", F_CameraSetViewMat, 2},
    {"camera_set_view_pos", F_CameraSetViewPos, 3},
    {"camera_set_view_size", F_CameraSetViewSize, 3},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
    {"camera_set_view_target", F_CameraSetViewTarget, 2},
    {"view_get_camera", F_ViewGet<Room_GetViewCamera>, 1},
    {"view_get_hport", F_ViewGet<Room_GetViewHPort>, 1},
    {"view_get_surface_id", F_ViewGet<Room_GetViewSurfaceId>, 1},
    {"view_get_visible", F_ViewGet<Room_GetViewVisible>, 1},
    {"view_get_wport", F_ViewGet<Room_GetViewWPort>, 1},
    {"view_get_xport", F_ViewGet<Room_GetViewXPort>, 1},
    {"view_get_yport", F_ViewGet<Room_GetViewYPort>, 1},
    {"view_set_camera", F_ViewSet<Room_SetViewCamera, false>, 2},
    {"view_set_hport", F_ViewSet<Room_SetViewHPort, true>, 2},
    {"view_set_surface_id", F_ViewSet<Room_SetViewSurfaceId, false>, 2},
    {"view_set_visible", F_ViewSet<Room_SetViewVisible, false>, 2},
    {"view_set_wport", F_ViewSet<Room_SetViewWPort, true>, 2},
    {"view_set_xport", F_ViewSet<Room_SetViewXPort, true>, 2},
    {"view_set_yport", F_ViewSet<Room_SetViewYPort, true>, 2},
};

}  // namespace

// The count comes from the table itself, so adding a row needs no change here.
void Camera_RegisterBuiltins() { CodeRegisterBuiltins(kCameraBuiltins, std::size(kCameraBuiltins)); }
