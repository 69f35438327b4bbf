// The "Audio Debug!" overlay through recording hooks: the heading, one row per source that is not
// in its initial state (colour by state), the columns, and the queue bars with the play cursor.
#include "audio/alu_debug.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mixer_env.h"

namespace alu_debug_test {

namespace {

// The texts and rectangles drawn, one line each in drawing order, so that a whole frame can be
// compared with a list. It is global because the hooks take no user pointer, and SetUp has to
// empty it before each test.
std::vector<std::string> g_calls;

// %g prints whole floats without decimals, so 130.0f reads 130 in the expected lines. snprintf
// cuts a text that is too long for the array instead of running past it.
void RecordText(float x, float y, uint32_t outline, uint32_t colour, const char* text) {
  char line[300];
  snprintf(line, sizeof line, "text %g %g %08x %08x '%s'", x, y, outline, colour, text);
  g_calls.emplace_back(line);
}

void RecordRect(float x, float y, float w, float h, uint32_t colour) {
  char line[100];
  snprintf(line, sizeof line, "rect %g %g %g %g %08x", x, y, w, h, colour);
  g_calls.emplace_back(line);
}

class AudioDebug : public test::MixerTest {
 protected:
  void SetUp() override {
    test::MixerTest::SetUp();
    g_calls.clear();
    g_AudioDebugHooks.drawText = RecordText;
    g_AudioDebugHooks.drawRect = RecordRect;
    g_AudioDebugHooks.textWidth = [](const char* text, int32_t maxLength) {
      const int32_t n = static_cast<int32_t>(strlen(text));
      return 8 * (n < maxLength ? n : maxLength);
    };
    g_AudioDebugHooks.lineHeight = [] { return 15.0f; };
    g_AudioDebugHooks.voicePlaying = [](int32_t index) { return index == 0; };
  }
  void TearDown() override {
    g_AudioDebugHooks = AudioDebugHooks{};
    test::MixerTest::TearDown();
  }
};

TEST_F(AudioDebug, RowsColumnsAndQueueBars) {
  static int16_t samples[200] = {};
  uint32_t buffers[3];
  alGenBuffers(3, buffers);
  // 400 bytes of mono 16-bit make 200 frames, so the play cursor at frame 50 stands a quarter of
  // the way along a bar 100 wide: 338 + 25 = 363. The second bar starts 5 past the end of the
  // first, at 443.
  for (uint32_t b : buffers) alBufferData(b, AL_FORMAT_MONO16, samples, sizeof samples, 22050);
  alSetBufferName(buffers[0], "drums");
  uint32_t sources[4];
  alGenSources(4, sources);
  alSourceQueueBuffers(sources[0], 2, buffers);  // playing, attached to voice 0, 50 frames in
  alSourcef(sources[0], AL_SAMPLE_OFFSET, 50.0f);
  alSourcePlay(sources[0]);
  alSourcei(sources[2], AL_BUFFER, static_cast<int32_t>(buffers[2]));  // stopped, no voice
  alSourcePlay(sources[2]);
  alSourceStop(sources[2]);
  alSourcePause(sources[3]);  // paused; sources[1] stays initial and has no row
  ASSERT_EQ(alGetError(), AL_NO_ERROR);

  AudioDebug_Draw();
  // Columns: w3 = 24, w5 = 40, w8 = 64; line 15; rows from y 130.
  const std::vector<std::string> want = {
      "text 10 100 0ff00000 ffffffff 'Audio Debug!'",
      "text 10 115 0ff00000 ffffffff 'Active Sources'",
      "text 10 130 0ff00000 ffffffff '1'",
      "text 34 130 0ff00000 ffffffff '1'",
      "text 58 130 0ff00000 ffffffff '0'",
      "text 82 130 0ff00000 ffffffff '2'",
      "text 106 130 0ff00000 ffffffff '65536'",
      "text 146 130 0ff00000 ffffffff 'drums     '",
      "text 274 130 0ff00000 ffffffff '00000032'",
      "rect 338 130 100 15 ffffffff",
      "text 378 130 00000000 ffff0000 '1'",
      "rect 363 130 1 15 ffff0000",
      "rect 443 130 100 15 ffffffff",
      "text 483 130 00000000 ffff0000 '2'",
      "text 10 145 0ff00000 ff0000ff '3'",
      "text 34 145 0ff00000 ff0000ff '-1'",
      "text 58 145 0ff00000 ff0000ff '0'",
      "text 82 145 0ff00000 ff0000ff '0'",
      "text 106 145 0ff00000 ff0000ff '65536'",
      "text 146 145 0ff00000 ff0000ff 'none'",
      "text 274 145 0ff00000 ff0000ff '00000000'",
      "text 10 160 0ff00000 ff00ffff '4'",
      "text 34 160 0ff00000 ff00ffff '-1'",
      "text 58 160 0ff00000 ff00ffff '0'",
      "text 82 160 0ff00000 ff00ffff '0'",
      "text 106 160 0ff00000 ff00ffff '65536'",
      "text 146 160 0ff00000 ff00ffff 'none'",
      "text 274 160 0ff00000 ff00ffff '00000000'",
  };
  // The whole list is compared, so the order counts and any extra call fails. The initial source
  // leaves no gap: the row of source 3 follows that of source 1 directly, at 130 + 15 = 145.
  EXPECT_EQ(g_calls, want);
}

TEST_F(AudioDebug, NothingWithoutAContextOrHooks) {
  uint32_t source = NewSource();
  alSourcePlay(source);
  // One missing hook is enough to draw nothing at all, not even the heading, although the text
  // hook is still set.
  g_AudioDebugHooks.drawRect = nullptr;
  AudioDebug_Draw();
  EXPECT_TRUE(g_calls.empty());
  g_AudioDebugHooks.drawRect = RecordRect;
  alcMakeContextCurrent(nullptr);
  AudioDebug_Draw();
  alcMakeContextCurrent(context_);
  EXPECT_TRUE(g_calls.empty());
  AudioDebug_Draw();
  // The source plays but has no buffer queued, so its row is the seven columns without a bar.
  EXPECT_EQ(g_calls.size(), 2u + 7u) << "the heading and one row";
}

}  // namespace

}  // namespace alu_debug_test
