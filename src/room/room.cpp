// Rooms: the ROOM chunk reader (every entry checked against the image before a word of it is
// used), room defaults, copies and release. Stored records are copied out of the image once;
// their code words become code-table slots at load, and the image words are rewritten the same
// way so that the image and the copies agree.
#include "room/room.h"

#include "data/game_image.h"
#include "instance/collision_upkeep.h"
#include "instance/event_dispatch.h"
#include "instance/instance_bookkeeping.h"
#include "instance/instance_id_map.h"
#include "instance/instance_registry.h"
#include "instance/instance_state.h"
#include "platform/chunk_reader.h"
#include "platform/console.h"
#include "room/camera.h"
#include "room/room_list.h"
#include "value/instance.h"
#include "value/object_container.h"
#include "vm/code.h"
#include "vm/errors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Flags of instances that do not end with their room: destroyed, deactivated, persistent.
constexpr uint32_t kInstanceFlagsEndWithRoom =
    kInstanceFlagDestroyed | kInstanceFlagDeactivated | kInstanceFlagPersistent;

// Bytes of one background slot, view, stored instance and stored tile entry.
constexpr uint64_t kBackgroundBytes = room_entry::kBackgroundWords * 4;
constexpr uint64_t kViewBytes = room_entry::kViewWords * 4;
constexpr uint64_t kRecordBytes = 48;

// The image ROOM_Load is reading; LoadFromChunk resolves file offsets against it.
struct RoomImage {
  uint8_t* base = nullptr;
  uint64_t size = 0;
};
RoomImage g_RoomImage;

int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadLE32(p)); }
float ReadF32(const uint8_t* p) {
  const uint32_t bits = ReadLE32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}
int16_t ReadI16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint8_t* At(uint32_t offset) { return offset == 0 ? nullptr : g_RoomImage.base + offset; }

std::unique_ptr<char[]> CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text);
  auto copy = std::make_unique<char[]>(n + 1);
  std::memcpy(copy.get(), text, n + 1);
  return copy;
}

// True when a NUL-terminated text starts at 'offset' and ends inside the image.
bool TextFits(const uint8_t* image, uint64_t size, uint32_t offset) {
  return offset != 0 && offset < size && std::memchr(image + offset, 0, size - offset) != nullptr;
}

// Checks a list (u32 count, count u32 offsets) at 'offset' whose first 'limit' records are
// 'bytes' long each. Offset 0 is an empty list. Returns "" or what is wrong.
std::string CheckList(const uint8_t* image, uint64_t size, uint32_t offset, uint64_t bytes,
                      uint32_t limit, const char* what) {
  if (offset == 0) return "";
  char text[128];
  if (offset > size || size - offset < 4) {
    std::snprintf(text, sizeof text, "%s list at %u lies outside the file", what, offset);
    return text;
  }
  const uint32_t count = ReadLE32(image + offset);
  if (count > (size - offset - 4) / 4) {
    std::snprintf(text, sizeof text, "%s list of %u entries runs past the file", what, count);
    return text;
  }
  const uint32_t checked = std::min(count, limit);
  for (uint32_t i = 0; i < checked; ++i) {
    const uint32_t at = ReadLE32(image + offset + 4 + 4ull * i);
    if (at == 0 || at > size || size - at < bytes) {
      std::snprintf(text, sizeof text, "%s %u at %u lies outside the file", what, i, at);
      return text;
    }
  }
  return "";
}

// The records of a checked list as copies, in list order.
template <typename Record>
std::shared_ptr<std::vector<Record>> CopyRecords(const uint8_t* list) {
  auto records = std::make_shared<std::vector<Record>>(ReadLE32(list));
  for (size_t i = 0; i < records->size(); ++i) {
    std::memcpy(&(*records)[i], At(ReadLE32(list + 4 + 4 * i)), sizeof(Record));
  }
  return records;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Checking an entry

std::string Room_CheckEntry(const uint8_t* image, uint64_t size, uint32_t offset) {
  using namespace room_entry;
  if (offset > size || size - offset < kLayers) return "entry lies outside the file";
  const uint8_t* e = image + offset;
  const int16_t format = ReadI16(e + kFormat);
  const uint64_t needed = format >= 3 ? kBytes : format >= 2 ? kSequences : kLayers;
  if (size - offset < needed) return "entry runs past the file";
  if (!TextFits(image, size, ReadLE32(e + kName))) return "entry has no name";
  const uint32_t caption = ReadLE32(e + kCaption);
  if (caption != 0 && !TextFits(image, size, caption)) return "caption lies outside the file";
  std::string error = CheckList(image, size, ReadLE32(e + kBackgrounds), kBackgroundBytes, kRoomSlotCount, "background");
  if (error.empty()) error = CheckList(image, size, ReadLE32(e + kViews), kViewBytes, kRoomSlotCount, "view");
  if (error.empty()) error = CheckList(image, size, ReadLE32(e + kInstances), kRecordBytes, UINT32_MAX, "instance");
  if (error.empty()) error = CheckList(image, size, ReadLE32(e + kTiles), kRecordBytes, UINT32_MAX, "tile");
  if (error.empty() && format >= 2) {
    error = CheckList(image, size, ReadLE32(e + kLayers), 4, UINT32_MAX, "layer");
  }
  return error;
}

// ---------------------------------------------------------------------------------------------
// Construction and defaults

CRoom::CRoom() {
  Clear();
}

CRoom::~CRoom() {
  Free();
  if (Room_Current() == this) Room_SetCurrent(-1, nullptr);
}

void CRoom::Clear() {
  storedTiles.reset();
  storedInstances.reset();
  storedRecord.reset();
  caption.reset();
  width = 640;
  height = 480;
  speed = 30;
  persistent = false;
  colour = 0xC0C0C0;
  showColour = true;
  creationCodeName.reset();
  creationCode = nullptr;
  physicsEnabled = false;
  for (CRoomBackground& b : backgrounds) b = CRoomBackground{};
  for (CView& v : views) {
    const int32_t surface = v.surfaceId;  // the target surface survives a clear
    v = CView{};
    v.surfaceId = surface;
  }
  viewsEnabled = false;
  clearViewBackground = false;
  clearDisplayBuffer = false;
  DeleteActiveInstances();
  DeleteDeactivatedInstances();
  newInstanceIds.clear();
  tiles.clear();
  Room_ClearLayers(this);
  RoomLayers_InitMaps(this);
  lastFoundElement = nullptr;
  sequenceElementIds.clear();
  // The collision tree is global: only the room being played rebuilds it (from its now empty
  // list). Clearing another room, such as one made by room_add during play, leaves it alone.
  if (Room_Current() == this) {
    Collision_DeleteTree();
    Collision_RebuildTree(&active, true);
  }
}

void CRoom::Free() {
  if (Layer_GameUsesLayers()) {
    // Clean Up for the instances that end with the room, then the carried ones leave it alive.
    CRoom* previous = Room_Current();
    const int32_t previousIndex = Room_CurrentIndex();
    Room_SetCurrent(index, this);
    for (CInstance* instance = active.tail; instance != nullptr;) {
      CInstance* next = ActiveNext(instance);
      if ((instance->instanceFlags & kInstanceFlagsEndWithRoom) == 0) {
        PerformEventSafe(instance, instance, kEventCleanUp, 0);
      }
      instance = next;
    }
    for (int32_t i = 0; i < InstanceRegistry_CarriedCount(); ++i) {
      CInstance* instance = InstanceRegistry_CarriedAt(i);
      if (ActiveList_Contains(&active, instance) || ActiveList_Contains(&deactivated, instance)) {
        DetachInstance(instance);
      }
    }
    Room_SetCurrent(previousIndex, previous);
  }
  Clear();
  name.clear();
  effectLayerIds.clear();
  ownsRecords = false;
}

// ---------------------------------------------------------------------------------------------
// Loading

void CRoom::ReadBackgrounds(const uint8_t* list) {
  if (list == nullptr) return;
  const uint32_t count = std::min<uint32_t>(ReadLE32(list), kRoomSlotCount);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* w = At(ReadLE32(list + 4 + 4 * i));
    CRoomBackground& b = backgrounds[i];
    b.visible = ReadLE32(w) != 0;
    b.foreground = ReadLE32(w + 4) != 0;
    b.index = ReadI32(w + 8);
    b.x = static_cast<float>(ReadI32(w + 12));
    b.y = static_cast<float>(ReadI32(w + 16));
    b.hTiled = ReadLE32(w + 20) != 0;
    b.vTiled = ReadLE32(w + 24) != 0;
    b.hSpeed = static_cast<float>(ReadI32(w + 28));
    b.vSpeed = static_cast<float>(ReadI32(w + 32));
    b.blend = 0xFFFFFF;
    b.alpha = 1.0f;
    // A stretched slot takes the room's size over its background's; without a background
    // table the scales stay 1, as for a background index that names nothing.
  }
}

void CRoom::ReadViews(const uint8_t* list) {
  if (list == nullptr) return;
  const uint32_t count = std::min<uint32_t>(ReadLE32(list), kRoomSlotCount);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* w = At(ReadLE32(list + 4 + 4 * i));
    CView& v = views[i];
    v.visible = ReadLE32(w) != 0;
    v.viewX = static_cast<float>(ReadI32(w + 4));
    v.viewY = static_cast<float>(ReadI32(w + 8));
    v.viewWidth = static_cast<float>(ReadI32(w + 12));
    v.viewHeight = static_cast<float>(ReadI32(w + 16));
    v.portX = ReadI32(w + 20);
    v.portY = ReadI32(w + 24);
    v.portWidth = ReadI32(w + 28);
    v.portHeight = ReadI32(w + 32);
    v.hBorder = ReadI32(w + 36);
    v.vBorder = ReadI32(w + 40);
    v.hSpeed = ReadI32(w + 44);
    v.vSpeed = ReadI32(w + 48);
    v.followObject = ReadI32(w + 52);
    v.angle = 0.0f;
    if (g_GameFile.header.newBehaviour) v.cameraId = g_CameraManager.AddFromRoomView(&v)->id;
  }
}

// Stored instances and tiles. An empty instance list's word becomes 0 in the image; each
// record's code words become code slots (creation code first), in the image and the copy. A
// record naming an object index that no object has is kept as it is: it makes an instance
// without an object type, whose creation code still runs.
void CRoom::ReadStoredLists(uint8_t* entry) {
  using namespace room_entry;
  uint8_t* instances = At(ReadLE32(entry + kInstances));
  if (instances != nullptr && ReadLE32(instances) == 0) {
    WriteLE32(entry + kInstances, 0);
    instances = nullptr;
  }
  if (instances != nullptr) {
    const uint32_t count = ReadLE32(instances);
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t* r = At(ReadLE32(instances + 4 + 4 * i));
      WriteLE32(r + 16, static_cast<uint32_t>(CodeCreate(ReadI32(r + 16))));
      WriteLE32(r + 44, static_cast<uint32_t>(CodeCreate(ReadI32(r + 44))));
    }
    storedInstances = CopyRecords<RoomInstanceRecord>(instances);
  }
  const uint8_t* tileList = At(ReadLE32(entry + kTiles));
  if (tileList != nullptr) storedTiles = CopyRecords<RoomTileRecord>(tileList);
}

bool CRoom::LoadFromChunk(uint8_t* entry) {
  using namespace room_entry;
  Clear();
  storedRecord = std::make_shared<RoomRecord>();
  storedRecord->entry = entry;
  storedRecord->speed = ReadI32(entry + kSpeed);
  name = reinterpret_cast<const char*>(At(ReadLE32(entry + kName)));
  caption = CopyText(reinterpret_cast<const char*>(At(ReadLE32(entry + kCaption))));
  width = ReadI32(entry + kWidth);
  height = ReadI32(entry + kHeight);
  speed = ReadI32(entry + kSpeed);
  persistent = ReadLE32(entry + kPersistent) != 0;
  colour = ReadLE32(entry + kColour);
  showColour = ReadLE32(entry + kShowColour) != 0;
  if (Code_HasChunk()) {
    creationCodeName = CopyText("");
    const int32_t code = ReadI32(entry + kCreationCode);
    creationCode = code == -1 ? nullptr : CodeFindById(CodeCreate(code));
  }
  const uint16_t flags = ReadU16(entry + kFlags);
  viewsEnabled = (flags & 0x1) != 0;
  clearViewBackground = (flags & 0x2) != 0;
  clearDisplayBuffer = (flags & 0x4) == 0;
  const int16_t format = ReadI16(entry + kFormat);
  if (g_GameFile.header.bytecodeVersion >= 6) {
    physicsEnabled = ReadLE32(entry + kPhysics) != 0;
    // Truncated toward zero, as the world's gravity is kept in whole units.
    gravityX = static_cast<int32_t>(std::trunc(ReadF32(entry + kGravityX)));
    gravityY = static_cast<int32_t>(std::trunc(ReadF32(entry + kGravityY)));
    pixelToMetre = ReadF32(entry + kPixelToMetre);
  }
  ReadBackgrounds(At(ReadLE32(entry + kBackgrounds)));
  ReadViews(At(ReadLE32(entry + kViews)));
  ReadStoredLists(entry);
  if (format >= 2) {
    const uint8_t* layerList = At(ReadLE32(entry + kLayers));
    if (layerList != nullptr && !Room_BuildLayersFromData(this, layerList)) {
      g_pDebugConsole->Output("Room: layers of room %s are incomplete\n", name.c_str());
    }
  }
  return true;
}

bool ROOM_Load(const GameChunk& chunk) {
  // GEN8 comes first in the file: the order and counters it gave are in force from here.
  RoomOrder_Set(g_GameFile.header.roomOrder);
  Instance_SetLastId(g_GameFile.header.lastInstanceId);
  Tile_SetLastId(g_GameFile.header.lastTileId);
  g_RoomImage = {const_cast<uint8_t*>(chunk.image), chunk.imageSize};
  ChunkReader r(chunk.Payload(), chunk.payloadSize);
  const uint32_t count = r.U32();
  if (r.Failed() || !r.Fits(count, 4)) {
    // A count the chunk cannot hold is a broken file, not a game without rooms.
    g_RoomImage = {};
    ReportError("Error on load\nData file: ROOM table of %u rooms runs past its chunk\n", count);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = r.U32();
    const auto index = static_cast<int32_t>(i);
    if (offset == 0) {
      Room_SetEntry(index, nullptr, nullptr);
      continue;
    }
    const std::string error = Room_CheckEntry(chunk.image, chunk.imageSize, offset);
    if (!error.empty()) {
      g_pDebugConsole->Output("Room: room %u refused (%s)\n", i, error.c_str());
      Room_SetEntry(index, nullptr, nullptr);
      continue;
    }
    auto room = std::make_unique<CRoom>();
    room->index = index;
    room->LoadFromChunk(g_RoomImage.base + offset);
    const std::string roomName = room->name;
    Room_SetEntry(index, room.release(), roomName.c_str());
  }
  g_RoomImage = {};
  // The view cameras just made are templates: free-slot searches and room-end clean-ups start
  // after them.
  if (g_GameFile.header.newBehaviour) {
    g_CameraManager.firstFreeHint = std::max(0, g_CameraManager.lastFound);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Copies

void CRoom::CopyFrom(const CRoom* src, bool clearFirst, bool createInstances) {
  if (clearFirst) Clear();
  if (src == nullptr) return;
  caption = CopyText(src->caption.get());
  width = src->width;
  height = src->height;
  speed = src->speed;
  persistent = src->persistent;
  colour = src->colour;
  showColour = src->showColour;
  creationCodeName = CopyText(src->creationCodeName.get());
  creationCode = src->creationCode;
  physicsEnabled = src->physicsEnabled;
  gravityX = src->gravityX;
  gravityY = src->gravityY;
  pixelToMetre = src->pixelToMetre;
  std::copy(std::begin(src->backgrounds), std::end(src->backgrounds), std::begin(backgrounds));
  viewsEnabled = src->viewsEnabled;
  clearViewBackground = src->clearViewBackground;
  clearDisplayBuffer = src->clearDisplayBuffer;
  for (int i = 0; i < kRoomSlotCount; ++i) {
    const int32_t surface = views[i].surfaceId;
    const int32_t camera = views[i].cameraId;
    views[i] = src->views[i];
    views[i].surfaceId = surface;
    views[i].cameraId = camera;
    if (g_GameFile.header.newBehaviour) {
      const CCamera* copy = g_CameraManager.Copy(src->views[i].cameraId);
      views[i].cameraId = copy != nullptr ? copy->id : -1;
    }
  }
  // The layers come first: the stored instances made below find their layers' elements.
  Room_CopyLayers(this, src);
  if (ownsRecords) {
    storedRecord = std::make_shared<RoomRecord>();
    storedRecord->speed = src->storedRecord ? src->storedRecord->speed : 30;
    storedInstances = std::make_shared<std::vector<RoomInstanceRecord>>(
        src->storedInstances ? *src->storedInstances : std::vector<RoomInstanceRecord>{});
    storedTiles = std::make_shared<std::vector<RoomTileRecord>>(
        src->storedTiles ? *src->storedTiles : std::vector<RoomTileRecord>{});
  } else {
    storedRecord = src->storedRecord;
    storedInstances = src->storedInstances;
    storedTiles = src->storedTiles;
  }
  if (createInstances && src->storedRecord != nullptr) {
    if (src->storedInstances != nullptr) CreateStoredInstances(src);
    tiles.clear();
    const int32_t n = src->StoredTileCount();
    tiles.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const RoomTileRecord& r = src->StoredTile(i);
      CRoomTile& t = tiles[static_cast<size_t>(i)];
      t.x = static_cast<float>(r.x);
      t.y = static_cast<float>(r.y);
      t.background = r.background;
      t.left = r.left;
      t.top = r.top;
      t.width = r.width;
      t.height = r.height;
      t.depth = static_cast<float>(r.depth);
      t.id = r.id;
      t.xScale = r.xScale;
      t.yScale = r.yScale;
      t.blend = r.colour & 0xFFFFFF;
      t.alpha = static_cast<float>(r.colour >> 24) / 255.0f;
      t.visible = true;
    }
  } else if (!ownsRecords) {
    tiles = src->tiles;
  }
  CopyInstancesFrom(src);
}

// Copies of src's instances with their ids: active ones join their object's lists and go into the
// active list by depth, deactivated ones stay off the object lists at the end of the deactivated
// list. Layers and the collision tree take them later (room start).
void CRoom::CopyInstancesFrom(const CRoom* src) {
  if (src == this) return;
  for (CInstance* from = src->active.tail; from != nullptr; from = ActiveNext(from)) {
    auto* copy = new CInstance(from->x, from->y, from->id, from->objectIndex, false);
    CInstance_Copy(copy, from, true);
    GCGlobalContainer_Add(copy);
    ActiveList_ResortByDepth(&active, copy);
    InstanceIdMap_Add(copy);
  }
  for (CInstance* from = src->deactivated.head; from != nullptr; from = DeactivatedNext(from)) {
    auto* copy = new CInstance(from->x, from->y, from->id, from->objectIndex, false);
    CInstance_Copy(copy, from, false);
    GCGlobalContainer_Add(copy);
    ActiveList_Append(&deactivated, copy);
    copy->instanceFlags |= kInstanceFlagInDeactivatedList;
    InstanceIdMap_Add(copy);
  }
}

void CRoom::InitEmptyRecord() {
  storedRecord = std::make_shared<RoomRecord>();
  storedInstances = std::make_shared<std::vector<RoomInstanceRecord>>();
  storedTiles = std::make_shared<std::vector<RoomTileRecord>>();
}

// The new record runs no code: both code words name no slot.
int32_t CRoom::AddInstanceRecord(float x, float y, int32_t object) {
  auto list = std::make_shared<std::vector<RoomInstanceRecord>>(
      storedInstances ? *storedInstances : std::vector<RoomInstanceRecord>{});
  RoomInstanceRecord r;
  r.x = static_cast<int32_t>(x);
  r.y = static_cast<int32_t>(y);
  r.objectIndex = object;
  r.id = Instance_TakeNextId();
  r.creationCode = -1;
  r.preCreateCode = -1;
  list->push_back(r);
  storedInstances = std::move(list);
  return r.id;
}

// ---------------------------------------------------------------------------------------------
// Per-frame helpers and id lists

void CRoom::SortTiles() {
  const auto higher = [](const CRoomTile& a, const CRoomTile& b) { return a.depth > b.depth; };
  if (std::is_sorted(tiles.begin(), tiles.end(), higher)) return;
  std::stable_sort(tiles.begin(), tiles.end(), higher);
}

void CRoom::ScrollBackgrounds() {
  for (CRoomBackground& b : backgrounds) {
    b.x += b.hSpeed;
    b.y += b.vSpeed;
  }
}

namespace {
// Removes 'id' by moving the last entry into its place; an absent id changes nothing.
void SwapRemove(std::vector<int32_t>& ids, int32_t id) {
  const auto it = std::find(ids.begin(), ids.end(), id);
  if (it == ids.end()) return;
  *it = ids.back();
  ids.pop_back();
}
}  // namespace

void CRoom::PushId(int32_t id) { sequenceElementIds.push_back(id); }
void CRoom::RemoveId(int32_t id) { SwapRemove(sequenceElementIds, id); }

void CRoom::AddEffectLayerId(int32_t id) {
  if (std::find(effectLayerIds.begin(), effectLayerIds.end(), id) == effectLayerIds.end()) {
    effectLayerIds.push_back(id);
  }
}
void CRoom::RemoveEffectLayerId(int32_t id) { SwapRemove(effectLayerIds, id); }
