// Layer script values and their collector proxy, and a layer made by script without a room.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "layer_fixture.h"
#include "room/layer_builtins.h"
#include "room/layer_internal.h"
#include "room/layer_scripts.h"
#include "support/values.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "vm/errors.h"

namespace layer_scripts_test {

namespace {

class LayerScriptsTest : public test::LayerTest {
 protected:
  void TearDown() override {
    test::LayerTest::TearDown();
    for (QBObjectBase* o : owned_) delete o;
  }
  // A function object deleted after the test.
  RValue Method() {
    auto* f = new CScriptRef(0, kKindUnset, false);
    owned_.push_back(f);
    RValue v;
    v.pObj = f;
    v.flags = 0;
    v.kind = kKindObject;
    return v;
  }
  std::vector<QBObjectBase*> owned_;
};

TEST_F(LayerScriptsTest, AnInvalidScriptIsReportedAndTheOldScriptKept) {
  CLayer* layer = Layer_Create(&room, 0, "l");
  RValue seven;
  RValue_SetReal(&seven, 7);
  EXPECT_TRUE(Layer_SetBeginScript(layer, &seven, "layer_script_begin"));
  RValue text = test::StringValue("scr_draw");
  EXPECT_EQ(test::ErrorOf([&] { Layer_SetBeginScript(layer, &text, "layer_script_begin"); }),
            "layer_script_begin :: invalid script reference");
  // Inside a try the error only flags: the layer still keeps 7, not the text.
  g_SuppressErrors = true;
  g_ErrorRaised = false;
  EXPECT_FALSE(Layer_SetEndScript(layer, &text, "layer_script_end"));
  g_SuppressErrors = false;
  EXPECT_TRUE(g_ErrorRaised);
  g_ErrorRaised = false;
  EXPECT_EQ(layer->beginScript.Kind(), kKindReal);
  EXPECT_EQ(layer->beginScript.val, 7.0);
  EXPECT_EQ(layer->endScript.Kind(), kKindReal);
  EXPECT_EQ(layer->endScript.val, -1.0);
  EXPECT_EQ(layer->gcProxy, nullptr);  // numbers need no proxy
  RValue_Free(&text);
}

TEST_F(LayerScriptsTest, HasScriptForIndexesAndMethodsOnly) {
  CLayer* layer = Layer_Create(&room, 0, "l");
  const RValue method = Method();
  struct Row {
    double index;  // NaN: the method
    bool has;
  };
  const Row rows[] = {{-1, false}, {-2, false}, {0, true}, {3.7, true}, {NAN, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    RValue v;
    RValue_SetReal(&v, r.index);
    Layer_SetBeginScript(layer, std::isnan(r.index) ? &method : &v, "layer_script_begin");
    EXPECT_EQ(Layer_HasBeginScript(layer), r.has);
    EXPECT_FALSE(Layer_HasEndScript(layer));
  }
}

TEST_F(LayerScriptsTest, AMethodGivesTheLayerOneProxyUntilTheLayerGoes) {
  CLayer* layer = Layer_Create(&room, 0, "l");
  const RValue method = Method();
  Layer_SetBeginScript(layer, &method, "layer_script_begin");
  Layer_GCProxy* proxy = layer->gcProxy;
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(proxy->objectKind, kObjectKindContainer);
  EXPECT_EQ(proxy->layer, layer);
  Layer_SetFX(layer, &method);
  RValue none;
  RValue_SetReal(&none, -1);
  Layer_SetBeginScript(layer, &none, "layer_script_begin");
  EXPECT_EQ(layer->gcProxy, proxy);  // kept once made
  Layer_Destroy(&room, layer->id);
  EXPECT_EQ(proxy->layer, nullptr);  // let go: it no longer marks the pooled record
}

// Without a room nothing can find the layer: its id is used up and the record is pooled again.
TEST_F(LayerScriptsTest, ALayerMadeWithoutARoomGoesBackToThePool) {
  CLayer* spare = LayerPool_Take();
  LayerPool_Return(spare);
  const int32_t first = Layer_CreateNamed(nullptr, 10, nullptr);
  const int32_t second = Layer_CreateNamed(nullptr, 10, "named");
  EXPECT_EQ(second, first + 1);
  CLayer* next = LayerPool_Take();
  EXPECT_EQ(next, spare);  // the pool hands out the record given back last
  LayerPool_Return(next);
  const int32_t id = Layer_CreateNamed(&room, 10, nullptr);
  char expected[32];
  std::snprintf(expected, sizeof expected, "_layer_%x", static_cast<unsigned>(id));
  EXPECT_EQ(Layer_FindByName(&room, expected), Layer_FindById(&room, id));
  EXPECT_NE(Layer_FindById(&room, id), nullptr);
}

}  // namespace

}  // namespace layer_scripts_test
