// The GIF built-ins on the software OpenGL device: argument errors, frames refused for bad GIFs,
// missing surfaces and surfaces whose pixels cannot be read, and gif_save_buffer's buffer.
#include "game/gif_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/buffer_table.h"
#include "draw/gif_writer.h"
#include "draw/surfaces.h"
#include "support/gif_decode.h"
#include "support/gpu_fixture.h"
#include "support/values.h"
#include "value/rvalue.h"
#include "vm/builtins.h"

namespace gif_builtins_test {

namespace {

// Calls the GIF built-ins through their registered handlers on the base fixture's device. A test
// makes surfaces, opens a GIF, adds frames, then reads the writer's frame count or decodes the
// saved bytes. Open GIFs, buffers, surfaces and the built-in table are process-wide, so the
// fixture clears them between tests, and the first GIF opened in a test can be expected at index
// 0.
class GifBuiltins : public test::GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    Surface_FreeAll();
    CodeClearBuiltins();
    Gif_RegisterBuiltins();
  }
  // The surfaces are freed before the base fixture is torn down, while the device their textures
  // belong to is still there.
  void TearDown() override {
    CodeClearBuiltins();
    GifWriter_CloseAll();
    BufferTable_Clear();
    Surface_FreeAll();
    GpuFixture::TearDown();
  }

  // Calls the built-in with real arguments; its real result (NaN for none).
  static double Call(const char* name, const std::vector<double>& values) {
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    std::vector<RValue> args(values.size());
    for (size_t i = 0; i < values.size(); ++i) RValue_SetReal(&args[i], values[i]);
    RValue result;
    // Starting from undefined means a handler that sets no result gives NaN. NaN equals nothing,
    // so an EXPECT_EQ on a missing result fails.
    RValue_SetUndefined(&result);
    if (id >= 0) {
      CodeBuiltinEntry(id)->handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()),
                                    args.data());
    }
    return result.Kind() == kKindReal ? result.val : std::nan("");
  }
};

TEST_F(GifBuiltins, ErrorsAndRefusedFrames) {
  EXPECT_EQ(test::ErrorOf([] { Call("gif_open", {64}); }),
            "gif_open: must specify dimensions for gif");
  EXPECT_EQ(test::ErrorOf([] { Call("gif_open", {}); }),
            "gif_open: must specify dimensions for gif");
  const int32_t surface = Surface_Create(32, 32, -1);
  ASSERT_GE(surface, 0);
  const double gif = Call("gif_open", {32, 32});
  // The frame counts below ask for GIF 0 by number, so the index is pinned here.
  ASSERT_EQ(gif, 0.0);
  struct Row {
    const char* what;
    std::vector<double> args;
  };
  const Row refused[] = {{"no such GIF", {5, static_cast<double>(surface), 1}},
                         {"negative GIF", {-1, static_cast<double>(surface), 1}},
                         {"no such surface", {gif, 77, 1}}};
  for (const Row& row : refused) EXPECT_EQ(Call("gif_add_surface", row.args), -1.0) << row.what;
  EXPECT_EQ(GifWriter_FrameCount(0), 0);

  // A surface whose texture is gone still exists but cannot be read: no frame, and -1 says so.
  const int32_t hollow = Surface_Create(32, 32, -1);
  ASSERT_GE(hollow, 0);
  Surface_ReleaseTexture(hollow);
  ASSERT_TRUE(Surface_Exists(hollow));
  EXPECT_EQ(Call("gif_add_surface", {gif, static_cast<double>(hollow), 1}), -1.0);
  EXPECT_EQ(GifWriter_FrameCount(0), 0);
  // The same call with an intact surface is taken and answers 0, which shows that the missing
  // texture alone caused the refusal above.
  EXPECT_EQ(Call("gif_add_surface", {gif, static_cast<double>(surface), 1}), 0.0);
  EXPECT_EQ(GifWriter_FrameCount(0), 1);

  // Below 503 pixels a quantised frame is an error; unquantised it is taken.
  const double small = Call("gif_open", {20, 25});
  // 20 by 25 is 500 pixels, three short of the limit. The surface has 1,024, so it is the GIF's
  // size that counts, not the surface's.
  EXPECT_EQ(test::ErrorOf([&] { Call("gif_add_surface", {small, double(surface), 1}); }),
            "Gif too small");
  EXPECT_EQ(Call("gif_add_surface", {small, double(surface), 1, 0, 0, 0}), 0.0);
  // One frame, not two: the call that raised the error added nothing.
  EXPECT_EQ(GifWriter_FrameCount(static_cast<int32_t>(small)), 1);
}

TEST_F(GifBuiltins, SaveBufferHoldsTheWholeFileAndFreesTheIndex) {
  const int32_t surface = Surface_Create(40, 30, -1);
  const double gif = Call("gif_open", {40, 30, 0x0000FF});
  ASSERT_EQ(Call("gif_add_surface", {gif, double(surface), 4}), 0.0);
  ASSERT_EQ(Call("gif_add_surface", {gif, double(surface), 9, 10, 10, 0}), 0.0);
  const double buffer = Call("gif_save_buffer", {gif});
  ASSERT_GE(buffer, 0.0);
  // Saving to a buffer closes the GIF, so its index no longer names an open one and both ways of
  // saving answer -1.
  EXPECT_EQ(Call("gif_save_buffer", {gif}), -1.0);
  EXPECT_EQ(Call("gif_save", {gif, 0}), -1.0);
  const IBuffer* b = BufferTable_Get(static_cast<int32_t>(buffer));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Alignment(), 1);
  // The position is left at the end of the data, so a script must seek back to the start before it
  // reads the bytes.
  EXPECT_EQ(b->Position(), b->Size());
  const std::vector<uint8_t> bytes(b->Data(), b->Data() + b->Size());
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  EXPECT_EQ(bytes.back(), 0x3B);  // the trailer
  const test::GifImage image = test::DecodeGif(bytes);
  ASSERT_TRUE(image.ok) << image.error;
  // The background colour passed to gif_open, 0x0000FF, comes back as palette index 224.
  EXPECT_EQ(image.background, 224);
  ASSERT_EQ(image.frames.size(), 2u);
  // The third argument of gif_add_surface is the frame's delay, stored unscaled: 4 and 9 go in and
  // 4 and 9 come out.
  EXPECT_EQ(image.frames[0].delay, 4);
  EXPECT_EQ(image.frames[1].delay, 9);
  // The freed index is the next GIF's.
  EXPECT_EQ(Call("gif_open", {8, 8}), gif);
}

}  // namespace

}  // namespace gif_builtins_test
