// The room table, the live rooms, the room order and the id counters. Template rooms live from
// the chunk pass (or the room that made them at run time) to shut-down; names are kept beside
// them in a table of the same length.
#include "room/room_list.h"

#include "data/game_image.h"
#include "instance/instance_list.h"
#include "platform/chunk_reader.h"
#include "draw/surfaces.h"
#include "room/camera.h"
#include "room/room.h"
#include "room/room_draw.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

int32_t Room_CurrentView = 0;

namespace {

struct RoomTables {
  std::vector<std::unique_ptr<CRoom>> rooms;       // templates by room index; null: no room
  std::vector<std::unique_ptr<std::string>> names;  // same indices; null: no name
  std::vector<std::unique_ptr<CRoom>> live;         // live rooms by room index
  std::vector<int32_t> order;
  int32_t lastInstanceId = 0;
  int32_t lastTileId = 0;
};
RoomTables g_Rooms;

struct CurrentRoom {
  CRoom* room = nullptr;
  int32_t index = -1;
};
CurrentRoom g_Current;

// A room that is freed stops being current, so that nothing reads it afterwards.
void ForgetIfCurrent(const CRoom* room) {
  if (room != nullptr && g_Current.room == room) Room_SetCurrent(-1, nullptr);
}

bool InRange(int32_t index) { return index >= 0 && static_cast<size_t>(index) < g_Rooms.rooms.size(); }

// "__newroom%d" for a room made at run time.
std::string NewRoomName(int32_t index) {
  char text[128];
  std::snprintf(text, sizeof text, "__newroom%d", index);
  return text;
}

}  // namespace

// ---- Table lifecycle ----

void Room_Init() {
  g_Rooms.rooms.clear();
  g_Rooms.names.clear();
  g_Rooms.order.clear();
  // The GUI space and the port scales start over with the game's data.
  g_DisplayGuiSettings = DisplayGuiSettings{};
  g_ApplicationSurface.portScaleX = 1.0f;
  g_ApplicationSurface.portScaleY = 1.0f;
}

bool Room_Prepare() { return true; }

void Room_FreeAll() {
  Room_SetCurrent(-1, nullptr);
  g_Rooms.live.clear();
  g_Rooms.rooms.clear();
  g_Rooms.order.clear();
  g_Rooms.names.clear();
}

void Room_SetEntry(int32_t index, CRoom* room, const char* name) {
  std::unique_ptr<CRoom> owned(room);
  if (index < 0) return;
  const auto i = static_cast<size_t>(index);
  if (g_Rooms.rooms.size() <= i) {
    g_Rooms.rooms.resize(i + 1);
    g_Rooms.names.resize(i + 1);
  }
  if (owned != nullptr) owned->index = index;
  g_Rooms.rooms[i] = std::move(owned);
  g_Rooms.names[i] = name == nullptr ? nullptr : std::make_unique<std::string>(name);
}

// ---- Look-ups ----

CRoom* Room_Get(int32_t index) { return InRange(index) ? g_Rooms.rooms[static_cast<size_t>(index)].get() : nullptr; }

bool Room_Exists(int32_t index) { return Room_Get(index) != nullptr; }

const char* Room_GetName(int32_t index) {
  if (!Room_Exists(index)) return "<undefined>";
  const std::unique_ptr<std::string>& name = g_Rooms.names[static_cast<size_t>(index)];
  return name == nullptr ? "<undefined>" : name->c_str();
}

int32_t Room_FindByName(const char* name) {
  if (name == nullptr) return -1;
  for (size_t i = 0; i < g_Rooms.rooms.size(); ++i) {
    if (g_Rooms.rooms[i] != nullptr && g_Rooms.names[i] != nullptr && *g_Rooms.names[i] == name) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

int32_t Room_Count() { return static_cast<int32_t>(g_Rooms.rooms.size()); }

int32_t Room_CountExisting() {
  int32_t n = 0;
  for (const auto& room : g_Rooms.rooms) n += room != nullptr ? 1 : 0;
  return n;
}

// ---- Room order ----

bool RoomOrder_Load(const uint8_t* gen8, uint64_t size) {
  g_Rooms.order.clear();
  if (gen8 == nullptr || size < 2) return false;
  ChunkReader r(gen8, size);
  r.Seek(GameFile_RoomOrderOffset(gen8[1]));
  const uint32_t count = r.U32();
  if (r.Failed() || !r.Fits(count, 4)) return false;
  g_Rooms.order.resize(count);
  for (int32_t& room : g_Rooms.order) room = r.I32();
  return true;
}

void RoomOrder_Set(const std::vector<int32_t>& order) { g_Rooms.order = order; }

// An empty order has no first or last room: -1, which names no room.
int32_t Room_First() { return g_Rooms.order.empty() ? -1 : g_Rooms.order.front(); }
int32_t Room_Last() { return g_Rooms.order.empty() ? -1 : g_Rooms.order.back(); }

// With a room listed twice, the later place counts.
int32_t Room_Next(int32_t room) {
  const auto& order = g_Rooms.order;
  if (order.size() < 2) return -1;
  for (size_t i = order.size() - 1; i-- > 0;) {
    if (order[i] == room) return order[i + 1];
  }
  return -1;
}

// With a room listed twice, the earliest place from the second entry on counts.
int32_t Room_Previous(int32_t room) {
  const auto& order = g_Rooms.order;
  if (order.size() < 2) return -1;
  for (size_t i = 1; i < order.size(); ++i) {
    if (order[i] == room) return order[i - 1];
  }
  return -1;
}

// ---- Id counters ----

void Instance_SetLastId(int32_t id) { g_Rooms.lastInstanceId = id; }
int32_t Instance_GetLastId() { return g_Rooms.lastInstanceId; }
int32_t Instance_TakeNextId() { return ++g_Rooms.lastInstanceId; }
void Tile_SetLastId(int32_t id) { g_Rooms.lastTileId = id; }
int32_t Tile_GetLastId() { return g_Rooms.lastTileId; }

// ---- Rooms made at run time ----

int32_t Room_Add() {
  const auto index = static_cast<int32_t>(g_Rooms.names.size());
  auto room = std::make_unique<CRoom>();
  room->InitEmptyRecord();
  room->name = NewRoomName(index);
  Room_SetEntry(index, room.release(), NewRoomName(index).c_str());
  return index;
}

int32_t Room_Duplicate(int32_t index) {
  const CRoom* source = Room_Get(index);
  if (source == nullptr) return -1;
  const int32_t newIndex = Room_Count();
  auto room = std::make_unique<CRoom>();
  room->ownsRecords = true;
  room->CopyFrom(source, false, false);
  // A duplicate is a template: its view cameras live as long as the program.
  for (const CView& view : room->views) {
    if (CCamera* camera = view.cameraId != -1 ? Camera_Get(view.cameraId) : nullptr) {
      camera->destroyAtRoomEnd = false;
    }
  }
  room->name = NewRoomName(newIndex);
  Room_SetEntry(newIndex, room.release(), NewRoomName(newIndex).c_str());
  return newIndex;
}

// The assigned room takes the source's settings, layers and stored records; its instances are
// made when it is next entered, as for any template (no live instances inside a template).
bool Room_Assign(int32_t index, int32_t source) {
  const CRoom* src = Room_Get(source);
  if (Room_Get(index) == nullptr || src == nullptr) return false;
  auto room = std::make_unique<CRoom>();
  room->CopyFrom(src, false, false);
  room->name = Room_GetName(index);
  room->index = index;
  g_Rooms.rooms[static_cast<size_t>(index)] = std::move(room);
  return true;
}

// ---- Live rooms ----

CRoom* Room_GetLive(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g_Rooms.live.size()) return nullptr;
  return g_Rooms.live[static_cast<size_t>(index)].get();
}

void Room_SetLive(int32_t index, CRoom* room) {
  std::unique_ptr<CRoom> owned(room);
  if (index < 0) return;
  const auto i = static_cast<size_t>(index);
  if (g_Rooms.live.size() <= i) g_Rooms.live.resize(i + 1);
  if (g_Rooms.live[i] != owned) ForgetIfCurrent(g_Rooms.live[i].get());
  g_Rooms.live[i] = std::move(owned);
}

// ---- The current room ----

CRoom* Room_Current() { return g_Current.room; }
int32_t Room_CurrentIndex() { return g_Current.index; }

void Room_SetCurrent(int32_t index, CRoom* room) {
  g_Current.room = room;
  g_Current.index = room != nullptr ? index : -1;
  ActiveList_SetCurrentLists(room != nullptr ? room->PublishedLists() : CurrentRoomLists{});
}

