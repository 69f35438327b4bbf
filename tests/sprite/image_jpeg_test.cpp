// JPEG decoding: grey and RGB images written with libjpeg at test time, truncated and hostile
// streams, and a fatal library error becoming a run-time error instead of ending the process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory_manager.h"
#include "sprite/image_decode.h"
#include "support/image_writers.h"
#include "vm/errors.h"

namespace image_jpeg_test {

namespace {

using Bytes = std::vector<uint8_t>;

struct Decoded {
  bool ok = false;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
Decoded Decode(const Bytes& jpeg) {
  Decoded d;
  uint32_t* p = ReadJPEG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), &d.width, &d.height);
  if (p == nullptr) return d;
  d.ok = true;
  d.pixels.assign(p, p + static_cast<size_t>(d.width) * d.height);
  MemoryManager::Free(p);
  return d;
}

int Channel(uint32_t px, int i) { return static_cast<int>((px >> (8 * i)) & 0xFF); }

class JpegDecode : public ::testing::Test {
 protected:
  void SetUp() override {
    g_SuppressErrors = true;
    g_ErrorRaised = false;
  }
  void TearDown() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
  }
};

// Left half grey 40, right half a gradient; 17 x 9 so the size is not a multiple of a block.
Bytes GreySource(uint32_t w, uint32_t h) {
  Bytes px;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) px.push_back(static_cast<uint8_t>(x < w / 2 ? 40 : 100 + 4 * x));
  }
  return px;
}

TEST_F(JpegDecode, GreyGivesOpaqueGrey) {
  const Bytes src = GreySource(17, 9);
  Decoded d = Decode(test::WriteJpeg(17, 9, 1, src, 100));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.width, 17);
  EXPECT_EQ(d.height, 9);
  for (size_t i = 0; i < d.pixels.size(); ++i) {
    SCOPED_TRACE(i);
    const uint32_t px = d.pixels[i];
    ASSERT_EQ(Channel(px, 0), Channel(px, 1));
    ASSERT_EQ(Channel(px, 0), Channel(px, 2));
    ASSERT_EQ(Channel(px, 3), 255);
    ASSERT_NEAR(Channel(px, 0), src[i], 6);
  }
  EXPECT_FALSE(g_ErrorRaised);
}

TEST_F(JpegDecode, RgbKeepsChannelOrder) {
  // Three flat bands: red, green, blue, each as tall as a 16-row block of subsampled colour.
  const uint32_t w = 16, h = 48;
  Bytes src;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const int band = static_cast<int>(y / 16);
      src.insert(src.end(), {static_cast<uint8_t>(band == 0 ? 230 : 10), static_cast<uint8_t>(band == 1 ? 230 : 10),
                             static_cast<uint8_t>(band == 2 ? 230 : 10)});
    }
  }
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    Decoded d = Decode(test::WriteJpeg(w, h, 3, src, 100, progressive));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.width, 16);
    ASSERT_EQ(d.height, 48);
    for (uint32_t y = 0; y < h; ++y) {
      if (y % 16 < 2 || y % 16 > 13) continue;  // smoothed colour upsampling blends band edges
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t px = d.pixels[y * w + x];
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(Channel(px, c), src[(y * w + x) * 3 + c], 8) << x << "," << y;
        ASSERT_EQ(Channel(px, 3), 255);
      }
    }
  }
}

// The offset of the first marker FF 'code' after the start-of-image marker.
size_t FindMarker(const Bytes& b, uint8_t code) {
  for (size_t i = 2; i + 1 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == code) return i;
  }
  return 0;
}

TEST_F(JpegDecode, HostileStreamsEndCleanly) {
  const Bytes good = test::WriteJpeg(17, 9, 1, GreySource(17, 9));
  const size_t sof = FindMarker(good, 0xC0);
  const size_t sos = FindMarker(good, 0xDA);
  ASSERT_NE(sof, 0u);
  ASSERT_NE(sos, 0u);
  Bytes wide = good;
  wide[sof + 7] = 0x40;  // width 16385
  wide[sof + 8] = 0x01;
  Bytes longApp = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0};

  struct Case {
    const char* name;
    Bytes data;
    bool decodes;      // a well-formed image comes out (of the full size)
    bool raisesError;  // a fatal library error was reported as a run-time error
  };
  const Case cases[] = {
      {"not a JPEG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0}, false, true},
      {"no data", Bytes{}, false, false},
      {"cut before the image data", Bytes(good.begin(), good.begin() + static_cast<long>(sos)), false, true},
      {"tables only", Bytes(good.begin(), good.begin() + static_cast<long>(sof)), false, false},
      {"cut inside the image data", Bytes(good.begin(), good.begin() + static_cast<long>(sos + good.size()) / 2), true, false},
      {"width above 16384", wide, false, false},
      {"application block longer than the file", longApp, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ErrorRaised = false;
    testing::internal::CaptureStderr();
    Decoded d = Decode(c.data);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.ok, c.decodes);
    if (c.decodes) {
      EXPECT_EQ(d.width, 17);
      EXPECT_EQ(d.height, 9);
      EXPECT_EQ(d.pixels[0] >> 24, 255u);  // the rows the data reached are decoded
    }
    EXPECT_EQ(g_ErrorRaised, c.raisesError) << err;
    if (c.raisesError) {
      EXPECT_FALSE(err.empty());  // the library's message on standard error
    }
  }
}

TEST_F(JpegDecode, FatalErrorRaisesTheScriptException) {
  g_SuppressErrors = false;
  const Bytes notJpeg = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};
  int32_t w = 0, h = 0;
  testing::internal::CaptureStderr();
  EXPECT_THROW(ReadJPEG(notJpeg.data(), static_cast<uint32_t>(notJpeg.size()), &w, &h), QBKXLException);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Not a JPEG file"), std::string::npos);
  // The process goes on, and the decoder still works afterwards.
  g_SuppressErrors = true;
  EXPECT_TRUE(Decode(test::WriteJpeg(3, 2, 1, Bytes(6, 90))).ok);
}

}  // namespace

}  // namespace image_jpeg_test
