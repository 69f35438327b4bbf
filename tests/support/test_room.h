// A room made current for the length of a test, and the ways tests put instances made by hand
// into it: the active list (joining the object's lists, as a created instance does) and the
// deactivated list (through a deactivation and the room's activation pass, as in a game). It
// also installs the world's hooks, so that scripts and variable access find its instances.
// Header-only; main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/data_file.h"
#include "instance/instance_state.h"
#include "instance/object_types.h"
#include "room/room.h"
#include "room/room_list.h"
#include "platform/chunk_reader.h"
#include "support/data_file_writer.h"
#include "value/instance.h"

namespace test {

// The ROOM chunk at 'place' of the built game 'image', with the image made the loaded game's (the
// layer builder reads through it). The image must outlive the chunk.
inline GameChunk RoomChunkOf(std::vector<uint8_t>* image, const ChunkPlace& place) {
  g_GameFile.image = image->data();
  g_GameFile.size = image->size();
  g_GameFile.end = image->data() + image->size();
  GameChunk c;
  c.tag = ChunkTag("ROOM");
  c.image = image->data();
  c.imageSize = image->size();
  c.payloadOffset = place.payloadOffset;
  c.payloadSize = place.size;
  return c;
}

class TestRoom {
 public:
  explicit TestRoom(bool makeCurrent = true) {
    if (makeCurrent) Room_SetCurrent(0, &room);
  }
  ~TestRoom() {
    DeleteInstances();
    if (Room_Current() == &room) Room_SetCurrent(-1, nullptr);
  }
  TestRoom(const TestRoom&) = delete;
  TestRoom& operator=(const TestRoom&) = delete;

  // Deletes every instance in the room, as the destructor does. A tear-down that frees every
  // collectable object calls it first: the collector would delete the instances the room still
  // lists, and the room's destructor would delete them again.
  void DeleteInstances() {
    room.DeleteActiveInstances();
    room.DeleteDeactivatedInstances();
  }

  void Add(CInstance* instance) {
    // Made with the join choice off: it is on no object list yet.
    if (CObjectType* type = Object_Get(instance->objectIndex)) {
      Object_AddInstance(type, instance);
      instance->objectType = type;
    }
    room.AddInstance(instance);
  }
  void AddDeactivated(CInstance* instance) {
    Add(instance);
    CInstance_SetDeactivated(instance, true);
    room.ApplyActivationChanges();
  }

  CRoom room;
};

}  // namespace test
