// The sprite list and run-time loads: adds from files through the sandbox (the data's first
// bytes choose the decoder), strips, replacing and deleting, names and their map, failed adds
// that leave nothing behind, URL loads completing without an HTTP layer, and the requests handed
// to an HTTP layer or an extension. Images are written
// at test time; textures are made on the no-device renderer.
#include "sprite/sprite_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/hash.h"
#include "platform/sandbox.h"
#include "sprite/bitmap.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "support/capture_console.h"
#include "support/image_writers.h"
#include "support/null_device_fixture.h"
#include "support/temp_dir.h"
#include "support/vm_environment.h"

namespace sprite_list_test {

namespace {

// Nine-slice objects belong to the collector: whatever a test leaves is freed at exit.
[[maybe_unused]] ::testing::Environment* const kFreeObjects = test::AddFreeObjectsAtExit();

using Bytes = std::vector<uint8_t>;

// A w x h RGBA PNG whose pixel (x, y) is (x, y, 7, alpha), alpha 0 in column 0 and 255 elsewhere.
Bytes GradientPng(uint32_t w, uint32_t h) {
  // Colour type 6 is RGBA, so each pixel adds four samples. Red holds the column, which lets a
  // test tell where a strip frame was cut: a frame whose first pixel has red 66 starts at column
  // 66.
  test::PngDescription d;
  d.width = w;
  d.height = h;
  d.colourType = 6;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) d.samples.insert(d.samples.end(), {uint16_t(x), uint16_t(y), 7, uint16_t(x == 0 ? 0 : 255)});
  }
  return test::WritePng(d);
}

// A single component, one byte a pixel, all 200. A flat image keeps the lossy decode within a few
// levels of 200.
Bytes GreyJpeg(uint32_t w, uint32_t h) { return test::WriteJpeg(w, h, 1, Bytes(w * h, 200)); }

Bytes TwoColourGif(int w, int h) {
  test::GifDescription d;
  d.screenWidth = w;
  d.screenHeight = h;
  // Two colours of three bytes each. The raster below is all index 1, so every pixel is (40, 50,
  // 60), read back as 0xFF3C3228: red sits in the lowest byte, alpha in the highest.
  d.globalMap = {10, 20, 30, 40, 50, 60};
  test::GifFrame f;
  f.width = w;
  f.height = h;
  f.raster.assign(static_cast<size_t>(w * h), 1);
  d.frames.push_back(f);
  return test::WriteGif(d);
}

class SpriteListTest : public test::NullDeviceFixture {
 protected:
  void SetUp() override {
    NullDeviceFixture::SetUp();
    // Put writes into this same directory, so the bare names given to Sprite_Add are found through
    // the save area. The game directory is set to a path below it that no test writes to.
    Sandbox_SetSaveDirectory(dir_.path().c_str());
    Sandbox_SetGameDirectory(dir_.File("game").c_str());
    Sprite_Init();
  }
  void TearDown() override {
    // Hooks go first: they are set by single tests and may write through a pointer to a local of a
    // finished test body, so none may run during the clean-up below. Sprites are freed while their
    // textures still exist, and the renderer is shut down last.
    g_SpriteListHooks = SpriteListHooks{};
    Sprite_FreeAll();
    Texture_FreeAll();
    NullDeviceFixture::TearDown();
  }

  void Put(const std::string& name, const Bytes& bytes) {
    // Building the string from the iterator range keeps zero bytes, which image data is full of; a
    // C string would stop at the first one.
    test::WriteFile(dir_.File(name), std::string(bytes.begin(), bytes.end()));
  }
  // sprite_add with precise on, transparent off (the 32-bit path), smooth off, preload on.
  int32_t Add(const std::string& name, int32_t images = 1, int32_t x = 0, int32_t y = 0) {
    return Sprite_Add(name.c_str(), images, true, false, false, true, x, y);
  }

  test::TempDir dir_;
};

TEST_F(SpriteListTest, TheSignatureChoosesTheDecoderNotTheExtension) {
  struct Case {
    const char* file;
    Bytes bytes;
    int32_t width, height;
    uint32_t pixel;  // frame 0 at (1, 1)
  };
  const Case cases[] = {
      {"png_named.gif", GradientPng(4, 3), 4, 3, 0xFF070101u},
      {"jpeg_named.png", GreyJpeg(8, 8), 8, 8, 0xFFC8C8C8u},
      {"gif_named.jpg", TwoColourGif(5, 2), 5, 2, 0xFF3C3228u},
      // Skeleton data has no loader: a ".json" name falls through to the image decoders.
      {"png_named.JSON", GradientPng(4, 3), 4, 3, 0xFF070101u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Put(c.file, c.bytes);
    const int32_t index = Add(c.file);
    ASSERT_GE(index, 0);
    const CSprite* s = Sprite_Get(index);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, c.width);
    EXPECT_EQ(s->height, c.height);
    EXPECT_EQ(s->num_subimages, 1);
    ASSERT_EQ(s->bitmaps.size(), 1u);
    // Width + 1 is column 1 of row 1: entry 5 in the 4-wide PNG, 9 in the JPEG and 6 in the GIF.
    // Column 1 is used because column 0 of the gradient has alpha 0.
    const uint32_t got = s->bitmaps[0]->GetPixels()[static_cast<size_t>(c.width) + 1];
    // JPEG is lossy: compare the grey level loosely.
    if (c.file[0] == 'j') {
      EXPECT_NEAR(static_cast<int>(got & 0xFF), 200, 3);
    } else {
      EXPECT_EQ(got, c.pixel);
    }
    // A run-time sprite owns one page entry per frame covering its whole texture.
    EXPECT_TRUE(s->owns_frames);
    ASSERT_EQ(s->frames.size(), 1u);
    ASSERT_EQ(s->textures.size(), 1u);
    EXPECT_GE(s->textures[0], 0);
    EXPECT_EQ(s->frames[0]->texture, s->textures[0]);
    EXPECT_EQ(s->frames[0]->cropWidth, c.width);
  }
  Put("text.png", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
  EXPECT_EQ(Add("text.png"), -1);
  Put("rig.json", Bytes{'{', '}'});
  EXPECT_EQ(Add("rig.json"), -1) << "skeleton text is no image";
  // A truncated PNG passes the signature test and fails in the decoder.
  Bytes cut = GradientPng(4, 3);
  // The signature takes 8 bytes and the header chunk 25, so 40 bytes keep both whole and break off
  // 7 bytes into the next chunk.
  cut.resize(40);
  Put("cut.png", cut);
  EXPECT_EQ(Add("cut.png"), -1);
}

TEST_F(SpriteListTest, StripsCutTheImageIntoEqualFrames) {
  Put("strip.png", GradientPng(100, 2));
  struct Case {
    int32_t images;
    int32_t frames, frameWidth;
  };
  // The frame count is held between 1 and the image width. 100 / 3 gives 33 columns a frame and
  // leaves column 99 unused; 0 and -4 become one whole frame; 1000 becomes 100 frames of one
  // column.
  for (const Case c : {Case{3, 3, 33}, Case{0, 1, 100}, Case{-4, 1, 100}, Case{1000, 100, 1}}) {
    SCOPED_TRACE(c.images);
    const int32_t index = Add("strip.png", c.images, 5, 1);
    ASSERT_GE(index, 0);
    const CSprite* s = Sprite_Get(index);
    EXPECT_EQ(s->num_subimages, c.frames);
    EXPECT_EQ(s->width, c.frameWidth);
    EXPECT_EQ(s->height, 2);
    // The origin is stored as given, even where it falls outside the frame, as 5 does for frames
    // one pixel wide.
    EXPECT_EQ(s->xoffset, 5);
    EXPECT_EQ(s->yoffset, 1);
    ASSERT_EQ(s->bitmaps.size(), static_cast<size_t>(c.frames));
    // Frame n starts at column n x width of the strip: its first pixel's red is that column.
    const CBitmap32& last = *s->bitmaps.back();
    EXPECT_EQ(last.GetWidth(), c.frameWidth);
    // For three frames the last starts at 2 x 33 = 66, for a hundred at 99, and for a single frame
    // at 0.
    EXPECT_EQ(last.GetPixels()[0] & 0xFF, static_cast<uint32_t>((c.frames - 1) * c.frameWidth));
    EXPECT_EQ(s->radius, Sprite_CornerRadius(c.frameWidth, 2, 5, 1));
  }
}

TEST_F(SpriteListTest, BoundingBoxAndMasksComeFromTheOpaquePixels) {
  // Column 0 black (the background colour: the bottom-left pixel), the rest red and opaque.
  test::PngDescription d;
  d.width = 6;
  d.height = 4;
  d.colourType = 2;
  for (int y = 0; y < 4; ++y) {
    // Colour type 2 has no alpha, so only background removal can make column 0 see-through here.
    for (int x = 0; x < 6; ++x) d.samples.insert(d.samples.end(), {uint16_t(x == 0 ? 0 : 200), 0, 0});
  }
  Put("edge.png", test::WritePng(d));
  Put("alpha.png", GradientPng(6, 4));  // column 0 has alpha 0
  struct Case {
    const char* file;
    bool transparent;  // background removal; off takes the 32-bit path and keeps alpha
    bool masks;        // precise masks need the background-removing load
  };
  for (const Case c : {Case{"edge.png", true, true}, Case{"alpha.png", false, false}}) {
    SCOPED_TRACE(c.file);
    const int32_t index = Sprite_Add(c.file, 1, true, c.transparent, false, true, 0, 0);
    ASSERT_GE(index, 0);
    const CSprite* s = Sprite_Get(index);
    // The edges are inclusive pixel positions: with column 0 left out of a 6 x 4 image, the box
    // runs from 1 to 5 across and from 0 to 3 down.
    EXPECT_EQ(s->bbox_left, 1.0f);
    EXPECT_EQ(s->bbox_top, 0.0f);
    EXPECT_EQ(s->bbox_right, 5.0f);
    EXPECT_EQ(s->bbox_bottom, 3.0f);
    ASSERT_EQ(s->masks_built, c.masks);
    if (!c.masks) continue;
    ASSERT_EQ(s->masks.size(), 1u);
    // The mask has one entry a pixel, row by row. Entry 0 is the removed column, entry 1 its
    // opaque neighbour, and entry 23 = 3 x 6 + 5 the last pixel of the last row.
    EXPECT_EQ(s->masks[0].pixels[0], 0);
    EXPECT_EQ(s->masks[0].pixels[1], 1);
    EXPECT_EQ(s->masks[0].pixels[23], 1);
  }
}

TEST_F(SpriteListTest, AddsAppendAndFailedAddsLeaveNothingBehind) {
  // Starting at 40 empty slots makes the next index 40, so an index or a generated name cannot be
  // mistaken for a default of 0.
  Sprite_SetSlotCount(40);
  Put("ok.png", GradientPng(2, 2));
  EXPECT_EQ(Add("missing.png"), -1);
  EXPECT_EQ(Add("vector.QbS"), -1) << "vector files have no reader yet";
  EXPECT_EQ(Sprite_SlotCount(), 40) << "a failed add takes its slot back";
  EXPECT_EQ(Sprite_FindByName("__newsprite40"), -1);
  EXPECT_EQ(Add("ok.png"), 40);
  EXPECT_STREQ(Sprite_GetName(40), "__newsprite40");
  EXPECT_EQ(Sprite_FindByName("__newsprite40"), 40);
  EXPECT_EQ(Sprite_Get(40)->index, 40);
  EXPECT_STREQ(Sprite_Get(40)->name, "__newsprite40");
  // Deleting empties the slot and drops its name but does not shorten the list, which is why the
  // next add gets 41. A failed add differs: its slot is taken away again.
  EXPECT_TRUE(Sprite_Delete(40));
  EXPECT_FALSE(Sprite_Delete(40)) << "an empty slot";
  EXPECT_FALSE(Sprite_Delete(-1));
  EXPECT_STREQ(Sprite_GetName(40), "<undefined>");
  EXPECT_EQ(Sprite_FindByName("__newsprite40"), -1);
  EXPECT_EQ(Add("ok.png"), 41) << "indices are never reused";
  // Sprites are counted, not slots: 42 slots exist by now and only slot 41 is filled.
  EXPECT_EQ(Sprite_Count(), 1);
  EXPECT_EQ(Sprite_AddEmpty(), 42);
  EXPECT_EQ(Sprite_Get(42)->num_subimages, 0);
}

TEST_F(SpriteListTest, ReplaceReloadsInPlace) {
  Put("small.png", GradientPng(2, 2));
  Put("wide.png", GradientPng(9, 3));
  const int32_t index = Add("small.png");
  ASSERT_GE(index, 0);
  int refreshed = -1;
  // The hook is a lambda without captures, so it reaches the local through a static pointer. That
  // pointer is stale once the test ends; TearDown clears the hook before it frees anything.
  static int* refreshedSlot;
  refreshedSlot = &refreshed;
  g_SpriteListHooks.refreshInstances = [](int32_t sprite) { *refreshedSlot = sprite; };
  // The 9-pixel image cut in three gives frames 3 wide. The sprite keeps its index and generated
  // name, and the hook is told that index.
  EXPECT_TRUE(Sprite_Replace(index, "wide.png", 3, true, false, false, true, 0, 0));
  const CSprite* s = Sprite_Get(index);
  EXPECT_EQ(s->width, 3);
  EXPECT_EQ(s->num_subimages, 3);
  EXPECT_EQ(refreshed, index);
  EXPECT_EQ(Sprite_FindByName("__newsprite0"), index);
  // The slot after the only sprite does not exist, so there is nothing to replace.
  EXPECT_FALSE(Sprite_Replace(index + 1, "wide.png", 1, true, false, false, true, 0, 0));
  EXPECT_FALSE(Sprite_Replace(index, "absent.png", 1, true, false, false, true, 0, 0));
  EXPECT_EQ(Sprite_Get(index)->num_subimages, 3) << "a missing file changes nothing";
}

TEST_F(SpriteListTest, NamesWhoseHashesCollideStayApart) {
  // Find two names with equal 31-bit hashes (the map's key hash).
  std::unordered_map<uint32_t, std::string> seen;
  std::string a, b;
  // The loop ends at the first repeated hash. With evenly spread 31-bit hashes that takes around
  // 58,000 names, so the search is short.
  for (int i = 0; a.empty(); ++i) {
    std::string name = "spr_" + std::to_string(i);
    const uint32_t h = StringHash(name.c_str()) & 0x7FFFFFFFu;
    // emplace does not overwrite an existing entry: on a collision the iterator gives the earlier
    // name, and the current one is its partner. Names differ by their number, so the two are never
    // equal.
    auto [it, fresh] = seen.emplace(h, name);
    if (!fresh) {
      a = it->second;
      b = name;
    }
  }
  Sprite_SetSlotCount(2);
  Sprite_SetSlot(0, std::make_unique<CSprite>(), a.c_str());
  Sprite_SetSlot(1, std::make_unique<CSprite>(), b.c_str());
  EXPECT_EQ(Sprite_FindByName(a.c_str()), 0);
  EXPECT_EQ(Sprite_FindByName(b.c_str()), 1);
  EXPECT_TRUE(Sprite_Delete(1));
  // Both names share one hash key, so lookup and removal have to compare the text as well.
  EXPECT_EQ(Sprite_FindByName(a.c_str()), 0) << "deleting one name must not remove the other";
  EXPECT_EQ(Sprite_FindByName(b.c_str()), -1);
}

TEST_F(SpriteListTest, UrlAddsReturnAtOnceAndFailWithoutHttp) {
  struct Posted {
    std::string url;
    // The -2 defaults differ from the expected 0 and -1, so a hook that never ran cannot pass.
    int32_t index = -2, httpStatus = -2, status = -2;
  };
  // Static so that the captureless hook can write to it, and reset because its value would outlast
  // a repeated run. The URL is copied into a string, so the hook's pointer need not stay valid.
  static Posted posted;
  posted = {};
  g_SpriteListHooks.postImageLoaded = [](const char* url, int32_t index, int32_t http, int32_t status) {
    posted = {url, index, http, status};
  };
  // No httpGet hook is set here. The add still returns a named, empty sprite, and the failure has
  // been posted by the time the call returns.
  const int32_t index = Sprite_Add("https://example.invalid/a.png", 1, true, true, false, true, 0, 0);
  EXPECT_EQ(index, 0);
  ASSERT_NE(Sprite_Get(index), nullptr);
  EXPECT_EQ(Sprite_Get(index)->num_subimages, 0);
  EXPECT_EQ(Sprite_FindByName("__newsprite0"), 0);
  EXPECT_EQ(posted.url, "https://example.invalid/a.png");
  EXPECT_EQ(posted.index, 0);
  EXPECT_EQ(posted.status, -1) << "a request that never ran is reported as failed";
}

TEST_F(SpriteListTest, RequestsHandedOutAreCompletedThenFreedByTheirHolder) {
  const Bytes png = GradientPng(4, 4);
  // A native extension fetches the data itself.
  int32_t index = -1;
  SpriteAsyncRequest* ext =
      Sprite_AddEmptyForExtension(&index, 3, 1, 2, kSpriteRequestPrecise | kSpriteRequestPreload);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(Sprite_FindByName("__newsprite0"), 0);
  EXPECT_EQ(ext->index, 0);
  EXPECT_EQ(ext->imageCount, 2);
  EXPECT_EQ(ext->xOrigin, 3);
  EXPECT_EQ(ext->yOrigin, 1);
  EXPECT_EQ(ext->flags, kSpriteRequestPrecise | kSpriteRequestPreload);
  int32_t status = 99;
  // The request carries the target index, the origin and the frame count, so completion needs no
  // other link to the sprite: the 4-wide PNG is cut into two frames. The request is not freed by
  // this; its holder does that afterwards.
  Sprite_OnAsyncLoaded("ext://a", 200, png.data(), static_cast<uint32_t>(png.size()), *ext, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Sprite_Get(0)->num_subimages, 2);
  EXPECT_EQ(Sprite_Get(0)->xoffset, 3);
  SpriteAsyncRequest_Free(ext);

  // An HTTP layer that takes the download keeps the request until its clean-up.
  static SpriteAsyncRequest* taken;
  taken = nullptr;
  // Returning true means the hook has taken the request, which then outlives Sprite_Add and must
  // be freed by whoever took it.
  g_SpriteListHooks.httpGet = [](const char*, SpriteAsyncRequest* r) {
    taken = r;
    return true;
  };
  EXPECT_EQ(Sprite_Add("http://h/b.png", 1, false, true, false, true, 0, 0), 1);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->index, 1);
  // The flags mirror the add's arguments: precise and smooth were false, transparent and preload
  // true.
  EXPECT_EQ(taken->flags, kSpriteRequestTransparent | kSpriteRequestPreload);
  EXPECT_EQ(Sprite_Get(1)->num_subimages, 0) << "empty until the download completes";
  SpriteAsyncRequest_Free(taken);
  SpriteAsyncRequest_Free(nullptr);
}

TEST_F(SpriteListTest, UrlCompletionDecodesOnlyGoodReplies) {
  const int32_t index = Sprite_AddEmpty();
  const Bytes png = GradientPng(4, 4);
  const Bytes html = {'<', 'h', 't', 'm', 'l', '>'};
  // Two frames with origin (1, 1). All cases complete into the same sprite, so the PNG must stay
  // last: the earlier ones expect 0 frames because nothing has been loaded yet.
  const SpriteAsyncRequest request{index, 2, 1, 1, kSpriteRequestPrecise};
  struct Case {
    const char* name;
    int32_t http;
    const Bytes* body;
    int32_t status;
    // The console line is expected only when a 200 reply brought data that would not decode. An
    // error page or an empty body fails before any decoding.
    bool decodeLine;
    int32_t frames;
  };
  const Case cases[] = {
      {"404 with a page", 404, &html, -1, false, 0},
      {"200 empty", 200, nullptr, -1, false, 0},
      {"200 undecodable", 200, &html, -1, true, 0},
      {"200 PNG", 200, &png, 0, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ConsoleCapture console(g_pRuntimeConsole);
    int32_t status = 99;
    const uint8_t* body = c.body != nullptr ? c.body->data() : nullptr;
    const auto length = static_cast<uint32_t>(c.body != nullptr ? c.body->size() : 0);
    // The same event number is returned for failures and successes; only the status tells them
    // apart.
    EXPECT_EQ(Sprite_OnAsyncLoaded("http://h/x", c.http, body, length, request, &status),
              kSpriteImageLoadedEvent);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(console.text.find("Failed to decode data in Sprite_Add http://h/x\n") != std::string::npos,
              c.decodeLine) << console.text;
    EXPECT_EQ(Sprite_Get(index)->num_subimages, c.frames);
  }
  EXPECT_EQ(Sprite_Get(index)->width, 2);
  EXPECT_EQ(Sprite_Get(index)->xoffset, 1);
}

TEST_F(SpriteListTest, AStripWithoutAnImageSaysSo) {
  CSprite s;
  test::ConsoleCapture console(g_pRuntimeConsole);
  // Without pixels the call still returns true, so the result does not show that frames exist;
  // num_subimages does.
  EXPECT_TRUE(s.LoadFromPixels(nullptr, 4, 4, 1, true, true, false, 0, 0, false));
  EXPECT_EQ(console.text, "CSprite::LoadStrip :: Unable to load sprite data\n");
  EXPECT_EQ(s.num_subimages, 0);
  EXPECT_TRUE(s.bitmaps.empty());
  EXPECT_EQ(s.MaskForFrame(0), nullptr);
}

TEST_F(SpriteListTest, OneFrameFromABitmapKeepsNameAndIndex) {
  const int32_t index = Sprite_AddEmpty();
  CSprite* s = Sprite_Get(index);
  std::unique_ptr<TBitmap> bitmap = CBitmap32(3, 2, 0x0000FFu).ToTBitmap();
  // The bitmap stays owned by this test. Loading fills in a sprite already in the list, so its
  // index and name have to survive.
  s->LoadFromBitmap(bitmap.get(), true, false, false, false, 1, 0, true);
  EXPECT_EQ(s->index, index);
  EXPECT_STREQ(s->name, "__newsprite0");
  EXPECT_EQ(s->num_subimages, 1);
  EXPECT_EQ(s->width, 3);
  EXPECT_FALSE(s->preload);
  ASSERT_EQ(s->frames.size(), 1u);
  EXPECT_EQ(s->frames[0]->originalHeight, 2);
  EXPECT_EQ(s->radius, Sprite_CornerRadius(3, 2, 1, 0));
  // Not transparent: the whole frame is the box, and no masks are built.
  EXPECT_EQ(s->bbox_right, 2.0f);
  EXPECT_EQ(s->bbox_bottom, 1.0f);
  EXPECT_FALSE(s->masks_built);
}

// A plain TEST: the record is used alone, without the list, the sandbox or a renderer.
TEST(SpriteRecord, DefaultsAndFreeKeepTheSpeedSettings) {
  CSprite s;
  EXPECT_EQ(s.width, 1);
  EXPECT_EQ(s.height, 1);
  EXPECT_EQ(s.playback_speed, 30.0f);
  EXPECT_TRUE(s.use_mask);
  EXPECT_TRUE(s.transparent);
  EXPECT_TRUE(s.per_frame_masks);
  EXPECT_EQ(s.bbox_right, 0.0f);
  // Each value set here differs from its default, so the checks after Free can tell a kept field
  // from a reset one.
  s.playback_speed = 4.0f;
  s.playback_speed_type = 1;
  s.rotated_bbox = true;
  s.per_frame_masks = false;
  s.width = 9;
  s.use_mask = false;
  s.SetNineSlice(NineSlice_Create());
  // Free puts size, mask use and nine-slice back to their defaults but keeps the speed settings,
  // rotated_bbox and per_frame_masks. The sprite only lets go of the nine-slice; the collector
  // owns it.
  s.Free();
  EXPECT_EQ(s.playback_speed, 4.0f);
  EXPECT_EQ(s.playback_speed_type, 1);
  EXPECT_TRUE(s.rotated_bbox);
  EXPECT_FALSE(s.per_frame_masks);
  EXPECT_EQ(s.width, 1);
  EXPECT_TRUE(s.use_mask);
  EXPECT_EQ(s.nineslice, nullptr);
}

}  // namespace

}  // namespace sprite_list_test
