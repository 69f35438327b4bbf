// The "Audio Debug!" overlay with the hooks the runner installs: a row names the sound's buffer
// only while the voice bound to its source plays (paused included), never for a source outside
// the voice table or a voice that no longer plays; and the frame's end draws the overlay exactly
// while audio_debug has the flag set, read back from the recording device's glyph quads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/al.h"
#include "audio/al_internal.h"
#include "audio/alu_debug.h"
#include "audio/audio_sound.h"
#include "audio/audio_tick.h"
#include "audio/audio_voice.h"
#include "draw/debug_overlay.h"
#include "draw/frame_profiler.h"
#include "game/runner_startup.h"
#include "host/window.h"
#include "sprite/program_images.h"
#include "support/recorded_draws.h"

namespace audio_debug_overlay_test {

namespace {

// One drawn text of the overlay: where and in which colour.
struct Text {
  float x, y;
  uint32_t colour;
  std::string text;
};
std::vector<Text> g_texts;

class AudioDebugOverlay : public test::RecordedDrawsFixture {
 protected:
  void SetUp() override {
    RecordedDrawsFixture::SetUp();
    EmbeddedImage_SetTable(kProgramImageBlock, kProgramImageBlockBytes);
    savedWidth_ = Window_GetBaseWidth();
    savedHeight_ = Window_GetBaseHeight();
    Window_SetBaseSize(640, 480);
    Runner_InstallHooks();
    Overlay_Flags = 0;
    Overlay_Init();
    context_ = alcCreateContext(&device_);
    ASSERT_NE(context_, nullptr);
    alcMakeContextCurrent(context_);
    g_AudioEngine.active = true;
    g_AudioEngine.noAudio = false;
    Audio_CreateSources(8);
    g_texts.clear();
    Calls();
  }
  void TearDown() override {
    Audio_FreeVoices();
    Audio_FreeSounds();
    g_AudioEngine = AudioEngineState{};
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alGetError();
    Overlay_Flags = 0;
    Overlay_Fini();
    Runner_InstallHooks();
    Window_SetBaseSize(savedWidth_, savedHeight_);
    RecordedDrawsFixture::TearDown();
  }

  // A sound asset of one second of silence whose file name is 'fileName'; its sound id.
  int32_t AddSound(const char* fileName) {
    static const std::vector<int16_t> samples(22050, 0);
    auto s = std::make_unique<cAudio_Sound>();
    uint32_t buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(),
                 static_cast<int32_t>(samples.size() * 2), 22050);
    s->mixerBuffer = static_cast<int32_t>(buffer);
    s->name = fileName;
    g_SoundAssets.push_back(std::move(s));
    g_SoundNames.emplace_back(fileName);
    return static_cast<int32_t>(g_SoundAssets.size() - 1);
  }

  // The overlay's rows as drawn through the runner's hooks, text drawing recorded: for each
  // row, its source id, buffer column and name column (name trimmed).
  static std::vector<std::string> Rows() {
    g_texts.clear();
    const auto savedText = g_AudioDebugHooks.drawText;
    g_AudioDebugHooks.drawText = [](float x, float y, uint32_t, uint32_t colour,
                                    const char* text) {
      g_texts.push_back({x, y, colour, text});
    };
    AudioDebug_Draw();
    g_AudioDebugHooks.drawText = savedText;
    Calls();
    // Row texts in order: id, buffer, processed, queued, gain, name, offset, then the bars'.
    std::vector<std::string> rows;
    const float line = g_AudioDebugHooks.lineHeight();
    for (size_t i = 0; i < g_texts.size(); ++i) {
      const Text& t = g_texts[i];
      if (t.x != 10.0f || t.y < 100.0f + 2.0f * line || i + 6 >= g_texts.size()) continue;
      std::string name = g_texts[i + 5].text;
      while (!name.empty() && name.back() == ' ') name.pop_back();
      char colour[16];
      snprintf(colour, sizeof colour, "%08x", t.colour);
      rows.push_back(t.text + " " + g_texts[i + 1].text + " " + name + " " + colour);
    }
    return rows;
  }

  static std::string Row(uint32_t source, int32_t buffer, const char* name, uint32_t colour) {
    char row[96];
    snprintf(row, sizeof row, "%u %d %s %08x", source, buffer, name, colour);
    return row;
  }

  ALCdevice device_;
  ALCcontext* context_ = nullptr;
  int32_t savedWidth_ = 0, savedHeight_ = 0;
};

constexpr uint32_t kPlayingRow = 0xFFFFFFFF, kPausedRow = 0xFF00FFFF;

TEST_F(AudioDebugOverlay, RowsNameTheBufferOnlyOfVoicesThatPlay) {
  const int32_t beep = AddSound("beep.wav");
  const int32_t boom = AddSound("boom.wav");
  Audio_PlaySoundSimple(beep, 1.0f, 1);
  const int32_t b = Audio_PlaySoundSimple(boom, 1.0f, 1);
  Audio_PlaySoundSimple(beep, 1.0f, 1);
  ASSERT_EQ(Audio_VoiceCount(), 3);
  const uint32_t beepBuffer = static_cast<uint32_t>(g_SoundAssets[beep]->mixerBuffer);
  const uint32_t boomBuffer = static_cast<uint32_t>(g_SoundAssets[boom]->mixerBuffer);
  // A source past the voice table playing a named buffer is no voice's.
  const uint32_t loose = Audio_SourceId(6);
  alSourcei(loose, AL_BUFFER, static_cast<int32_t>(boomBuffer));
  alSourcePlay(loose);
  Audio_PauseSound(b);
  // The third voice's playing flag is cleared while its source still holds the buffer.
  Audio_VoiceAt(2)->playing = 0;
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        Row(Audio_SourceId(0), static_cast<int32_t>(beepBuffer), "beep.wav",
                            kPlayingRow),
                        Row(Audio_SourceId(1), static_cast<int32_t>(boomBuffer), "boom.wav",
                            kPausedRow),
                        Row(Audio_SourceId(2), -1, "none", kPlayingRow),
                        Row(loose, -1, "none", kPlayingRow),
                    }));
}

// The tops of the lines of white glyphs drawn (quads of six vertices in the text colour of the
// heading and of playing rows), in drawing order, each once.
std::vector<float> WhiteLines(const std::vector<test::DrawnCall>& calls) {
  std::vector<float> tops;
  for (const test::DrawnCall& call : calls) {
    for (size_t i = 0; i + 6 <= call.vertices.size(); i += 6) {
      float top = call.vertices[i].y;
      bool white = true;
      for (size_t k = i; k < i + 6; ++k) {
        top = std::min(top, call.vertices[k].y);
        white = white && call.vertices[k].colour == 0xFFFFFFFFu;
      }
      if (white && std::find(tops.begin(), tops.end(), top) == tops.end()) tops.push_back(top);
    }
  }
  return tops;
}

TEST_F(AudioDebugOverlay, FrameEndDrawsTheSourcesWhileTheFlagIsSet) {
  const int32_t beep = AddSound("beep.wav");
  Audio_PlaySoundSimple(beep, 1.0f, 1);
  Audio_PlaySoundSimple(beep, 1.0f, 1);
  // The heading's two lines at 100 and 100 + L, then one row per playing source.
  const float line = Overlay_LineHeight;
  auto lines = [line](int32_t n) {
    std::vector<float> tops;
    for (int32_t i = 0; i < n; ++i) tops.push_back(100.0f + static_cast<float>(i) * line);
    return tops;
  };
  for (const bool debug : {false, true, true, false}) {
    Audio_SetDebug(debug);
    EXPECT_EQ(Overlay_Flags & 0x10u, debug ? 0x10u : 0u);
    FrameProfiler_NewFrame();
    Overlay_DrawFps();
    EXPECT_EQ(WhiteLines(Calls()), lines(debug ? 4 : 0)) << "audio_debug " << debug;
  }
  // A third voice adds a row on the next frame.
  Audio_PlaySoundSimple(beep, 1.0f, 1);
  Audio_SetDebug(true);
  FrameProfiler_NewFrame();
  Overlay_DrawFps();
  EXPECT_EQ(WhiteLines(Calls()), lines(5));
}

}  // namespace

}  // namespace audio_debug_overlay_test
