// Saved games. The writer puts the blocks into the buffer in their fixed order; the reader turns
// a whole save into records (run state, globals, the cameras' place in the buffer, one new room
// per saved slot with its layers and instances, the random state) and applies them only when
// every block read back and the save fits this game: the same globals, the same room count, a
// current room that exists, cameras that the rooms' views name. A refused save changes nothing.
#include "game/saved_game.h"

#include "data/buffer_table.h"
#include "data/game_image.h"
#include "data/globals_legacy.h"
#include "data/ibuffer.h"
#include "data/value_serialise.h"
#include "host/io_state.h"
#include "input/virtual_key.h"
#include "game/run_flow.h"
#include "game/runner_startup.h"
#include "instance/collision_upkeep.h"
#include "instance/instance_bookkeeping.h"
#include "instance/instance_id_map.h"
#include "instance/instance_registry.h"
#include "instance/instance_state.h"
#include "instance/object_types.h"
#include "instance/score_variables.h"
#include "platform/console.h"
#include "platform/debug_events.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"
#include "platform/random.h"
#include "platform/sandbox.h"
#include "room/activation.h"
#include "room/camera.h"
#include "room/layer.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "room/room_list.h"
#include "room/room_save_io.h"
#include "value/array.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/object_container.h"
#include "value/rvalue.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/environment_variables.h"
#include "vm/errors.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr int32_t kSaveTag = 852;
constexpr int32_t kSaveFileBufferBytes = 131072;
// Every room slot takes at least its presence word.
constexpr int32_t kSlotBytes = 4;

// ---- The load queue ----
// The queued buffer (by index, so that a buffer the script deletes before the next frame is
// simply not found) and the temporary buffer of a file load, -1 when none.
struct LoadQueue {
  int32_t bufferIndex = -1;
  int32_t fileBufferIndex = -1;
};
LoadQueue g_LoadQueue;

// The game-flow debugger event of a save or load, for newer-format games whose header's first
// byte leaves debugger events on.
void DebugGameFlowEvent(const char* text) {
  if (g_GameFile.header.newBehaviour && g_GameFile.header.debuggingDisabledByte == 0) {
    Debug_AddEvent(2, "%s", text);
  }
}

bool FileLoadWaiting() {
  return g_LoadQueue.fileBufferIndex != -1 && BufferTable_Get(g_LoadQueue.fileBufferIndex) != nullptr;
}

// ---- What a save cannot carry ----

// Why a value cannot be saved: a struct or method (written as a kind without contents, it would
// come back as a null object) or nesting too deep to read back. Null when it can be saved.
const char* UnsavableReason(const RValue& value, int32_t depth) {
  const uint32_t kind = value.Kind();
  if (kind == kKindObject || kind == kKindAccessor || kind == kKindIterator) {
    return "holds a struct or method, which a saved game cannot carry";
  }
  if (kind == kKindArray && value.pArray != nullptr) {
    if (depth >= kMaxSerialisedDepth) return "holds arrays nested too deeply to save";
    const RefDynamicArrayOfRValue* array = value.pArray;
    for (int32_t i = 0; i < array->length; ++i) {
      if (const char* why = UnsavableReason(array->items[i], depth + 1)) return why;
    }
  }
  return nullptr;
}

// Checks every global and every variable of every live room's instances; reports the first
// value that cannot be saved. True when the whole game can be saved.
bool CheckSavable() {
  QBObjectBase* global = g_pGlobalObject;
  const int32_t globals = VariableGlobalCount();
  for (int32_t i = 0; global != nullptr && global->slots != nullptr && i < globals &&
                      static_cast<uint32_t>(i) < global->SlotCount();
       ++i) {
    if (const char* why = UnsavableReason(global->slots[i], 0)) {
      const char* name = VariableGlobalNameBySlot(i);
      g_pRuntimeConsole->Output("WARNING: Game save failed, global.%s %s\n",
                                name != nullptr ? name : "?", why);
      return false;
    }
  }
  for (int32_t r = 0; r < Room_Count(); ++r) {
    CRoom* room = Room_GetLive(r);
    if (room == nullptr) continue;
    if (room->physicsEnabled) {
      ReportError("ERROR: game_save unavailable for rooms using physics");
      return false;
    }
    for (int32_t list = 0; list < 2; ++list) {
      for (CInstance* i = list == 0 ? room->ActiveFirst() : room->DeactivatedFirst(); i != nullptr;
           i = list == 0 ? CRoom::ActiveNext(i) : CRoom::DeactivatedNext(i)) {
        if (!i->varMap.HasBlock()) continue;
        const char* why = nullptr;
        const char* name = nullptr;
        i->varMap.ForEach([&why, &name](CObjectVarMap::Entry& e) {
          if (why == nullptr && (why = UnsavableReason(e.value, 0)) != nullptr) {
            name = VariableNameById(e.id);
          }
        });
        if (why != nullptr) {
          g_pRuntimeConsole->Output("WARNING: Game save failed, variable %s of instance %d %s\n",
                                    name != nullptr ? name : "?", i->id, why);
          return false;
        }
      }
    }
  }
  return true;
}

// ---- The run-state block ----

struct RunStateRecord {
  int32_t gameId = 0;
  int32_t currentRoom = -1;
  int32_t request = -1;
  int32_t transitionKind = 0;
  int32_t score = 0;
  bool showScore = false;
  bool showScoreSet = false;
  std::string captionScore;
  bool captionScoreNull = false;
  int32_t lives = 0;
  bool showLives = false;
  std::string captionLives;
  bool captionLivesNull = false;
  double health = 0.0;
  bool showHealth = false;
  std::string captionHealth;
  bool captionHealthNull = false;
  int32_t cursorSprite = -1;
  int32_t framesDrawn = 0;
  bool drawEvents = true;
};

const char* CaptionText(const RefString* caption) {
  return caption != nullptr ? caption->text : nullptr;
}

void WriteRunState(SaveWriter& out) {
  out.S32(kSaveTag);
  out.S32(g_GameFile.header.gameId);
  out.S32(Room_CurrentIndex());
  out.S32(GameStateRequest);
  out.S32(g_RunState.transitionKind);
  out.S32(g_Score);
  out.Bool(g_ShowScore);
  out.Bool(g_ShowScoreSet);
  out.Text(CaptionText(g_CaptionScore));
  out.S32(g_Lives);
  out.Bool(g_ShowLives);
  out.Text(CaptionText(g_CaptionLives));
  out.F64(g_Health);
  out.Bool(g_ShowHealth);
  out.Text(CaptionText(g_CaptionHealth));
  out.S32(g_CursorSprite);
  out.S32(static_cast<int32_t>(g_RunState.framesDrawn));
  out.Bool(g_RunState.drawEventsEnabled);
}

bool ReadRunState(SaveReader& in, RunStateRecord* r) {
  if (in.S32() != kSaveTag || !in.ok()) return false;
  r->gameId = in.S32();
  r->currentRoom = in.S32();
  r->request = in.S32();
  r->transitionKind = in.S32();
  r->score = in.S32();
  r->showScore = in.Bool();
  r->showScoreSet = in.Bool();
  r->captionScore = in.Text(&r->captionScoreNull);
  r->lives = in.S32();
  r->showLives = in.Bool();
  r->captionLives = in.Text(&r->captionLivesNull);
  r->health = in.F64();
  r->showHealth = in.Bool();
  r->captionHealth = in.Text(&r->captionHealthNull);
  r->cursorSprite = in.S32();
  r->framesDrawn = in.S32();
  r->drawEvents = in.Bool();
  return in.ok();
}

void SetCaption(RefString** caption, const std::string& text, bool isNull) {
  RefString* previous = *caption;
  *caption = isNull ? nullptr : RefString_Create(text.c_str(), static_cast<int32_t>(text.size()));
  if (previous != nullptr) RefString_Release(previous);
}

void ApplyRunState(const RunStateRecord& r) {
  GameStateRequest = r.request;
  g_RunState.transitionKind = r.transitionKind;
  g_Score = r.score;
  g_ShowScore = r.showScore;
  g_ShowScoreSet = r.showScoreSet;
  SetCaption(&g_CaptionScore, r.captionScore, r.captionScoreNull);
  g_Lives = r.lives;
  g_ShowLives = r.showLives;
  SetCaption(&g_CaptionLives, r.captionLives, r.captionLivesNull);
  g_Health = r.health;
  g_ShowHealth = r.showHealth;
  SetCaption(&g_CaptionHealth, r.captionHealth, r.captionHealthNull);
  g_CursorSprite = r.cursorSprite;
  g_RunState.framesDrawn = r.framesDrawn;
  g_RunState.drawEventsEnabled = r.drawEvents;
}

// ---- The whole save as records ----

struct SavedGameRecords {
  SavedGameRecords() = default;
  SavedGameRecords(const SavedGameRecords&) = delete;
  SavedGameRecords& operator=(const SavedGameRecords&) = delete;
  // Rooms that were read but not applied give their instances back to the collector.
  ~SavedGameRecords() {
    for (std::unique_ptr<CRoom>& room : rooms) {
      if (room != nullptr) room->DiscardSaved();
    }
  }
  RunStateRecord runState;
  GlobalsLegacyBlock globals;
  int32_t camerasAt = 0;  // the cameras block's position, read again on apply
  std::unordered_set<int32_t> cameraIds;
  int32_t lastInstanceId = 0;
  int32_t lastTileId = 0;
  std::vector<std::unique_ptr<CRoom>> rooms;  // one per slot; null for an empty slot
  bool hasRandom = false;
  RandomStateRecord random{};
  int32_t virtualKeyCount = 0;
  std::array<VirtualKey, kVirtualKeyCount> virtualKeys{};
};

void Refuse(const char* why) { g_pRuntimeConsole->Output("WARNING: Game load failed, %s\n", why); }

// Reads the whole save into 'out'. Nothing of the game changes; the layer store's element-id
// counter is put back by the caller when the save is refused.
bool ReadRecords(IBuffer* buffer, SavedGameRecords* out) {
  SaveReader in(buffer);
  if (!ReadRunState(in, &out->runState)) {
    Refuse("not a saved game of this runner");
    return false;
  }
  if (!Globals_ReadLegacy(buffer, &out->globals)) {
    Refuse("save game format has changed (globals)");
    return false;
  }
  out->camerasAt = buffer->Position();
  {
    CCameraManager scratch;
    if (!scratch.Deserialise(buffer)) {
      Refuse("its cameras are damaged");
      return false;
    }
    for (const std::unique_ptr<CCamera>& camera : scratch.cameras) {
      if (camera != nullptr) out->cameraIds.insert(camera->id);
    }
  }
  const int32_t roomCount = in.Count(kSlotBytes);
  out->lastInstanceId = in.S32();
  out->lastTileId = in.S32();
  if (!in.ok()) {
    Refuse("its room table is damaged");
    return false;
  }
  if (roomCount != Room_Count()) {
    char why[128];
    std::snprintf(why, sizeof why, "it holds %d rooms and the game has %d", roomCount, Room_Count());
    Refuse(why);
    return false;
  }
  const int32_t current = out->runState.currentRoom;
  if (current < 0 || current >= roomCount) {
    char why[128];
    std::snprintf(why, sizeof why, "its current room %d is not one of its %d rooms", current, roomCount);
    Refuse(why);
    return false;
  }
  // The state request a script had made when it saved: none, a room of the game, or the end,
  // restart or quit of the game.
  const int32_t request = out->runState.request;
  if (request != kGameStateRunning && request != kGameStateEnd && request != kGameStateRestart &&
      request != kGameStateQuit && (request < 0 || request >= roomCount)) {
    char why[128];
    std::snprintf(why, sizeof why, "its state request %d is none this game knows", request);
    Refuse(why);
    return false;
  }
  out->rooms.resize(static_cast<size_t>(roomCount));
  for (int32_t slot = 0; slot < roomCount; ++slot) {
    const int32_t present = in.S32();
    if (!in.ok()) {
      Refuse("its rooms are cut short");
      return false;
    }
    if (present == 0) continue;
    auto room = std::make_unique<CRoom>();
    room->index = slot;
    const bool ok = room->Deserialise(buffer, slot == current);
    out->rooms[static_cast<size_t>(slot)] = std::move(room);
    char why[128];
    std::snprintf(why, sizeof why, "room %d is damaged", slot);
    if (!ok) {
      Refuse(why);
      return false;
    }
    for (const CView& view : out->rooms[static_cast<size_t>(slot)]->views) {
      if (view.cameraId != -1 && out->cameraIds.count(view.cameraId) == 0) {
        Refuse(why);
        return false;
      }
    }
  }
  if (out->rooms[static_cast<size_t>(current)] == nullptr) {
    Refuse("its current room was not saved");
    return false;
  }
  // The virtual-keys block: a count above the table's 128 records is refused.
  const bool keysTagged = in.S32() == kSaveTag;
  out->virtualKeyCount = in.S32();
  bool keysOk = keysTagged && in.ok() && out->virtualKeyCount >= 0 &&
                out->virtualKeyCount <= kVirtualKeyCount;
  for (int32_t i = 0; keysOk && i < out->virtualKeyCount; ++i) {
    VirtualKey& key = out->virtualKeys[static_cast<size_t>(i)];
    key.keyFlags = in.S16();
    key.slot = in.S16();
    for (int32_t* word : {&key.left, &key.top, &key.right, &key.bottom, &key.width, &key.height,
                          &key.reserved0, &key.reserved1, &key.keyCode, &key.button}) {
      *word = in.S32();
    }
    keysOk = in.ok() && key.keyCode >= 0 && key.keyCode < kKeyCount && key.button >= 0 &&
             key.button <= kMouseButtonCount;
  }
  if (!keysOk) {
    Refuse("its virtual keys are damaged");
    return false;
  }
  // The random generator follows when the save holds it.
  if (in.Left() > 0) {
    for (uint32_t& w : out->random.words) w = in.U32();
    out->random.index = in.U32();
    out->random.seed = in.U32();
    if (!in.ok() || out->random.index >= 16) {
      Refuse("its random state is damaged");
      return false;
    }
    out->hasRandom = true;
  }
  return true;
}

// A restored instance knows its object type but is on none of its lists yet.
void JoinObjectLists(CInstance* instance) {
  CObjectType* type = instance->objectType != nullptr ? instance->objectType
                                                      : Object_Get(instance->objectIndex);
  if (type == nullptr) return;
  Object_AddInstance(type, instance);
  instance->objectType = type;
}

// Every live instance leaves the game: the current room's lists, then whatever the id map still
// holds. They go to the collector, which frees each once no script value refers to it.
void ReleaseLiveInstances() {
  if (CRoom* room = Room_Current()) {
    room->DeleteActiveInstances();
    room->DeleteDeactivatedInstances();
  }
  std::vector<CInstance*> left;
  InstanceIdMap_ForEach(
      [](CInstance* instance, void* context) {
        static_cast<std::vector<CInstance*>*>(context)->push_back(instance);
      },
      &left);
  for (CInstance* instance : left) {
    InstanceIdMap_Remove(instance);
    CInstance_Cleanup(instance);
    GCGlobalContainer_Remove(instance);
  }
  Object_ClearAllInstanceLists();
  InstanceRegistry_ClearCarried();
  InstanceRegistry_ClearCreated();
}

void ApplyRooms(SavedGameRecords* records) {
  ReleaseLiveInstances();
  Instance_SetLastId(records->lastInstanceId);
  Tile_SetLastId(records->lastTileId);
  const bool newBehaviour = g_GameFile.header.newBehaviour;
  for (int32_t slot = 0; slot < Room_Count(); ++slot) {
    CRoom* old = Room_GetLive(slot);
    if (old != nullptr && newBehaviour) {
      for (CView& view : old->views) view.cameraId = -1;
    }
    Room_SetLive(slot, nullptr);
  }
  const int32_t current = records->runState.currentRoom;
  for (int32_t slot = 0; slot < Room_Count(); ++slot) {
    std::unique_ptr<CRoom>& room = records->rooms[static_cast<size_t>(slot)];
    if (room == nullptr) continue;
    room->name = Room_GetName(slot);
    // The clear flags are not in the record; the room's template still has them.
    if (const CRoom* source = Room_Get(slot)) {
      room->clearViewBackground = source->clearViewBackground;
      room->clearDisplayBuffer = source->clearDisplayBuffer;
      room->creationCode = source->creationCode;
    }
    Room_SetLive(slot, room.release());
  }
  CRoom* room = Room_GetLive(current);
  Room_SetCurrent(current, room);
  Activation_MarkListsStale();
  for (CInstance* i = room->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) {
    JoinObjectLists(i);
    InstanceIdMap_Add(i);
    Layer_PlaceInstance(room, i);
    CInstance_SetFlag(i, kInstanceFlagInTree, false);
  }
  for (CInstance* i = room->DeactivatedFirst(); i != nullptr; i = CRoom::DeactivatedNext(i)) {
    InstanceIdMap_Add(i);
    Layer_PlaceInstance(room, i);
    CInstance_SetFlag(i, kInstanceFlagInTree, false);
  }
  Collision_RebuildTree(room->ActiveList(), false);
  Room_ComputeViewExtent();
  g_CameraManager.RefreshCache();
}

void Apply(IBuffer* buffer, SavedGameRecords* records) {
  ApplyRunState(records->runState);
  Globals_ApplyLegacy(&records->globals);
  // The cameras block was read once into a scratch list; reading it again here cannot fail.
  const int32_t end = buffer->Position();
  buffer->Seek(0, records->camerasAt);
  g_CameraManager.Deserialise(buffer);
  buffer->Seek(0, end);
  ApplyRooms(records);
  IO_RestoreVirtualKeys(records->virtualKeys.data(), records->virtualKeyCount);
  if (records->hasRandom) Random_RestoreState(&records->random);
}

bool ReadAndMaybeApply(IBuffer* buffer, bool apply) {
  if (buffer == nullptr) return false;
  const int32_t elementIds = g_LayerSystem.nextElementId;
  SavedGameRecords records;
  if (!ReadRecords(buffer, &records) || !apply) {
    g_LayerSystem.nextElementId = elementIds;
    return false;
  }
  Apply(buffer, &records);
  return true;
}

}  // namespace

// ---- Writing ----

bool SavedGame_Write(IBuffer* buffer) {
  if (buffer == nullptr || !CheckSavable()) return false;
  SaveWriter out(buffer);
  WriteRunState(out);
  Globals_SaveLegacy(buffer);
  g_CameraManager.Serialise(buffer);
  out.S32(Room_Count());
  out.S32(Instance_GetLastId());
  out.S32(Tile_GetLastId());
  for (int32_t slot = 0; slot < Room_Count(); ++slot) {
    const CRoom* room = Room_GetLive(slot);
    out.Bool(room != nullptr);
    if (room != nullptr) room->Serialise(buffer);
  }
  out.S32(kSaveTag);  // the virtual keys
  const int32_t keys = IO_VirtualKeySaveCount();
  out.S32(keys);
  for (int32_t i = 0; i < keys; ++i) {
    const VirtualKey& key = g_VirtualKeys.keys[static_cast<size_t>(i)];
    out.S16(key.keyFlags);
    out.S16(key.slot);
    for (int32_t word : {key.left, key.top, key.right, key.bottom, key.width, key.height,
                         key.reserved0, key.reserved1, key.keyCode, key.button}) {
      out.S32(word);
    }
  }
  RandomStateRecord random{};
  Random_SaveState(&random);
  for (uint32_t w : random.words) out.U32(w);
  out.U32(random.index);
  out.U32(random.seed);
  DebugGameFlowEvent("Save game");
  return true;
}

bool SavedGame_Read(IBuffer* buffer) { return ReadAndMaybeApply(buffer, true); }

bool SavedGame_Check(IBuffer* buffer) {
  if (buffer == nullptr) return false;
  const int32_t elementIds = g_LayerSystem.nextElementId;
  SavedGameRecords records;
  const bool ok = ReadRecords(buffer, &records);
  g_LayerSystem.nextElementId = elementIds;
  return ok;
}

// ---- The built-ins ----

void Game_Save(const char* name) {
  if (name == nullptr) {
    g_pRuntimeConsole->Output("WARNING: Game save failed, null filename passed\n");
    return;
  }
  // A growing buffer, aligned to 1 byte; the file gets the bytes written.
  IBuffer buffer(kSaveFileBufferBytes, kBufferGrow, 1);
  if (!SavedGame_Write(&buffer)) return;
  if (!SaveWholeFile(name, buffer.Data(), static_cast<size_t>(buffer.Position()))) {
    char path[4096];
    SandboxPathForWrite(path, sizeof path, name);
    g_pRuntimeConsole->Output("WARNING: Game save failed, %s could not be written\n",
                              path[0] != '\0' ? path : (name != nullptr ? name : ""));
  }
}

bool Game_SaveBuffer(int32_t index) {
  IBuffer* buffer = BufferTable_Get(index);
  if (buffer == nullptr) return false;
  return SavedGame_Write(buffer);
}

void Game_Load(const char* name) {
  if (name == nullptr) {
    g_pRuntimeConsole->Output("WARNING: Game load failed, null filename passed\n");
    return;
  }
  char path[4096];
  SandboxPathForWrite(path, sizeof path, name);
  if (path[0] == '\0' || !FileExistsUtf8(path)) SandboxPathForRead(path, sizeof path, name);
  size_t size = 0;
  uint8_t* bytes = path[0] != '\0' ? LoadWholeFile(path, &size) : nullptr;
  if (bytes == nullptr || size > 0x7FFFFFFFu) {
    MemoryManager::Free(bytes);
    g_pRuntimeConsole->Output("WARNING: Game load failed, %s not found\n", path);
    return;
  }
  auto buffer = std::make_unique<IBuffer>(1);
  const bool assigned = buffer->Assign(bytes, static_cast<int32_t>(size));
  MemoryManager::Free(bytes);
  if (!assigned) {
    g_pRuntimeConsole->Output("WARNING: Game load failed, %s could not be read\n", path);
    return;
  }
  if (FileLoadWaiting()) {
    g_pRuntimeConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
    return;
  }
  const int32_t index = BufferTable_Add(std::move(buffer));
  g_LoadQueue.bufferIndex = index;
  g_LoadQueue.fileBufferIndex = index;
  DebugGameFlowEvent("Load game");
}

bool Game_LoadBuffer(int32_t index) {
  if (FileLoadWaiting()) {
    g_pRuntimeConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
    return false;
  }
  if (BufferTable_Get(index) == nullptr) {
    g_pRuntimeConsole->Output("WARNING: No buffer available for %d\n", index);
    return false;
  }
  g_LoadQueue.bufferIndex = index;
  DebugGameFlowEvent("Load game");
  return true;
}

// ---- The frame's side ----

bool Run_ApplyQueuedLoad() {
  if (g_LoadQueue.bufferIndex == -1) return false;
  const LoadQueue queued = g_LoadQueue;
  g_LoadQueue = LoadQueue{};
  IBuffer* buffer = BufferTable_Get(queued.bufferIndex);
  bool applied = false;
  if (buffer != nullptr) {
    if (buffer->Position() != 0) buffer->Seek(0, 0);
    applied = SavedGame_Read(buffer);
  }
  if (queued.fileBufferIndex != -1) BufferTable_Delete(queued.fileBufferIndex);
  return applied;
}

void SavedGame_ClearQueue() {
  if (g_LoadQueue.fileBufferIndex != -1) BufferTable_Delete(g_LoadQueue.fileBufferIndex);
  g_LoadQueue = LoadQueue{};
}
