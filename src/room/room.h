// Rooms: the CRoom record (size, speed, colours, eight legacy background slots, eight views,
// stored instance and tile records, run-time tiles, layers and their id maps), the ROOM chunk
// loader that makes one template room per room index, and clearing, copying and freeing rooms.
// A template room is never played: room start copies it into a live room (CRoom::CopyFrom).
// Invariant: every entry, list and record a room was read from was bounds-checked against the
// image by ROOM_Load first (Room_CheckEntry); stored records are copies, shared between a
// template and its live copies unless the room owns its records.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instance/instance_list.h"
#include "room/layer.h"
#include "value/instance.h"

class CCode;
class CInstance;
class IBuffer;
struct CFrameTimer;
struct GameChunk;

constexpr int32_t kRoomSlotCount = 8;

// Above 0 while the rollback layer forbids creating managed instances (draw and destroy events,
// before its start event); creating one then is reported and still done.
extern int32_t g_RollbackBeforeStartCounter;

// What rooms ask of the game loop: the rollback session's state, and for the room variables the
// room change request, the legacy transition kind and the game-speed frame timer. Filled once at
// start-up by the game layer (Run_InstallRoomHooks) and by the test fixtures that need it. A null
// entry answers as a game outside any rollback session (0, so nothing is deferred), requests
// nothing, reads transition kind 0 and has no timer.
struct RoomHooks {
  int32_t (*rollbackActive)() = nullptr;      // non-zero during a rollback session
  int64_t (*rollbackFrame)() = nullptr;       // the frame a deferred destroy is stamped with
  int64_t (*rollbackFrameLimit)() = nullptr;  // deferred destroys stamped before it come due
  void (*roomGoto)(int32_t room) = nullptr;   // requests a room change, applied after the frame
  int32_t (*transitionKind)() = nullptr;
  void (*setTransitionKind)(int32_t kind) = nullptr;
  CFrameTimer* (*gameSpeedTimer)() = nullptr;  // the timer that paces frames (new behaviour)
};
extern RoomHooks g_RoomHooks;

// Fills the hooks the room layer serves: the destroy of instances whose layer is destroyed, the
// script core's "is a room current" and the instances' view of the current room's layers; once
// at start-up, and by the test programs.
void Room_InstallHooks();

// One legacy background slot.
struct CRoomBackground {
  bool visible = false;
  bool foreground = false;
  int32_t index = -1;
  float x = 0.0f, y = 0.0f;
  bool hTiled = true, vTiled = true;
  float hSpeed = 0.0f, vSpeed = 0.0f;
  float xScale = 1.0f, yScale = 1.0f;
  uint32_t blend = 0xFFFFFF;
  float alpha = 1.0f;
};

// One view of a room.
struct CView {
  bool visible = false;
  float viewX = 0.0f, viewY = 0.0f, viewWidth = 640.0f, viewHeight = 480.0f;
  int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
  float angle = 0.0f;
  int32_t hBorder = 32, vBorder = 32;
  int32_t hSpeed = -1, vSpeed = -1;
  int32_t followObject = -1;
  int32_t surfaceId = -1;  // -1: drawn to the application surface
  int32_t cameraId = -1;
};

// A run-time legacy tile.
struct CRoomTile {
  float x = 0.0f, y = 0.0f;
  int32_t background = -1;
  int32_t left = 0, top = 0, width = 0, height = 0;
  float depth = 0.0f;
  int32_t id = 0;
  float xScale = 1.0f, yScale = 1.0f;
  uint32_t blend = 0xFFFFFF;
  float alpha = 1.0f;
  bool visible = true;
};

// A stored instance, 48 bytes in the ROOM chunk. The two code words hold code slots once loaded.
struct RoomInstanceRecord {
  int32_t x = 0, y = 0;
  int32_t objectIndex = -1;
  int32_t id = 0;
  int32_t creationCode = -1;
  float xScale = 1.0f, yScale = 1.0f;
  float imageSpeed = 1.0f;
  int32_t imageIndex = 0;
  uint32_t colour = 0xFFFFFFFF;  // blend in the low 24 bits, alpha 0..255 on top
  float rotation = 0.0f;          // degrees
  int32_t preCreateCode = -1;
};
static_assert(sizeof(RoomInstanceRecord) == 48);

// A stored legacy tile, 48 bytes in the ROOM chunk.
struct RoomTileRecord {
  int32_t x = 0, y = 0;
  int32_t background = -1;
  int32_t left = 0, top = 0, width = 0, height = 0;
  int32_t depth = 0;
  int32_t id = 0;
  float xScale = 1.0f, yScale = 1.0f;
  uint32_t colour = 0xFFFFFFFF;
};
static_assert(sizeof(RoomTileRecord) == 48);

// Byte offsets of a ROOM entry's words.
namespace room_entry {
constexpr uint32_t kName = 0, kCaption = 4, kWidth = 8, kHeight = 12, kSpeed = 16, kPersistent = 20;
constexpr uint32_t kColour = 24, kShowColour = 28, kCreationCode = 32, kFlags = 36, kFormat = 38;
constexpr uint32_t kBackgrounds = 40, kViews = 44, kInstances = 48, kTiles = 52, kPhysics = 56;
constexpr uint32_t kGravityX = 76, kGravityY = 80, kPixelToMetre = 84, kLayers = 88, kSequences = 92;
constexpr uint32_t kBytes = 96;
constexpr uint32_t kBackgroundWords = 10, kViewWords = 14;
}  // namespace room_entry

// The stored record of a room: where its entry lies in the image (null for a room made at run
// time), its speed word, and its stored lists (present even when empty for an owned record).
struct RoomRecord {
  uint8_t* entry = nullptr;  // in the image; null for a record made at run time
  int32_t speed = 30;
};

// A room. Its layers, their id maps and its sequence-element and effect-layer id lists are the
// RoomLayers base, which the layer store works on.
class CRoom : public RoomLayers {
 public:
  // An empty room with the defaults of CRoom::Clear and its three maps at 128 entries.
  CRoom();
  ~CRoom();
  CRoom(const CRoom&) = delete;
  CRoom& operator=(const CRoom&) = delete;

  // ---- Lifecycle ----
  void Clear();                                 // back to defaults; instances and layers go
  bool LoadFromChunk(uint8_t* entry);           // entry checked by ROOM_Load; always true
  void CopyFrom(const CRoom* src, bool clearFirst, bool createInstances);
  void Free();                                  // releases everything the room owns
  void InitEmptyRecord();                       // an owned empty stored record (room_add)
  // Appends a stored instance record at (x, y) truncated, with the next instance id; returns it.
  int32_t AddInstanceRecord(float x, float y, int32_t object);

  // ---- Saved games (room_save.cpp) ----
  // Writes the room record: settings, background slots, views, tiles, layers, then the active
  // instances in list order and the deactivated ones.
  void Serialise(IBuffer* buffer) const;
  // Reads a room record into this freshly constructed room. Instances are made, held by the
  // collector's container and put into this room's lists, but joined to no object list, id map,
  // layer or collision tree: the saved-game reader does that for the current room once the whole
  // save has been read. The buffer is untrusted: false for a record that runs short, a count the
  // bytes left cannot hold or a camera id below -1; the room then holds what was complete and the
  // caller discards it (DiscardSaved).
  bool Deserialise(IBuffer* buffer, bool isCurrentRoom);
  // Hands a room read by Deserialise back before it is freed: its instances leave the
  // collector's container without any event running.
  void DiscardSaved();

  // ---- Instances ----
  // Every instance of a room sits in exactly one of two lists: the active list (depth order,
  // head = highest depth) and the deactivated list (append order). "List order" walks the active
  // list from the tail (ascending depth) and the deactivated list from its first entry.
  // New instances: the next instance id, the object's depth (or the given depth, or the layer's
  // depth), placed on a layer, entered into the id map and the collision tree.
  CInstance* CreateInstance(float x, float y, int32_t object);
  CInstance* CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t object);
  CInstance* CreateInstanceOnLayer(float x, float y, CLayer* layer, int32_t object);  // null layer: null
  void AddInstance(CInstance* instance);  // an instance made elsewhere (instance_copy)
  // Takes the instance out of its layer, the id map and its list; with releaseToCollector it
  // also leaves the global container so that the collector frees it.
  void RemoveInstance(CInstance* instance, bool releaseToCollector);
  void DetachInstance(CInstance* instance);  // out of the room, alive, object link kept
  void UnlinkInstance(CInstance* instance);  // out of whichever list holds it
  void DeleteActiveInstances();
  void DeleteDeactivatedInstances();
  void ApplyActivationChanges();  // moves instances between the lists by their deactivated flag
  void ProcessPendingInstances(bool nextRollbackFrame);  // due deferred destroys, then removals
  void RunCleanUpEvents();  // Clean Up for every persistent active instance
  // Walks in list order: ActiveFirst() then ActiveNext(i) until null; the same for the
  // deactivated list. The next link must be read before an entry is removed.
  CInstance* ActiveFirst() const { return active.tail; }
  static CInstance* ActiveNext(const CInstance* instance) { return instance->listPrev; }
  CInstance* ActiveHead() const { return active.head; }  // draw order (highest depth first)
  static CInstance* ActiveTowardTail(const CInstance* instance) { return instance->listNext; }
  CInstance* DeactivatedFirst() const { return deactivated.head; }
  static CInstance* DeactivatedNext(const CInstance* instance) { return instance->listNext; }
  int32_t ActiveCount() const { return active.count; }
  int32_t DeactivatedCount() const { return deactivated.count; }
  ActiveInstanceList* ActiveList() { return &active; }
  // The lists and setting the room publishes to the instance layer while it is current.
  CurrentRoomLists PublishedLists() {
    return {.active = &active, .deactivated = &deactivated, .roomPersistent = &persistent};
  }

  // ---- Per-frame helpers ----
  void SortTiles();           // run-time tiles by depth, highest first, stable
  void ScrollBackgrounds();   // each slot moves by its speeds
  // Newer-behaviour games: layers move by their speeds, background and sprite elements and
  // animated tilemaps advance one step (layer_motion.cpp).
  void UpdateLayers();

  // ---- Id lists ----
  void PushId(int32_t id);    // sequence elements with a running sequence instance
  void RemoveId(int32_t id);  // the last entry takes the removed place; absent: nothing
  void AddEffectLayerId(int32_t id);
  void RemoveEffectLayerId(int32_t id);
  void ClearEffectLayerIds() { effectLayerIds.clear(); }
  // Index of the room in the room table, -1 when not known (used for messages).
  int32_t index = -1;

  // ---- Stored lists ----
  // Records are copied out of the image once (it is read unaligned); rooms copied from a template
  // share its lists, owning rooms hold their own. A null list means the entry has none.
  int32_t StoredInstanceCount() const { return storedInstances ? static_cast<int32_t>(storedInstances->size()) : 0; }
  const RoomInstanceRecord& StoredInstance(int32_t i) const { return (*storedInstances)[static_cast<size_t>(i)]; }
  int32_t StoredTileCount() const { return storedTiles ? static_cast<int32_t>(storedTiles->size()) : 0; }
  const RoomTileRecord& StoredTile(int32_t i) const { return (*storedTiles)[static_cast<size_t>(i)]; }
  bool HasStoredRecord() const { return storedRecord != nullptr; }

  std::unique_ptr<char[]> caption;  // null: no caption
  int32_t speed = 30;
  int32_t width = 640;
  int32_t height = 480;
  bool persistent = false;
  uint32_t colour = 0xC0C0C0;
  bool showColour = true;
  CRoomBackground backgrounds[kRoomSlotCount];
  bool viewsEnabled = false;
  bool clearViewBackground = false;
  bool clearDisplayBuffer = false;
  CView views[kRoomSlotCount];
  std::unique_ptr<char[]> creationCodeName;  // "" when the game has code, else null
  CCode* creationCode = nullptr;             // shared with the code table
  bool physicsEnabled = false;
  int32_t gravityX = 0, gravityY = 0;
  float pixelToMetre = 0.0f;
  std::vector<int32_t> newInstanceIds;  // made from stored records by the last copy
  std::vector<CRoomTile> tiles;         // run-time legacy tiles
  std::string name;
  bool ownsRecords = false;

 private:
  void CreateStoredInstances(const CRoom* src);
  void CopyInstancesFrom(const CRoom* src);
  CInstance* FinishCreate(CInstance* instance, CLayer* layer, bool placeOnLayer);
  void DeleteList(ActiveInstanceList* list, bool dropPending);
  ActiveInstanceList active;
  ActiveInstanceList deactivated;

  void ReadBackgrounds(const uint8_t* list);
  void ReadViews(const uint8_t* list);
  void ReadStoredLists(uint8_t* entry);

 public:
  std::shared_ptr<RoomRecord> storedRecord;
  std::shared_ptr<std::vector<RoomInstanceRecord>> storedInstances;
  std::shared_ptr<std::vector<RoomTileRecord>> storedTiles;
};

// ---- Layer motion ----
// The frame count of sprite 'index': 0 when no sprite has it; 1 for a skeleton sprite without
// skeleton data (no skeleton runtime is built in, so every skeleton sprite is one).
int32_t Sprite_GetFrameCount(int32_t index);

// ---- Loading ----
// The ROOM chunk loader: one template room per index (offset 0: no room). Entries that do not
// fit the image are refused with a console message and leave their index empty; a room count
// that runs past the chunk is a load error (reported; false, nothing loaded).
bool ROOM_Load(const GameChunk& chunk);
// Checks a room entry at file offset 'offset': every word, list and record it names lies in the
// image. Returns an empty string when sound, else what is wrong.
std::string Room_CheckEntry(const uint8_t* image, uint64_t imageSize, uint32_t offset);
