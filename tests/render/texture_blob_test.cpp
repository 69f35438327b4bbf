// Textures made from "RAW " blobs: what the header gives, what a hostile header gives, and the
// pixels reaching the GPU when the texture is first drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "render/render_states.h"
#include "render/textures.h"
#include "support/capture_console.h"
#include "support/gpu_fixture.h"
#include "support/null_device_fixture.h"

namespace texture_blob_test {

namespace {

using test::GpuFixture;
using test::NullDeviceFixture;
using test::Rgba;

// A "RAW " blob: the header's width, height and 16-bit flag, then 'pixelBytes' bytes of pixels
// (taken from 'pixels' when given, else counting bytes).
std::vector<uint8_t> RawBlob(uint32_t w, uint32_t h, uint32_t flag, size_t pixelBytes,
                             const void* pixels = nullptr) {
  std::vector<uint8_t> blob(16 + pixelBytes);
  std::memcpy(blob.data(), "RAW ", 4);
  std::memcpy(&blob[4], &w, 4);
  std::memcpy(&blob[8], &h, 4);
  std::memcpy(&blob[12], &flag, 4);
  for (size_t i = 0; i < pixelBytes; ++i) {
    blob[16 + i] = pixels != nullptr ? static_cast<const uint8_t*>(pixels)[i]
                                     : static_cast<uint8_t>(i);
  }
  return blob;
}

// Every header, sound or not, gives a record that can be drawn without harm: the header's size
// and format, or size 0 and "an error occured" when the header or its pixels run past the blob.
TEST_F(NullDeviceFixture, RawHeadersGiveSizeAndFormatOrAnEmptyRecord) {
  auto cut = [](std::vector<uint8_t> blob, size_t bytes) {
    blob.resize(bytes);
    return blob;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> blob;
    GRTextureInfo info;
    bool error;
  } cases[] = {
      {"32-bit, kept unrounded", RawBlob(3, 2, 0, 24), {3, 2, 32, 6}, false},
      {"16-bit", RawBlob(4, 2, 1, 16), {4, 2, 16, 11}, false},
      {"flag other than 1 is 32-bit", RawBlob(2, 2, 2, 16), {2, 2, 32, 6}, false},
      {"16-bit pixels need half the bytes", RawBlob(4, 4, 1, 32), {4, 4, 16, 11}, false},
      {"extra bytes after the pixels", RawBlob(2, 1, 0, 100), {2, 1, 32, 6}, false},
      {"width 0", RawBlob(0, 5, 0, 0), {0, 5, 32, 6}, false},
      {"header cut short", cut(RawBlob(4, 4, 0, 64), 10), {0, 0, 32, 6}, true},
      {"magic alone", cut(RawBlob(4, 4, 0, 64), 4), {0, 0, 32, 6}, true},
      {"pixels one byte short", RawBlob(4, 4, 0, 63), {0, 0, 32, 6}, true},
      {"16-bit pixels short", RawBlob(4, 4, 1, 31), {0, 0, 16, 11}, true},
      {"largest sides", RawBlob(0x7FFFFFFFu, 0x7FFFFFFFu, 0, 16), {0, 0, 32, 6}, true},
      {"side past a signed size", RawBlob(0xFFFFFFFFu, 1, 0, 16), {0, 0, 32, 6}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t>& blob = c.blob;
    const GRTextureInfo& expected = c.info;
    test::ConsoleCapture console{g_pRuntimeConsole};
    GRTextureInfo info{-1, -1, -1, -1};
    GRTexture* t = GR_Texture_CreateFromBlob(blob.data(), static_cast<uint32_t>(blob.size()),
                                             &info, false);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(console.text, c.error ? "an error occured" : "");
    EXPECT_EQ(info.width, expected.width);
    EXPECT_EQ(info.height, expected.height);
    EXPECT_EQ(info.bitsPerPixel, expected.bitsPerPixel);
    EXPECT_EQ(info.format, expected.format);
    EXPECT_EQ(t->width, expected.width);
    EXPECT_EQ(t->height, expected.height);
    EXPECT_EQ(t->blob, blob.data());
    EXPECT_EQ(t->pixels, nullptr) << "nothing is decoded before the device objects are made";
    EXPECT_EQ(t->gpu, nullptr);
    // Drawing with it makes objects exactly when it has a size, and reads only the blob.
    GR_Texture_Bind(0, t);
    bool drawable = expected.width > 0 && expected.height > 0;
    EXPECT_EQ(t->gpu != nullptr, drawable);
    EXPECT_EQ(GR_Texture_StageTexture(0), drawable ? t : nullptr);
    if (drawable) {
      EXPECT_EQ(t->gpu->desc.format, expected.format == 11 ? kGpuFormatB5G6R5 : kGpuFormatRGBA8);
    }
    GR_Texture_Bind(0, nullptr);
    GR_Texture_Destroy(t);
  }
}

TEST_F(NullDeviceFixture, OtherSignaturesGiveNoTexture) {
  const std::vector<std::vector<uint8_t>> blobs = {
      {'r', 'a', 'w', ' ', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4},
      {'R', 'A', 'W'},
      {},
      {'X', 'R', 'A', 'W', ' '},
  };
  for (const auto& blob : blobs) {
    GRTextureInfo info;
    EXPECT_EQ(GR_Texture_CreateFromBlob(blob.data(), static_cast<uint32_t>(blob.size()), &info,
                                        false),
              nullptr)
        << blob.size() << " bytes";
  }
  EXPECT_EQ(GR_Texture_CreateFromBlob(nullptr, 16, nullptr, false), nullptr);
}

// A blob too wide for the device shows the size message and never gets device objects; a
// mip chain of a blob texture is made from the blob's pixels.
TEST_F(NullDeviceFixture, BlobTexturesKeepTheSizeLimitAndGetMipChains) {
  std::vector<uint8_t> wide = RawBlob(20000, 1, 0, 20000 * 4);
  GRTexture* t = GR_Texture_CreateFromBlob(wide.data(), static_cast<uint32_t>(wide.size()),
                                           nullptr, false);
  ASSERT_NE(t, nullptr);
  ::testing::internal::CaptureStderr();
  GR_Texture_EnsureGPU(t, false, 0);
  std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("Attempting to create a texture of size 20000 x 1 in SetupD3DTexture"),
            std::string::npos)
      << shown;
  EXPECT_EQ(t->gpu, nullptr);
  GR_Texture_Destroy(t);

  std::vector<uint8_t> square = RawBlob(8, 4, 0, 8 * 4 * 4);
  t = GR_Texture_CreateFromBlob(square.data(), static_cast<uint32_t>(square.size()), nullptr,
                                false);
  GR_Texture_EnsureGPU(t, false, 1);
  ASSERT_NE(t->gpu, nullptr);
  EXPECT_EQ(t->gpu->desc.mipLevels, 4);
  GR_Texture_Destroy(t);
}

// The pixels reach the GPU as the blob holds them, 32-bit (R, G, B, A bytes) and 16-bit
// (B5G6R5 words): a 2 x 2 texture drawn over a 2 x 2 target reads back texel for texel.
TEST_F(GpuFixture, RawBlobPixelsAreDrawnAsStored) {
  const uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40};
  const uint16_t rgb565[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  const struct {
    const char* name;
    std::vector<uint8_t> blob;
    Rgba expected[4];
  } cases[] = {
      {"32-bit", RawBlob(2, 2, 0, sizeof rgba, rgba),
       {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 40}}},
      {"16-bit", RawBlob(2, 2, 1, sizeof rgb565, rgb565),
       {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GRTexture* texture = GR_Texture_CreateFromBlob(
        c.blob.data(), static_cast<uint32_t>(c.blob.size()), nullptr, false);
    ASSERT_NE(texture, nullptr);
    textures_.push_back(texture);
    GRTexture* target = BindTarget(2, 2, 0x00000000u);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    for (int32_t id : {kSSMagFilter, kSSMinFilter}) GR_D3D_SetSamplerState(0, id, 0);
    TexturedRect(texture, 0, 0, 2, 2, 0.0f, 0.0f, 1.0f, 1.0f);
    std::vector<Rgba> pixels = ReadAll(target);
    ASSERT_EQ(pixels.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pixels[i], c.expected[i]) << "texel " << i;
  }
}

}  // namespace

}  // namespace texture_blob_test
