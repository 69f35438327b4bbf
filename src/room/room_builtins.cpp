// The room_* built-ins: rooms made at run time and the settings of a room changed before it is
// entered. A room index that names no room makes setters do nothing; a view number outside 0..7
// (taken unsigned) likewise.
#include "room/background.h"
#include "room/room.h"
#include "room/room_list.h"
#include "value/array.h"
#include "value/rvalue.h"
#include "value/value_services.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

#include <cstring>
#include <iterator>

namespace {

// The room argument 'i', or null.
CRoom* ArgRoom(int32_t argc, RValue* args, int32_t i) { return Room_Get(ArgGetInt32(argc, args, i)); }

// View 'i' of 'room' from argument 'arg', or null for a bad room or view number.
CView* ArgView(CRoom* room, int32_t argc, RValue* args, int32_t arg) {
  // A negative view number wraps to a large unsigned value, so the one comparison rejects it as
  // well: -1 becomes 4294967295.
  const auto view = static_cast<uint32_t>(ArgGetInt32(argc, args, arg));
  if (room == nullptr || view >= kRoomSlotCount) return nullptr;
  return &room->views[view];
}

void F_RoomExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Room_Exists(ArgGetInt32(argc, args, 0)) ? 1.0 : 0.0);
}

void F_RoomGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The name goes straight to strlen, so Room_GetName has to return a terminated, non-null string
  // even for an index that names no room.
  const char* name = Room_GetName(ArgGetInt32(argc, args, 0));
  result.pRefString = RefString_Create(name, static_cast<int32_t>(std::strlen(name)));
  result.flags = 0;
  result.kind = kKindString;
}

// A tile set's name, "<undefined>" for an index that names none.
void F_TilesetGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValueSetString(&result, Background_GetName(ArgGetInt32(argc, args, 0)));
}

void F_RoomSetWidth(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The value is stored as given, with no range check, and argument 1 is read only once the room
  // has been found.
  if (CRoom* room = ArgRoom(argc, args, 0)) room->width = ArgGetInt32(argc, args, 1);
}

void F_RoomSetHeight(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CRoom* room = ArgRoom(argc, args, 0)) room->height = ArgGetInt32(argc, args, 1);
}

void F_RoomSetCaption(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CRoom* room = ArgRoom(argc, args, 0);
  if (room == nullptr) return;
  const char* text = ArgGetString(argc, args, 1);
  // The room gets its own copy, terminator included, so "abc" takes 4 bytes and the caption does
  // not depend on the argument's string. Assigning the new buffer frees the old one.
  const size_t n = std::strlen(text);
  room->caption = std::make_unique<char[]>(n + 1);
  std::memcpy(room->caption.get(), text, n + 1);
}

void F_RoomSetPersistent(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CRoom* room = ArgRoom(argc, args, 0)) room->persistent = ArgGetBool(argc, args, 1);
}

void F_RoomSetBackgroundColour(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CRoom* room = ArgRoom(argc, args, 0);
  if (room == nullptr) return;
  // Room_DrawView uses the colour only while showColour is set, and forces the top byte to 0xFF
  // when it clears, so the high bits given here have no effect there.
  room->colour = static_cast<uint32_t>(ArgGetInt32(argc, args, 1));
  room->showColour = ArgGetBool(argc, args, 2);
}

void F_RoomSetViewport(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CView* view = ArgView(ArgRoom(argc, args, 0), argc, args, 1);
  if (view == nullptr) return;
  // The ports of all visible views together set the scale onto the application surface, so
  // changing one port or visible flag can rescale the other views too.
  view->visible = ArgGetBool(argc, args, 2);
  view->portX = ArgGetInt32(argc, args, 3);
  view->portY = ArgGetInt32(argc, args, 4);
  view->portWidth = ArgGetInt32(argc, args, 5);
  view->portHeight = ArgGetInt32(argc, args, 6);
}

// [visible, port x, port y, port width, port height]; five zeros for a bad room or view.
void F_RoomGetViewport(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CView* view = ArgView(ArgRoom(argc, args, 0), argc, args, 1);
  RefDynamicArrayOfRValue* array = ArrayCreate();
  // The result takes hold of the array before it is sized, so a failed Resize still hands back an
  // array value.
  result.pArray = array;
  result.flags = 0;
  result.kind = kKindArray;
  if (!array->Resize(5)) return;
  if (view == nullptr) return;  // the new items are real 0
  // The order matches arguments 2 to 6 of room_set_viewport. A visible view with a 640 by 480 port
  // at the origin gives [1, 0, 0, 640, 480].
  const double values[5] = {view->visible ? 1.0 : 0.0, static_cast<double>(view->portX),
                            static_cast<double>(view->portY), static_cast<double>(view->portWidth),
                            static_cast<double>(view->portHeight)};
  for (int32_t i = 0; i < 5; ++i) RValue_SetReal(array->Item(i), values[i]);
}

void F_RoomSetViewEnabled(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // With views off, DrawViews ignores the visible flags of the views and draws the whole room once
  // over the whole target.
  if (CRoom* room = ArgRoom(argc, args, 0)) room->viewsEnabled = ArgGetBool(argc, args, 1);
}

void F_RoomAdd(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_SetReal(&result, Room_Add()); }

void F_RoomDuplicate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 0);
  // The source is looked up first, so Room_Duplicate is called only with an index that names a
  // room.
  RValue_SetReal(&result, Room_Get(index) != nullptr ? Room_Duplicate(index) : -1);
}

void F_RoomAssign(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Both indices go to Room_Assign unchecked. Unlike the setters, a failure here is reported as an
  // error.
  if (!Room_Assign(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1))) {
    ReportError("Error assigning a room.");
  }
}

void F_RoomInstanceAdd(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CRoom* room = ArgRoom(argc, args, 0);
  // A bad room answers -1 before the position and the last argument are read.
  if (room == nullptr) {
    RValue_SetReal(&result, -1);
    return;
  }
  RValue_SetReal(&result, room->AddInstanceRecord(ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2),
                                          ArgGetInt32(argc, args, 3)));
}

// Empties the room's stored instance list; rooms already copied from it keep theirs.
void F_RoomInstanceClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CRoom* room = ArgRoom(argc, args, 0);
  // A null list already holds nothing, so it stays null and no empty list is allocated.
  if (room == nullptr || room->storedInstances == nullptr) return;
  // A new vector replaces the pointer. Calling clear() on the old one would empty it for every
  // room that shares it.
  room->storedInstances = std::make_shared<std::vector<RoomInstanceRecord>>();
}

void F_RoomGetCamera(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CView* view = ArgView(ArgRoom(argc, args, 0), argc, args, 1);
  // A view whose own cameraId is -1 gives the same answer as a bad room or view.
  RValue_SetReal(&result, view != nullptr ? view->cameraId : -1);
}

void F_RoomSetCamera(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The id is not looked up here. The room draw tests for a null camera, so an id that names none
  // leaves the view without camera scripts.
  if (CView* view = ArgView(ArgRoom(argc, args, 0), argc, args, 1)) view->cameraId = ArgGetInt32(argc, args, 2);
}

// The last number is the argument count, one more than the highest index the function reads:
// room_set_viewport reads 0 to 6, so 7. Change both together. The two colour spellings share one
// function.
constexpr BuiltinDef kRoomBuiltins[] = {
    {"room_exists", F_RoomExists, 1},
    {"room_get_name", F_RoomGetName, 1},
    {"tileset_get_name", F_TilesetGetName, 1},
    {"room_set_width", F_RoomSetWidth, 2},
    {"room_set_height", F_RoomSetHeight, 2},
    {"room_set_caption", F_RoomSetCaption, 2},
    {"room_set_persistent", F_RoomSetPersistent, 2},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3},
    {"room_set_viewport", F_RoomSetViewport, 7},
    {"room_get_viewport", F_RoomGetViewport, 2},
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2},
    {"room_add", F_RoomAdd, 0},
    {"room_duplicate", F_RoomDuplicate, 1},
    {"room_assign", F_RoomAssign, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4},
    {"room_instance_clear", F_RoomInstanceClear, 1},
    {"room_get_camera", F_RoomGetCamera, 2},
    {"room_set_camera", F_RoomSetCamera, 3},
};

}  // namespace

// The count comes from the array itself, so a new row is registered with no other change.
void Room_RegisterBuiltins() { CodeRegisterBuiltins(kRoomBuiltins, std::size(kRoomBuiltins)); }
