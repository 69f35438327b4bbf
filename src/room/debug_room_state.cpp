// The debugger's room records: the active instances of the current room and the running-state
// reply built from them and the data layer's records.
#include "room/debug_room_state.h"

#include "data/debug_state_writer.h"
#include "data/ibuffer.h"
#include "room/room.h"
#include "room/room_list.h"
#include "value/instance.h"

namespace {

void WriteU32(IBuffer* b, uint32_t v) {
  RValue word{};
  word.v64 = v;
  word.kind = kKindInt64;
  b->Write(kBufferU32, &word);
}

}  // namespace

void DebugWriteInstanceList(IBuffer* buffer, bool wanted) {
  WriteU32(buffer, 0);
  const int32_t countAt = buffer->Position() - 4;
  const CRoom* room = wanted ? Room_Current() : nullptr;
  if (room == nullptr) return;
  uint32_t count = 0;
  for (const CInstance* i = room->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) {
    WriteU32(buffer, static_cast<uint32_t>(i->id));
    WriteU32(buffer, static_cast<uint32_t>(i->objectIndex));
    ++count;
  }
  const int32_t end = buffer->Position();
  buffer->Seek(0, countAt);
  WriteU32(buffer, count);
  buffer->Seek(0, end);
}

void DebugWriteRunningState(IBuffer* buffer, uint32_t flags) {
  DebugWriteGlobals(buffer, (flags & kDebugStateGlobals) != 0);
  DebugWriteDsCounts(buffer);
  DebugWriteInstanceList(buffer, (flags & kDebugStateInstanceList) != 0);
}
