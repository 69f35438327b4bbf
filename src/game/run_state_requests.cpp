// Game-state requests and what applying them does: starting the game in its first room,
// switching rooms (room end with the persistent instances carried over, room start with the new
// or kept room), restarting and ending the game. Scripts only write the request; the main loop
// applies it after the frame through Run_ProcessStateRequest.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "draw/text_draw.h"
#include "game/data_file.h"
#include "host/io_state.h"
#include "input/gamepad.h"
#include "instance/event_dispatch.h"
#include "instance/event_lists.h"
#include "instance/instance_registry.h"
#include "instance/object_types.h"
#include "game/particle_effects.h"
#include "game/run_flow.h"
#include "host/process_state.h"
#include "instance/collision_upkeep.h"
#include "instance/instance_bookkeeping.h"
#include "instance/instance_id_map.h"
#include "instance/instance_state.h"
#include "platform/memory_log.h"
#include "room/activation.h"
#include "room/camera.h"
#include "room/effects.h"
#include "room/layer.h"
#include "room/particle_layers.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "room/room_list.h"
#include "value/gc.h"
#include "value/instance.h"
#include "input/virtual_key.h"
#include "value/object_container.h"
#include "value/rvalue.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/exceptions.h"

bool g_RoomStarted = false;

namespace {

constexpr uint32_t kInstanceFlagFromCarryOver = 0x100;
constexpr uint32_t kCarriedMask = kInstanceFlagDestroyed | kInstanceFlagDeactivated |
                                  kInstanceFlagPersistent | kInstanceFlagDeferredDestroy;
constexpr int32_t kOtherGameStart = 2;
constexpr int32_t kOtherGameEnd = 3;
constexpr int32_t kOtherRoomStart = 4;
constexpr int32_t kOtherRoomEnd = 5;
constexpr size_t kCarryOverCapacity = 10;

// The layer each carried instance sat on, by name, so that it lands on the layer of that name in
// the next room. The carried list itself is the frame bookkeeping's (InstanceRegistry_*Carried).
struct CarriedLayer {
  CInstance* instance;
  std::string name;
  bool named;
};
std::vector<CarriedLayer> g_CarriedLayers;

bool NewBehaviour() { return g_GameFile.header.newBehaviour; }

void SetFlags(CInstance* i, uint32_t set, uint32_t clear) {
  i->instanceFlags = (i->instanceFlags & ~clear) | set;
}

// A flush of the frame's pending lists, then the room's due destroys (those of later rollback
// frames stay pending, as between the update stages).
void ProcessPending(CRoom* room) {
  Run_FlushPendingChanges();
  room->ProcessPendingInstances(false);
}

// The named, non-dynamic layer the instance sits on, or null.
const char* InstanceLayerName(CRoom* room, CInstance* instance) {
  if (instance->layer < 0) return nullptr;
  const CLayer* layer = Layer_FindById(room, instance->layer);
  if (layer == nullptr || layer->dynamic || layer->name == nullptr || layer->name[0] == '\0') {
    return nullptr;
  }
  return layer->name;
}

void LeaveObjectLists(CInstance* instance) {
  if (instance->objectType == nullptr) return;
  Object_RemoveInstance(instance->objectType, instance);
  instance->objectType = nullptr;
}

void JoinObjectLists(CInstance* instance) {
  if (instance->objectType != nullptr) return;
  CObjectType* type = Object_Get(instance->objectIndex);
  if (type == nullptr) return;
  Object_AddInstance(type, instance);
  instance->objectType = type;
}

// Room end, step 7 for a persistent room: the instances that stay behind leave every global
// structure (object lists, id map, layer), keeping their layer id for the next visit.
void PutKeptInstancesAside(CRoom* room) {
  for (CInstance* i = room->ActiveFirst(); i != nullptr;) {
    CInstance* next = CRoom::ActiveNext(i);
    if ((i->instanceFlags & kCarriedMask) == 0) {
      LeaveObjectLists(i);
      const int32_t layer = i->layer;
      Layer_RemoveInstance(room, i);
      i->layer = layer;
      InstanceIdMap_Remove(i);
    }
    i = next;
  }
}

// Room start, step 2: a kept room's instances come back into the global structures.
void RestoreKeptRoom(CRoom* room) {
  for (CInstance* i = room->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) {
    JoinObjectLists(i);
    InstanceIdMap_Add(i);
    SetFlags(i, 0, kInstanceFlagInTree);
    Collision_InsertInstance(i);
  }
  for (CInstance* i = room->DeactivatedFirst(); i != nullptr; i = CRoom::DeactivatedNext(i)) {
    SetFlags(i, 0, kInstanceFlagInTree);
  }
  Collision_RebuildTree(room->ActiveList(), false);
}

CInstance* FindActiveById(CRoom* room, int32_t id) {
  for (CInstance* i = room->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) {
    if (i->id == id) return i;
  }
  return nullptr;
}

void PlaceOnLayer(CRoom* room, CInstance* instance, CLayer* layer) {
  if (layer == nullptr) return;
  Layer_AddInstance(room, layer, instance);
  instance->depth = static_cast<float>(layer->depth);
}

// Room start, step 4: one carried instance enters the room, either into a placed instance that
// has its id or as itself.
void EnterCarried(CRoom* room, CInstance* carried, const CarriedLayer* saved) {
  CLayer* layer = nullptr;
  if (saved != nullptr && saved->named) {
    layer = Layer_FindByName(room, saved->name.c_str());
    if (layer == nullptr) {
      layer = Layer_Create(room, static_cast<int32_t>(carried->depth), saved->name.c_str());
    }
  }
  CInstance* placed = FindActiveById(room, carried->id);
  if (placed != nullptr && placed != carried) {
    if (NewBehaviour()) Layer_RemoveInstance(room, placed);
    // The placed instance takes the carried one's object, state and variables; the carried
    // instance itself is left to the collector, off every list, so nothing meets it twice.
    LeaveObjectLists(placed);
    CInstance_Copy(placed, carried, true);
    CInstance_Cleanup(carried);
    GCGlobalContainer_Remove(carried);
    SetFlags(placed, kInstanceFlagFromCarryOver, kInstanceFlagOnLayer);
    PlaceOnLayer(room, placed, layer);
    SetFlags(placed, 0, kInstanceFlagInTree);
    return;
  }
  JoinObjectLists(carried);
  SetFlags(carried, kInstanceFlagBBoxDirty, 0);
  Collision_MarkInstanceMoved(carried);
  if (CLayerInstanceElement* stale = InstanceElementMap_Find(room, carried->id)) {
    Layer_RemoveElement(room, stale->layer, stale, false);
  }
  // AddInstance puts it into the active list by depth, the id map and the collector's container.
  room->AddInstance(carried);
  if (layer != nullptr) {
    Layer_RemoveInstance(room, carried);
    SetFlags(carried, 0, kInstanceFlagOnLayer);
    PlaceOnLayer(room, carried, layer);
  }
  SetFlags(carried, kInstanceFlagFromCarryOver, kInstanceFlagInTree);
}

void EnterCarriedInstances(CRoom* room) {
  const int32_t count = InstanceRegistry_CarriedCount();
  for (int32_t n = 0; n < count; ++n) {
    CInstance* carried = InstanceRegistry_CarriedAt(n);
    if (carried == nullptr) continue;
    const CarriedLayer* saved = nullptr;
    for (const CarriedLayer& c : g_CarriedLayers) {
      if (c.instance == carried) saved = &c;
    }
    EnterCarried(room, carried, saved);
  }
  InstanceRegistry_ClearCarried();
  g_CarriedLayers.clear();
}

// Runs a piece of code with an undefined result; a script exception nobody caught ends up where
// an event's would.
void RunCode(CInstance* self, CCode* code) {
  if (code == nullptr) return;
  RValue result{{0}, 0, kKindUndefined};
  try {
    CodeExecuteOrReport(self, self, code, &result, false);
  } catch (QBKXLException& e) {
    RValue_Release(&result);
    HandleUncaughtException(&e.value);
  }
  RValue_Release(&result);
}

// Room start runs its creation and start events as though no request were pending, so that a
// room change asked for by one Create event does not rob the instances after it of theirs, and
// the room's Game Start and Room Start still run. The last request written is applied once the
// room has started; an end or quit request stays in force for the events that follow it.
class RequestHold {
 public:
  void Begin() {
    const bool ending = pending_ == kGameStateEnd || pending_ == kGameStateQuit;
    GameStateRequest = ending ? pending_ : kGameStateRunning;
  }
  void End() {
    if (GameStateRequest != kGameStateRunning) pending_ = GameStateRequest;
  }
  int32_t pending() const { return pending_; }

 private:
  int32_t pending_ = kGameStateRunning;
};

// Room start, step 5: the new room's instances get their creation events and code, in the
// order the room made them.
void CreateNewInstances(CRoom* room, RequestHold* hold) {
  const std::vector<int32_t> ids = room->newInstanceIds;
  for (int32_t id : ids) {
    CInstance* i = Instance_FindById(id);
    if (i == nullptr) continue;
    const uint32_t flags = i->instanceFlags;
    if ((flags & kInstanceFlagFromCarryOver) != 0) {
      i->instanceFlags = flags & ~kInstanceFlagFromCarryOver;
      continue;
    }
    if ((flags & (kInstanceFlagDestroyed | kInstanceFlagDeferredDestroy)) != 0) continue;
    hold->Begin();
    PerformEventSafe(i, i, kEventPreCreate, 0);
    RunCode(i, i->preCreateCode);
    PerformEventSafe(i, i, kEventCreate, 0);
    RunCode(i, i->creationCode);
    hold->End();
    SetFlags(i, kInstanceFlagCreated, 0);
  }
  room->newInstanceIds.clear();
  room->newInstanceIds.shrink_to_fit();
}

// Room start, step 7: the room's creation code on a temporary instance that is in no list; the
// collector takes it once nothing refers to it any more.
void RunRoomCreationCode(CRoom* room) {
  if (room->creationCode == nullptr) return;
  const int32_t savedType = g_CurrentEventType;
  const int32_t savedNumber = g_CurrentEventNumber;
  const int32_t savedObject = g_CurrentEventObject;
  g_CurrentEventType = -1;
  g_CurrentEventNumber = -2;
  g_CurrentEventObject = -1;
  const ErrorEventContext savedContext = g_ErrorEventContext;
  g_ErrorEventContext.eventKind = kErrorEventRoomCreation;
  g_ErrorEventContext.roomName = room->name.c_str();
  auto* temporary = new CInstance(0.0f, 0.0f, 0, -1, false);
  RunCode(temporary, room->creationCode);
  g_ErrorEventContext = savedContext;
  g_CurrentEventType = savedType;
  g_CurrentEventNumber = savedNumber;
  g_CurrentEventObject = savedObject;
}

// The live room of 'index': the kept one, or a new copy of the room's template.
CRoom* EnterRoom(int32_t index, bool* kept) {
  CRoom* room = Room_GetLive(index);
  *kept = room != nullptr;
  if (room != nullptr) {
    Room_SetCurrent(index, room);
    return room;
  }
  const CRoom* source = Room_Get(index);
  if (source == nullptr) {
    Room_SetCurrent(-1, nullptr);
    return nullptr;
  }
  auto owned = std::make_unique<CRoom>();
  room = owned.get();
  room->index = index;
  room->name = Room_GetName(index);
  Room_SetLive(index, owned.release());
  Room_SetCurrent(index, room);
  room->CopyFrom(source, false, true);
  return room;
}

// Carried instances that will enter no room (the game ended) leave every list and the
// collector's container, so that the collector frees them once nothing refers to them. Deleting
// them directly would leave script references dangling; keeping them would leave them on their
// objects' lists, where the next game's event passes would still meet them.
void ReleaseCarriedInstances() {
  const int32_t count = InstanceRegistry_CarriedCount();
  std::vector<CInstance*> carried;
  carried.reserve(static_cast<size_t>(count));
  for (int32_t n = 0; n < count; ++n) carried.push_back(InstanceRegistry_CarriedAt(n));
  InstanceRegistry_ClearCarried();
  g_CarriedLayers.clear();
  for (CInstance* i : carried) {
    if (i == nullptr) continue;
    CInstance_Cleanup(i);
    GCGlobalContainer_Remove(i);
  }
}

}  // namespace

// ---- Requests ----

bool Run_ProcessStateRequest() {
  switch (GameStateRequest) {
    case kGameStateQuit:
    case kGameStateEnd:
      g_RunningFlag = false;
      return true;
    case kGameStateRestart:
      Run_EndGame();
      Run_StartGame();
      Gamepad_AnnounceConnected();  // the restarted game hears of the pads already there
      return false;
    case kGameStateRunning:
      return false;
    default:
      // A saved-game load never travels through the request; other negative values are not
      // rooms either.
      if (GameStateRequest < 0) return false;
      Run_SwitchRoom(GameStateRequest);
      return false;
  }
}

void Run_StartGame() {
  EffectsPrepareRoomEffects();  // every room template's layer effects, before any room starts
  Object_BuildEventLists();
  // Live rooms of an earlier run are gone (Run_EndGame); slots are made as rooms are entered.
  for (int32_t i = 0; i < Room_Count(); ++i) {
    if (Room_GetLive(i) != nullptr) Room_SetLive(i, nullptr);
  }
  InstanceRegistry_ClearCarried();
  g_CarriedLayers.clear();
  if (GameStateRequest == kGameStateRunning || GameStateRequest == kGameStateRestart) {
    GameStateRequest = Room_First();
  }
  if (GameStateRequest >= 0) {
    IO_Clear();
    Run_RoomStart(GameStateRequest, true);
    // A Create or Game Start event asked for another room before the first frame.
    if (GameStateRequest >= 0) Run_SwitchRoom(GameStateRequest);
  }
}

void Run_SwitchRoom(int32_t index) {
  MemoryLog_Event("SwitchRoom to %s", Room_GetName(index));
  Run_RoomEnd(false);
  Run_RoomStart(index, false);
}

void Run_RoomEnd(bool gameEnd) {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  const int32_t index = Room_CurrentIndex();
  Camera_RoomEnd(room);
  ProcessPending(room);

  const int32_t savedRequest = GameStateRequest;
  GameStateRequest = kGameStateRunning;
  PerformEventAll(kEventOther, kOtherRoomEnd);
  EffectsCallLayerEvent("room_end", nullptr, false);
  ProcessPending(room);
  if (gameEnd) {
    PerformEventAll(kEventOther, kOtherGameEnd);
    room->RunCleanUpEvents();
    ProcessPending(room);
  }
  GameStateRequest = savedRequest;
  Particle_RoomEnd();
  IO_ClearVirtualKeys();

  room->ApplyActivationChanges();
  InstanceRegistry_ClearPendingActivations();

  InstanceRegistry_ClearCarried();
  g_CarriedLayers.clear();
  g_CarriedLayers.reserve(kCarryOverCapacity);
  for (CInstance* i = room->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) {
    if ((i->instanceFlags & kCarriedMask) != kInstanceFlagPersistent) continue;
    InstanceRegistry_AddCarried(i);
    const char* name = InstanceLayerName(room, i);
    g_CarriedLayers.push_back({i, name != nullptr ? name : "", name != nullptr});
  }
  // Carried instances leave the room before anything of it is freed, whether it is kept or not,
  // so that they travel on alive.
  for (int32_t n = 0; n < InstanceRegistry_CarriedCount(); ++n) {
    room->DetachInstance(InstanceRegistry_CarriedAt(n));
  }
  ProcessPending(room);

  if (room->persistent) {
    PutKeptInstancesAside(room);
    Room_ReleaseLayerElements(room);
    Collision_ResetTree();
  } else {
    Room_ReleaseLayerElements(room);
    Room_SetLive(index, nullptr);
  }
  InstanceRegistry_ClearPendingActivations();
}

void Run_RoomStart(int32_t index, bool gameStart) {
  GameStateRequest = kGameStateRunning;
  g_RoomStarted = false;
  Effect_Clear();
  bool kept = false;
  CRoom* room = EnterRoom(index, &kept);
  Activation_MarkListsStale();  // the cached instance lists belonged to the room left
  if (room == nullptr) {
    InstanceRegistry_ClearCarried();
    g_CarriedLayers.clear();
    return;
  }
  if (kept) RestoreKeptRoom(room);
  if (NewBehaviour()) g_CameraManager.RoomStart();
  Room_SetupLayerElements(room);
  Particle_RoomStart();
  Room_ComputeViewExtent();  // the render size from the room's views
  EnterCarriedInstances(room);

  RequestHold hold;
  if (!kept) CreateNewInstances(room, &hold);
  ProcessPending(room);
  if (gameStart) {
    hold.Begin();
    PerformEventAll(kEventOther, kOtherGameStart);
    hold.End();
    ProcessPending(room);
  }
  if (!kept) {
    hold.Begin();
    RunRoomCreationCode(room);
    hold.End();
  }
  hold.Begin();
  PerformEventAll(kEventOther, kOtherRoomStart);
  EffectsCallLayerEvent("room_start", nullptr, false);
  hold.End();
  ProcessPending(room);
  GameStateRequest = hold.pending();
  g_RoomStarted = true;
}

void Run_EndGame() {
  try {
    Run_RoomEnd(true);
    ReleaseCarriedInstances();
    for (int32_t i = 0; i < Room_Count(); ++i) {
      if (Room_GetLive(i) != nullptr) Room_SetLive(i, nullptr);
    }
    EffectsFreeAll();
    Room_SetCurrent(-1, nullptr);
    Collision_ResetTree();
    Draw_ResetDefaults();  // font, alignment, draw colour and alpha as a game starts with
    GC_CollectStep(4);
  } catch (QBKXLException& e) {
    HandleUncaughtException(&e.value);
  }
}

void Run_FreeAllInstances() { ReleaseCarriedInstances(); }
