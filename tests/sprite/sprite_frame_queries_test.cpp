// The frame queries: a frame's used rectangle from its page entry or its bitmap, the scaled box
// relative to the origin (plain, mirrored, compatibility mode, and the nine-slice forms that
// stretch only the centre band), and the skeleton slot search without a skeleton runtime.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "data/ds_list.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "support/values.h"
#include "support/vm_environment.h"
#include "value/instance.h"

namespace sprite_frame_queries_test {

namespace {

[[maybe_unused]] ::testing::Environment* const kFreeObjects = test::AddFreeObjectsAtExit();

using Rect = std::array<float, 4>;

TEST(SpriteFrameRect, FromThePageEntryElseTheBitmapsOpaquePixels) {
  // Entry: source 5 x 6 drawn at (2, 3) inside its frame.
  TexturePageEntry entry{40, 40, 5, 6, 2, 3, 5, 6, 10, 10, 0};
  CSprite paged;
  paged.num_subimages = 3;
  paged.has_frames = true;
  paged.frames = {&entry, nullptr, &entry};

  // Frame 0 opaque in columns 1..2 of rows 0..1 of a 4 x 3 bitmap; frame 1 wholly transparent.
  CSprite bitmapped;
  bitmapped.num_subimages = 2;
  bitmapped.bitmaps.push_back(std::make_unique<CBitmap32>(4, 3, 0xFFFFFFu));
  bitmapped.bitmaps.push_back(std::make_unique<CBitmap32>(4, 3, 0xFFFFFFu));
  auto first = bitmapped.bitmaps[0]->GetPixels();
  for (size_t i = 0; i < first.size(); ++i) {
    const size_t x = i % 4, y = i / 4;
    if (x == 0 || x == 3 || y == 2) first[i] &= 0x00FFFFFFu;
  }
  for (uint32_t& p : bitmapped.bitmaps[1]->GetPixels()) p &= 0x00FFFFFFu;

  CSprite vector;
  vector.type = kSpriteTypeVector;
  vector.num_subimages = 1;
  vector.has_frames = true;
  vector.frames = {&entry};

  struct Case {
    const char* what;
    const CSprite* sprite;
    int32_t frame;
    Rect rect;
  };
  const Case cases[] = {
      {"page entry", &paged, 2, {2, 3, 7, 9}},
      {"no entry", &paged, 1, {0, 0, 0, 0}},
      {"frame -1", &paged, -1, {0, 0, 0, 0}},
      {"frame = count", &paged, 3, {0, 0, 0, 0}},
      {"bitmap", &bitmapped, 0, {1, 0, 2, 1}},
      {"transparent bitmap", &bitmapped, 1, {3, 2, 0, 0}},
      {"vector", &vector, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.sprite->GetFrameRect(c.frame), c.rect);
  }
}

TEST(SpriteScaledBox, PlainMirroredCompatibleAndNineSliced) {
  struct Slices {
    bool on;
    int32_t left, top, right, bottom;
  };
  struct Case {
    const char* what;
    float bboxLeft, bboxRight;  // top 0, bottom 9 throughout
    int32_t xoffset, yoffset;
    float xscale, yscale;
    bool compat;
    Slices slices;
    Rect box;
  };
  const Case cases[] = {
      {"plain", 0, 9, 3, 2, 1, 1, false, {}, {-3, -2, 7, 8}},
      {"scaled", 0, 9, 3, 2, 2, 0.5f, false, {}, {-6, -1, 14, 4}},
      // Mirrored about the origin and put in order; the new right edge is truncated.
      {"mirrored", 0, 9, 3, 2, -1.5f, 1, false, {}, {-10.5f, -2, 4, 8}},
      {"compatibility", 0, 9, 3, 2, 1, 1, true, {}, {-3, -2, 6, 7}},
      {"nine-slice off", 1, 8, 0, 0, 3, 1, false, {false, 2, 1, 3, 1}, {3, 0, 27, 10}},
      // A box of the whole frame (in compatibility mode) stretches with the draw.
      {"nine-slice whole box", 0, 9, 3, 2, 2, 2, true, {true, 2, 1, 3, 1}, {0, 0, 19, 19}},
      // Columns up to the left border keep their place; the far border moves with the size.
      {"nine-slice", 1, 8, 2, 1, 3, 1, false, {true, 2, 1, 3, 1}, {-5, -1, 23, 9}},
      // Drawn narrower than the borders: no centre, and the box is cut to the drawn width.
      {"nine-slice narrow", 1, 8, 0, 0, 0.3f, 1, false, {true, 2, 1, 3, 1}, {1, 0, 3, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSprite s;
    s.width = 10;
    s.height = 10;
    s.bbox_left = c.bboxLeft;
    s.bbox_right = c.bboxRight;
    s.bbox_top = 0;
    s.bbox_bottom = 9;
    s.xoffset = c.xoffset;
    s.yoffset = c.yoffset;
    CNineSliceData* n = nullptr;
    if (c.slices.left != 0) {
      n = NineSlice_Create();
      n->enabled = c.slices.on;
      n->left = c.slices.left;
      n->top = c.slices.top;
      n->right = c.slices.right;
      n->bottom = c.slices.bottom;
      s.SetNineSlice(n);
    }
    const Rect box = CollisionMask_BoundingBox(s, c.xscale, c.yscale, c.compat);
    for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(box[i], c.box[i]) << "edge " << i;
  }
}

TEST(SpriteSkeletonSlots, NoSkeletonRuntimeFindsNothingAndLeavesTheList) {
  auto* instance = new CInstance(0, 0, 100001, 0, false);  // freed with the collectable objects
  CDS_List list;
  const RValue kept = test::Real(5);
  list.Add(&kept);
  CSprite skeleton;
  skeleton.type = kSpriteTypeSkeleton;
  skeleton.num_subimages = kSkeletonFrameCount;
  CSprite bitmap;
  struct Case {
    const char* what;
    const CSprite* sprite;
    CInstance* instance;
    CDS_List* list;
  };
  const Case cases[] = {
      {"no instance", &skeleton, nullptr, &list},
      {"no list", &skeleton, instance, nullptr},
      {"not a skeleton", &bitmap, instance, &list},
      {"a skeleton without data", &skeleton, instance, &list},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.sprite->SkeletonFindSlots(c.instance, 1, 1, c.list));
    EXPECT_EQ(list.Size(), 1);
  }
}

}  // namespace

}  // namespace sprite_frame_queries_test
