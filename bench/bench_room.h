// Plays a written game in the benchmark's own process up to its first room, for benchmarks that
// time engine calls on a real room's instances.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/data_file.h"
#include "game/run_flow.h"
#include "instance/object_types.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/data_file_writer.h"
#include "support/game_image.h"
#include "support/loaded_game.h"
#include "value/instance.h"
#include "vm/scripts.h"

// A white 'size' x 'size' sprite named "spr_box" with its box over the whole frame, on a texture
// and page of its own; answers the sprite's index.
inline int32_t Bench_AddBoxSprite(test::DataFileWriter& w, int16_t size) {
  const auto side = static_cast<uint32_t>(size);
  const int32_t texture =
      w.AddTexture({.blob = test::RawTextureBlob(side, side, std::vector<uint32_t>(side * side, 0xFFFFFFFFu))});
  const int32_t frame = w.AddTexturePage({.width = size, .height = size, .cropWidth = size,
                                          .cropHeight = size, .originalWidth = size,
                                          .originalHeight = size,
                                          .texture = static_cast<int16_t>(texture)});
  return w.AddSprite({.name = "spr_box", .width = size, .height = size, .bboxRight = size - 1,
                      .bboxBottom = size - 1, .collisionKind = 0, .frames = {frame}});
}

// Builds the data file 'w' writes, installs it, reads its chunks, prepares scripts and objects and
// starts the game: answers the first room. Null, with 'error' saying why (and 'consoles', what the
// runner printed so far), when the file is not written, does not load or has no room.
inline CRoom* Bench_StartGame(test::DataFileWriter& w, const std::function<std::string()>& consoles,
                              std::string* error) {
  const std::vector<uint8_t> bytes = w.Build();
  if (bytes.empty()) {
    *error = "the data file was not written: " + w.error();
    return nullptr;
  }
  test::InstallGameImage(bytes);
  if (!GameFile_ReadHeader(g_GameFile.image, g_GameFile.size) ||
      !GameFile_ProcessChunks(g_GameFile.image, g_GameFile.size) || !Script_Prepare() ||
      !Object_Prepare()) {
    *error = "the data file did not load:\n" + consoles();
    return nullptr;
  }
  Run_StartGame();
  CRoom* current = Room_Current();
  if (current == nullptr) *error = "the game has no room";
  return current;
}

// Bench_StartGame, then the first room's instance with id 'probeId' (null, with 'error', when the
// room holds no such instance).
inline CInstance* Bench_StartFirstRoom(test::DataFileWriter& w, int32_t probeId,
                                       const std::function<std::string()>& consoles,
                                       std::string* error) {
  CRoom* room = Bench_StartGame(w, consoles, error);
  for (CInstance* i = room != nullptr ? room->ActiveFirst() : nullptr; i != nullptr;
       i = CRoom::ActiveNext(i)) {
    if (i->id == probeId) return i;
  }
  if (room != nullptr) *error = "the room holds no probe";
  return nullptr;
}
