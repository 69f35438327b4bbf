// The argument conventions of the layer built-ins (see layer_args.h).
#include "room/layer_args.h"

#include "platform/console.h"
#include "room/room.h"
#include "room/room_list.h"
#include "vm/arguments.h"
#include "vm/errors.h"

// Turns the raw arguments of the layer built-ins into a room, a layer or an element. A built-in
// usually checks its argument count, asks for the target room, then looks its layer or element up
// in that room. The lookups pass a null room on as a null result, so a caller can chain them and
// test once at the end.
CRoom* Layer_GetTargetRoom() {
  const int32_t target = g_LayerSystem.targetRoom;
  if (target == -1 || target == Room_CurrentIndex()) return Room_Current();
  // A room already entered acts through its live copy; one not yet entered through its template,
  // from which its live copy is made.
  if (CRoom* live = Room_GetLive(target)) return live;
  if (CRoom* room = Room_Get(target)) return room;
  return Room_Current();
}

bool LayerArgs_CheckCount(int32_t argc, int32_t expected, const char* name) {
  if (argc == expected) return true;
  ReportError("%s() - wrong number of arguments", name);
  return false;
}

bool LayerArgs_CheckCountText(int32_t argc, int32_t expected, const char* text) {
  if (argc == expected) return true;
  // The text goes through "%s", so a percent sign in it is printed and not read as a format.
  ReportError("%s", text);
  return false;
}

CLayer* LayerArgs_Layer(CRoom* room, int32_t argc, const RValue* args, int32_t index) {
  if (room == nullptr) return nullptr;
  const RValue* arg = ArgGet(argc, args, index);
  // A null argument fails this test and takes the id path below.
  if (arg != nullptr && arg->Kind() == kKindString) {
    return Layer_FindByName(room, ArgGetString(argc, args, index));
  }
  return Layer_FindById(room, ArgGetInt32(argc, args, index));
}

CLayer* LayerArgs_LayerById(CRoom* room, int32_t argc, const RValue* args, int32_t index) {
  if (room == nullptr) return nullptr;
  return Layer_FindById(room, ArgGetInt32(argc, args, index));
}

CLayerElement* LayerArgs_AnyElement(CRoom* room, int32_t argc, const RValue* args, int32_t index,
                                    CLayer** outLayer) {
  if (outLayer != nullptr) *outLayer = nullptr;
  if (room == nullptr) return nullptr;
  return Layer_FindElementById(room, ArgGetInt32(argc, args, index), outLayer);
}

CLayerElement* LayerArgs_Element(CRoom* room, int32_t argc, const RValue* args, int32_t index,
                                 LayerElementKind kind, CLayer** outLayer) {
  CLayerElement* element = LayerArgs_AnyElement(room, argc, args, index, outLayer);
  if (element == nullptr || element->kind != kind) {
    // The lookup has already stored the layer of an element of the wrong kind, so it is cleared
    // again: a null element comes with a null layer.
    if (outLayer != nullptr) *outLayer = nullptr;
    return nullptr;
  }
  return element;
}

void LayerArgs_Console(const char* name, const char* what) {
  g_pOutputConsole->Output("%s() - %s\n", name, what);
}
