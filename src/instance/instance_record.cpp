// The saved instance record: an instance's fields, alarms, path and timeline state, layer and
// variables written through the buffer's typed writes (each aligned as the buffer aligns), and
// read back. Reading treats the buffer as untrusted: the whole record is read and checked before
// the instance is touched, so a short or corrupt record changes nothing.
#include <cstdint>
#include <vector>

#include "instance/instance_bookkeeping.h"
#include "data/value_serialise.h"
#include "instance/instance_state.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/rvalue.h"
#include "value/var_map.h"
#include "data/ibuffer.h"
#include "vm/value_text.h"

namespace {

// Bits that say which live structures hold the instance (its layer element, the collision tree,
// the pending-change list, the deactivated list). They describe the instance being filled, not
// the one that was saved, so a read record never changes them.
constexpr uint32_t kMembershipFlags = kInstanceFlagOnLayer | kInstanceFlagInTree |
                                      kInstanceFlagChangePending | kInstanceFlagInDeactivatedList;

// Every variable takes at least its slot number and its value's kind word.
constexpr int32_t kMinVariableBytes = 8;

void WriteS32(IBuffer* buffer, int32_t v) {
  RValue n{};
  n.val = static_cast<double>(v);
  n.kind = kKindReal;
  buffer->Write(kBufferS32, &n);
}

void WriteU32(IBuffer* buffer, uint32_t v) {
  RValue n{};
  n.val = static_cast<double>(v);
  n.kind = kKindReal;
  buffer->Write(kBufferU32, &n);
}

void WriteF32(IBuffer* buffer, float v) {
  RValue n{};
  n.val = static_cast<double>(v);
  n.kind = kKindReal;
  buffer->Write(kBufferF32, &n);
}

// Typed reads of one record. The first failed read makes every later one fail too, so a record
// is read straight through and checked once at the end.
class RecordReader {
 public:
  explicit RecordReader(IBuffer* buffer) : buffer_(buffer) {}
  bool ok() const { return ok_; }

  int32_t S32() { return static_cast<int32_t>(Number(kBufferS32)); }
  uint32_t U32() { return static_cast<uint32_t>(Number(kBufferU32)); }
  float F32() { return static_cast<float>(Number(kBufferF32)); }

 private:
  double Number(int32_t type) {
    if (!ok_) return 0.0;
    RValue v{};
    if (!BufferReadRecordValue(buffer_, type, &v)) {
      ok_ = false;
      return 0.0;
    }
    return v.val;
  }

  IBuffer* buffer_;
  bool ok_ = true;
};

// The record as read, before anything is applied.
struct SavedInstance {
  int32_t id = 0;
  uint32_t flags = 0;
  int32_t objectIndex = 0;
  int32_t spriteIndex = 0;
  float imageIndex = 0, imageSpeed = 0, imageXScale = 0, imageYScale = 0, imageAngle = 0;
  float imageAlpha = 0;
  uint32_t imageBlend = 0;
  int32_t maskIndex = 0;
  float depth = 0;
  float x = 0, y = 0, xstart = 0, ystart = 0, xprevious = 0, yprevious = 0;
  float direction = 0, speed = 0, friction = 0, gravityDirection = 0, gravity = 0;
  float hspeed = 0, vspeed = 0;
  float bboxLeft = 0, bboxRight = 0, bboxTop = 0, bboxBottom = 0;
  int32_t persistent = 0;
  int32_t alarms[CInstance::kAlarmCount] = {};
  bool hasPath = false;
  CPathTimelineState path;
  float pathXStart = 0, pathYStart = 0;
  int32_t layer = -1;
};

struct SavedVariable {
  int32_t slot;
  RValue value;
};

// Releases the values read so far when a record is refused.
class SavedVariables {
 public:
  ~SavedVariables() {
    for (SavedVariable& v : items) RValue_Free(&v.value);
  }
  std::vector<SavedVariable> items;
};

void ReadFields(RecordReader& in, SavedInstance* r) {
  r->id = in.S32();
  r->flags = in.U32();
  r->objectIndex = in.S32();
  r->spriteIndex = in.S32();
  r->imageIndex = in.F32();
  r->imageSpeed = in.F32();
  r->imageXScale = in.F32();
  r->imageYScale = in.F32();
  r->imageAngle = in.F32();
  r->imageAlpha = in.F32();
  r->imageBlend = in.U32();
  r->maskIndex = in.S32();
  r->depth = in.F32();
  r->x = in.F32();
  r->y = in.F32();
  r->xstart = in.F32();
  r->ystart = in.F32();
  r->xprevious = in.F32();
  r->yprevious = in.F32();
  r->direction = in.F32();
  r->speed = in.F32();
  r->friction = in.F32();
  r->gravityDirection = in.F32();
  r->gravity = in.F32();
  r->hspeed = in.F32();
  r->vspeed = in.F32();
  r->bboxLeft = in.F32();
  r->bboxRight = in.F32();
  r->bboxTop = in.F32();
  r->bboxBottom = in.F32();
  r->persistent = in.S32();
  for (int32_t& a : r->alarms) a = in.S32();
  r->hasPath = in.S32() != 0;
  if (r->hasPath) {
    CPathTimelineState& p = r->path;
    p.pathIndex = in.S32();
    p.pathPosition = in.F32();
    p.pathPositionPrevious = in.F32();
    p.pathSpeed = in.F32();
    p.pathScale = in.F32();
    p.pathOrientation = in.F32();
    p.pathEndAction = in.S32();
    r->pathXStart = in.F32();
    r->pathYStart = in.F32();
    p.timelineIndex = in.S32();
    p.timelinePositionPrevious = in.F32();
    p.timelinePosition = in.F32();
    p.timelineSpeed = in.F32();
  }
  r->layer = in.S32();
}

// Reads the variable list; false for a count or slot the record cannot hold or a value that does
// not read back.
bool ReadVariables(RecordReader& in, IBuffer* buffer, SavedVariables* out) {
  const int32_t count = in.S32();
  if (!in.ok() || count < 0) return false;
  if (count > (buffer->Size() - buffer->Position()) / kMinVariableBytes) return false;
  out->items.reserve(static_cast<size_t>(count));
  for (int32_t n = 0; n < count; ++n) {
    const int32_t slot = in.S32();
    if (!in.ok() || slot < 0) return false;
    out->items.push_back({slot, RValue{}});
    RValue_SetUndefined(&out->items.back().value);
    if (!RValueDeserialise(&out->items.back().value, buffer)) {
      RValue_SetUndefined(&out->items.back().value);  // the reader released what it had made
      return false;
    }
  }
  return true;
}

// The instance's own cell for a variable slot: its dense array when it has one that reaches the
// slot, else its variable map (made when missing), with an unset cell added for a new slot.
RValue* CellForSlot(CInstance* instance, int32_t slot) {
  if (instance->slots != nullptr && static_cast<uint32_t>(slot) < instance->SlotCount()) {
    return &instance->slots[slot];
  }
  return instance->GetSlotRef(slot);
}

void ApplyPath(CInstance* instance, const SavedInstance& r) {
  const CPathTimelineState& p = r.path;
  CInstance_SetPathIndex(instance, p.pathIndex);
  CInstance_SetPathPosition(instance, p.pathPosition);
  CInstance_SetPathPositionPrevious(instance, p.pathPositionPrevious);
  CInstance_SetPathSpeed(instance, p.pathSpeed);
  CInstance_SetPathScale(instance, p.pathScale);
  CInstance_SetPathOrientation(instance, p.pathOrientation);
  CInstance_SetPathEndAction(instance, p.pathEndAction);
  CInstance_SetPathXStart(instance, r.pathXStart);
  CInstance_SetPathYStart(instance, r.pathYStart);
  CInstance_SetTimelineIndex(instance, p.timelineIndex);
  CInstance_SetTimelinePositionPrevious(instance, p.timelinePositionPrevious);
  CInstance_SetTimelinePosition(instance, p.timelinePosition);
  CInstance_SetTimelineSpeed(instance, p.timelineSpeed);
}

void Apply(CInstance* instance, const SavedInstance& r, bool addToObjectLists) {
  instance->id = r.id;  // the id map is not touched
  // The object change first: it sets the fields an object gives a new instance (flags, depth,
  // mask, sprite), and the record's own values must win over those defaults.
  const bool deactivated = (r.flags & kInstanceFlagDeactivated) != 0;
  CInstance_SetObjectIndex(instance, r.objectIndex, addToObjectLists && !deactivated);
  instance->instanceFlags =
      (r.flags & ~kMembershipFlags) | (instance->instanceFlags & kMembershipFlags);
  instance->lastFrameCount = -1.0f;
  instance->spriteIndex = r.spriteIndex;
  instance->imageIndex = r.imageIndex;
  instance->imageSpeed = r.imageSpeed;
  instance->imageXScale = r.imageXScale;
  instance->imageYScale = r.imageYScale;
  instance->imageAngle = r.imageAngle;
  instance->imageAlpha = r.imageAlpha;
  instance->imageBlend = r.imageBlend;
  instance->maskIndex = r.maskIndex;
  instance->depth = r.depth;
  instance->x = r.x;
  instance->y = r.y;
  instance->xstart = r.xstart;
  instance->ystart = r.ystart;
  instance->xprevious = r.xprevious;
  instance->yprevious = r.yprevious;
  instance->direction = r.direction;
  instance->speed = r.speed;
  instance->friction = r.friction;
  instance->gravityDirection = r.gravityDirection;
  instance->gravity = r.gravity;
  instance->hspeed = r.hspeed;
  instance->vspeed = r.vspeed;
  instance->bboxLeft = r.bboxLeft;
  instance->bboxRight = r.bboxRight;
  instance->bboxTop = r.bboxTop;
  instance->bboxBottom = r.bboxBottom;
  if (r.persistent != 0) {
    instance->instanceFlags |= kInstanceFlagPersistent;
  } else {
    instance->instanceFlags &= ~kInstanceFlagPersistent;
  }
  for (int32_t n = 0; n < CInstance::kAlarmCount; ++n) instance->alarm[static_cast<size_t>(n)] = r.alarms[n];
  if (r.hasPath) ApplyPath(instance, r);
  instance->layer = r.layer;
}

}  // namespace

void CInstance_Serialise(CInstance* instance, IBuffer* buffer) {
  if (instance == nullptr || buffer == nullptr) return;
  WriteS32(buffer, instance->id);
  WriteU32(buffer, instance->instanceFlags);
  WriteS32(buffer, instance->objectIndex);
  WriteS32(buffer, instance->spriteIndex);
  for (float f : {instance->imageIndex, instance->imageSpeed, instance->imageXScale,
                  instance->imageYScale, instance->imageAngle, instance->imageAlpha}) {
    WriteF32(buffer, f);
  }
  WriteU32(buffer, instance->imageBlend);
  WriteS32(buffer, instance->maskIndex);
  for (float f : {instance->depth, instance->x, instance->y, instance->xstart, instance->ystart,
                  instance->xprevious, instance->yprevious, instance->direction, instance->speed,
                  instance->friction, instance->gravityDirection, instance->gravity,
                  instance->hspeed, instance->vspeed, instance->bboxLeft, instance->bboxRight,
                  instance->bboxTop, instance->bboxBottom}) {
    WriteF32(buffer, f);
  }
  WriteS32(buffer, static_cast<int32_t>((instance->instanceFlags >> 6) & 1));
  for (int32_t a : instance->alarm) WriteS32(buffer, a);
  if (const CPathTimelineState* p = instance->pathTimeline.get()) {
    WriteS32(buffer, 1);
    WriteS32(buffer, p->pathIndex);
    for (float f : {p->pathPosition, p->pathPositionPrevious, p->pathSpeed, p->pathScale,
                    p->pathOrientation}) {
      WriteF32(buffer, f);
    }
    WriteS32(buffer, p->pathEndAction);
    WriteF32(buffer, CInstance_GetPathXStart(instance));
    WriteF32(buffer, CInstance_GetPathYStart(instance));
    WriteS32(buffer, p->timelineIndex);
    for (float f : {p->timelinePositionPrevious, p->timelinePosition, p->timelineSpeed}) {
      WriteF32(buffer, f);
    }
  } else {
    WriteS32(buffer, 0);
  }
  WriteS32(buffer, instance->layer);
  CObjectVarMap* map = &instance->varMap;
  WriteS32(buffer, map->Count());
  map->ForEach([buffer](CObjectVarMap::Entry& e) {
    WriteS32(buffer, e.id);
    RValueSerialise(&e.value, buffer);
  });
}

bool CInstance_Deserialise(CInstance* instance, IBuffer* buffer, bool addToObjectLists) {
  if (instance == nullptr || buffer == nullptr) return false;
  RecordReader in(buffer);
  SavedInstance record;
  ReadFields(in, &record);
  SavedVariables variables;
  if (!in.ok() || !ReadVariables(in, buffer, &variables)) return false;

  Apply(instance, record, addToObjectLists);
  PushContextStack(instance);
  for (SavedVariable& v : variables.items) {
    RValue* cell = CellForSlot(instance, v.slot);
    if (cell != nullptr) RValue_Assign(cell, &v.value);
  }
  PopContextStack(1);
  return true;
}
