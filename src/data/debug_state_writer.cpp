// Debugger state records: values, variable lists and data-structure ranges written into a reply
// buffer. Every handle and start the debugger sends is checked against its container before an
// item is read.
#include "data/debug_state_writer.h"

#include <cstring>
#include <iterator>

#include "data/ds_grid.h"
#include "data/ds_handles.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "data/ibuffer.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/array_element.h"
#include "vm/code.h"
#include "vm/interpreter.h"
#include "vm/vm_buffer.h"

namespace {

// Bounds the items in one range reply. A longer container can be read in pieces by asking again
// with a larger start.
constexpr int32_t kRangeMaxItems = 50;
// Compared with width times height: a 20 by 20 grid just fits and goes out whole for a negative
// start, while 20 by 21, or 420 cells, sends no columns.
constexpr int32_t kGridAllColumnsCells = 400;
constexpr int32_t kFirstUserVariableId = 100000;
// Stands where a total or a width would otherwise be and ends the record, so a reader has to test
// the first word before it expects more.
constexpr uint32_t kBadHandle = 0xFFFFFFFFu;
// Takes the place of an instance id and tells the reader that a full value record follows.
constexpr uint32_t kNotAnInstance = 0xFFFFFFFFu;
// Bounds the prototype walk so that a chain looping back on itself still ends. Skipped objects
// count towards it too.
constexpr int32_t kMaxPrototypeChain = 1000;
constexpr int32_t kMaxHeadersPerRecord = 100;  // a chain longer than any script makes is a loop
// Matched by exact text against what ClassName returns, so the spelling here must stay equal to
// the class name the objects carry.
constexpr const char kInstancePrototypeClass[] = "[[Instance]]";
constexpr const char kMethodClass[] = "[[Method]]";

// Every integer field goes through here as an int64 value, and the buffer type decides how many
// bytes are written. This avoids a detour through double, which could not hold all 64-bit
// addresses exactly.
void WriteWord(IBuffer* b, int32_t type, int64_t v) {
  RValue word{};
  word.v64 = v;
  word.kind = kKindInt64;
  b->Write(type, &word);
}
void WriteU32(IBuffer* b, uint32_t v) { WriteWord(b, kBufferU32, v); }
void WriteS32(IBuffer* b, int32_t v) { WriteWord(b, kBufferS32, v); }
// The cast changes the sign at most: an address with its top bit set becomes a negative int64 with
// the same 64 bits.
void WriteU64(IBuffer* b, uint64_t v) { WriteWord(b, kBufferU64, static_cast<int64_t>(v)); }
void WriteF64(IBuffer* b, double v) {
  RValue real{};
  real.val = v;
  real.kind = kKindReal;
  b->Write(kBufferF64, &real);
}

// A u32 count written as 0 first and filled in by Close once the items are out.
class CountedList {
 public:
  explicit CountedList(IBuffer* b) : b_(b) {
    WriteU32(b_, 0);
    // Measured back from the end of the placeholder, so it points at the word itself wherever the
    // write put it.
    at_ = b_->Position() - 4;
  }
  // Counts items, not bytes. Call it once for each item written, or the reader will stop early or
  // run into the following field.
  void Add() { ++count_; }
  // Must be called explicitly, as no destructor does it. Lists may nest, since each keeps its own
  // offset and an inner one is closed before its outer one.
  void Close() {
    const int32_t end = b_->Position();
    b_->Seek(0, at_);
    WriteU32(b_, count_);
    // Goes back to the saved end; without this the next write would land on the first item.
    b_->Seek(0, end);
  }

 private:
  IBuffer* b_;
  int32_t at_ = 0;
  uint32_t count_ = 0;
};

// An undefined value counts as set. The distinction matters because undefined is something a
// script can store.
bool IsSet(const RValue& v) { return v.Kind() != kKindUnset; }

// Gives -1 for non-objects and null objects, so callers can compare kinds without testing the
// pointer first.
int32_t ObjectKindOf(const RValue& v) {
  return v.Kind() == kKindObject && v.pObj != nullptr ? v.pObj->objectKind : -1;
}

// Walks the map entries of 'object' (none without a map).
template <class Fn>
void ForEachEntry(QBObjectBase* object, Fn&& fn) {
  // A missing object or map yields no calls, which leaves the caller's list with a valid count of
  // 0.
  if (object == nullptr || !object->varMap.HasBlock()) return;
  object->varMap.ForEach([&](CObjectVarMap::Entry& e) { fn(e.id, e.value); });
}

// The range header; the items to send ('*first' the first index of the range).
int32_t WriteRangeHeader(IBuffer* b, int32_t total, int32_t start, int32_t* first) {
  const int32_t n = DebugDsRangeCount(total, start);
  *first = start < 0 ? 0 : start;
  WriteU32(b, static_cast<uint32_t>(total));
  WriteU32(b, static_cast<uint32_t>(n));
  // A start beyond the end makes the count negative; returning 0 then keeps the callers' item
  // loops from running.
  return n < 0 ? 0 : n;
}

}  // namespace

// ---- Pieces ----

void DebugWriteString(IBuffer* buffer, const char* text) {
  // Substituted before the length is taken, so length and bytes agree: "<null>" is announced as 7,
  // six characters and the NUL.
  const char* t = text != nullptr ? text : "<null>";
  WriteU32(buffer, static_cast<uint32_t>(std::strlen(t) + 1));
  BufferWriteString(buffer, t);
}

void RValueWriteDebug(IBuffer* buffer, const RValue* value) {
  // Container getters can return null. Writing an undefined kind for it still fills the item's
  // place, so the number of items matches the count already sent.
  if (value == nullptr) {
    WriteU32(buffer, kKindUndefined);
    return;
  }
  // The kind word goes out as stored, including marks a container may have set in its high bits,
  // whereas the payload is chosen by Kind().
  WriteU32(buffer, value->kind);
  switch (value->Kind()) {
    case kKindReal:
    case kKindBool:
      WriteF64(buffer, value->val);
      break;
    case kKindString:
      DebugWriteString(buffer, value->pRefString != nullptr ? value->pRefString->text : nullptr);
      break;
    // An array is sent as its raw payload and its elements are not followed, so a deep or
    // self-containing array costs the same 8 bytes.
    case kKindArray:
    case kKindPtr:
    case kKindInt64:
    case kKindRef:
      WriteU64(buffer, static_cast<uint64_t>(value->v64));
      break;
    case kKindObject:
      WriteU64(buffer, reinterpret_cast<uintptr_t>(value->pObj));
      // Null objects get this field as well, so the payload is always an address and a kind, and
      // the reader needs no special case.
      WriteS32(buffer, value->pObj != nullptr ? value->pObj->objectKind : 0);
      break;
    case kKindInt32:
      // Takes the low half of the payload and restores its sign: 0xFFFFFFFF is written as -1,
      // whatever the upper half holds.
      WriteS32(buffer, static_cast<int32_t>(value->v64 & 0xFFFFFFFF));
      break;
    default:
      break;
  }
}

void DebugWriteInstanceRef(IBuffer* buffer, QBObjectBase* object) {
  if (object != nullptr && object->objectKind == kObjectKindInstance) {
    WriteU32(buffer, static_cast<uint32_t>(static_cast<CInstance*>(object)->id));
    return;
  }
  WriteU32(buffer, kNotAnInstance);
  // A temporary view of the object: no reference is taken, so none is released. With a null object
  // the kind is unset and the record ends after the kind word.
  RValue v{};
  v.kind = object != nullptr ? kKindObject : kKindUnset;
  v.pObj = object;
  RValueWriteDebug(buffer, &v);
}

// ---- Variable lists ----

void DebugWriteObjectMembers(IBuffer* buffer, QBObjectBase* object, bool wanted) {
  // Opened before the test of 'wanted', so an unwanted list still has its count word and the reply
  // keeps its layout. Unset entries are included here, unlike in the other lists.
  CountedList list(buffer);
  if (wanted) {
    ForEachEntry(object, [&](int32_t id, const RValue& v) {
      WriteS32(buffer, id);
      RValueWriteDebug(buffer, &v);
      list.Add();
    });
  }
  list.Close();
}

void DebugWriteGlobals(IBuffer* buffer, bool wanted) {
  CountedList list(buffer);
  if (wanted) {
    ForEachEntry(g_pGlobalObject, [&](int32_t id, const RValue& v) {
      const int32_t kind = ObjectKindOf(v);
      // Filtered entries return before anything is written or counted. Both must be skipped
      // together, or the count would no longer match the items.
      if (!IsSet(v) || kind == kObjectKindFunction || kind == kObjectKindContainer ||
          id < kFirstUserVariableId) {
        return;
      }
      // Ids are sent relative to the first user variable: 100007 goes out as 7.
      WriteS32(buffer, id - kFirstUserVariableId);
      RValueWriteDebug(buffer, &v);
      list.Add();
    });
  }
  list.Close();
}

void DebugWriteInstanceVariables(IBuffer* buffer, QBObjectBase* object, int32_t idLimit,
                                 bool wanted) {
  CountedList list(buffer);
  if (wanted) {
    ForEachEntry(object, [&](int32_t id, const RValue& v) {
      if (!IsSet(v)) return;
      // With a limit of 100, id 12 is sent as 12 and its value, while id 100 becomes -1, the
      // variable's name and its value.
      if (id < idLimit) {
        WriteS32(buffer, id);
      } else {
        WriteS32(buffer, -1);
        DebugWriteString(buffer, VariableNameById(id));
      }
      RValueWriteDebug(buffer, &v);
      list.Add();
    });
  }
  list.Close();
}

void DebugWriteStructMembers(IBuffer* buffer, QBObjectBase* object, bool wanted) {
  CountedList list(buffer);
  int32_t depth = 0;
  // When the list is not wanted the walk starts at null and the body is skipped. Nothing removes
  // duplicates: a name present on both the object and a prototype appears twice, the nearer one
  // first.
  for (QBObjectBase* o = wanted ? object : nullptr; o != nullptr && depth < kMaxPrototypeChain;
       o = o->prototype, ++depth) {
    const char* cls = o->ClassName();
    if (!o->varMap.HasBlock() ||
        (cls != nullptr && (std::strcmp(cls, kInstancePrototypeClass) == 0 ||
                            std::strcmp(cls, kMethodClass) == 0))) {
      // Continues instead of stopping, because objects further up the chain may still have members
      // to show.
      continue;
    }
    o->varMap.ForEach([&](CObjectVarMap::Entry& e) {
      if (!IsSet(e.value)) return;
      DebugWriteString(buffer, VariableNameById(e.id));
      if (e.value.Kind() == kKindUndefined) {
        RValueWriteDebug(buffer, &e.value);
      } else {
        RValue read{};
        // The object asked about is passed, not the prototype 'o' that holds the entry, so a
        // getter found on a prototype works on the right struct.
        ArrayGetElement(&read, static_cast<const RValue*>(&e.value), object, kNoArrayIndex, false,
                        false);
        RValueWriteDebug(buffer, &read);
        // The read may have produced a counted value, such as a string from a getter, and this
        // temporary owns it.
        RValue_Free(&read);
      }
      list.Add();
    });
  }
  list.Close();
}

// ---- Instances ----

namespace {

// The type a field has on the wire, independent of the kind its getter returns; WriteField
// converts between the two.
enum class Field : uint8_t { kU32, kS32, kF32 };
// Table order is wire order. Inserting or removing a row shifts every later field of the record,
// so the reader must change with it.
struct RecordField {
  const char* name;
  Field type;
  int32_t arrayIndex = 0;
};

// Fields 3 to 34 of the record, after id and object index.
constexpr RecordField kMotionAndImage[] = {
    {"x", Field::kF32},           {"y", Field::kF32},           {"direction", Field::kF32},
    {"friction", Field::kF32},    {"gravity", Field::kF32},     {"gravity_direction", Field::kF32},
    {"hspeed", Field::kF32},      {"vspeed", Field::kF32},      {"speed", Field::kF32},
    {"xprevious", Field::kF32},   {"yprevious", Field::kF32},   {"sprite_index", Field::kU32},
    {"image_alpha", Field::kF32}, {"image_angle", Field::kF32}, {"image_blend", Field::kU32},
    {"image_index", Field::kF32}, {"image_number", Field::kU32}, {"image_speed", Field::kF32},
    {"image_xscale", Field::kF32}, {"image_yscale", Field::kF32},
};
// Fields 35 to 41, read only with path state.
constexpr RecordField kPath[] = {
    {"path_index", Field::kU32},      {"path_position", Field::kF32},
    {"path_positionprevious", Field::kF32}, {"path_endaction", Field::kU32},
    {"path_scale", Field::kF32},      {"path_speed", Field::kF32},
    {"path_orientation", Field::kF32},
};
// Fields 42 to 56.
constexpr RecordField kPlaceAndBox[] = {
    {"xstart", Field::kF32},        {"ystart", Field::kF32},        {"persistent", Field::kU32},
    {"depth", Field::kF32},         {"visible", Field::kU32},       {"mask_index", Field::kS32},
    {"solid", Field::kU32},         {"bbox_top", Field::kF32},      {"bbox_bottom", Field::kF32},
    {"bbox_left", Field::kF32},     {"bbox_right", Field::kF32},    {"sprite_width", Field::kF32},
    {"sprite_height", Field::kF32}, {"sprite_xoffset", Field::kF32}, {"sprite_yoffset", Field::kF32},
};
// Fills fields 57 to 74, the gap between the place and box table, which ends at 56, and the
// timeline, which starts at 75.
constexpr int32_t kPhysicsFields = 18;
// Fields 75 to 79, the timeline's (their getters give the values without timeline state).
constexpr RecordField kTimeline[] = {
    {"timeline_index", Field::kU32}, {"timeline_running", Field::kU32},
    {"timeline_speed", Field::kF32}, {"timeline_position", Field::kF32},
    {"timeline_loop", Field::kU32},
};

void WriteF32(IBuffer* b, double v) {
  RValue real{};
  real.val = v;
  real.kind = kKindReal;
  b->Write(kBufferF32, &real);
}

// Turns any built-in variable into a double. A missing getter, a getter that fails and a
// non-numeric value all give 0, so the caller can always write its field.
double ReadVariable(CInstance* instance, const char* name, int32_t arrayIndex) {
  BuiltinVariableGetter getter = nullptr;
  BuiltinVariableSetter setter = nullptr;
  // The lookup fills both accessors, but only the getter is used: the record reads game state and
  // does not change it.
  BuiltinVariables_FindAccessors(name, &getter, &setter);
  if (getter == nullptr) return 0;
  RValue v{};
  if (!getter(instance, arrayIndex, &v)) return 0;
  double d = 0;
  switch (v.Kind()) {
    case kKindReal:
    case kKindBool:
      d = v.val;
      break;
    case kKindInt32:
      d = static_cast<int32_t>(v.v64 & 0xFFFFFFFF);
      break;
    case kKindInt64:
    case kKindRef:
      d = static_cast<double>(v.v64);
      break;
    default:
      break;
  }
  // Runs for non-numeric kinds too, since a getter may have returned a string or another counted
  // value.
  RValue_Free(&v);
  return d;
}

// The int64 limits of 9.2e18 stay just inside 2^63, about 9.223e18, because converting a double
// beyond that range is undefined in C++.
void WriteField(IBuffer* b, Field type, double v) {
  if (type == Field::kF32) {
    WriteF32(b, v);
    return;
  }
  // Integers through int64 so that -1 becomes 0xFFFFFFFF; NaN and out-of-range values give 0.
  const int64_t i = (v == v && v > -9.2e18 && v < 9.2e18) ? static_cast<int64_t>(v) : 0;
  WriteWord(b, type == Field::kU32 ? kBufferU32 : kBufferS32, i);
}

void WriteFields(IBuffer* b, CInstance* instance, const RecordField* fields, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    WriteField(b, fields[i].type, ReadVariable(instance, fields[i].name, fields[i].arrayIndex));
  }
}

}  // namespace

// The instance must not be null. Up to 'layer' the record is 79 four-byte fields, and both
// branches of each state test write the same number of them, so later fields keep their places.
void DebugWriteInstance(IBuffer* buffer, CInstance* instance, bool withLayer, int32_t idLimit) {
  WriteU32(buffer, static_cast<uint32_t>(instance->id));
  WriteU32(buffer, static_cast<uint32_t>(instance->objectIndex));
  WriteFields(buffer, instance, kMotionAndImage, std::size(kMotionAndImage));
  // Fields 23 to 34: the two ids and the 20 rows of the first table come before them.
  for (int32_t a = 0; a < CInstance::kAlarmCount; ++a) {
    WriteField(buffer, Field::kU32, ReadVariable(instance, "alarm", a));
  }
  if (instance->pathTimeline != nullptr) {
    WriteFields(buffer, instance, kPath, std::size(kPath));
  } else {
    WriteU32(buffer, 0xFFFFFFFFu);  // path_index
    // Starts at 1 because path_index was just written as -1, the sign of no path. The other six
    // fields follow as zeros in their own wire types.
    for (size_t i = 1; i < std::size(kPath); ++i) WriteField(buffer, kPath[i].type, 0);
  }
  WriteFields(buffer, instance, kPlaceAndBox, std::size(kPlaceAndBox));
  for (int32_t i = 0; i < kPhysicsFields; ++i) WriteU32(buffer, 0);  // no physics body
  // Five fields either way. Without the state, index, speed and position become -1, while the
  // running and loop flags are still asked of their getters.
  if (instance->pathTimeline != nullptr) {
    WriteFields(buffer, instance, kTimeline, std::size(kTimeline));
  } else {
    WriteU32(buffer, 0xFFFFFFFFu);  // timeline_index
    WriteField(buffer, Field::kU32, ReadVariable(instance, "timeline_running", 0));
    WriteF32(buffer, -1);
    WriteF32(buffer, -1);
    WriteField(buffer, Field::kU32, ReadVariable(instance, "timeline_loop", 0));
  }
  // No marker tells whether this field is there; the reader has to know what it asked for.
  if (withLayer) WriteF32(buffer, ReadVariable(instance, "layer", 0));
  BuiltinVariableGetter getter = nullptr;
  BuiltinVariableSetter setter = nullptr;
  BuiltinVariables_FindAccessors("sequence_instance", &getter, &setter);
  RValue sequence{};
  // Set beforehand so that a valid value goes out even when no getter is registered.
  sequence.kind = kKindUndefined;
  if (getter != nullptr) getter(instance, 0, &sequence);
  RValueWriteDebug(buffer, &sequence);
  RValue_Free(&sequence);
  DebugWriteInstanceVariables(buffer, instance, idLimit, true);
}

// ---- Call stack ----

namespace {

void WriteStackEntry(IBuffer* b, const VMBuffer* code, int32_t position, CInstance* self,
                     CInstance* other, int32_t argc, const RValue* args, QBObjectBase* locals) {
  WriteU64(b, reinterpret_cast<uintptr_t>(code != nullptr ? code->code : nullptr));
  WriteU32(b, static_cast<uint32_t>(position));
  DebugWriteInstanceRef(b, self);
  DebugWriteInstanceRef(b, other);
  WriteU32(b, static_cast<uint32_t>(argc));
  for (int32_t i = 0; i < argc; ++i) RValueWriteDebug(b, &args[i]);
  DebugWriteObjectMembers(b, locals, true);
}

// Byte offset of the call a header's caller made (0 when its code is not decoded).
int32_t CallerPosition(const VMFrameHeader* h) {
  const VMBuffer* b = h->callerBuffer;
  // The saved index points just past the call, so 1 to endIndex is valid: index 5 names
  // instruction 4. Zero has no instruction before it.
  if (b == nullptr || b->instructions == nullptr || h->callerIndex <= 0 ||
      h->callerIndex > b->endIndex) {
    return 0;
  }
  return b->instructions[h->callerIndex - 1].offset;
}

// The callers the call headers of 'f' name, newest first.
void WriteHeaderEntries(IBuffer* b, const VMFrame* f, CountedList* list) {
  // Header positions are distances back from this end. One is accepted if a whole header fits
  // below the end and it does not reach past the block's start.
  const uint8_t* blockEnd = f->stack + f->stackSize;
  const VMFrameHeader* h = f->header;
  for (int32_t i = 0; i < f->depth && i < kMaxHeadersPerRecord; ++i) {
    // A wrong marker means the bytes are not a header, so the walk stops before trusting its other
    // fields.
    if (h == nullptr || h->marker != kVMFrameMarker || h->callerBuffer == nullptr) break;
    // The caller's arguments lie just above its own header, when it has one in this block.
    const VMFrameHeader* callerHeader =
        h->callerHeader >= static_cast<int32_t>(sizeof(VMFrameHeader)) &&
                h->callerHeader <= f->stackSize
            ? reinterpret_cast<const VMFrameHeader*>(blockEnd - h->callerHeader)
            : nullptr;
    const RValue* args = callerHeader != nullptr
                             ? reinterpret_cast<const RValue*>(callerHeader + 1)
                             : nullptr;
    int32_t argc = args != nullptr ? h->callerArgc : 0;
    const int64_t room = static_cast<int64_t>(blockEnd - reinterpret_cast<const uint8_t*>(args));
    // The arguments must fit between their start and the block's end. If there is room for 3 and
    // the header claims 4, none are sent, but the entry itself stays in the list.
    if (argc < 0 || (args != nullptr && argc * static_cast<int64_t>(sizeof(RValue)) > room)) argc = 0;
    WriteStackEntry(b, h->callerBuffer, CallerPosition(h), h->callerSelf, h->callerOther, argc,
                    args, h->callerLocals);
    list->Add();
    // Without a caller header in this block there is nothing further to follow; the older records
    // continue the stack.
    if (callerHeader == nullptr) break;
    h = callerHeader;
  }
}

}  // namespace

void DebugWriteCallStack(IBuffer* buffer, const VMFrame* record, bool wanted) {
  if (!wanted) {
    WriteU32(buffer, 0xFFFFFFFFu);
    return;
  }
  // Needs both an argument array and a positive count, so the loop below cannot index a null
  // array.
  const int32_t argc = VM_Args != nullptr && VM_ArgCount > 0 ? VM_ArgCount : 0;
  WriteU32(buffer, static_cast<uint32_t>(argc));
  for (int32_t i = 0; i < argc; ++i) RValueWriteDebug(buffer, &VM_Args[i]);
  CountedList list(buffer);
  for (const VMFrame* f = record; f != nullptr; f = f->older) {
    // The record passed in gets no entry for itself, since its entries begin with whoever called
    // into it. Older records add their own position first and then their callers, all in the same
    // list.
    if (f != record) {
      WriteStackEntry(buffer, f->buffer, VM_CurrentOffset(f), f->self, f->other, 0, nullptr,
                      f->locals);
      list.Add();
    }
    WriteHeaderEntries(buffer, f, &list);
  }
  list.Close();
}

// ---- Data structures ----

void DebugWriteDsCounts(IBuffer* buffer) {
  // Reused for each table; the order of the functions below fixes the order of the six words.
  int32_t used = 0;
  for (auto count : {Ds_CountLists, Ds_CountStacks, Ds_CountMaps, Ds_CountQueues,
                     Ds_CountPriorities, Ds_CountGrids}) {
    count(&used);
    WriteU32(buffer, static_cast<uint32_t>(used));
  }
}

int32_t DebugDsRangeCount(int32_t total, int32_t start) {
  // All or nothing: a total of 50 gives 50 and 51 gives 0, so the debugger learns the total and
  // can then ask by position.
  if (start < 0) return total <= kRangeMaxItems ? total : 0;
  // With a total of 120, starts 0, 50 and 100 give 50, 50 and 20.
  const int64_t left = static_cast<int64_t>(total) - start;
  if (left <= kRangeMaxItems) return static_cast<int32_t>(left);
  return kRangeMaxItems;
}

void DebugWriteDsList(IBuffer* buffer, int32_t handle, int32_t start) {
  const CDS_List* l = g_DsLists.Get(handle);
  if (l == nullptr) {
    WriteU32(buffer, kBadHandle);
    return;
  }
  int32_t first = 0;
  const int32_t n = WriteRangeHeader(buffer, l->Size(), start, &first);
  for (int32_t i = first; i < first + n; ++i) RValueWriteDebug(buffer, l->GetItem(i));
}

void DebugWriteDsStack(IBuffer* buffer, int32_t handle, int32_t start) {
  const CDS_Stack* s = g_DsStacks.Get(handle);
  if (s == nullptr) {
    WriteU32(buffer, kBadHandle);
    return;
  }
  int32_t first = 0;
  const int32_t total = s->Size();
  const int32_t n = WriteRangeHeader(buffer, total, start, &first);
  // Storage runs from the bottom up, so the index counts down from the top: with 5 items and start
  // 1, the first one sent is index 3.
  for (int32_t k = 0; k < n; ++k) RValueWriteDebug(buffer, s->At(total - 1 - first - k));
}

void DebugWriteDsQueue(IBuffer* buffer, int32_t handle, int32_t start) {
  const CDS_Queue* q = g_DsQueues.Get(handle);
  if (q == nullptr) {
    WriteU32(buffer, kBadHandle);
    return;
  }
  int32_t first = 0;
  const int32_t n = WriteRangeHeader(buffer, q->Size(), start, &first);
  // Positions count from the head, so the head's storage index is added to each.
  for (int32_t k = 0; k < n; ++k) RValueWriteDebug(buffer, q->At(q->HeadIndex() + first + k));
}

void DebugWriteDsMap(IBuffer* buffer, int32_t handle, int32_t start) {
  // Taken before the handle lookup and held to the end, because other threads can change maps; the
  // entry pointers below must stay valid through the walk.
  DsMutexHold hold;
  const CDS_Map* m = g_DsMaps.Get(handle);
  if (m == nullptr) {
    WriteU32(buffer, kBadHandle);
    return;
  }
  int32_t first = 0;
  const int32_t n = WriteRangeHeader(buffer, m->Size(), start, &first);
  const DsMapEntry* e = m->FindFirst();
  // Map entries have no position to index, so a start is reached by stepping from the first entry,
  // and a late range costs more than an early one.
  for (int32_t skipped = 0; skipped < first && e != nullptr; ++skipped) e = m->FindNext(&e->key);
  for (int32_t k = 0; k < n && e != nullptr; ++k, e = m->FindNext(&e->key)) {
    RValueWriteDebug(buffer, &e->key);
    RValueWriteDebug(buffer, &e->value);
  }
}

void DebugWriteDsPriority(IBuffer* buffer, int32_t handle, int32_t start) {
  const CDS_Priority* p = g_DsPriorities.Get(handle);
  if (p == nullptr) {
    WriteU32(buffer, kBadHandle);
    return;
  }
  int32_t first = 0;
  const int32_t n = WriteRangeHeader(buffer, p->Size(), start, &first);
  for (int32_t i = first; i < first + n; ++i) {
    RValueWriteDebug(buffer, p->ValueAt(i));
    double priority = 0;
    const RValue* r = p->PriorityAt(i);
    // Copies the 8 payload bytes without converting them by kind. A missing priority leaves 0, so
    // the pair is still complete.
    if (r != nullptr) std::memcpy(&priority, &r->v64, 8);
    WriteF64(buffer, priority);
  }
}

void DebugWriteDsGrid(IBuffer* buffer, int32_t handle, int32_t start) {
  const CDS_Grid* g = g_DsGrids.Get(handle);
  if (g == nullptr) {
    WriteU32(buffer, kBadHandle);
    return;
  }
  const int32_t w = g->Width(), h = g->Height();
  WriteU32(buffer, static_cast<uint32_t>(w));
  WriteU32(buffer, static_cast<uint32_t>(h));
  int32_t columns = 0;
  int32_t first = start;
  if (start < 0) {
    first = 0;
    // Multiplied in 64 bits, since a 65536 by 65536 grid would overflow 32 bits and could pass for
    // a small one.
    columns = static_cast<int64_t>(w) * h <= kGridAllColumnsCells ? w : 0;
  } else {
    columns = start < w ? 1 : 0;  // a start past the width names no column
  }
  WriteU32(buffer, static_cast<uint32_t>(columns));
  for (int32_t x = first; x < first + columns; ++x) {
    // A column is sent at full height; the limit of 50 items does not apply to grids.
    for (int32_t y = 0; y < h; ++y) RValueWriteDebug(buffer, g->Cell(x, y));
  }
}
