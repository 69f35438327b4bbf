// Textures made from PNG files and "fioq"/"2zoq" blobs: the renderer reads their size through
// the image decoders when the texture is made, and their pixels when it is first drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "render/render_hooks.h"
#include "render/render_states.h"
#include "render/textures.h"
#include "sprite/image_decode.h"
#include "support/capture_console.h"
#include "support/gpu_fixture.h"
#include "support/image_writers.h"
#include "support/texture_blob_encoder.h"

namespace texture_blob_decode_test {

namespace {

using test::Rgba;

class DecodedBlobTest : public test::GpuFixture {
 protected:
  void SetUp() override {
    test::GpuFixture::SetUp();
    g_RenderHooks.textureBlobInfo = TextureBlob_Info;
    g_RenderHooks.textureBlobDecode = TextureBlob_Decode;
  }
  void TearDown() override {
    g_TextureGlobalScale = 1;
    g_RenderHooks.textureBlobInfo = nullptr;
    g_RenderHooks.textureBlobDecode = nullptr;
    test::GpuFixture::TearDown();
  }

  // Draws 'texture' over a w x h target at one texel a pixel and reads the target back.
  std::vector<Rgba> Drawn(GRTexture* texture, int32_t w, int32_t h) {
    GRTexture* target = BindTarget(w, h, 0x00000000u);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    for (int32_t id : {kSSMagFilter, kSSMinFilter}) GR_D3D_SetSamplerState(0, id, 0);
    TexturedRect(texture, 0, 0, static_cast<float>(w), static_cast<float>(h), 0, 0, 1, 1);
    return ReadAll(target);
  }
};

// Pixels of a 2 x 2 image: red, green, blue, and a half-transparent grey.
const uint32_t kPixels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80404040u};
const Rgba kExpected[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {64, 64, 64, 128}};

std::vector<uint8_t> Png2x2() {
  test::PngDescription d;
  d.width = d.height = 2;
  d.colourType = 6;
  for (uint32_t p : kPixels) {
    for (int shift : {0, 8, 16, 24}) d.samples.push_back(static_cast<uint16_t>((p >> shift) & 0xFF));
  }
  return test::WritePng(d);
}

// Each kind reports its size when made and draws its own pixels.
TEST_F(DecodedBlobTest, PngAndCompressedBlobsGiveTheirSizeAndPixels) {
  const struct {
    const char* name;
    std::vector<uint8_t> blob;
  } cases[] = {
      {"PNG", Png2x2()},
      {"fioq", test::EncodeFioq(kPixels, 2, 2)},
      {"2zoq", test::EncodeTwoZoq(kPixels, 2, 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GRTextureInfo info{};
    GRTexture* texture = GR_Texture_CreateFromBlob(
        c.blob.data(), static_cast<uint32_t>(c.blob.size()), &info, false);
    ASSERT_NE(texture, nullptr);
    textures_.push_back(texture);
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 2);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(info.format, 6);
    const std::vector<Rgba> pixels = Drawn(texture, 2, 2);
    ASSERT_EQ(pixels.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pixels[i], kExpected[i]) << "texel " << i;
  }
}

// A header the decoders cannot read gives a record of size 0 and "an error occured"; a PNG is
// reduced by the texture global scale when it is first drawn, unless the texture is exact-size.
TEST_F(DecodedBlobTest, UnreadableHeadersAndTheGlobalScale) {
  std::vector<uint8_t> broken = Png2x2();
  broken.resize(12);  // the signature, then the header cut short
  {
    test::ConsoleCapture console(g_pRuntimeConsole);
    GRTexture* texture = GR_Texture_CreateFromBlob(broken.data(),
                                                   static_cast<uint32_t>(broken.size()), nullptr, false);
    ASSERT_NE(texture, nullptr);
    textures_.push_back(texture);
    EXPECT_EQ(texture->width, 0);
    EXPECT_EQ(texture->height, 0);
    EXPECT_NE(console.text.find("an error occured"), std::string::npos) << console.text;
  }

  test::PngDescription d;
  d.width = d.height = 4;
  d.colourType = 2;
  d.samples.assign(4 * 4 * 3, 200);
  const std::vector<uint8_t> png = test::WritePng(d);
  g_TextureGlobalScale = 2;
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact size" : "scaled");
    GRTexture* texture =
        GR_Texture_CreateFromBlob(png.data(), static_cast<uint32_t>(png.size()), nullptr, exact);
    ASSERT_NE(texture, nullptr);
    textures_.push_back(texture);
    EXPECT_EQ(texture->width, 4);  // the header's size until the pixels are read
    GR_Texture_EnsureGPU(texture, false, 0);
    EXPECT_EQ(texture->width, exact ? 4 : 2);
    EXPECT_EQ(texture->height, exact ? 4 : 2);
    const std::vector<Rgba> pixels = Drawn(texture, 2, 2);
    ASSERT_EQ(pixels.size(), 4u);
    EXPECT_EQ(pixels[0], (Rgba{200, 200, 200, 255}));
  }
}

}  // namespace

}  // namespace texture_blob_decode_test
