// The saved instance record (layout, round trip, object lists, refusal of short or corrupt
// records) and the transfer of a struct's variables onto a new instance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/ibuffer.h"
#include "instance/instance_bookkeeping.h"
#include "instance/object_types.h"
#include "instance_fixture.h"
#include "platform/memory_manager.h"
#include "support/object_types.h"
#include "value/array.h"
#include "value/script_ref.h"
#include "value/var_map.h"
#include "vm/method_calls.h"
#include "vm/value_text.h"

namespace instance_record_test {

namespace {

using test::InstanceTest;

// Variable slots the tests use (well clear of any built-in variable id).
constexpr int32_t kSlotReal = 100100, kSlotText = 100101, kSlotArray = 100102, kSlotWide = 100103;

// Whether the instance is on its object type's own instance list.
bool OnList(const CObjectType* type, const CInstance* instance) {
  // The search compares addresses, not ids, because the round-trip test gives source and copy the
  // same id 100321. It looks only at the type's own list and needs a non-null type.
  for (const CInstance* i : type->ownInstances) {
    if (i == instance) return true;
  }
  return false;
}

// Setup defines one object type, object 0, on top of the base fixture, and teardown undoes this in
// reverse: instances first, then the object types, then the base. A test gets its instances from
// MakeTracked or MakeRich, writes them with CInstance_Serialise and reads the bytes back into
// another tracked instance.
class InstanceRecordTest : public InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    Object_Init();
    type_ = test::DefineObjectType(0, "obj_saved", -1);
    // Depth 33 and the visible flag are the opposite of what MakeRich stores (depth -15, not
    // visible), so a read that let the type's defaults win over the record would show up.
    type_->depth = 33;
    type_->flags |= kObjectFlagVisible;
  }
  void TearDown() override {
    // Instances leave their object's lists before the types go.
    for (CInstance* i : made_) CInstance_Cleanup(i);
    Object_FreeAll();
    InstanceTest::TearDown();
  }

  // Instances of these tests must come from here rather than from Make directly. Only those in
  // made_ get CInstance_Cleanup in TearDown, and one left out could still be on type_'s list when
  // Object_FreeAll runs.
  CInstance* MakeTracked(float x, float y, int32_t id) {
    CInstance* i = Make(x, y, id);
    made_.push_back(i);
    return i;
  }

  // An instance of object 0 with every kind of saved state: fields, alarms, a running path and
  // timeline, a layer and variables (a number, a string, an array holding a string and an array,
  // and a 64-bit integer).
  CInstance* MakeRich() {
    CInstance* i = MakeTracked(12.5f, -40.25f, 100321);
    // The object index is set first because joining an object type also gives the instance that
    // type's depth and visibility. The assignments below then replace them; in the other order
    // depth would end as 33 instead of -15.
    CInstance_SetObjectIndex(i, 0, true);
    i->spriteIndex = 4;
    i->imageIndex = 2.5f;
    i->imageSpeed = 0.25f;
    i->imageXScale = -2.0f;
    i->imageYScale = 3.0f;
    i->imageAngle = 30.0f;
    i->imageAlpha = 0.5f;
    i->imageBlend = 0x123456;
    i->maskIndex = 7;
    i->depth = -15.0f;
    i->xstart = 1.0f;
    i->ystart = 2.0f;
    i->xprevious = 11.0f;
    i->yprevious = -41.0f;
    i->direction = 45.0f;
    // Speed 3 does not match hspeed 2 and vspeed -2, whose length is about 2.83. A reader that
    // recomputed one from the other instead of copying each stored field would therefore fail the
    // round trip.
    i->speed = 3.0f;
    i->friction = 0.125f;
    i->gravityDirection = 180.0f;
    i->gravity = 0.75f;
    i->hspeed = 2.0f;
    i->vspeed = -2.0f;
    i->bboxLeft = 4.0f;
    i->bboxRight = 20.0f;
    i->bboxTop = -48.0f;
    i->bboxBottom = -30.0f;
    // Visible is cleared although object 0 has it, while persistent and solid are set although the
    // type was not given them. Each of the three bits can then only come out right if the record
    // supplies it.
    i->instanceFlags =
        (i->instanceFlags & ~kInstanceFlagVisible) | kInstanceFlagPersistent | kInstanceFlagSolid;
    // Each alarm gets a different value (-1, 9, 19, up to 109 for alarm 11), so a swapped or
    // shifted alarm is noticed.
    for (int32_t n = 0; n < CInstance::kAlarmCount; ++n) CInstance_SetAlarm(i, n, n * 10 - 1);
    // The path and timeline values go in through the setters, not CInstance_StartPath, so path 3
    // and timeline 5 need not exist. They are plain numbers to be saved.
    CInstance_SetPathIndex(i, 3);
    CInstance_SetPathPosition(i, 0.375f);
    CInstance_SetPathPositionPrevious(i, 0.25f);
    CInstance_SetPathSpeed(i, -4.0f);
    CInstance_SetPathScale(i, 1.5f);
    CInstance_SetPathOrientation(i, 90.0f);
    CInstance_SetPathEndAction(i, 2);
    CInstance_SetPathXStart(i, 100.0f);
    CInstance_SetPathYStart(i, 200.0f);
    CInstance_SetTimelineIndex(i, 5);
    CInstance_SetTimelinePositionPrevious(i, 6.0f);
    CInstance_SetTimelinePosition(i, 7.0f);
    CInstance_SetTimelineSpeed(i, 0.5f);
    i->layer = 9;

    // The instance stays on the context stack while its variables are written. PopContextStack(1)
    // below must match this push, also if a return is ever added in between.
    PushContextStack(i);
    RValue real{};
    real.kind = kKindReal;
    real.val = -6.75;
    RValue_Assign(i->GetSlotRef(kSlotReal), &real);
    RValueSetString(i->GetSlotRef(kSlotText), "saved text");
    RValue inner{};
    inner.kind = kKindArray;
    inner.pArray = ArrayCreate();
    inner.pArray->Resize(1);
    inner.pArray->Item(0)->kind = kKindReal;
    inner.pArray->Item(0)->val = 8.0;
    RValue outer{};
    outer.kind = kKindArray;
    outer.pArray = ArrayCreate();
    outer.pArray->Resize(2);
    RValueSetString(outer.pArray->Item(0), "in array");
    RValue_Assign(outer.pArray->Item(1), &inner);
    RValue_Assign(i->GetSlotRef(kSlotArray), &outer);
    RValue wide{};
    wide.kind = kKindInt64;
    // The value is 1099511627779 and does not fit in 32 bits: a record that kept only the low half
    // would bring back 3.
    wide.v64 = (1LL << 40) + 3;
    RValue_Assign(i->GetSlotRef(kSlotWide), &wide);
    PopContextStack(1);
    return i;
  }

  // RValueToString hands back a buffer through its pointer arguments and the caller has to release
  // it, so the text is copied into the string before the free. A null buffer gives an empty
  // string.
  static std::string Text(const RValue* v) {
    char* text = nullptr;
    char* cursor = nullptr;
    int32_t capacity = 0;
    RValueToString(&cursor, &text, &capacity, v);
    std::string out = text != nullptr ? text : "";
    MemoryManager::Free(text);
    return out;
  }

  CObjectType* type_ = nullptr;
  std::vector<CInstance*> made_;
};

// The four bytes are copied with memcpy because the buffer is plain bytes, and reading them
// through a float pointer would break the aliasing rules. Nothing checks the range: offset + 4
// must not exceed the buffer's size.
float FloatAt(const IBuffer& b, int32_t offset) {
  float f;
  std::memcpy(&f, b.Data() + offset, 4);
  return f;
}

int32_t IntAt(const IBuffer& b, int32_t offset) {
  int32_t v;
  std::memcpy(&v, b.Data() + offset, 4);
  return v;
}

TEST_F(InstanceRecordTest, RecordLayoutFollowsTheBuffersAlignment) {
  CInstance* plain = MakeTracked(5.0f, 6.0f, 100007);
  CInstance_SetAlarm(plain, 11, 42);
  plain->layer = 3;
  // 46 four-byte values without a path state or variables; each one aligned by the buffer, whose
  // alignment is a power of two from 1 to 1024.
  const struct {
    // Stride is the distance between the starts of two neighbouring values. Padding goes before a
    // value and none follows the last, so alignment 8 gives 45 * 8 + 4 = 364 bytes, not 368.
    // Alignments up to 4 leave four-byte values packed, and 2000 is held at 1024.
    int32_t alignment, stride, size;
  } rows[] = {{1, 4, 184},          {4, 4, 184},      {0, 4, 184},
              {3, 4, 184},          {8, 8, 45 * 8 + 4}, {2000, 1024, 45 * 1024 + 4}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.alignment);
    IBuffer buffer(r.alignment);
    CInstance_Serialise(plain, &buffer);
    EXPECT_EQ(buffer.Size(), r.size);
    EXPECT_EQ(IntAt(buffer, 0), 100007);               // id
    EXPECT_EQ(FloatAt(buffer, 13 * r.stride), 5.0f);   // x
    EXPECT_EQ(FloatAt(buffer, 14 * r.stride), 6.0f);   // y
    EXPECT_EQ(IntAt(buffer, 42 * r.stride), 42);       // alarm 11
    EXPECT_EQ(IntAt(buffer, 43 * r.stride), 0);        // no path state
    EXPECT_EQ(IntAt(buffer, 44 * r.stride), 3);        // layer
    EXPECT_EQ(IntAt(buffer, 45 * r.stride), 0);        // no variables
  }
  // A path state adds its 13 values after the flag.
  CInstance_SetPathIndex(plain, 1);
  // The record grows from 184 to 236 bytes. The flag stays at index 43, path_index takes index 44
  // where the layer was, and layer and variable count move up by 13 to 57 and 58.
  IBuffer withPath;
  CInstance_Serialise(plain, &withPath);
  EXPECT_EQ(withPath.Size(), 184 + 13 * 4);
  EXPECT_EQ(IntAt(withPath, 43 * 4), 1);
  EXPECT_EQ(IntAt(withPath, 44 * 4), 1);  // path_index
}

TEST_F(InstanceRecordTest, RoundTripRestoresFieldsPathTimelineAndVariables) {
  // Alignment 1 covers the packed form and 8 the padded one, where the reader must skip the same
  // gaps that the writer left.
  for (int32_t alignment : {1, 8}) {
    SCOPED_TRACE(alignment);
    CInstance* src = MakeRich();
    IBuffer buffer(alignment);
    CInstance_Serialise(src, &buffer);
    // Writing leaves the position behind the record, so it has to go back to the start before the
    // read.
    buffer.Seek(0, 0);

    CInstance* dst = MakeTracked(0, 0, 100999);
    ASSERT_TRUE(CInstance_Deserialise(dst, &buffer, true));
    // The reader must consume exactly what the writer produced. Bytes left over would put whatever
    // is stored after this record out of step.
    EXPECT_EQ(buffer.Position(), buffer.Size());
    EXPECT_EQ(dst->id, 100321);
    EXPECT_EQ(Instance_FindById(100321), nullptr);  // the id map is not touched
    EXPECT_EQ(dst->objectIndex, 0);
    EXPECT_EQ(dst->objectType, type_);
    EXPECT_TRUE(OnList(type_, dst));
    // The record's values win over those the object type gives (depth 33, visible).
    EXPECT_EQ(dst->depth, -15.0f);
    EXPECT_EQ(
        dst->instanceFlags & (kInstanceFlagVisible | kInstanceFlagPersistent | kInstanceFlagSolid),
        kInstanceFlagPersistent | kInstanceFlagSolid);
    EXPECT_EQ(dst->lastFrameCount, -1.0f);
    // Both arrays must list the fields in the same order, since they are compared by index; a
    // failure at float field 6, for instance, means x. Exact comparison is right here because the
    // bits are only copied.
    const float sf[] = {src->imageIndex, src->imageSpeed, src->imageXScale, src->imageYScale,
                        src->imageAngle, src->imageAlpha, src->x, src->y, src->xstart, src->ystart,
                        src->xprevious, src->yprevious, src->direction, src->speed, src->friction,
                        src->gravityDirection, src->gravity, src->hspeed, src->vspeed,
                        src->bboxLeft, src->bboxRight, src->bboxTop, src->bboxBottom};
    const float df[] = {dst->imageIndex, dst->imageSpeed, dst->imageXScale, dst->imageYScale,
                        dst->imageAngle, dst->imageAlpha, dst->x, dst->y, dst->xstart, dst->ystart,
                        dst->xprevious, dst->yprevious, dst->direction, dst->speed, dst->friction,
                        dst->gravityDirection, dst->gravity, dst->hspeed, dst->vspeed,
                        dst->bboxLeft, dst->bboxRight, dst->bboxTop, dst->bboxBottom};
    for (size_t n = 0; n < std::size(sf); ++n) EXPECT_EQ(df[n], sf[n]) << "float field " << n;
    EXPECT_EQ(dst->spriteIndex, 4);
    EXPECT_EQ(dst->maskIndex, 7);
    EXPECT_EQ(dst->imageBlend, 0x123456u);
    EXPECT_EQ(dst->alarm, src->alarm);
    EXPECT_EQ(dst->layer, 9);

    const CPathTimelineState sp = CInstance_GetPathState(src);
    const CPathTimelineState dp = CInstance_GetPathState(dst);
    EXPECT_EQ(dp.pathIndex, 3);
    EXPECT_EQ(dp.pathPosition, 0.375f);
    EXPECT_EQ(dp.pathPositionPrevious, 0.25f);
    EXPECT_EQ(dp.pathSpeed, sp.pathSpeed);
    EXPECT_EQ(dp.pathScale, 1.5f);
    EXPECT_EQ(dp.pathOrientation, 90.0f);
    EXPECT_EQ(dp.pathEndAction, 2);
    EXPECT_EQ(CInstance_GetPathXStart(dst), 100.0f);
    EXPECT_EQ(CInstance_GetPathYStart(dst), 200.0f);
    EXPECT_EQ(dp.timelineIndex, 5);
    EXPECT_EQ(dp.timelinePositionPrevious, 6.0f);
    EXPECT_EQ(dp.timelinePosition, 7.0f);
    EXPECT_EQ(dp.timelineSpeed, 0.5f);

    ASSERT_TRUE(dst->varMap.HasBlock());
    EXPECT_EQ(dst->varMap.Count(), 4);
    // Kind and text are both compared, as a real and an integer of equal value could print the
    // same text.
    for (int32_t slot : {kSlotReal, kSlotText, kSlotArray, kSlotWide}) {
      SCOPED_TRACE(slot);
      const RValue* a = src->varMap.Find(slot);
      const RValue* b = dst->varMap.Find(slot);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->Kind(), a->Kind());
      EXPECT_EQ(Text(b), Text(a));
    }
    EXPECT_EQ(dst->varMap.Find(kSlotWide)->v64, (1LL << 40) + 3);
    // The restored array is the instance's own, not the source's.
    EXPECT_NE(dst->varMap.Find(kSlotArray)->pArray, src->varMap.Find(kSlotArray)->pArray);
    EXPECT_EQ(Text(dst->varMap.Find(kSlotArray)), "[ \"in array\",[ 8 ] ]");
  }
}

TEST_F(InstanceRecordTest, DeactivatedRecordStaysOffObjectListsAndLiveBookkeepingBitsStay) {
  CInstance* src = MakeRich();
  // The saved flags word carries both bits, but the reader treats them differently: deactivated is
  // taken over and keeps dst off the object's list even though joining is requested, while in-tree
  // is dropped. The on-layer bit set on dst below is kept from the live instance.
  src->instanceFlags |= kInstanceFlagDeactivated | kInstanceFlagInTree;
  IBuffer buffer;
  CInstance_Serialise(src, &buffer);
  // Since src stays in made_, TearDown cleans it up a second time, so CInstance_Cleanup must
  // tolerate a repeated call. Its fields are also still read for the second record below.
  CInstance_Cleanup(src);

  CInstance* dst = MakeTracked(0, 0, 100500);
  dst->instanceFlags |= kInstanceFlagOnLayer;
  buffer.Seek(0, 0);
  ASSERT_TRUE(CInstance_Deserialise(dst, &buffer, true));
  EXPECT_EQ(dst->objectIndex, 0);
  EXPECT_FALSE(OnList(type_, dst));
  const uint32_t flags = dst->instanceFlags;
  EXPECT_NE(flags & kInstanceFlagDeactivated, 0u);
  EXPECT_NE(flags & kInstanceFlagOnLayer, 0u);  // as it was before the read
  EXPECT_EQ(flags & kInstanceFlagInTree, 0u);   // the saved instance's tree says nothing here

  // A record with persistence off clears the bit the object type or the flags word set.
  CInstance* again = MakeTracked(0, 0, 100501);
  // Deactivated is cleared along with persistent so that the false passed to the read is what
  // keeps the instance off the list, not its deactivation.
  src->instanceFlags &= ~(kInstanceFlagPersistent | kInstanceFlagDeactivated);
  IBuffer second;
  CInstance_Serialise(src, &second);
  again->instanceFlags |= kInstanceFlagPersistent;
  second.Seek(0, 0);
  ASSERT_TRUE(CInstance_Deserialise(again, &second, false));
  EXPECT_EQ(again->instanceFlags & kInstanceFlagPersistent, 0u);
  EXPECT_FALSE(OnList(type_, again));  // not asked to join
}

TEST_F(InstanceRecordTest, ShortOrCorruptRecordsAreRefusedAndChangeNothing) {
  CInstance* src = MakeRich();
  IBuffer whole;
  CInstance_Serialise(src, &whole);
  const std::vector<uint8_t> good(whole.Data(), whole.Data() + whole.Size());
  // Without a path state the variable count has index 45. This record has one, so 13 more values
  // come first and the count sits at 58 * 4 = 232, with the first variable's slot at 236.
  constexpr int32_t kPathFlagAt = 43 * 4, kCountAt = (45 + 13) * 4;
  ASSERT_EQ(IntAt(whole, kCountAt), 4);

  // The variables come last in the record, so a failure may appear only after the id, position,
  // path state and layer have been parsed. These checks require that none of it has reached the
  // instance by then, nor its object's list.
  const auto expectUntouched = [&](CInstance* target) {
    EXPECT_EQ(target->id, 100777);
    EXPECT_EQ(target->x, 1.0f);
    EXPECT_EQ(target->objectType, nullptr);
    EXPECT_FALSE(target->varMap.HasBlock());
    EXPECT_EQ(target->pathTimeline, nullptr);
    EXPECT_EQ(target->layer, -1);
    EXPECT_FALSE(OnList(type_, target));
  };
  // One target serves all the failed reads, so anything a single one left behind would still be
  // there at the next check.
  CInstance* target = MakeTracked(1.0f, 2.0f, 100777);

  // Every cut short of the whole record fails (ASan checks for overruns and leaks).
  for (int32_t cut = 0; cut < static_cast<int32_t>(good.size()); ++cut) {
    SCOPED_TRACE(cut);
    IBuffer part;
    // No seek is needed after Assign: reading starts at the first byte. Cut 0 is the empty buffer.
    part.Assign(good.data(), cut);
    EXPECT_FALSE(CInstance_Deserialise(target, &part, true));
  }
  expectUntouched(target);

  const auto withWord = [&](int32_t at, int32_t value) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  // The first variable's slot and kind word follow the count.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } rows[] = {
      {"negative variable count", withWord(kCountAt, -1)},
      {"count beyond the data", withWord(kCountAt, 0x7FFFFFFF)},
      {"count one more than written", withWord(kCountAt, 5)},
      {"negative slot", withWord(kCountAt + 4, -3)},
      {"array length beyond the data", [&] {
         // Find the array variable's kind word and give its length an absurd value.
         std::vector<uint8_t> bytes = good;
         // Variables differ in length and their order is not assumed, so the search moves byte by
         // byte until slot and kind both match. The limit of at + 12 keeps slot, kind and the
         // length word behind them inside the data.
         for (size_t at = kCountAt + 4; at + 12 <= bytes.size(); ++at) {
           int32_t slot, kind;
           std::memcpy(&slot, bytes.data() + at, 4);
           std::memcpy(&kind, bytes.data() + at + 4, 4);
           if (slot == kSlotArray && kind == static_cast<int32_t>(kKindArray)) {
             // That is 2^30 elements. At four bytes each the total is 2^32, which wraps to 0 in
             // 32-bit arithmetic, so a size check done that way would let it through.
             const int32_t huge = 0x40000000;
             std::memcpy(bytes.data() + at + 8, &huge, 4);
             return bytes;
           }
         }
         ADD_FAILURE() << "array variable not found";
         return bytes;
       }()},
      {"path flag hiding the layer and count", withWord(kPathFlagAt, 0)},
  };
  // With count 5 the four real variables parse and the data runs out at the fifth. With the path
  // flag zeroed, path_index 3 is taken for the layer and the path word after it for the variable
  // count.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    IBuffer buffer;
    buffer.Assign(r.bytes.data(), static_cast<int32_t>(r.bytes.size()));
    EXPECT_FALSE(CInstance_Deserialise(target, &buffer, true));
    expectUntouched(target);
  }
  // The untouched bytes still read.
  IBuffer intact;
  intact.Assign(good.data(), static_cast<int32_t>(good.size()));
  EXPECT_TRUE(CInstance_Deserialise(target, &intact, true));
  EXPECT_EQ(target->id, 100321);
}

// It is never called; the test only compares its address to see that the rebound method runs the
// same function.
void NativeMethod(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

TEST_F(InstanceRecordTest, StructVariablesArriveAndMethodsBoundToTheStructFollowTheInstance) {
  constexpr int32_t kSlotOwnMethod = 100200, kSlotForeignMethod = 100201, kSlotNumber = 100202;
  RValue holder;
  RValue_SetUndefined(&holder);
  QBObjectBase* vars = RValueSetNewStruct(&holder);
  ASSERT_NE(vars, nullptr);
  RValue other;
  RValue_SetUndefined(&other);
  QBObjectBase* stranger = RValueSetNewStruct(&other);

  // Self and statics are both bound to the same struct, so the checks can tell them apart
  // afterwards: for the struct's own method, self must change to the instance while the statics
  // stay with the struct.
  const auto method = [](QBObjectBase* boundTo) {
    RValue m;
    RValue_SetUndefined(&m);
    RValueSetNewScriptRef(&m);
    auto* ref = static_cast<CScriptRef*>(m.pObj);
    ref->nativeFunction = NativeMethod;
    RValue b{};
    b.kind = kKindObject;
    b.pObj = boundTo;
    ref->SetBoundSelf(&b);
    RValue s{};
    s.kind = kKindObject;
    s.pObj = boundTo;
    ref->SetBoundStatic(&s);
    return m;
  };
  RValue own = method(vars);
  RValue foreign = method(stranger);
  RValue number{};
  number.kind = kKindReal;
  number.val = 12.0;
  PushContextStack(vars);
  RValue_Assign(vars->GetSlotRef(kSlotOwnMethod), &own);
  RValue_Assign(vars->GetSlotRef(kSlotForeignMethod), &foreign);
  RValue_Assign(vars->GetSlotRef(kSlotNumber), &number);
  PopContextStack(1);

  CInstance* instance = MakeTracked(0, 0, 100050);
  CInstance_ApplyStructVariables(instance, vars);

  ASSERT_TRUE(instance->varMap.HasBlock());
  EXPECT_EQ(instance->varMap.Find(kSlotNumber)->val, 12.0);
  // The method declared in the struct: the instance holds a new one bound to itself, running the
  // same function with the same statics; the struct's own method is bound to the instance too.
  const RValue* got = instance->varMap.Find(kSlotOwnMethod);
  ASSERT_EQ(got->Kind(), kKindObject);
  // A new method object is required here, whereas the foreign method below must arrive as the very
  // same object.
  ASSERT_NE(got->pObj, own.pObj);
  auto* rebound = static_cast<CScriptRef*>(got->pObj);
  EXPECT_EQ(rebound->objectKind, kObjectKindFunction);
  EXPECT_EQ(rebound->nativeFunction, &NativeMethod);
  EXPECT_EQ(rebound->boundSelf.pObj, instance);
  EXPECT_EQ(rebound->boundStatic.pObj, vars);
  EXPECT_EQ(static_cast<CScriptRef*>(own.pObj)->boundSelf.pObj, instance);
  // A method bound to something else is shared as it is.
  const RValue* shared = instance->varMap.Find(kSlotForeignMethod);
  EXPECT_EQ(shared->pObj, foreign.pObj);
  EXPECT_EQ(static_cast<CScriptRef*>(foreign.pObj)->boundSelf.pObj, stranger);

  // A struct without variables changes nothing.
  RValue empty;
  RValue_SetUndefined(&empty);
  CInstance* bare = MakeTracked(0, 0, 100051);
  // An empty struct must not even make the instance allocate a variable block, which is why
  // HasBlock is checked rather than a count of zero.
  CInstance_ApplyStructVariables(bare, RValueSetNewStruct(&empty));
  EXPECT_FALSE(bare->varMap.HasBlock());
}

}  // namespace

}  // namespace instance_record_test
