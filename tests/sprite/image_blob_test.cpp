// Texture blobs: op-stream vectors written by hand, refusals of hostile blobs, and round trips of
// images through the test encoder in both the plain and the bzip2 form.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sprite/image_decode.h"
#include "support/texture_blob_encoder.h"

namespace image_blob_test {

namespace {

using Bytes = std::vector<uint8_t>;

// A "fioq" blob of the given size around the op stream 'ops'.
Bytes Fioq(uint16_t w, uint16_t h, const Bytes& ops) {
  // The header takes 12 bytes: magic, width at 4, height at 6. Bytes 8 to 11 stay zero here; a
  // "2zoq" blob declares the size of its unpacked body there.
  Bytes blob(12, 0);
  std::memcpy(blob.data(), "fioq", 4);
  std::memcpy(&blob[4], &w, 2);
  std::memcpy(&blob[6], &h, 2);
  blob.insert(blob.end(), ops.begin(), ops.end());
  return blob;
}

// Decodes 'blob'; the pixels, or nothing when the decoder refused it.
struct Decoded {
  // Stays false on refusal, which keeps a refused blob apart from one that decodes to zero pixels.
  bool ok = false;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
Decoded Decode(const Bytes& blob) {
  Decoded d;
  uint32_t* p = Image_DecodeCompressedTexture(blob.data(), static_cast<uint32_t>(blob.size()),
                                              &d.width, &d.height);
  if (p == nullptr) return d;
  d.ok = true;
  // The pixels are copied out before the decoder's buffer is released on the next line.
  d.pixels.assign(p, p + static_cast<size_t>(d.width) * d.height);
  Image_FreeBuffer(p);
  return d;
}

// Pixels hold alpha in the top byte, then blue, green and red. This is also the value decoding
// starts from, so a run with nothing before it writes opaque black.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

TEST(TextureBlob, OpStreamVectorsDecode) {
  struct Case {
    const char* name;
    uint16_t w, h;
    Bytes ops;
    std::vector<uint32_t> expected;
  };
  // Top bits choose the op: 00 index, 010 short run of n + 1, 011 long run of n + 33, 10 small,
  // 110 medium and 1110 large difference, 1111 colour with one flag each for R, G, B and A.
  // Differences are two's complement: B0 is 10 11 00 00, so R gets -1 and 0 becomes FF. C1 F7 is
  // 110 00001 1111 0111, giving +1, -1 and +7. E8 3F FB carries four 5-bit fields: 10000, 01111,
  // 11111 and 11011, or -16, +15, -1 and -5.
  const Case cases[] = {
      {"colour R 16 then a run of two", 3, 1, {0xF8, 0x10, 0x41}, {0xFF000010, 0xFF000010, 0xFF000010}},
      // R 16 is stored in entry (16 ^ 255) & 63 = 47; R 32 goes elsewhere, and index 47 brings R 16 back.
      {"index entry 47 holds the coloured pixel", 3, 1, {0xF8, 0x10, 0xF8, 0x20, 0x2F},
       {0xFF000010, 0xFF000020, 0xFF000010}},
      {"small difference 11 is -1", 1, 1, {0xB0}, {0xFF0000FF}},
      {"small difference of G +1 and B -1", 1, 1, {0x87}, {0xFFFF0100}},
      {"index never written is transparent black", 2, 1, {0x05, 0x40}, {0, 0}},
      {"medium difference R +1 G -1 B +7", 1, 1, {0xC1, 0xF7}, {0xFF07FF01}},
      {"large difference R -16 G +15 B -1 A -5", 1, 1, {0xE8, 0x3F, 0xFB}, {0xFAFF0FF0}},
      {"colour of all four channels", 1, 1, {0xFF, 0x01, 0x02, 0x03, 0x04}, {0x04030201}},
      {"colour of alpha alone keeps RGB", 2, 1, {0xF8, 0x40, 0xF1, 0x80}, {0xFF000040, 0x80000040}},
      {"channel arithmetic wraps", 2, 1, {0xF8, 0xFF, 0x90}, {0xFF0000FF, 0xFF000000}},
      {"long run 60 00 writes 33", 33, 1, {0x60, 0x00}, std::vector<uint32_t>(33, kOpaqueBlack)},
      {"long run 7F FF writes 8224", 8224, 1, {0x7F, 0xFF}, std::vector<uint32_t>(8224, kOpaqueBlack)},
      {"rows of a 2 x 2 image", 2, 2, {0xFC, 0x11, 0x22, 0x40, 0xF4, 0x33, 0x40},
       {0xFF002211, 0xFF002211, 0xFF003311, 0xFF003311}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(Fioq(c.w, c.h, c.ops));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.width, c.w);
    EXPECT_EQ(d.height, c.h);
    EXPECT_EQ(d.pixels, c.expected);
  }
}

TEST(TextureBlob, HostileBlobsAreRefused) {
  Bytes good = Fioq(3, 1, {0xF8, 0x10, 0x41});
  // Each refusal below starts from a form known to decode, so that the change made to it is the
  // reason for the failure.
  ASSERT_TRUE(Decode(good).ok);
  Bytes wrongMagic = good;
  wrongMagic[0] = 'x';
  // One pixel above the largest width; the temporary vector outlives the call that reads its data.
  Bytes bigger = test::EncodeFioq(std::vector<uint32_t>(16385, 7).data(), 16385, 1);
  const uint32_t px[4] = {1, 2, 3, 4};
  Bytes notBzip = test::EncodeTwoZoq(px, 2, 2);
  // The packed body starts at byte 12, so this damages the bzip2 data and leaves the outer header
  // intact.
  notBzip[20] ^= 0x55;
  Bytes innerSize = test::EncodeTwoZoq(px, 2, 2);
  innerSize[4] = 4;  // outer 4 x 2, inner 2 x 2
  Bytes smallBody = test::EncodeTwoZoq(px, 2, 2);
  smallBody[8] = 11;  // the bzip2 output does not fit the declared body
  // The declared body size is a 32-bit number at byte 8; clearing its upper bytes makes it exactly
  // 11.
  std::memset(&smallBody[9], 0, 3);
  Bytes hugeBody = test::EncodeTwoZoq(px, 2, 2);
  std::memset(&hugeBody[8], 0xFF, 4);  // far beyond what 4 pixels can need

  struct Case {
    const char* name;
    Bytes blob;
  };
  // Runs are checked against the pixels that remain: 42 writes 3 into an image of 2, and 41 42
  // writes 2 + 3 into one of 4. The 16384 x 16384 blob has an allowed size, but its one run covers
  // 8224 of 268,435,456 pixels, so the stream ends too early.
  const Case cases[] = {
      {"11 bytes", Bytes(good.begin(), good.begin() + 11)},
      {"wrong magic", wrongMagic},
      {"zero width", Fioq(0, 1, {0x40})},
      {"zero height", Fioq(1, 0, {0x40})},
      {"width above 16384", bigger},
      {"short run past the last pixel", Fioq(2, 1, {0x42})},
      {"long run past the last pixel", Fioq(32, 1, {0x60, 0x00})},
      {"second run passes the last pixel", Fioq(2, 2, {0x41, 0x42})},
      {"stream ends before the last pixel", Fioq(3, 1, {0xF8, 0x10})},
      {"empty stream", Fioq(1, 1, {})},
      {"16384 x 16384 with a single long run", Fioq(16384, 16384, {0x7F, 0xFF})},
      {"long run missing its count", Fioq(40, 1, {0x60})},
      {"medium difference missing its byte", Fioq(1, 1, {0xC1})},
      {"large difference missing a byte", Fioq(1, 1, {0xE8, 0x3F})},
      {"colour missing a channel", Fioq(1, 1, {0xFF, 0x01, 0x02, 0x03})},
      {"2zoq body that does not decompress", notBzip},
      {"2zoq inner size differs from the outer", innerSize},
      {"2zoq declared body too small", smallBody},
      {"2zoq declared body implausibly large", hugeBody},
      {"2zoq with nothing after the header", Bytes(notBzip.begin(), notBzip.begin() + 12)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t w = 77, h = 77;
    uint32_t* p = Image_DecodeCompressedTexture(c.blob.data(), static_cast<uint32_t>(c.blob.size()), &w, &h);
    EXPECT_EQ(p, nullptr);
    Image_FreeBuffer(p);
  }
}

TEST(TextureBlob, TwoZoqWhoseBodyIsNotFioqIsRefused) {
  // The body of this "2zoq" blob is itself a "2zoq" blob: decompressing once gives the wrong magic.
  const uint32_t px[1] = {0x11223344};
  Bytes inner = test::EncodeTwoZoq(px, 1, 1);
  Bytes outer(12, 0);
  std::memcpy(outer.data(), "2zoq", 4);
  // Sets the low bytes of width and height, so the outer header says 1 x 1 like the blob inside.
  outer[4] = 1;
  outer[6] = 1;
  const uint32_t innerSize = static_cast<uint32_t>(inner.size());
  // The declared size is the exact one, which leaves the inner magic as the reason for refusal.
  std::memcpy(&outer[8], &innerSize, 4);
  // Goes in as the room in the buffer and comes back as the packed length. The spare 600 bytes are
  // needed because bzip2 can make small input larger.
  unsigned int packed = innerSize + 600;
  Bytes body(packed);
  ASSERT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(body.data()), &packed,
                                     reinterpret_cast<char*>(inner.data()), innerSize, 9, 0, 0),
            BZ_OK);
  // Only the bytes bzip2 wrote are appended; the rest of the buffer is unused room.
  outer.insert(outer.end(), body.begin(), body.begin() + packed);
  EXPECT_FALSE(Decode(outer).ok);
}

TEST(TextureBlob, GetInfoReadsTheOuterHeaderOnly) {
  const uint32_t px[6] = {1, 2, 3, 4, 5, 6};
  Bytes blob = test::EncodeTwoZoq(px, 3, 2);
  std::memset(&blob[12], 0, blob.size() - 12);  // the body no longer decompresses
  int32_t w = 0, h = 0;
  EXPECT_TRUE(QOITexture_GetInfo(blob.data(), static_cast<uint32_t>(blob.size()), &w, &h));
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_FALSE(Decode(blob).ok);
  // Five bytes end inside the width field. The call still returns true and reports 0 x 0, so a
  // caller has to look at the size as well as the result.
  EXPECT_TRUE(QOITexture_GetInfo(blob.data(), 5, &w, &h));  // too short to hold a size
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

// Deterministic test images: noise, gradients, flat areas longer than the longest run, and
// alpha changes, so every op kind is used.
std::vector<uint32_t> TestImage(int w, int h, uint32_t seed) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Unsigned arithmetic wraps, so the same seed gives the same image on each run.
      s = s * 1664525u + 1013904223u;
      uint32_t v;
      // Splits the height into five bands, 0 to 4. Row 0 is in band 0 for any height, so the last
      // band can read the row above it; an image one row high is all noise.
      const int band = (y * 5) / h;
      if (band == 0) v = s;                                                     // noise
      else if (band == 1) v = 0xFF000000u | (x & 0xFF) | ((y & 0xFF) << 8);     // gradient
      else if (band == 2) v = 0xFF336699u;                                      // flat
      else if (band == 3) v = ((s >> 29) << 24) | (0x00102030u + ((x / 3) & 7));  // alpha steps
      else v = px[static_cast<size_t>(y - 1) * w + x] + ((s >> 30) * 0x01010101u);  // near-diff
      px[static_cast<size_t>(y) * w + x] = v;
    }
  }
  return px;
}

TEST(TextureBlob, EncodedImagesRoundTrip) {
  struct Case {
    const char* name;
    uint16_t w, h;
  };
  // At 400 x 120 each band is 24 rows, so the flat one has 9600 equal pixels, more than the 8224 a
  // single long run can write. The encoder has to split it.
  const Case cases[] = {{"one pixel", 1, 1}, {"one row", 257, 1}, {"odd square", 97, 95},
                        {"flat band longer than a long run", 400, 120}};
  for (const Case& c : cases) {
    for (bool packed : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (packed ? " 2zoq" : " fioq"));
      std::vector<uint32_t> px = TestImage(c.w, c.h, c.w * 31u + c.h);
      Bytes blob = packed ? test::EncodeTwoZoq(px.data(), c.w, c.h) : test::EncodeFioq(px.data(), c.w, c.h);
      Decoded d = Decode(blob);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.width, c.w);
      EXPECT_EQ(d.height, c.h);
      EXPECT_EQ(d.pixels, px);
    }
  }
}

}  // namespace

}  // namespace image_blob_test
