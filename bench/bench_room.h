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

// Builds the data file 'w' writes, installs it, reads its chunks, prepares scripts and objects,
// starts the game and answers the first room's instance with id 'probeId'. Null, with 'error'
// saying why (and 'consoles', what the runner printed so far), when the file is not written,
// does not load or the room holds no such instance.
inline CInstance* Bench_StartFirstRoom(test::DataFileWriter& w, int32_t probeId,
                                       const std::function<std::string()>& consoles,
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
  for (CInstance* i = current != nullptr ? current->ActiveFirst() : nullptr; i != nullptr;
       i = CRoom::ActiveNext(i)) {
    if (i->id == probeId) return i;
  }
  *error = "the room holds no probe";
  return nullptr;
}
