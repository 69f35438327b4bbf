// The SPRT chunk read from files the test writer builds: every frame-count form under both header
// major versions, the extended header's versions, packed masks, nine-slice records, vector and
// skeleton bodies, and corrupt entries that must fail the load with a message.
#include "sprite/sprite_chunk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/game_image.h"
#include "support/vm_environment.h"

namespace sprite_chunk_test {

namespace {

// Nine-slice objects belong to the collector: whatever a test leaves is freed at exit.
[[maybe_unused]] ::testing::Environment* const kFreeObjects = test::AddFreeObjectsAtExit();

using test::DataFileWriter;
using test::SpriteDef;
using test::SpriteFrameCountForm;

// Each test describes sprites in w_, and Load builds the file bytes into image_ and hands the SPRT
// chunk to SPRT_Load. The tests then look at the sprites through the global sprite functions.
// Loaded bitmap and vector frames point straight at page entries inside image_, so that buffer has
// to stay alive and in place while sprites are examined.
class SpriteChunkTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so image_ still exists while the sprite list
  // is reset.
  void TearDown() override { Sprite_Init(); }

  // A writer for a game of header major version 'major' with 'pages' texture pages.
  void Start(int32_t major, int pages = 4) {
    // Load derives its major-version flag from this same field, so the file and the flag given to
    // the loader agree.
    w_.gen8().projectVersion = major;
    for (int i = 0; i < pages; ++i) {
      // The default four pages get x = 0, 10, 20 and 30. A SpriteDef names its frames by index
      // into these pages, so a test may use 0 to 3.
      w_.AddTexturePage({.x = static_cast<int16_t>(10 * i), .width = 8, .height = 8, .texture = 0});
    }
  }

  // Replaces image_, so a sprite pointer or Page address taken before a call must not be used
  // after it. The empty-image check is an EXPECT because ASSERT needs a function returning void.
  bool Load(std::string* error = nullptr) {
    image_ = w_.Build();
    EXPECT_FALSE(image_.empty()) << w_.error();
    return SPRT_Load(test::ChunkOf(w_, image_, "SPRT"), w_.gen8().projectVersion >= 2, error);
  }

  // Address of page entry i inside the built file. The layout is filled in by Build, so call this
  // after Load. Comparing it with a frame pointer shows both which page was chosen and that the
  // entry is used in place, not copied.
  const void* Page(int i) const { return image_.data() + w_.layout().texturePageOffsets[i]; }

  DataFileWriter w_;
  std::vector<uint8_t> image_;
};

TEST_F(SpriteChunkTest, FrameCountFormsUnderEachMajorVersion) {
  struct Case {
    const char* name;
    int32_t major;
    SpriteFrameCountForm form;
    int32_t expectedFrames;  // the frames written are pages 2, 0, 1
    // Every case writes a speed of 12.5, but it is expected back just where the extended header is
    // read; the other cases expect 30.
    float expectedSpeed;
  };
  // The last case is expected to load, not fail: under major 1 the extended form gives a sprite
  // without frames, and the mask count behind it must still come out as 1.
  const Case cases[] = {
      {"count word, major 1", 1, SpriteFrameCountForm::kWord, 3, 30.0f},
      {"count word, major 2", 2, SpriteFrameCountForm::kWord, 3, 30.0f},
      {"zero then count, major 2", 2, SpriteFrameCountForm::kZeroThenWord, 3, 30.0f},
      {"extended, major 2", 2, SpriteFrameCountForm::kExtended, 3, 12.5f},
      {"extended, major 1: no count, no speed", 1, SpriteFrameCountForm::kExtended, 0, 30.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh writer per case keeps the sprite at index 0 and the pages from piling up.
    w_ = DataFileWriter{};
    Start(c.major);
    SpriteDef d{.name = "spr_form", .width = 8, .height = 8, .form = c.form, .playbackSpeed = 12.5f,
                .playbackSpeedType = 1, .frames = {2, 0, 1}};
    // One mask for three frames, given as one byte per pixel: 8 x 8 = 64.
    d.masks.assign(1, std::vector<uint8_t>(64, 1));
    w_.AddSprite(d);
    std::string error;
    ASSERT_TRUE(Load(&error)) << error;
    const CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, kSpriteTypeBitmap);
    EXPECT_EQ(s->num_subimages, c.expectedFrames);
    ASSERT_EQ(s->frames.size(), static_cast<size_t>(c.expectedFrames));
    // The page order 2, 0, 1 differs from the file order, so a loader that simply counted pages
    // upward would fail. The sprite must not own these entries, as they are part of image_.
    if (c.expectedFrames == 3) {
      EXPECT_EQ(static_cast<const void*>(s->frames[0]), Page(2));
      EXPECT_EQ(static_cast<const void*>(s->frames[2]), Page(1));
      EXPECT_FALSE(s->owns_frames);
    }
    EXPECT_EQ(s->playback_speed, c.expectedSpeed);
    // The mask count right after the frames is read from the right place.
    EXPECT_EQ(s->num_packed_masks, 1);
    EXPECT_STREQ(s->name, "spr_form");
    EXPECT_EQ(Sprite_FindByName("spr_form"), 0);
  }
}

TEST_F(SpriteChunkTest, ExtendedHeaderVersionsReadTheirRecords) {
  struct Case {
    int32_t version;
    bool nineSlice;
  };
  // The definition carries a sequence and a nine-slice record for all three versions; a nine-slice
  // object is expected from version 3 alone.
  for (const Case c : {Case{1, false}, Case{2, false}, Case{3, true}}) {
    SCOPED_TRACE(c.version);
    w_ = DataFileWriter{};
    Start(2);
    SpriteDef d{.width = 4, .height = 4, .form = SpriteFrameCountForm::kExtended,
                .version = c.version, .playbackSpeed = 7.0f, .playbackSpeedType = 1,
                .sequenceRecord = {0, 0, 0, 0, 1, 2, 3, 4},
                .nineSlice = test::SpriteNineSliceDef{.left = 1, .top = 2, .right = 3, .bottom = 4,
                                                      .enabled = 1, .tilemode = {0, 1, 2, 3, 4}},
                .frames = {0}};
    w_.AddSprite(d);
    std::string error;
    ASSERT_TRUE(Load(&error)) << error;
    const CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->playback_speed, 7.0f);
    EXPECT_EQ(s->playback_speed_type, 1);
    // The frame count follows the extended header, so a header stepped over with the wrong length
    // for its version would show up here.
    EXPECT_EQ(s->num_subimages, 1);
    // ASSERT, since the checks below dereference the record.
    ASSERT_EQ(s->nineslice != nullptr, c.nineSlice);
    if (c.nineSlice) {
      EXPECT_EQ(s->nineslice->left, 1);
      EXPECT_EQ(s->nineslice->bottom, 4);
      EXPECT_TRUE(s->nineslice->enabled);
      EXPECT_EQ(s->nineslice->tilemode[4], 4);
      EXPECT_TRUE(s->nineslice->cache_dirty);
    }
  }
}

TEST_F(SpriteChunkTest, FixedPartFieldsAndRadius) {
  struct Case {
    int32_t width, height, originX, originY, radius;
  };
  // The radii equal the distance from the origin to the farthest corner, rounded up. For 10 x 10
  // at (0, 0) that is sqrt(200) = 14.14, so 15; 3 x 4 gives exactly 5 and stays 5. With the origin
  // at (30, 0), outside the 20 x 2 frame, the farthest corner is (0, 2): sqrt(904) = 30.07, so 31.
  const Case cases[] = {{10, 10, 0, 0, 15}, {10, 10, 5, 5, 8}, {3, 4, 0, 0, 5}, {20, 2, 30, 0, 31}};
  Start(2);
  for (const Case& c : cases) {
    // The four box values differ, so two swapped fields can't pass. Note the order right, bottom,
    // top.
    w_.AddSprite({.width = c.width, .height = c.height, .bboxLeft = 1, .bboxRight = 2,
                  .bboxBottom = 3, .bboxTop = 4, .smooth = 1, .bboxMode = 2, .collisionKind = 2,
                  .originX = c.originX, .originY = c.originY, .frames = {0}});
  }
  std::string error;
  ASSERT_TRUE(Load(&error)) << error;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const CSprite* s = Sprite_Get(static_cast<int32_t>(i));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->radius, cases[i].radius);
    EXPECT_EQ(s->xoffset, cases[i].originX);
    EXPECT_EQ(s->bbox_left, 1.0f);
    EXPECT_EQ(s->bbox_right, 2.0f);
    EXPECT_EQ(s->bbox_bottom, 3.0f);
    EXPECT_EQ(s->bbox_top, 4.0f);
    EXPECT_EQ(s->bbox_mode, 2);
    EXPECT_TRUE(s->smooth);
    EXPECT_FALSE(s->use_mask) << "collision kind 2 is not precise";
    EXPECT_TRUE(s->rotated_bbox);
  }
}

TEST_F(SpriteChunkTest, PackedMaskCountsAndUnpacking) {
  // Mask n of a 10 x 3 frame: column n solid in every row, plus pixel (9, 2).
  const auto mask = [](int n) {
    // A width of 10 is no multiple of 8 and byte 29 = 2 * 10 + 9 is the very last pixel, so a
    // wrong row stride or a row cut short changes the result.
    std::vector<uint8_t> m(30, 0);
    for (int y = 0; y < 3; ++y) m[static_cast<size_t>(y * 10 + n)] = 1;
    m[29] = 1;
    return m;
  };
  struct Case {
    const char* name;
    int frames;
    int masks;
    bool perFrame;
  };
  // The per-frame flag is expected to be true for a sprite without masks too, so it doesn't tell
  // whether there are masks; num_packed_masks does.
  const Case cases[] = {{"one per frame", 4, 4, true}, {"one for five frames", 5, 1, false},
                        {"none", 3, 0, true}};
  Start(2);
  for (const Case& c : cases) {
    SpriteDef d{.width = 10, .height = 3, .frames = std::vector<int32_t>(static_cast<size_t>(c.frames), 0)};
    for (int n = 0; n < c.masks; ++n) d.masks.push_back(mask(n));
    w_.AddSprite(d);
  }
  std::string error;
  ASSERT_TRUE(Load(&error)) << error;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    CSprite* s = Sprite_Get(static_cast<int32_t>(i));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->num_packed_masks, c.masks);
    EXPECT_EQ(s->packed_masks != nullptr, c.masks > 0);
    EXPECT_EQ(s->per_frame_masks, c.perFrame);
    EXPECT_FALSE(s->masks_built) << "masks are unpacked on first use";
    s->EnsureMasks();
    if (c.masks == 0) {
      EXPECT_FALSE(s->masks_built);
      EXPECT_EQ(s->MaskForFrame(0), nullptr) << "no mask, and no modulo by zero";
      // The checks below call masks.back(), which is undefined on an empty vector.
      continue;
    }
    ASSERT_EQ(s->masks.size(), static_cast<size_t>(c.masks));
    // Frame -1 wraps to the last mask; every frame of a single-mask sprite uses mask 0.
    const SpriteMask* last = s->MaskForFrame(-1);
    ASSERT_NE(last, nullptr);
    // Compares addresses: MaskForFrame returns a pointer into s->masks. With four masks, frame -1
    // gives mask 3.
    EXPECT_EQ(last, &s->masks.back());
    for (int n = 0; n < c.masks; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(s->masks[static_cast<size_t>(n)].pixels, mask(n));
    }
  }
}

TEST_F(SpriteChunkTest, EmptySlotsVectorAndSkeletonEntries) {
  Start(2);
  w_.AddEmptySpriteSlot();
  w_.AddSprite({.name = "vec", .form = SpriteFrameCountForm::kExtended, .type = 1,
                .frames = {1, 3}, .vectorVersion = 8, .vectorBlock = {9, 9, 9, 9}});
  w_.AddSprite({.name = "skel_old", .form = SpriteFrameCountForm::kExtended, .type = 2,
                .skeletonVersion = 1, .skeletonJson = "{}", .skeletonAtlas = "a",
                .skeletonTextures = {{2, 2, {1, 2, 3}}}});
  w_.AddSprite({.name = "skel_new", .form = SpriteFrameCountForm::kExtended, .type = 2,
                .skeletonVersion = 3, .skeletonJson = "{}",
                .skeletonTextures = {{1, 1, {1}}, {2, 2, {2, 2}}}});
  w_.AddSprite({.name = "skel_v4", .form = SpriteFrameCountForm::kExtended, .type = 2,
                .skeletonVersion = 4});
  w_.AddSprite({.name = "after", .frames = {0}});
  // The skeleton reports are printed during the load, so the capture has to be in place before it.
  test::ConsoleCapture out(g_pOutputConsole);
  std::string error;
  // The three skeleton entries are reported on the console, yet the load as a whole succeeds and
  // they keep their slots.
  ASSERT_TRUE(Load(&error)) << error;
  EXPECT_EQ(Sprite_SlotCount(), 6);
  EXPECT_FALSE(Sprite_Exists(0));
  EXPECT_STREQ(Sprite_GetName(0), "<undefined>");
  const CSprite* vec = Sprite_Get(1);
  ASSERT_NE(vec, nullptr);
  EXPECT_EQ(vec->type, kSpriteTypeVector);
  ASSERT_EQ(vec->frames.size(), 2u);
  EXPECT_EQ(static_cast<const void*>(vec->frames[1]), Page(3));
  EXPECT_TRUE(vec->vector_from_file);
  const std::string bar(77, '!');
  for (int i : {2, 3, 4}) {
    SCOPED_TRACE(i);
    const CSprite* s = Sprite_Get(i);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, kSpriteTypeSkeleton);
    EXPECT_EQ(s->num_subimages, kSkeletonFrameCount);
    // The report ends in the sprite's own name, so each of the three entries must have produced
    // its own.
    const std::string report = bar + "\n" + bar + "\nSpine Error Detected: " + Sprite_GetName(i) + " - ";
    EXPECT_NE(out.text.find(report), std::string::npos) << out.text;
  }
  // The bodies were stepped over exactly: the entry after them loads.
  ASSERT_NE(Sprite_Get(5), nullptr);
  EXPECT_EQ(Sprite_Get(5)->num_subimages, 1);
}

// Corrupt entries, made by changing words of a good file: each fails the whole load with a
// message naming the entry, and leaves no sprite behind.
TEST_F(SpriteChunkTest, CorruptEntriesFailTheLoad) {
  struct Case {
    const char* name;
    int field;        // which word to change (see below)
    uint32_t value;
    const char* message;
  };
  enum { kFrameCount, kFirstFrame, kMaskCount, kName, kEntryOffset, kNineSlice, kWidth };
  const Case cases[] = {
      {"negative frame count", kFrameCount, static_cast<uint32_t>(-5), "negative frame count (-5)"},
      {"huge frame count", kFrameCount, 0x7FFFFFF0u, "frame table of 2147483632 entries that runs past its chunk"},
      {"frame offset outside the file", kFirstFrame, 0xFFFFFF00u, "frame 0's page entry outside the file"},
      {"negative mask count", kMaskCount, static_cast<uint32_t>(-1), "negative mask count (-1)"},
      {"masks past the chunk", kMaskCount, 1000000u, "1000000 masks that run past its chunk"},
      {"name outside the file", kName, 0xFFFFFFF0u, "name outside the file"},
      {"entry outside the chunk", kEntryOffset, 0xFFFFFFF0u, "lies outside its chunk"},
      {"nine-slice record outside the file", kNineSlice, 0xFFFFFFF0u, "nine-slice record outside the file"},
      {"mask of a zero-width frame", kWidth, 0u, "masks for a frame of 0 x 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w_ = DataFileWriter{};
    Start(2);
    // A valid entry ahead of the bad one: it shows that the message counts from entry 1 and that
    // sprites read before the failure are dropped as well.
    w_.AddSprite({.name = "good", .width = 8, .height = 8, .frames = {0}});
    SpriteDef d{.name = "bad", .width = 8, .height = 8, .form = SpriteFrameCountForm::kExtended,
                .version = 3, .nineSlice = test::SpriteNineSliceDef{}, .frames = {1, 2}};
    d.masks.assign(2, std::vector<uint8_t>(64, 1));
    w_.AddSprite(d);
    image_ = w_.Build();
    ASSERT_FALSE(image_.empty()) << w_.error();
    const uint32_t entry = w_.layout().spriteEntryOffsets[1];
    // The extended header of a version 3 entry in a major-2 game: -1, version, type, speed,
    // speed type, sequence, nine-slice; then the frame count and the frame offsets.
    uint32_t at = 0;
    // The fixed part is 14 words, so the -1 stands at entry + 56 and the version at entry + 60.
    // From there type is at +4, speed +8, speed type +12, sequence +16, nine-slice +20, frame
    // count +24 and the first frame offset +28. In the chunk payload the entry count comes first,
    // so the offset of entry 1 is at 4 + 4 = 8.
    switch (c.field) {
      case kFrameCount: at = entry + 60 + 24; break;
      case kFirstFrame: at = entry + 60 + 28; break;
      case kMaskCount: at = w_.layout().spriteMaskOffsets[1]; break;
      case kName: at = entry; break;
      case kEntryOffset: at = w_.layout().chunks.at("SPRT").payloadOffset + 8; break;
      case kNineSlice: at = entry + 60 + 20; break;
      case kWidth: at = entry + 4; break;
    }
    DataFileWriter::PutU32(&image_, at, c.value);
    std::string error;
    // Calls SPRT_Load directly, because Load would build the file again and lose the changed word.
    EXPECT_FALSE(SPRT_Load(test::ChunkOf(w_, image_, "SPRT"), true, &error));
    EXPECT_NE(error.find("SPRT entry 1: "), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(Sprite_SlotCount(), 0);
    EXPECT_EQ(Sprite_FindByName("good"), -1);
  }
}

TEST_F(SpriteChunkTest, ATableRunningPastItsChunkIsRefused) {
  Start(2);
  w_.AddSprite({.frames = {0}});
  image_ = w_.Build();
  // The payload's first word is the entry count. At four bytes an offset, 0x40000000 entries take
  // 2^32 bytes, which is 0 in 32-bit arithmetic, so a bound check that wrapped would let this
  // table through.
  DataFileWriter::PutU32(&image_, w_.layout().chunks.at("SPRT").payloadOffset, 0x40000000u);
  std::string error;
  EXPECT_FALSE(SPRT_Load(test::ChunkOf(w_, image_, "SPRT"), true, &error));
  EXPECT_EQ(error, "SPRT table of 1073741824 entries runs past its chunk");
}

}  // namespace

}  // namespace sprite_chunk_test
