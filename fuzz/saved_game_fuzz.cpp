// libFuzzer entry point: the input is a saved game, read and checked against a small world (two
// object types, two rooms, the first live and current with layers of every saved element kind
// and two instances). A damaged save must be refused without a crash, an out-of-bounds access,
// an allocation the data can't fill or a leak, and a read never changes the world: the world
// saved after the read gives the bytes it gave before. An empty corpus folder is seeded with the
// world's own save.
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "data/ibuffer.h"
#include "game/runner_startup.h"
#include "game/saved_game.h"
#include "instance/object_types.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "room/layer.h"
#include "room/room.h"
#include "room/room_list.h"
#include "value/instance.h"
#include "value/variable_names.h"

namespace {

DummyConsole g_quiet;

template <typename T>
T* Element(LayerElementKind kind) {
  return static_cast<T*>(LayerElementPool_Alloc(kind));
}

void MakeWorld() {
  g_pDebugConsole = &g_quiet;
  g_pRuntimeConsole = &g_quiet;
  g_pOutputConsole = &g_quiet;
  Runner_InstallHooks();
  VariableTablesInit(0, 0);
  Object_Add();
  Object_Add();
  LayerSystem_Init();
  Room_SetEntry(0, new CRoom(), "rm_a");
  Room_SetEntry(1, new CRoom(), "rm_b");
  auto* room = new CRoom();
  room->index = 0;
  Room_SetLive(0, room);
  Room_SetCurrent(0, room);
  CLayer* instances = Layer_Create(room, 0, "Instances");
  CLayer* assets = Layer_Create(room, 10, nullptr);
  auto* background = Element<CLayerBackgroundElement>(LayerElementKind::Background);
  background->data = static_cast<LayerBackgroundData*>(
      MemoryManager::Alloc(sizeof(LayerBackgroundData), __FILE__, __LINE__, true));
  Layer_AddElement(room, assets, background, false);
  auto* tilemap = Element<CLayerTilemapElement>(LayerElementKind::Tilemap);
  tilemap->width = 2;
  tilemap->height = 2;
  tilemap->cells = static_cast<uint32_t*>(MemoryManager::Alloc(16, __FILE__, __LINE__, true));
  Layer_AddElement(room, assets, tilemap, false);
  Layer_AddElement(room, assets, Element<CLayerSpriteElement>(LayerElementKind::Sprite), false);
  Layer_AddElement(room, assets, Element<CLayerTileElement>(LayerElementKind::Tile), false);
  CInstance* a = room->CreateInstanceOnLayer(1.0f, 2.0f, instances, 0);
  a->alarm[0] = 5;
  room->CreateInstanceOnLayer(3.0f, 4.0f, instances, 1);
}

std::vector<uint8_t> SaveWorld() {
  IBuffer buffer(1);
  SavedGame_Write(&buffer);
  return std::vector<uint8_t>(buffer.Data(), buffer.Data() + buffer.Position());
}

// Writes the world's save into 'dir' when it holds no file yet.
void SeedCorpus(const char* dir) {
  DIR* d = opendir(dir);
  if (d == nullptr) return;
  bool empty = true;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') empty = false;
  }
  closedir(d);
  if (!empty) return;
  const std::vector<uint8_t> save = SaveWorld();
  const std::string path = std::string(dir) + "/world.sav";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(save.data(), 1, save.size(), f);
    std::fclose(f);
  }
}

std::vector<uint8_t> g_WorldSave;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  MakeWorld();
  g_WorldSave = SaveWorld();
  for (int i = 1; i < *argc; ++i) {
    if ((*argv)[i][0] != '-') SeedCorpus((*argv)[i]);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  IBuffer buffer(1);
  if (size > 0) buffer.Assign(data, static_cast<int32_t>(size));
  SavedGame_Check(&buffer);
  // What a checked read made is handed to the collector (which this target never runs); none
  // of it may stay in the world.
  if (SaveWorld() != g_WorldSave) __builtin_trap();
  return 0;
}
