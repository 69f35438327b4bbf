// Getters and setters of the room, background and view built-in variables, as one table of
// {name, getter, setter} rows handed to the variable table. They act on the current room only,
// whatever instance they are used through. Writes convert by the field's type: flags are set
// when the rounded value is above one half, integer and colour fields take the rounded value,
// single-precision fields the value as it is. The room change request, the transition kind and
// the game-speed timer belong to the game loop and are reached through g_RoomHooks.
#include "room/room_variables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>

#include "data/game_image.h"
#include "draw/cull_rect.h"
#include "platform/console.h"
#include "platform/timing.h"
#include "room/room.h"
#include "room/room_list.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/errors.h"

namespace {

constexpr double kNoInstanceId = -4.0;  // instance_id past the list or without a room
// The largest game speed kept: the frame loop takes the rate as a 32-bit integer.
constexpr double kMaxGameSpeed = 2147483647.0;

// ---- Conversions ----

// The value as real, rounded to the nearest integer, ties to even.
double Rounded(RValue* v) { return std::nearbyint(RValueToReal(v)); }
// A whole number for a 32-bit field: NaN gives 0, values beyond the range saturate.
int32_t ToInt32(double d) {
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (d >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(d);
}
// A colour word: a negative value keeps its 32-bit pattern (-1 is 0xFFFFFFFF).
uint32_t ToColour(double d) {
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(INT32_MIN)) return 0x80000000u;
  if (d >= static_cast<double>(UINT32_MAX)) return UINT32_MAX;
  return static_cast<uint32_t>(static_cast<int64_t>(d));
}
constexpr auto Put = &BuiltinVariable_PutReal;

void Store(bool& field, RValue* v) { field = Rounded(v) > 0.5; }
void Store(int32_t& field, RValue* v) { field = ToInt32(Rounded(v)); }
void Store(uint32_t& field, RValue* v) { field = ToColour(Rounded(v)); }
void Store(float& field, RValue* v) { field = static_cast<float>(RValueToReal(v)); }

// ---- Subsystems not built yet ----

// The size of background asset 'index', false when no such asset exists. The game loads no
// background assets yet, so every index names none; this becomes the look-up through
// Background_Get when the background table is built.
bool BackgroundAssetSize(int32_t /*index*/, int32_t* /*width*/, int32_t* /*height*/) {
  return false;
}

// ---- Slots and views ----

// A slot or view index outside 0..7 (no index included) addresses slot 0.
int32_t SlotIndex(int32_t n) { return n >= 0 && n < kRoomSlotCount ? n : 0; }
CRoomBackground* Background(int32_t n) {
  CRoom* room = Room_Current();
  return room != nullptr ? &room->backgrounds[SlotIndex(n)] : nullptr;
}
CView* View(int32_t n) {
  CRoom* room = Room_Current();
  return room != nullptr ? &room->views[SlotIndex(n)] : nullptr;
}

template <auto Field, int32_t NoRoom = -1>
bool GetRoomField(CInstance*, int32_t, RValue* r) {
  const CRoom* room = Room_Current();
  return Put(r, room != nullptr ? static_cast<double>(room->*Field) : NoRoom);
}
template <auto Field>
bool SetRoomField(CInstance*, int32_t, RValue* v) {
  if (CRoom* room = Room_Current()) Store(room->*Field, v);
  return true;
}

template <auto Field>
bool GetBackgroundField(CInstance*, int32_t n, RValue* r) {
  const CRoomBackground* b = Background(n);
  return Put(r, b != nullptr ? static_cast<double>(b->*Field) : -1.0);
}
template <auto Field>
bool SetBackgroundField(CInstance*, int32_t n, RValue* v) {
  if (CRoomBackground* b = Background(n)) Store(b->*Field, v);
  return true;
}
// The width or height of the asset the slot names; 0 when it names none or without a room.
template <bool Width>
bool GetBackgroundSize(CInstance*, int32_t n, RValue* r) {
  const CRoomBackground* b = Background(n);
  int32_t width = 0;
  int32_t height = 0;
  if (b == nullptr || !BackgroundAssetSize(b->index, &width, &height)) return Put(r, 0.0);
  return Put(r, Width ? width : height);
}

template <auto Field, int32_t NoRoom = -1>
bool GetViewField(CInstance*, int32_t n, RValue* r) {
  const CView* view = View(n);
  return Put(r, view != nullptr ? static_cast<double>(view->*Field) : NoRoom);
}
// Fields that move or size what a view shows also invalidate the culling rectangle.
template <auto Field, bool Cull = false>
bool SetViewField(CInstance*, int32_t n, RValue* v) {
  CView* view = View(n);
  if (view == nullptr) return true;
  Store(view->*Field, v);
  if (Cull) Graphics_InvalidateCullRect();
  return true;
}

// ---- Room ----

bool GetRoom(CInstance*, int32_t, RValue* r) { return Put(r, Room_CurrentIndex()); }
// Writing asks for a room change like room_goto: applied after the frame, and a value that names
// no room is reported there. One outside the int range (or NaN) names no room and becomes -1.
bool SetRoom(CInstance*, int32_t, RValue* v) {
  const double d = Rounded(v);
  const bool inRange = d >= static_cast<double>(INT32_MIN) && d <= static_cast<double>(INT32_MAX);
  if (g_RoomHooks.roomGoto != nullptr) g_RoomHooks.roomGoto(inRange ? static_cast<int32_t>(d) : -1);
  return true;
}
bool GetRoomFirst(CInstance*, int32_t, RValue* r) { return Put(r, Room_First()); }
bool GetRoomLast(CInstance*, int32_t, RValue* r) { return Put(r, Room_Last()); }

bool GetCaption(CInstance*, int32_t, RValue* r) {
  const CRoom* room = Room_Current();
  const char* text = room != nullptr && room->caption != nullptr ? room->caption.get() : "";
  r->pRefString = RefString_Create(text, static_cast<int32_t>(std::strlen(text)));
  r->flags = 0;
  r->kind = kKindString;
  return true;
}
// A string becomes the caption (a copy); any other value leaves the room without one.
bool SetCaption(CInstance*, int32_t, RValue* v) {
  CRoom* room = Room_Current();
  if (room == nullptr) return true;
  if (v->Kind() != kKindString) {
    room->caption.reset();
    return true;
  }
  const RefString* s = v->pRefString;
  const int32_t n = s != nullptr && s->text != nullptr ? std::max(s->size, 0) : 0;
  auto copy = std::make_unique<char[]>(static_cast<size_t>(n) + 1);
  if (n > 0) std::memcpy(copy.get(), s->text, static_cast<size_t>(n));
  copy[static_cast<size_t>(n)] = '\0';
  room->caption = std::move(copy);
  return true;
}

// With the new behaviour the game-speed timer paces frames and holds the game's speed.
CFrameTimer* GameSpeedTimer() {
  if (!g_GameFile.header.newBehaviour || g_RoomHooks.gameSpeedTimer == nullptr) return nullptr;
  return g_RoomHooks.gameSpeedTimer();
}
bool GetRoomSpeed(CInstance*, int32_t, RValue* r) {
  if (const CFrameTimer* timer = GameSpeedTimer()) return Put(r, timer->fps);
  const CRoom* room = Room_Current();
  return Put(r, room != nullptr ? room->speed : -1);
}
// A speed that does not round above 0 (NaN included) is refused; the timer takes the value as it
// is (kept within what the frame loop can pace), the room's speed the value truncated.
bool SetRoomSpeed(CInstance*, int32_t, RValue* v) {
  const double real = RValueToReal(v);
  if (!(std::nearbyint(real) > 0.0)) {
    ReportError("Trying to set the room speed to a value <= 0.");
    return false;
  }
  if (CFrameTimer* timer = GameSpeedTimer()) {
    FrameTimer_SetFPS(timer, std::min(real, kMaxGameSpeed));
    return true;
  }
  if (CRoom* room = Room_Current()) room->speed = ToInt32(std::trunc(real));
  return true;
}

bool GetInstanceCount(CInstance*, int32_t, RValue* r) {
  const CRoom* room = Room_Current();
  return Put(r, room != nullptr ? room->ActiveCount() : -1);
}

bool GetTransitionKind(CInstance*, int32_t, RValue* r) {
  return Put(r, g_RoomHooks.transitionKind != nullptr ? g_RoomHooks.transitionKind() : 0);
}
// Transitions are not drawn: a written kind is reported and the kind stays 0.
bool SV_TransitionKind(CInstance*, int32_t, RValue*) {
  g_pRuntimeConsole->Output(
      "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
      "SV_TransitionKind() .\n");
  if (g_RoomHooks.setTransitionKind != nullptr) g_RoomHooks.setTransitionKind(0);
  return true;
}
bool GetTransitionSteps(CInstance*, int32_t, RValue* r) { return Put(r, 0.0); }
bool SetTransitionSteps(CInstance*, int32_t, RValue*) { return true; }

bool GetViewCurrent(CInstance*, int32_t, RValue* r) { return Put(r, Room_CurrentView); }

constexpr BuiltinVariableDef kVariables[] = {
    {"room", GetRoom, SetRoom},
    {"room_first", GetRoomFirst, nullptr},
    {"room_last", GetRoomLast, nullptr},
    {"transition_kind", GetTransitionKind, SV_TransitionKind},
    {"transition_steps", GetTransitionSteps, SetTransitionSteps},
    {"instance_count", GetInstanceCount, nullptr},
    {"instance_id", Room_GetInstanceId, nullptr},
    {"room_width", GetRoomField<&CRoom::width>, SetRoomField<&CRoom::width>},
    {"room_height", GetRoomField<&CRoom::height>, SetRoomField<&CRoom::height>},
    {"room_caption", GetCaption, SetCaption},
    {"room_speed", GetRoomSpeed, SetRoomSpeed},
    {"room_persistent", GetRoomField<&CRoom::persistent>, SetRoomField<&CRoom::persistent>},
    {"background_color", GetRoomField<&CRoom::colour>, SetRoomField<&CRoom::colour>},
    {"background_showcolor", GetRoomField<&CRoom::showColour>, SetRoomField<&CRoom::showColour>},
    {"background_colour", GetRoomField<&CRoom::colour>, SetRoomField<&CRoom::colour>},
    {"background_showcolour", GetRoomField<&CRoom::showColour>, SetRoomField<&CRoom::showColour>},
    {"background_visible", GetBackgroundField<&CRoomBackground::visible>,
     SetBackgroundField<&CRoomBackground::visible>},
    {"background_foreground", GetBackgroundField<&CRoomBackground::foreground>,
     SetBackgroundField<&CRoomBackground::foreground>},
    {"background_index", GetBackgroundField<&CRoomBackground::index>,
     SetBackgroundField<&CRoomBackground::index>},
    {"background_x", GetBackgroundField<&CRoomBackground::x>,
     SetBackgroundField<&CRoomBackground::x>},
    {"background_y", GetBackgroundField<&CRoomBackground::y>,
     SetBackgroundField<&CRoomBackground::y>},
    {"background_width", GetBackgroundSize<true>, nullptr},
    {"background_height", GetBackgroundSize<false>, nullptr},
    {"background_htiled", GetBackgroundField<&CRoomBackground::hTiled>,
     SetBackgroundField<&CRoomBackground::hTiled>},
    {"background_vtiled", GetBackgroundField<&CRoomBackground::vTiled>,
     SetBackgroundField<&CRoomBackground::vTiled>},
    {"background_xscale", GetBackgroundField<&CRoomBackground::xScale>,
     SetBackgroundField<&CRoomBackground::xScale>},
    {"background_yscale", GetBackgroundField<&CRoomBackground::yScale>,
     SetBackgroundField<&CRoomBackground::yScale>},
    {"background_hspeed", GetBackgroundField<&CRoomBackground::hSpeed>,
     SetBackgroundField<&CRoomBackground::hSpeed>},
    {"background_vspeed", GetBackgroundField<&CRoomBackground::vSpeed>,
     SetBackgroundField<&CRoomBackground::vSpeed>},
    {"background_blend", GetBackgroundField<&CRoomBackground::blend>,
     SetBackgroundField<&CRoomBackground::blend>},
    {"background_alpha", GetBackgroundField<&CRoomBackground::alpha>,
     SetBackgroundField<&CRoomBackground::alpha>},
    {"view_enabled", GetRoomField<&CRoom::viewsEnabled>, SetRoomField<&CRoom::viewsEnabled>},
    {"view_current", GetViewCurrent, nullptr},
    {"view_visible", Room_GetViewVisible, Room_SetViewVisible},
    {"view_xview", GetViewField<&CView::viewX>, SetViewField<&CView::viewX, true>},
    {"view_yview", GetViewField<&CView::viewY>, SetViewField<&CView::viewY, true>},
    {"view_wview", GetViewField<&CView::viewWidth>, SetViewField<&CView::viewWidth, true>},
    {"view_hview", GetViewField<&CView::viewHeight>, SetViewField<&CView::viewHeight, true>},
    {"view_xport", Room_GetViewXPort, Room_SetViewXPort},
    {"view_yport", Room_GetViewYPort, Room_SetViewYPort},
    {"view_wport", Room_GetViewWPort, Room_SetViewWPort},
    {"view_hport", Room_GetViewHPort, Room_SetViewHPort},
    {"view_angle", GetViewField<&CView::angle>, SetViewField<&CView::angle, true>},
    {"view_hborder", GetViewField<&CView::hBorder>, SetViewField<&CView::hBorder>},
    {"view_vborder", GetViewField<&CView::vBorder>, SetViewField<&CView::vBorder>},
    {"view_hspeed", GetViewField<&CView::hSpeed>, SetViewField<&CView::hSpeed>},
    {"view_vspeed", GetViewField<&CView::vSpeed>, SetViewField<&CView::vSpeed>},
    {"view_object", GetViewField<&CView::followObject>, SetViewField<&CView::followObject>},
    {"view_surface_id", Room_GetViewSurfaceId, Room_SetViewSurfaceId},
    {"view_camera", Room_GetViewCamera, Room_SetViewCamera},
};

}  // namespace

// ---- Accessors shared with built-in functions ----

bool Room_GetViewCamera(CInstance* self, int32_t index, RValue* result) {
  return GetViewField<&CView::cameraId, 0>(self, index, result);
}
bool Room_SetViewCamera(CInstance* self, int32_t index, RValue* value) {
  return SetViewField<&CView::cameraId>(self, index, value);
}
bool Room_GetViewVisible(CInstance* self, int32_t index, RValue* result) {
  return GetViewField<&CView::visible>(self, index, result);
}
bool Room_SetViewVisible(CInstance* self, int32_t index, RValue* value) {
  return SetViewField<&CView::visible>(self, index, value);
}
bool Room_GetViewXPort(CInstance* self, int32_t index, RValue* result) {
  return GetViewField<&CView::portX>(self, index, result);
}
bool Room_SetViewXPort(CInstance* self, int32_t index, RValue* value) {
  return SetViewField<&CView::portX, true>(self, index, value);
}
bool Room_GetViewYPort(CInstance* self, int32_t index, RValue* result) {
  return GetViewField<&CView::portY>(self, index, result);
}
bool Room_SetViewYPort(CInstance* self, int32_t index, RValue* value) {
  return SetViewField<&CView::portY, true>(self, index, value);
}
bool Room_GetViewWPort(CInstance* self, int32_t index, RValue* result) {
  return GetViewField<&CView::portWidth>(self, index, result);
}
bool Room_SetViewWPort(CInstance* self, int32_t index, RValue* value) {
  return SetViewField<&CView::portWidth, true>(self, index, value);
}
bool Room_GetViewHPort(CInstance* self, int32_t index, RValue* result) {
  return GetViewField<&CView::portHeight>(self, index, result);
}
bool Room_SetViewHPort(CInstance* self, int32_t index, RValue* value) {
  return SetViewField<&CView::portHeight, true>(self, index, value);
}
bool Room_GetViewSurfaceId(CInstance* self, int32_t index, RValue* result) {
  return GetViewField<&CView::surfaceId>(self, index, result);
}
bool Room_SetViewSurfaceId(CInstance* self, int32_t index, RValue* value) {
  return SetViewField<&CView::surfaceId>(self, index, value);
}

bool Room_GetInstanceId(CInstance*, int32_t index, RValue* result) {
  const CRoom* room = Room_Current();
  if (room == nullptr || index < 0 || index >= room->ActiveCount()) return Put(result, kNoInstanceId);
  const CInstance* instance = room->ActiveFirst();
  for (int32_t i = 0; i < index && instance != nullptr; ++i) instance = CRoom::ActiveNext(instance);
  return Put(result, instance != nullptr ? instance->id : kNoInstanceId);
}

void Room_RegisterVariables() {
  BuiltinVariables_AddAccessors(kVariables, static_cast<int32_t>(std::size(kVariables)));
}
