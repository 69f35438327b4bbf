// Building a room's layers from ROOM layer records laid out in a game image, and refusing
// records that run out of it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/data_file.h"
#include "layer_fixture.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "room/layer.h"
#include "support/capture_console.h"

namespace layer_build_test {

namespace {

// A little-endian image written front to back; offsets are from its start.
struct Image {
  // The 16 leading zero bytes put the first written item at offset 16, so no helper returns offset
  // 0. The tests can therefore pass 0 where a record has no name, effect or value.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(16, 0);

  uint32_t Here() const { return static_cast<uint32_t>(bytes.size()); }
  // Appends the value low byte first and returns the offset where it starts, which is how later
  // records refer to it.
  uint32_t U32(uint32_t v) {
    uint32_t at = Here();
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return at;
  }
  uint32_t I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  uint32_t F32(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return U32(v);
  }
  uint32_t Text(const std::string& s) {
    uint32_t at = Here();
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    return at;
  }
  // Overwrites four bytes already written, in the host's byte order, which matches U32 on a
  // little-endian machine. There is no bounds check, so 'at' must come from an earlier append.
  void Patch(uint32_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
};

// Written as three 4-byte words. 'name' and 'value' are offsets of text in the image, not the text
// itself, even for numbers.
struct Property {
  int32_t type;
  uint32_t name;
  uint32_t value;
};

// A layer header; the caller writes the type body right after.
uint32_t LayerHeader(Image& img, uint32_t name, int32_t id, int32_t type, int32_t depth,
                     uint32_t effectName = 0, const std::vector<Property>& props = {}) {
  // The fixed part is twelve 4-byte words, so the property count written below sits at offset 44
  // from here; the malformed cases patch it there. Text has to be appended before the header,
  // since anything written between header and body would be read as the body.
  uint32_t at = img.U32(name);
  img.I32(id);
  img.I32(type);
  img.I32(depth);
  img.F32(1.5f);   // x
  img.F32(-2.0f);  // y
  img.F32(0.25f);  // hspeed
  img.F32(0.0f);   // vspeed
  img.I32(1);      // visible
  img.I32(0);      // effect enabled
  img.U32(effectName);
  img.I32(static_cast<int32_t>(props.size()));
  for (const Property& p : props) {
    img.I32(p.type);
    img.U32(p.name);
    img.U32(p.value);
  }
  return at;
}

// Writes a count followed by that many image offsets. The same shape serves for the list of layers
// and for the tile and sprite lists of an asset layer.
uint32_t LayerList(Image& img, const std::vector<uint32_t>& records) {
  uint32_t at = img.U32(static_cast<uint32_t>(records.size()));
  for (uint32_t r : records) img.U32(r);
  return at;
}

class LayerBuildTest : public test::LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
  }
  void TearDown() override {
    LayerTest::TearDown();  // the room's layers go before the image they point into
    GameFile_SetImage(nullptr, 0);
  }
  // Loads the image and builds from the list at 'listOffset'.
  bool Build(const Image& img, uint32_t listOffset) {
    // The build reads this copy, not the vector in 'img'. Layer names and tile cells end up
    // pointing into it, so it has to stay in place while the room has layers.
    auto* copy = static_cast<uint8_t*>(
        MemoryManager::Alloc(img.bytes.size(), __FILE__, __LINE__, false));
    std::memcpy(copy, img.bytes.data(), img.bytes.size());
    GameFile_SetImage(copy, img.bytes.size());
    return Room_BuildLayersFromData(&room, g_GameFile.image + listOffset);
  }
  // Collects console output, so a good image can be checked for silence and a refused one for its
  // message.
  test::ConsoleCapture console_{g_pRuntimeConsole};
};

TEST_F(LayerBuildTest, BuildsEveryLayerTypeInDepthOrder) {
  Image img;
  uint32_t bgName = img.Text("Background");
  uint32_t spriteName = img.Text("tree");
  std::vector<uint32_t> records;
  // Background layer at depth 300.
  records.push_back(LayerHeader(img, bgName, 40, 1, 300));
  // The third value is the sprite, 7; the last three are the horizontal tiling, vertical tiling
  // and stretch flags, 1, 0 and 1.
  for (int32_t v : {1, 0, 7, 1, 0, 1}) img.I32(v);
  // The top byte becomes the alpha, 0x80 / 255 or about 0.502, and the low 24 bits become the
  // blend colour 0xFF0000.
  img.U32(0x80FF0000u);  // blue-ish colour with alpha 128
  img.F32(2.0f);
  img.F32(0.5f);
  img.I32(1);
  // Instance layer listing two ids at depth 0.
  records.push_back(LayerHeader(img, 0, 3, 2, 0));
  img.U32(2);
  img.I32(100001);
  img.I32(100002);
  // Assets: one tile and one sprite at depth -100.
  uint32_t assets = LayerHeader(img, 0, 4, 3, -100);
  records.push_back(assets);
  // Three list offsets form the body. They are written as 0 first because the records they lead to
  // come later, then the first two are patched; the third stays 0 and adds no element.
  uint32_t listsAt = img.Here();
  img.U32(0);
  img.U32(0);
  img.U32(0);
  uint32_t tileRecord = img.Here();
  // The third value is the sprite, 5, and the fourth the left edge, 1. A tile record holds no
  // name, so the element's name is expected to be null.
  for (int32_t v : {10, 20, 5, 1, 2, 16, 16, 0, 9}) img.I32(v);
  img.F32(2.0f);
  img.F32(3.0f);
  img.U32(0xFF00FF00u);
  uint32_t spriteRecord = img.Here();
  img.U32(spriteName);
  for (int32_t v : {6, 30, 40}) img.I32(v);
  img.F32(1.0f);
  img.F32(1.0f);
  // A top byte of 0 must give alpha 0, not be taken as "unset" and replaced by 1.
  img.U32(0x00FFFFFFu);
  img.F32(0.5f);
  img.I32(0);
  // This one value is expected in both imageIndex and seqHeadPos.
  img.F32(3.0f);
  img.F32(90.0f);
  // LayerList appends to the image before Patch runs, so Patch takes its address only after the
  // vector may have moved.
  img.Patch(listsAt, LayerList(img, {tileRecord}));
  img.Patch(listsAt + 4, LayerList(img, {spriteRecord}));
  // Tilemap 4 x 3 at depth 100, one with a negative tile set, and an unknown type.
  records.push_back(LayerHeader(img, 0, 5, 4, 100));
  img.I32(2);
  img.I32(4);
  img.I32(3);
  uint32_t cellsAt = img.Here();
  for (uint32_t c = 0; c < 12; ++c) img.U32(c + 1);
  records.push_back(LayerHeader(img, 0, 6, 4, 100));
  // With tile set -1 and no cells, the layer itself is still built but gets no element. The
  // unknown type 9 below ends the same way, and neither prints a message.
  for (int32_t v : {-1, 0, 0}) img.I32(v);
  records.push_back(LayerHeader(img, 0, 7, 9, 100));
  uint32_t list = LayerList(img, records);

  ASSERT_TRUE(Build(img, list));
  EXPECT_TRUE(console_.text.empty()) << console_.text;
  // Depths run upwards here: -100, 0, three at 100, then 300. Layers 5, 6 and 7 share a depth and
  // keep their order from the list.
  EXPECT_EQ(LayerIds(), (std::vector<int32_t>{4, 3, 5, 6, 7, 40}));

  CLayer* bg = Layer_FindById(&room, 40);
  ASSERT_NE(bg, nullptr);
  EXPECT_STREQ(bg->name, "Background");
  EXPECT_TRUE(IsInGameFile(bg->name));
  EXPECT_EQ(bg->x, 1.5f);
  EXPECT_EQ(bg->hSpeed, 0.25f);
  EXPECT_FALSE(bg->effectEnabled);
  ASSERT_EQ(bg->elements.count, 1);
  auto* bge = static_cast<CLayerBackgroundElement*>(bg->elements.first);
  ASSERT_EQ(bge->kind, LayerElementKind::Background);
  // Compares pointers: the element shares its layer's name.
  EXPECT_EQ(bge->name, bg->name);
  EXPECT_EQ(bge->data->sprite, 7);
  EXPECT_TRUE(bge->data->hTiled && !bge->data->vTiled && bge->data->stretch);
  EXPECT_EQ(bge->data->blend, 0xFF0000u);
  EXPECT_FLOAT_EQ(bge->data->alpha, 128.0f / 255.0f);
  EXPECT_EQ(bge->data->xScale, 1.0f);
  EXPECT_EQ(bge->data->imageSpeed, 0.5f);

  CLayer* inst = Layer_FindById(&room, 3);
  ASSERT_EQ(inst->elements.count, 2);
  // The record lists 100001 first, yet 100002 heads the list, because each new element goes in at
  // the front.
  EXPECT_EQ(static_cast<CLayerInstanceElement*>(inst->elements.first)->instanceId, 100002);
  EXPECT_EQ(InstanceElementMap_Find(&room, 100001), inst->elements.last);

  CLayer* asset = Layer_FindById(&room, 4);
  ASSERT_EQ(asset->elements.count, 2);
  // The sprite stands ahead of the tile because tiles are built first and later elements go in
  // front.
  auto* sprite = static_cast<CLayerSpriteElement*>(asset->elements.first);
  ASSERT_EQ(sprite->kind, LayerElementKind::Sprite);
  EXPECT_STREQ(sprite->name, "tree");
  EXPECT_EQ(sprite->x, 30.0f);
  EXPECT_EQ(sprite->imageIndex, 3.0f);
  EXPECT_EQ(sprite->seqHeadPos, 3.0f);
  EXPECT_EQ(sprite->angle, 90.0f);
  EXPECT_EQ(sprite->alpha, 0.0f);
  auto* tile = static_cast<CLayerTileElement*>(asset->elements.last);
  ASSERT_EQ(tile->kind, LayerElementKind::Tile);
  EXPECT_TRUE(tile->visible);
  EXPECT_EQ(tile->sprite, 5);
  EXPECT_EQ(tile->left, 1);
  EXPECT_EQ(tile->width, 16);
  EXPECT_EQ(tile->xScale, 2.0f);
  EXPECT_EQ(tile->blend, 0x00FF00u);
  EXPECT_EQ(tile->alpha, 1.0f);
  EXPECT_EQ(tile->name, nullptr);

  auto* tilemap = static_cast<CLayerTilemapElement*>(Layer_FindById(&room, 5)->elements.first);
  ASSERT_NE(tilemap, nullptr);
  EXPECT_EQ(tilemap->tileset, 2);
  EXPECT_EQ(tilemap->width, 4);
  EXPECT_EQ(tilemap->height, 3);
  EXPECT_EQ(tilemap->mask, 0x7FFFFFFFu);
  // The cells are used in place in the image, not copied, which is why the layers must be cleared
  // before the image is dropped.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(tilemap->cells), g_GameFile.image + cellsAt);
  EXPECT_EQ(tilemap->cells[11], 12u);
  EXPECT_EQ(Layer_FindById(&room, 6)->elements.count, 0);
  EXPECT_EQ(Layer_FindById(&room, 7)->elements.count, 0);

  // Element ids follow the build order; layer ids continue above the highest stored one.
  EXPECT_EQ(bge->id, 0);
  // Id 40 came from the first record and 7 from the last, so the next id must follow the highest
  // one seen, not the latest.
  EXPECT_EQ(Layer_Create(&room, 0, nullptr)->id, 41);
}

TEST_F(LayerBuildTest, EffectParametersFromPropertyEntries) {
  Image img;
  uint32_t fx = img.Text("_filter_tint");
  uint32_t colourName = img.Text("g_TintCol");
  uint32_t otherColour = img.Text("g_Other");
  uint32_t noHash = img.Text("g_NoHash");
  uint32_t realName = img.Text("g_Amount");
  uint32_t textName = img.Text("g_Texture");
  uint32_t labelName = img.Text("g_Label");
  uint32_t red = img.Text("#FF0000FF");
  uint32_t green = img.Text("#00FF00");
  // Without the leading '#' the text is not read as a colour and all four components stay 0. A
  // colour with only six digits, like the one above, gets 0 for its alpha.
  uint32_t plain = img.Text("FF0000FF");
  uint32_t half = img.Text("0.5");
  uint32_t minus = img.Text("-2");
  uint32_t png = img.Text("noise.png");
  uint32_t label = img.Text("hello");
  std::vector<Property> props = {
      {1, colourName, red}, {1, otherColour, green}, {1, noHash, plain},
      {0, realName, half},  {0, realName, minus},    {2, textName, png},
      {2, labelName, label}, {0, realName, 0},
  };
  uint32_t bgLayer = LayerHeader(img, 0, 1, 1, 0, fx, props);
  // Ten zero words fill a whole background body: six integers, a colour, two floats and one more
  // integer.
  for (int i = 0; i < 10; ++i) img.I32(0);
  uint32_t fxLayer = LayerHeader(img, 0, 2, 6, 0, fx, {{0, realName, half}});
  uint32_t list = LayerList(img, {bgLayer, fxLayer});

  ASSERT_TRUE(Build(img, list));
  LayerEffectParams* params = Layer_FindById(&room, 1)->effectParams;
  ASSERT_NE(params, nullptr);
  EXPECT_STREQ(params->effectName, "_filter_tint");
  // Unlike a layer's name, the effect name does not point into the image.
  EXPECT_FALSE(IsInGameFile(params->effectName));
  // True for an effect on a background layer; the layer of type 6 below expects false.
  EXPECT_TRUE(params->affectsSingleLayer);
  // Eight entries give five parameters: the two g_Amount values merge into one, the "noise.png"
  // entry yields none, and the last entry, with value offset 0, adds nothing.
  ASSERT_EQ(params->count, 5);
  struct Row {
    const char* name;
    std::vector<float> floats;
  };
  const Row rows[] = {{"g_TintCol", {1, 0, 0, 1}},
                      {"g_Other", {0, 1, 0, 0}},
                      {"g_NoHash", {0, 0, 0, 0}},
                      {"g_Amount", {0.5f, -2.0f}}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(rows[i].name);
    const LayerEffectParam& p = params->params[i];
    EXPECT_STREQ(p.name, rows[i].name);
    EXPECT_EQ(p.kind, 1);
    // Asserted, not just expected, because the loop below reads that many floats from 'values'.
    ASSERT_EQ(p.count, static_cast<int32_t>(rows[i].floats.size()));
    const float* values = static_cast<const float*>(p.values);
    for (size_t k = 0; k < rows[i].floats.size(); ++k) EXPECT_FLOAT_EQ(values[k], rows[i].floats[k]);
  }
  EXPECT_STREQ(params->params[4].name, "g_Label");
  // For kind 4 'values' holds string pointers; colours and numbers both use kind 1 with floats.
  EXPECT_EQ(params->params[4].kind, 4);
  ASSERT_EQ(params->params[4].count, 1);
  EXPECT_STREQ(static_cast<char**>(params->params[4].values)[0], "hello");

  LayerEffectParams* fxParams = Layer_FindById(&room, 2)->effectParams;
  ASSERT_NE(fxParams, nullptr);
  EXPECT_FALSE(fxParams->affectsSingleLayer);
}

TEST_F(LayerBuildTest, MalformedRecordsAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    void (*make)(Image& img, uint32_t* list);
  };
  const Case cases[] = {
      {"count beyond the image",
       [](Image& img, uint32_t* list) { *list = img.U32(0x40000000u); }},
      {"record offset beyond the image",
       [](Image& img, uint32_t* list) { *list = LayerList(img, {0x7FFFFFF0u}); }},
      {"property count beyond the image",
       [](Image& img, uint32_t* list) {
         uint32_t fx = img.Text("fx");
         uint32_t at = LayerHeader(img, 0, 1, 1, 0, fx);
         // 100000 entries of 12 bytes each would need 1.2 million bytes, far more than this image
         // holds.
         img.Patch(at + 44, 100000);
         *list = LayerList(img, {at});
       }},
      {"negative property count",
       [](Image& img, uint32_t* list) {
         uint32_t at = LayerHeader(img, 0, 1, 1, 0);
         // All bits set reads as -1 in a signed 32-bit count.
         img.Patch(at + 44, 0xFFFFFFFFu);
         *list = LayerList(img, {at});
       }},
      {"name offset outside the image",
       [](Image& img, uint32_t* list) { *list = LayerList(img, {LayerHeader(img, 0x7FFFFFFF, 1, 7, 0)}); }},
      {"tilemap larger than the image",
       [](Image& img, uint32_t* list) {
         uint32_t at = LayerHeader(img, 0, 1, 4, 0);
         // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits, so a size check done in 32 bits
         // would let this map through.
         for (int32_t v : {0, 65536, 65536}) img.I32(v);
         *list = LayerList(img, {at});
       }},
      {"instance count beyond the image",
       [](Image& img, uint32_t* list) {
         uint32_t at = LayerHeader(img, 0, 1, 2, 0);
         // At 4 bytes an id the size wraps in 32 bits, and as a signed number the count is -1.
         img.U32(0xFFFFFFFFu);
         *list = LayerList(img, {at});
       }},
      {"asset list beyond the image",
       [](Image& img, uint32_t* list) {
         uint32_t at = LayerHeader(img, 0, 1, 3, 0);
         img.U32(0x7FFFFF00u);
         img.U32(0);
         img.U32(0);
         *list = LayerList(img, {at});
       }},
      {"duplicate layer id",
       [](Image& img, uint32_t* list) {
         // Both records are well formed by themselves; just the shared id 9 makes the second one
         // unacceptable.
         uint32_t a = LayerHeader(img, 0, 9, 7, 0);
         uint32_t b = LayerHeader(img, 0, 9, 7, 0);
         *list = LayerList(img, {a, b});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image img;
    uint32_t list = 0;
    c.make(img, &list);
    // Drops the previous case's message, which would otherwise satisfy the check below.
    console_.text.clear();
    EXPECT_FALSE(Build(img, list));
    EXPECT_NE(console_.text.find("Room layer"), std::string::npos) << console_.text;
    // A refused build may leave layers made before the bad record, and those must still be in
    // order.
    EXPECT_TRUE(Room_LayersInOrder(&room));
    // Most cases reuse id 1, so a leftover layer could make the next one fail as a duplicate
    // instead of for its own reason. It also has to go before the next Build replaces the image.
    Room_ClearLayers(&room);
  }
}

TEST_F(LayerBuildTest, AnEmptyOrMissingListBuildsNothing) {
  Image img;
  uint32_t list = LayerList(img, {});
  // A count of 0 is a success, and so are a null list and a null room below; failure is kept for
  // malformed data.
  EXPECT_TRUE(Build(img, list));
  EXPECT_TRUE(Room_BuildLayersFromData(&room, nullptr));
  EXPECT_TRUE(Room_BuildLayersFromData(nullptr, g_GameFile.image));
  EXPECT_EQ(room.layers.count, 0);
}

}  // namespace

}  // namespace layer_build_test
