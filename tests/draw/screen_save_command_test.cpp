// The screen-to-file command: the saved PNG holds the screen's pixels in their own colour order
// (a red screen saves red, not blue), at the window's size; an empty name is refused by message.
#include "draw/screen_save_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/window.h"
#include "platform/sandbox.h"
#include "render/clear_read_back.h"
#include "render/textures.h"
#include "support/gpu_fixture.h"
#include "support/png_image.h"
#include "support/temp_dir.h"
#include "support/values.h"

namespace screen_save_command_test {

namespace {

class ScreenSave : public test::GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    Sandbox_SetSaveDirectory(dir_.path().c_str());
    savedWindow_ = g_MainWindow;
    g_MainWindow = window_;
  }
  void TearDown() override {
    g_MainWindow = savedWindow_;
    GpuFixture::TearDown();
  }
  test::TempDir dir_;
  SDL_Window* savedWindow_ = nullptr;
};

TEST_F(ScreenSave, KeepsTheColourOrderOfTheScreen) {
  // Every pixel's red, green and blue differ, and differ from its neighbours'.
  std::vector<uint32_t> words(kSize * kSize);
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      words[y * kSize + x] = test::RgbaWord(200 + x % 50, 10 + y, 100 + (x + y) % 20, 255);
    }
  }
  GR_Texture_WritePixels(reinterpret_cast<const uint8_t*>(words.data()), GR_Texture_Screen(), 0, 0,
                         kSize, kSize);
  Command_ScreenSave("shots/screen.png");
  test::PngImage image;
  std::string error;
  ASSERT_TRUE(test::DecodePng(test::ReadFile(dir_.File("shots/screen.png")), &image, &error)) << error;
  ASSERT_EQ(image.width, kSize);
  ASSERT_EQ(image.height, kSize);
  int wrong = 0;
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      if (image.Pixel(x, y) != words[y * kSize + x]) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "first pixel " << std::hex << image.Pixel(0, 0) << " wanted " << words[0];
}

TEST_F(ScreenSave, RefusesAnEmptyName) {
  for (const char* name : {"", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(test::ErrorOf([&] { Command_ScreenSave(name); }),
              "Trying to save screen to empty image file name.");
  }
}

}  // namespace

}  // namespace screen_save_command_test
