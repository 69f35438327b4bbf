/*
 * Drives TBitmap and BitmapLoader through their public calls and checks the single memory block
 * behind a bitmap: a 52-byte header in blocks made by Lock or the loader, then the rows of pixels.
 * Width, height and format fix the stride; Lock then makes a block or hands back the one that
 * still fits, while Init, CopyFrom and GetBitmap bring in a block with contents. The helpers build
 * such blocks by hand or through Lock, mostly filled with counting bytes, so that a shifted or
 * lost pixel shows up as a wrong value.
 */
#include "sprite/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace bitmap_test {

namespace {

// Copying the bytes out allows an offset of any alignment. Nothing is checked here: offset + 4
// must not pass the end of the block.
uint32_t U32At(std::span<const uint8_t> block, size_t offset) {
  uint32_t v;
  std::memcpy(&v, block.data() + offset, 4);
  return v;
}

uint16_t U16At(std::span<const uint8_t> block, size_t offset) {
  uint16_t v;
  std::memcpy(&v, block.data() + offset, 2);
  return v;
}

// Distinct bytes 1, 2, 3, ... for 'count' bytes.
std::vector<uint8_t> CountingBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  // The value wraps to 0 at index 255. The callers here ask for 98 bytes at most, so none of their
  // bytes is 0 and copied pixels can't be mistaken for a zero-filled block.
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i + 1);
  return bytes;
}

// A bitmap of the given size and format whose pixel area (made by Lock) holds counting bytes.
std::unique_ptr<TBitmap> LockedBitmap(int32_t width, int32_t height, int32_t format) {
  auto bitmap = TBitmap_Create();
  // Size and format go in before Lock, which derives both the pitch and the size of the new block
  // from them.
  bitmap->SetWidth(width);
  bitmap->SetHeight(height);
  bitmap->SetFormat(format);
  int32_t pitch = 0;
  uint8_t* base = bitmap->Lock(0, nullptr, &pitch);
  const std::vector<uint8_t> bytes = CountingBytes(size_t(pitch) * height);
  std::memcpy(base, bytes.data(), bytes.size());
  bitmap->Unlock(0);
  return bitmap;
}

// A header-only block saying 'width' x 'height' at 'pixelOffset', 'size' bytes long.
std::vector<uint8_t> HeaderBlock(uint32_t size, uint32_t pixelOffset, int32_t width,
                                 int32_t height) {
  std::vector<uint8_t> block(size);
  // Pairs of byte offset and value. The casts keep the bit pattern of a negative size, so -1 is
  // stored as 0xFFFFFFFF.
  const uint32_t fields[][2] = {{8, pixelOffset},
                                {16, static_cast<uint32_t>(width)},
                                {20, static_cast<uint32_t>(height)}};
  for (const auto& f : fields) {
    // A field that would cross the end is left out, so a short block can be asked for without
    // writing past the vector.
    if (f[0] + 4 <= size) std::memcpy(block.data() + f[0], &f[1], 4);
  }
  return block;
}

TEST(Bitmap, NewBitmapIsEmpty) {
  auto bitmap = TBitmap_Create();
  EXPECT_EQ(bitmap->GetFormat(), 7);
  EXPECT_EQ(bitmap->GetWidth(), 0);
  EXPECT_EQ(bitmap->GetHeight(), 0);
  // The count starts at -1, so the first setter call brings it to 0.
  EXPECT_EQ(bitmap->GetChangeCount(), -1);
  EXPECT_FALSE(bitmap->HasBlock());
  EXPECT_EQ(bitmap->GetPalette(), nullptr);
}

TEST(Bitmap, StrideFollowsFormatAndWidth) {
  // Formats 1 and 2 pack 8 and 2 pixels into a byte and round down: width 10 gives 10 / 8 = 1 and
  // 10 / 2 = 5, width 7 gives 0 and 3. Formats 3 to 7 take 1, 2, 2, 3 and 4 bytes per pixel, and
  // the values 0 and 99 count as 4 bytes, so 99 at width 3 gives 12.
  const struct {
    int32_t format, width, stride;
  } rows[] = {
      {1, 10, 1}, {1, 7, 0},  {2, 10, 5},  {2, 7, 3},  {3, 10, 10}, {4, 10, 20},
      {5, 10, 20}, {6, 10, 30}, {7, 10, 40}, {0, 10, 40}, {99, 3, 12}, {6, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "format " << row.format << " width " << row.width);
    auto bitmap = TBitmap_Create();
    bitmap->SetFormat(row.format);
    bitmap->SetWidth(row.width);
    EXPECT_EQ(bitmap->GetStride(), row.stride);
    EXPECT_EQ(bitmap->GetChangeCount(), 1);  // two setters from -1
    // Width first, format second gives the same stride.
    auto other = TBitmap_Create();
    other->SetWidth(row.width);
    other->SetFormat(row.format);
    other->SetHeight(2);
    // Starts at a value no row expects, so a Lock that left the pitch unwritten would fail even
    // where the stride is 0.
    int32_t pitch = -1;
    ASSERT_NE(other->Lock(0, nullptr, &pitch), nullptr);
    EXPECT_EQ(pitch, row.stride);
    // With a stride of 0 this is the bare 52-byte header, and Lock still has to return a pointer.
    EXPECT_EQ(other->GetBlock().size(), 52u + 2u * row.stride);
  }
}

TEST(Bitmap, LockMakesZeroFilledBlockOnce) {
  auto bitmap = TBitmap_Create();
  bitmap->SetWidth(3);
  bitmap->SetHeight(2);
  bitmap->SetFormat(6);
  uint8_t* row1 = nullptr;
  int32_t pitch = 0;
  uint8_t* base = bitmap->Lock(1, &row1, &pitch);
  ASSERT_NE(base, nullptr);
  // Three pixels of 3 bytes make 9: rows are not padded to a multiple of 4.
  EXPECT_EQ(pitch, 9);
  EXPECT_EQ(row1, base + 9);
  const std::span<const uint8_t> block = bitmap->GetBlock();
  ASSERT_EQ(block.size(), 3u * 3u * 2u + 52u);
  EXPECT_EQ(base, block.data() + 52);
  EXPECT_EQ(U32At(block, 8), 52u);
  for (size_t i = 52; i < block.size(); ++i) ASSERT_EQ(block[i], 0) << i;

  row1[2] = 0xAB;
  // A block made anew would be zero-filled, so the mark at byte 9 + 2 survives only if the second
  // Lock returns the existing one.
  EXPECT_EQ(bitmap->Lock(0, nullptr, nullptr), base);
  EXPECT_EQ(bitmap->GetPixels()[9 + 2], 0xAB);
}

TEST(Bitmap, LockRefusesSizesNoBlockCanHold) {
  // The format is still 7, so 100000 x 100000 needs 40,000,000,000 bytes and INT32_MAX x 1 needs
  // 8,589,934,588, both beyond 32 bits.
  const struct {
    int32_t width, height;
  } rows[] = {{-1, 4}, {4, -1}, {100000, 100000}, {INT32_MAX, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
    auto bitmap = TBitmap_Create();
    bitmap->SetWidth(row.width);
    bitmap->SetHeight(row.height);
    // A non-null marker that is never dereferenced; it shows that a refused Lock writes null to
    // the row pointer and does not just leave it alone.
    uint8_t* rowOut = reinterpret_cast<uint8_t*>(1);
    EXPECT_EQ(bitmap->Lock(0, &rowOut, nullptr), nullptr);
    EXPECT_EQ(rowOut, nullptr);
    EXPECT_FALSE(bitmap->HasBlock());
  }
}

// A size set after the block was made no longer fits it: the next Lock makes a block that does,
// so writing the whole pixel area stays inside it.
TEST(Bitmap, LockRemakesBlockOutgrownBySize) {
  // Starts with 2 * 4 * 2 = 16 pixel bytes; width 10 raises the need to 10 * 4 * 2 = 80.
  auto bitmap = LockedBitmap(2, 2, 7);
  bitmap->SetWidth(10);
  int32_t pitch = 0;
  uint8_t* base = bitmap->Lock(0, nullptr, &pitch);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(pitch, 40);
  ASSERT_EQ(bitmap->GetBlock().size(), 52u + 80u);
  std::memset(base, 0x5A, 80);
  EXPECT_EQ(bitmap->GetPixels().size(), 80u);
  // Shrinking keeps the block.
  bitmap->SetWidth(1);
  // One pixel per row needs only 8 of the 80 bytes, so pointers from the earlier Lock stay good.
  EXPECT_EQ(bitmap->Lock(0, nullptr, nullptr), base);
}

TEST(Bitmap, RowPointerOutsideTheBitmapIsNull) {
  auto bitmap = LockedBitmap(2, 3, 7);
  // Row 3 of a bitmap 3 rows high is accepted: it gives the end of the pixel area, base + 24,
  // which may be compared with but not written through.
  const struct {
    int32_t row;
    bool valid;
  } rows[] = {{0, true}, {2, true}, {3, true}, {4, false}, {-1, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    uint8_t* rowOut = nullptr;
    uint8_t* base = bitmap->Lock(row.row, &rowOut, nullptr);
    EXPECT_EQ(rowOut, row.valid ? base + 8 * row.row : nullptr);
  }
}

TEST(Bitmap, FreePixelsDropsTheBlock) {
  auto bitmap = LockedBitmap(2, 2, 7);
  const int32_t changes = bitmap->GetChangeCount();
  bitmap->FreePixels();
  EXPECT_FALSE(bitmap->HasBlock());
  EXPECT_TRUE(bitmap->GetPixels().empty());
  // Freeing counts as a change even though width and height stay as they were.
  EXPECT_EQ(bitmap->GetChangeCount(), changes + 1);
  EXPECT_EQ(bitmap->GetWidth(), 2);
  ASSERT_NE(bitmap->Lock(0, nullptr, nullptr), nullptr);
  // The counting bytes from before must not come back: the Lock after FreePixels makes a fresh
  // zero-filled block.
  for (uint8_t b : bitmap->GetPixels()) ASSERT_EQ(b, 0);
}

TEST(BitmapLoader, HandsOutIndependentCopiesOfItsImage) {
  const std::vector<uint8_t> rgba = CountingBytes(3 * 2 * 4);
  auto loader = BitmapLoader_Create(rgba, 3, 2);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->GetCount(), 1);
  EXPECT_FALSE(loader->QueryInterface());

  auto first = loader->GetBitmap(0);
  auto second = loader->GetBitmap(0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->GetWidth(), 3);
  EXPECT_EQ(first->GetHeight(), 2);
  EXPECT_EQ(first->GetFormat(), 7);
  EXPECT_EQ(first->GetStride(), 12);
  const std::span<const uint8_t> block = first->GetBlock();
  ASSERT_EQ(block.size(), 52u + rgba.size());
  EXPECT_EQ(U32At(block, 8), 52u);
  // The 40 stored at offset 12 leads to 12 + 40 = 52, the pixel offset checked above.
  EXPECT_EQ(U32At(block, 12), 40u);
  EXPECT_EQ(U32At(block, 16), 3u);
  EXPECT_EQ(U32At(block, 20), 2u);
  EXPECT_EQ(U16At(block, 24), 1);
  EXPECT_EQ(U16At(block, 26), 32);
  EXPECT_EQ(U32At(block, 28), 0u);
  const std::span<const uint8_t> pixels = first->GetPixels();
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.end()), rgba);

  // The image starts with byte 1, so 0xEE in the first copy would be seen in the second copy or in
  // the loader if they shared memory.
  first->Lock(0, nullptr, nullptr)[0] = 0xEE;
  EXPECT_EQ(second->GetPixels()[0], rgba[0]);
  // The temporary bitmap lives until the end of this full expression, long enough for its pixel to
  // be read.
  EXPECT_EQ(loader->GetBitmap(0)->GetPixels()[0], rgba[0]);
}

TEST(BitmapLoader, GetBitmapOutsideItsCountIsNull) {
  auto loader = BitmapLoader_Create(CountingBytes(4), 1, 1);
  ASSERT_NE(loader, nullptr);
  EXPECT_EQ(loader->GetBitmap(1), nullptr);
  EXPECT_EQ(loader->GetBitmap(-1), nullptr);
  // A loader made without an image has count 0, so even index 0 is out of range.
  BitmapLoader empty;
  EXPECT_EQ(empty.GetCount(), 0);
  EXPECT_EQ(empty.GetBitmap(0), nullptr);
}

TEST(BitmapLoader, CreateRefusesPixelsThatDoNotMatchTheSize) {
  const std::vector<uint8_t> pixels = CountingBytes(16);
  // The need is width * height * 4: 2 x 2 takes all 16 bytes, 1 x 2 takes 8 and may have bytes
  // left over, 0 x 5 takes none and is still an image. 65536 x 65536 needs 2^34 bytes, which would
  // wrap to 0 in 32 bits and then seem to fit.
  const struct {
    const char* name;
    size_t bytes;
    int32_t width, height;
    bool made;
  } rows[] = {
      {"exact", 16, 2, 2, true},         {"more than needed", 16, 1, 2, true},
      {"one byte short", 15, 2, 2, false}, {"negative width", 16, -2, 2, false},
      {"negative height", 16, 2, -2, false}, {"empty image", 0, 0, 5, true},
      {"beyond a 32-bit block", 16, 65536, 65536, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto loader = BitmapLoader_Create(std::span(pixels).first(row.bytes), row.width, row.height);
    // Asserted first, so that the branch below runs exactly for the rows that should have made a
    // loader.
    ASSERT_EQ(loader != nullptr, row.made);
    if (loader) {
      EXPECT_EQ(loader->GetBitmap(0)->GetHeight(), row.height);
    }
  }
}

TEST(Bitmap, InitRefusesHeadersThatOverrunTheBlock) {
  // A block fits when pixel offset + width * height * 4 stays within its size: 52 + 24 = 76 passes
  // and 75 does not. The 51-byte block has its pixel offset at 40, where 4 bytes would fit, so
  // only the minimum header length can refuse it.
  const struct {
    const char* name;
    std::vector<uint8_t> block;
    int32_t width, height;  // expected; 0 x 0 when refused
  } rows[] = {
      {"fits", HeaderBlock(52 + 2 * 3 * 4, 52, 2, 3), 2, 3},
      {"one byte short", HeaderBlock(52 + 2 * 3 * 4 - 1, 52, 2, 3), 0, 0},
      {"pixel offset past the end", HeaderBlock(60, 1000, 0, 0), 0, 0},
      {"negative width", HeaderBlock(100, 52, -1, 1), 0, 0},
      {"huge height", HeaderBlock(100, 52, 1, INT32_MAX), 0, 0},
      {"shorter than a header", HeaderBlock(51, 40, 1, 1), 0, 0},
      {"pixels further in", HeaderBlock(64, 60, 1, 1), 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto bitmap = TBitmap_Create();
    bitmap->Init(row.block);
    EXPECT_EQ(bitmap->GetWidth(), row.width);
    EXPECT_EQ(bitmap->GetHeight(), row.height);
    EXPECT_EQ(bitmap->GetFormat(), 7);
    // For refused rows this is 0, so a bitmap that kept its old size but exposed pixels would fail
    // too.
    EXPECT_EQ(bitmap->GetPixels().size(), size_t(row.width) * row.height * 4);
  }
}

// A copy holds exactly the source's pixels, read where the source keeps them, whichever way the
// source got its block; the header of a Lock-made block says nothing of size or format.
TEST(Bitmap, CopyFromTakesThePixelsWhereTheyLie) {
  const struct {
    const char* name;
    std::function<std::unique_ptr<TBitmap>()> make;
  } rows[] = {
      {"loader image",
       [] { return BitmapLoader_Create(CountingBytes(3 * 2 * 4), 3, 2)->GetBitmap(0); }},
      {"locked 24-bit", [] { return LockedBitmap(3, 2, 6); }},
      {"locked 8-bit", [] { return LockedBitmap(5, 3, 3); }},
      {"locked 32-bit", [] { return LockedBitmap(1, 4, 7); }},
      {"adopted with its pixels further in",
       [] {
         std::vector<uint8_t> block = HeaderBlock(64, 60, 1, 1);
         // The single pixel fills bytes 60 to 63; a copy that took the pixels to start at 52 would
         // read zeros.
         block[60] = 0x11, block[61] = 0x22, block[62] = 0x33, block[63] = 0x44;
         auto b = TBitmap_Create();
         b->Init(block);
         return b;
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<TBitmap> source = row.make();
    auto copy = LockedBitmap(7, 7, 5);  // a block of its own, replaced by the copy
    const int32_t changes = copy->GetChangeCount();
    copy->CopyFrom(*source);
    EXPECT_EQ(copy->GetWidth(), source->GetWidth());
    EXPECT_EQ(copy->GetHeight(), source->GetHeight());
    EXPECT_EQ(copy->GetFormat(), source->GetFormat());
    EXPECT_EQ(copy->GetStride(), source->GetStride());
    // Only growth is required, since the number of steps one copy adds is not fixed here.
    EXPECT_GT(copy->GetChangeCount(), changes);
    const std::span<const uint8_t> want = source->GetPixels(), got = copy->GetPixels();
    // Two empty spans would compare equal and prove nothing.
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.end()),
              std::vector<uint8_t>(want.begin(), want.end()));
    int32_t pitch = 0;
    // Each source starts with a non-zero byte, so Lock must keep the copied block; a new
    // zero-filled one would fail here.
    EXPECT_EQ(copy->Lock(0, nullptr, &pitch)[0], want[0]);
    EXPECT_EQ(pitch, source->GetStride());
  }
}

TEST(Bitmap, CopyFromSourceWithoutBlockKeepsOnlyItsSize) {
  auto source = TBitmap_Create();
  source->SetWidth(5);
  source->SetHeight(4);
  auto copy = LockedBitmap(2, 2, 7);
  const int32_t changes = copy->GetChangeCount();
  copy->CopyFrom(*source);
  EXPECT_FALSE(copy->HasBlock());
  EXPECT_EQ(copy->GetWidth(), 5);
  EXPECT_EQ(copy->GetHeight(), 4);
  // Width 5 in format 7, 4 bytes per pixel; the old stride of 8 must not linger.
  EXPECT_EQ(copy->GetStride(), 20);
  EXPECT_GT(copy->GetChangeCount(), changes);
}

TEST(Bitmap, CopyFromItselfKeepsItsPixels) {
  auto bitmap = LockedBitmap(2, 2, 7);
  // The expected bytes are held apart from the bitmap, because a span would follow whatever the
  // copy does to the block.
  const std::vector<uint8_t> before(bitmap->GetPixels().begin(), bitmap->GetPixels().end());
  // Dropping the target's block before reading the source would lose the pixels here, as both are
  // the same object.
  bitmap->CopyFrom(*bitmap);
  const std::span<const uint8_t> after = bitmap->GetPixels();
  EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.end()), before);
}

}  // namespace

}  // namespace bitmap_test
