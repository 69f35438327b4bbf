// Nine-slice objects under the collector: a sprite's proxy keeps its nine-slice object alive
// across collections until the sprite lets go, a nine-slice object a script still holds outlives
// its sprite, a proxy freed while attached is forgotten by its sprite, and the properties are
// reached through the shared prototype's property objects by the interpreter's element access.
// Every test ends with a full collection that must free every object it made.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "sprite/sprite_gc_proxy.h"
#include "support/values.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/object_container.h"
#include "value/variable_names.h"
#include "vm/array_element.h"

namespace nine_slice_object_test {

namespace {

// Makes nine-slice objects, runs full collections and compares live-object counts to see what was
// kept. SetUp has to build the collector, the global object and the proxy container before a
// sprite gets a nine-slice. A sprite's proxy is kept alive by the container, which the global
// object holds; calling Hold on the global object plays the part of a script's reference. Read and
// Write go through cells found on the shared prototype and pass the nine-slice object along as the
// one to act on.
class NineSliceObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    GC_Init();
    g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
    global_ = gctest::MakeGlobal();
    // Only the container is born in generation 4; the setting goes back to 0 for everything the
    // tests create.
    GC_SetBirthGeneration(4);
    g_pGCObjectContainer = new GCObjectContainer();
    GC_SetBirthGeneration(0);
    // Being held by the global object keeps the container reachable, and with it the proxies it
    // contains.
    global_->Hold(g_pGCObjectContainer);
  }
  void TearDown() override {
    EXPECT_EQ(gctest::FreeEverything(), 0) << "objects left after the last collection";
    // The shared prototype went with everything else, so the next test must start without a
    // pointer to it.
    NineSlice_ForgetPrototype();
  }

  // A full collection; the number of live objects after it.
  static int32_t Collect() {
    GC_Collect();
    return g_GCSlotTable.liveCount;
  }

  gctest::TestObject* global_ = nullptr;
};

// The prototype's property object for 'name', as the interpreter finds it.
RValue* PropertyCell(CNineSliceData* data, const char* name) {
  // A name that is a built-in variable uses that index as its id; otherwise its registered
  // variable id is used.
  const int32_t builtin = BuiltinVariable_FindIndex(name);
  const int32_t id = builtin >= 0 ? builtin : VariableIdByName(name);
  return Object_FindOwnCell(data->prototype, id);
}

RValue Read(CNineSliceData* data, const char* name, int64_t index = kNoArrayIndex) {
  RValue out = test::Undefined();
  RValue* cell = PropertyCell(data, name);
  // A function that returns a value can't use ASSERT, so a missing cell is recorded as a failure
  // and the undefined value is returned.
  EXPECT_NE(cell, nullptr) << name;
  if (cell != nullptr) ArrayGetElement(&out, cell, data, index, false, false);
  return out;
}

void Write(CNineSliceData* data, const char* name, const RValue& value,
           int64_t index = kNoArrayIndex) {
  RValue* cell = PropertyCell(data, name);
  ASSERT_NE(cell, nullptr) << name;
  ArraySetValue(cell, &value, data, index);
}

TEST_F(NineSliceObjectTest, TheSpritesProxyKeepsItAliveUntilTheSpriteLetsGo) {
  struct Case {
    const char* how;
    // Takes the owning pointer by reference, so that a case can delete the sprite itself.
    std::function<void(std::unique_ptr<CSprite>&)> letGo;
    int32_t liveChange;  // after the collection that follows
    bool proxyStays;
  };
  // -2 stands for the nine-slice object and its proxy going together. Replacing gives 0 because
  // the new object is counted where the old one was.
  const Case cases[] = {
      {"detached", [](auto& s) { s->SetNineSlice(nullptr); }, -2, false},
      {"sprite freed", [](auto& s) { s->Free(); }, -2, false},
      {"sprite deleted", [](auto& s) { s.reset(); }, -2, false},
      // The new object replaces the old one behind the same proxy.
      {"replaced", [](auto& s) { s->SetNineSlice(NineSlice_Create()); }, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    auto sprite = std::make_unique<CSprite>();
    CNineSliceData* data = NineSlice_Create();
    sprite->SetNineSlice(data);
    Sprite_GCProxy* proxy = sprite->gc_proxy;
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->objectKind, kObjectKindContainer);
    EXPECT_EQ(proxy->sprite, sprite.get());
    EXPECT_TRUE(g_pGCObjectContainer->Contains(proxy));
    EXPECT_EQ(data->objectKind, kObjectKindNineSlice);
    EXPECT_STREQ(data->ClassName(), "NineSlice");
    ASSERT_NE(data->prototype, nullptr);
    EXPECT_STREQ(data->prototype->ClassName(), "NineSlicePrototype");
    EXPECT_TRUE(data->cache_dirty);
    // The first collection clears leftovers and sets the baseline; the second must then free
    // nothing.
    const int32_t live = Collect();
    EXPECT_EQ(Collect(), live) << "an attached nine-slice object and its proxy survive";
    ASSERT_EQ(sprite->nineslice, data);
    data->left = 4;
    EXPECT_EQ(Read(data, "left").val, 4.0) << "the object is whole after the collections";
    c.letGo(sprite);
    // The "deleted" case leaves a null pointer here.
    if (sprite != nullptr) {
      EXPECT_EQ(sprite->gc_proxy != nullptr, c.proxyStays);
    }
    // The proxy may still be read because no collection has run since letGo. These checks must
    // stay ahead of the Collect below, which frees it.
    if (!c.proxyStays) {
      EXPECT_EQ(proxy->sprite, nullptr);
      EXPECT_FALSE(g_pGCObjectContainer->Contains(proxy));
    }
    EXPECT_EQ(Collect(), live + c.liveChange);
    // The "replaced" case still has an object attached; freeing it here keeps it out of the next
    // case's baseline.
    sprite.reset();
    Collect();
  }
}

TEST_F(NineSliceObjectTest, ANineSliceAScriptHoldsOutlivesItsSprite) {
  auto sprite = std::make_unique<CSprite>();
  CNineSliceData* data = NineSlice_Create();
  sprite->SetNineSlice(data);
  // A second reference, independent of the sprite and its proxy.
  global_->Hold(data);
  Write(data, "right", test::Real(9));
  const int32_t live = Collect();
  sprite.reset();
  EXPECT_EQ(Collect(), live - 1) << "only the proxy goes";
  EXPECT_EQ(Read(data, "right").val, 9.0);
}

TEST_F(NineSliceObjectTest, AProxyFreedWhileAttachedIsForgottenBySprite) {
  CSprite sprite;
  sprite.SetNineSlice(NineSlice_Create());
  // The sprite's own pointer doesn't count as a reference for the collector, so leaving the
  // container makes the proxy garbage while it is still attached.
  g_pGCObjectContainer->Remove(sprite.gc_proxy);  // nothing keeps it alive now
  Collect();
  EXPECT_EQ(sprite.gc_proxy, nullptr);
  EXPECT_EQ(sprite.nineslice, nullptr);
  sprite.Free();  // touches neither again
}

TEST_F(NineSliceObjectTest, PropertiesGoThroughThePrototypesPropertyObjects) {
  CNineSliceData* data = NineSlice_Create();
  // No sprite is involved here, so this reference is all that keeps the object through the test.
  global_->Hold(data);
  struct Case {
    const char* name;
    RValue value;
    int64_t index;
    double read;
    bool marksDirty;
  };
  // Values are stored as integers or a flag and read back as reals: 7.9 becomes 7, and true
  // becomes 1. 'enabled' is the one property here that leaves the cache clean.
  const Case cases[] = {
      {"left", test::Real(7.9), kNoArrayIndex, 7.0, true},
      {"top", test::Int32(-3), kNoArrayIndex, -3.0, true},
      {"right", test::Real(12), kNoArrayIndex, 12.0, true},
      {"bottom", test::Real(2), kNoArrayIndex, 2.0, true},
      {"enabled", test::Bool(true), kNoArrayIndex, 1.0, false},
      {"tilemode", test::Real(3), 4, 3.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    data->cache_dirty = false;
    Write(data, c.name, c.value, c.index);
    EXPECT_EQ(data->cache_dirty, c.marksDirty);
    const RValue got = Read(data, c.name, c.index);
    EXPECT_EQ(got.Kind(), kKindReal);
    EXPECT_EQ(got.val, c.read);
  }
  EXPECT_EQ(data->left, 7);
  EXPECT_EQ(data->bottom, 2);
  EXPECT_TRUE(data->enabled);
  EXPECT_EQ(data->tilemode[4], 3);

  // Without an index the whole property is read, as a five-element array that the caller has to
  // release.
  RValue modes = Read(data, "tilemode");
  ASSERT_EQ(modes.Kind(), kKindArray);
  ASSERT_EQ(modes.pArray->length, 5);
  EXPECT_EQ(modes.pArray->items[4].val, 3.0);
  RValue_Free(&modes);

  EXPECT_EQ(test::ErrorOf([&] { Read(data, "left", 1); }),
            "trying to index a property which is not an array");
  // Index 5 is the first one past the end.
  EXPECT_EQ(test::ErrorOf([&] { Write(data, "tilemode", test::Real(1), 5); }),
            "trying to access index 5 from an array with 5 elements");
  EXPECT_EQ(data->left, 7);
}

}  // namespace

}  // namespace nine_slice_object_test
