// The room record of saved games (CRoom::Serialise and CRoom::Deserialise): the room's settings,
// its eight background slots and views, run-time tiles, layers and instances, each value written
// through the buffer's typed writes. The room's name, creation code, physics settings and stored
// records are not in the record; they stay with the room table and its template.
#include "room/room.h"

#include "data/ibuffer.h"
#include "instance/collision_upkeep.h"
#include "instance/instance_bookkeeping.h"
#include "instance/instance_list.h"
#include "instance/instance_state.h"
#include "room/layer_serialise.h"
#include "room/room_save_io.h"
#include "value/instance.h"
#include "value/object_container.h"

#include <memory>
#include <string>

namespace {

// The fixed values of one record of each list: a tile, a layer (its id, name byte, settings and
// four group counts) and an instance (its fields before the variables, and the variable count).
constexpr int32_t kTileBytes = 14 * 4;
constexpr int32_t kLayerBytes = 12 * 4 + 1 + 4 * 4;
constexpr int32_t kInstanceBytes = 46 * 4;

std::unique_ptr<char[]> TextCopy(const std::string& text, bool isNull) {
  if (isNull) return nullptr;
  auto copy = std::make_unique<char[]>(text.size() + 1);
  text.copy(copy.get(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void WriteBackground(SaveWriter& out, const CRoomBackground& b) {
  out.Bool(b.visible);
  out.Bool(b.foreground);
  out.S32(b.index);
  out.F32(b.x);
  out.F32(b.y);
  out.Bool(b.hTiled);
  out.Bool(b.vTiled);
  out.F32(b.hSpeed);
  out.F32(b.vSpeed);
  out.F32(b.xScale);
  out.F32(b.yScale);
  out.S32(static_cast<int32_t>(b.blend));
  out.F32(b.alpha);
}

void ReadBackground(SaveReader& in, CRoomBackground* b) {
  b->visible = in.Bool();
  b->foreground = in.Bool();
  b->index = in.S32();
  b->x = in.F32();
  b->y = in.F32();
  b->hTiled = in.Bool();
  b->vTiled = in.Bool();
  b->hSpeed = in.F32();
  b->vSpeed = in.F32();
  b->xScale = in.F32();
  b->yScale = in.F32();
  b->blend = static_cast<uint32_t>(in.S32());
  b->alpha = in.F32();
}

// The float view rectangle is written truncated toward zero.
void WriteView(SaveWriter& out, const CView& v) {
  out.Bool(v.visible);
  out.S32(static_cast<int32_t>(v.viewX));
  out.S32(static_cast<int32_t>(v.viewY));
  out.S32(static_cast<int32_t>(v.viewWidth));
  out.S32(static_cast<int32_t>(v.viewHeight));
  out.S32(v.portX);
  out.S32(v.portY);
  out.S32(v.portWidth);
  out.S32(v.portHeight);
  out.F32(v.angle);
  out.S32(v.hBorder);
  out.S32(v.vBorder);
  out.S32(v.hSpeed);
  out.S32(v.vSpeed);
  out.S32(v.followObject);
  out.S32(v.surfaceId);
  out.S32(v.cameraId);
}

void ReadView(SaveReader& in, CView* v) {
  v->visible = in.Bool();
  v->viewX = static_cast<float>(in.S32());
  v->viewY = static_cast<float>(in.S32());
  v->viewWidth = static_cast<float>(in.S32());
  v->viewHeight = static_cast<float>(in.S32());
  v->portX = in.S32();
  v->portY = in.S32();
  v->portWidth = in.S32();
  v->portHeight = in.S32();
  v->angle = in.F32();
  v->hBorder = in.S32();
  v->vBorder = in.S32();
  v->hSpeed = in.S32();
  v->vSpeed = in.S32();
  v->followObject = in.S32();
  v->surfaceId = in.S32();
  v->cameraId = in.S32();
  // A camera id names a slot of the camera list or none (-1).
  if (v->cameraId < -1) in.Fail();
}

void WriteTile(SaveWriter& out, const CRoomTile& t) {
  out.F32(t.x);
  out.F32(t.y);
  out.S32(t.background);
  out.S32(t.left);
  out.S32(t.top);
  out.S32(t.width);
  out.S32(t.height);
  out.F32(t.depth);
  out.S32(t.id);
  out.F32(t.xScale);
  out.F32(t.yScale);
  out.S32(static_cast<int32_t>(t.blend));
  out.F32(t.alpha);
  out.Bool(t.visible);
}

CRoomTile ReadTile(SaveReader& in) {
  CRoomTile t;
  t.x = in.F32();
  t.y = in.F32();
  t.background = in.S32();
  t.left = in.S32();
  t.top = in.S32();
  t.width = in.S32();
  t.height = in.S32();
  t.depth = in.F32();
  t.id = in.S32();
  t.xScale = in.F32();
  t.yScale = in.F32();
  t.blend = static_cast<uint32_t>(in.S32());
  t.alpha = in.F32();
  t.visible = in.Bool();
  return t;
}

// One saved instance, made with no position, id or object of its own and filled from the record.
// Null when the record does not read back; that instance is in no list or container, so the
// collector frees it. (An instance of an object the game lacks is kept, as rooms keep them.)
CInstance* ReadInstance(IBuffer* buffer) {
  auto* instance = new CInstance(0.0f, 0.0f, 0, -1, false);
  if (!CInstance_Deserialise(instance, buffer, false)) {
    CInstance_Cleanup(instance);
    return nullptr;
  }
  // Taking its object type may have listed it as moved for the collision tree; it belongs to no
  // room's tree yet. And it is on none of its object's lists, as the instances a kept room holds
  // while it is not current: the type is found again from the object index when it joins them.
  Collision_RemoveInstance(instance);
  instance->objectType = nullptr;
  GCGlobalContainer_Add(instance);
  return instance;
}

}  // namespace

void CRoom::Serialise(IBuffer* buffer) const {
  SaveWriter out(buffer);
  out.Text(caption.get());
  out.S32(width);
  out.S32(height);
  out.S32(speed);
  out.Bool(persistent);
  out.U32(colour);
  out.Bool(showColour);
  out.Text(creationCodeName.get());
  for (const CRoomBackground& b : backgrounds) WriteBackground(out, b);
  out.Bool(viewsEnabled);
  for (const CView& v : views) WriteView(out, v);
  out.S32(static_cast<int32_t>(tiles.size()));
  for (const CRoomTile& t : tiles) WriteTile(out, t);
  out.S32(layers.count);
  for (const CLayer* layer = layers.first; layer != nullptr; layer = layer->next) {
    Layer_Serialise(layer, buffer);
  }
  out.S32(active.count);
  for (CInstance* i = ActiveFirst(); i != nullptr; i = ActiveNext(i)) CInstance_Serialise(i, buffer);
  out.S32(deactivated.count);
  for (CInstance* i = DeactivatedFirst(); i != nullptr; i = DeactivatedNext(i)) {
    CInstance_Serialise(i, buffer);
  }
}

bool CRoom::Deserialise(IBuffer* buffer, bool isCurrentRoom) {
  if (buffer == nullptr) return false;
  SaveReader in(buffer);
  bool isNull = false;
  std::string text = in.Text(&isNull);
  caption = TextCopy(text, isNull);
  width = in.S32();
  height = in.S32();
  speed = in.S32();
  persistent = in.Bool();
  colour = in.U32();
  showColour = in.Bool();
  text = in.Text(&isNull);
  creationCodeName = TextCopy(text, isNull);
  for (CRoomBackground& b : backgrounds) ReadBackground(in, &b);
  viewsEnabled = in.Bool();
  for (CView& v : views) ReadView(in, &v);
  const int32_t tileCount = in.Count(kTileBytes);
  if (!in.ok()) return false;
  tiles.clear();
  tiles.reserve(static_cast<size_t>(tileCount));
  for (int32_t n = 0; n < tileCount; ++n) tiles.push_back(ReadTile(in));
  const int32_t layerCount = in.Count(kLayerBytes);
  if (!in.ok()) return false;
  for (int32_t n = 0; n < layerCount; ++n) {
    if (!Layer_Deserialise(this, buffer, isCurrentRoom)) return false;
  }
  const int32_t activeCount = in.Count(kInstanceBytes);
  if (!in.ok()) return false;
  for (int32_t n = 0; n < activeCount; ++n) {
    CInstance* instance = ReadInstance(buffer);
    if (instance == nullptr) return false;
    CInstance_SetFlag(instance, kInstanceFlagInDeactivatedList, false);
    ActiveList_ResortByDepth(&active, instance);
  }
  const int32_t deactivatedCount = in.Count(kInstanceBytes);
  if (!in.ok()) return false;
  for (int32_t n = 0; n < deactivatedCount; ++n) {
    CInstance* instance = ReadInstance(buffer);
    if (instance == nullptr) return false;
    CInstance_SetFlag(instance, kInstanceFlagInDeactivatedList, true);
    ActiveList_Append(&deactivated, instance);
  }
  return true;
}

void CRoom::DiscardSaved() {
  for (ActiveInstanceList* list : {&active, &deactivated}) {
    for (CInstance* i = list->head; i != nullptr;) {
      CInstance* next = i->listNext;
      CInstance_Cleanup(i);
      GCGlobalContainer_Remove(i);
      ActiveList_Unlink(list, i);
      i = next;
    }
    *list = ActiveInstanceList{};
  }
}
