// Sync groups rendered offline: the group's one source plays the members mixed block by block,
// so its output is compared sample for sample with the sum of the members' whole decodes (a
// member that slipped by a single frame would not match). Also the mixing of one block (gain
// ramp, saturation), a gain change fading a stem, a group that stops itself, hostile members,
// and a group's thread ending with the group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "audio/alu_debug.h"
#include "audio/audio_sync_group.h"
#include "ogg_stream_env.h"
#include "platform/console.h"
#include "support/audio_writers.h"
#include "support/capture_console.h"

namespace audio_sync_group_test {

namespace {

using test::DecodeWhole;
using test::kBlock;
using test::kRate;

class SyncGroup : public test::OggStreamTest {
 protected:
  // Three stems of one length at 300, 500 and 700 Hz; their decodes in 'stems'.
  void MakeStems(double seconds) {
    const double tones[] = {300.0, 500.0, 700.0};
    for (int i = 0; i < 3; ++i) {
      oggs_[i] = test::OggSine(tones[i], kRate, 1, seconds, 0.3, 0.02);
      ASSERT_FALSE(oggs_[i].empty());
      int32_t channels = 0;
      stems_[i] = DecodeWhole(oggs_[i], &channels);
      ASSERT_EQ(channels, 1);
      MemorySound(&sounds_[i], oggs_[i]);
    }
  }
  // The clamped sum of the stems at frame i (full scale 1), 'gains' per stem.
  float Sum(size_t i, const float* gains) const {
    int32_t s = 0;
    for (int k = 0; k < 3; ++k) {
      if (i < stems_[k].size()) s += static_cast<int32_t>(stems_[k][i] * 32768.0f * gains[k]);
    }
    return static_cast<float>(std::clamp(s, -32767, 32767)) / 32768.0f;
  }
  std::vector<uint8_t> oggs_[3];
  std::vector<float> stems_[3];
  cAudio_Sound sounds_[3];
};

TEST(SyncGroupMix, OneBlockRampsTheGainAndSaturates) {
  struct Case {
    std::vector<int16_t> in, out;
    float from, to;
    std::vector<int16_t> want;
  };
  const std::vector<Case> cases = {
      {{1000, 1000, 1000, 1000}, {0, 0, 0, 0}, 1.0f, 1.0f, {1000, 1000, 1000, 1000}},
      {{1000, 1000, 1000, 1000}, {5, 5, 5, 5}, 0.0f, 1.0f, {5, 255, 505, 755}},
      {{1000, 1000, 1000, 1000}, {0, 0, 0, 0}, 1.0f, 0.0f, {1000, 750, 500, 250}},
      {{30000, -30000, 30000, -30000}, {30000, -30000, 3, -3}, 1.0f, 1.0f, {32767, -32767, 30003, -30003}},
      {{-7, 7}, {0, 0}, 0.5f, 0.5f, {-3, 3}},  // truncation towards zero
  };
  for (const Case& c : cases) {
    std::vector<int16_t> out = c.out;
    OggSync_MixSamples(out.data(), c.in.data(), static_cast<int32_t>(c.in.size() * 2), c.from, c.to);
    EXPECT_EQ(out, c.want);
  }
}

TEST_F(SyncGroup, ThreeStemsStaySampleAlignedAndTheGroupStopsByItself) {
  MakeStems(1.5);
  const int32_t id = OggSync_Create(false, 8, true);
  ASSERT_EQ(id, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(OggSync_AddSound(id, &sounds_[i]), i);
  EXPECT_FALSE(OggSync_IsPlaying(id));
  OggSync_Start(id);
  EXPECT_TRUE(OggSync_IsPlaying(id));
  std::vector<float> got;
  for (int b = 0; b < 400 && OggSync_IsPlaying(id); ++b) Step(&got);
  EXPECT_FALSE(OggSync_IsPlaying(id)) << "the group stops once every member has ended";
  const size_t length = stems_[0].size();
  ASSERT_GE(got.size(), length);
  const float ones[3] = {1, 1, 1};
  size_t bad = 0, firstBad = 0;
  for (size_t i = 0; i < length; ++i) {
    if (std::fabs(got[i] - Sum(i, ones)) > 1.0e-4f && bad++ == 0) firstBad = i;
  }
  EXPECT_EQ(bad, 0u) << "first at frame " << firstBad;
  EXPECT_NEAR(OggSync_Position(id), static_cast<float>(length) / kRate, 0.01f);
  // Started again, the group replays its members from the start.
  OggSync_Start(id);
  std::vector<float> again;
  for (int b = 0; b < 20; ++b) Step(&again);
  EXPECT_EQ(std::vector<float>(again.begin(), again.begin() + 2000),
            std::vector<float>(got.begin(), got.begin() + 2000));
  OggSync_Destroy(id);
  EXPECT_EQ(OggSync_Find(id), nullptr);
}

TEST_F(SyncGroup, AGainChangeFadesItsStemWithinOneBlockAndAStartWhilePlayingIsRefused) {
  MakeStems(2.0);
  test::ConsoleCapture console(g_pOutputConsole);
  const int32_t id = OggSync_Create(true, 8, true);
  for (int i = 0; i < 3; ++i) OggSync_AddSound(id, &sounds_[i]);
  OggSync_Start(id);
  std::vector<float> got;
  for (int b = 0; b < 20; ++b) Step(&got);
  OggSync_Start(id);  // refused: it plays
  sounds_[1].gain = 0.0f;
  const size_t changed = got.size();
  for (int b = 0; b < 120; ++b) Step(&got);
  OggSync_Update(false);
  EXPECT_NE(console.text.find("ThreadIndex:(0): OggSyncThread already playing"), std::string::npos)
      << console.text;
  // Two blocks were already queued; the third ramps; from then on only stems 0 and 2 sound.
  const size_t faded = changed + 3 * test::kBlock + 3 * 8192;
  const float without[3] = {1, 0, 1};
  ASSERT_GT(got.size(), faded + 10000);
  for (size_t i = faded; i < faded + 10000; ++i) {
    ASSERT_NEAR(got[i], Sum(i % stems_[0].size(), without), 1.0e-4f) << i;
  }
  EXPECT_TRUE(OggSync_IsPlaying(id)) << "a looping group plays on";
  EXPECT_LE(OggSync_Position(id), static_cast<float>(stems_[0].size()) / kRate + 0.2f);
}

TEST_F(SyncGroup, AMemberThatDoesNotOpenFailsTheGroupAndAFullGroupRefuses) {
  MakeStems(0.5);
  test::ConsoleCapture console(g_pOutputConsole);
  const std::vector<uint8_t> garbage(3000, 0x21);
  cAudio_Sound bad;
  MemorySound(&bad, garbage);
  const int32_t id = OggSync_Create(false, 2, true);
  EXPECT_EQ(OggSync_AddSound(id, &sounds_[0]), 0);
  EXPECT_EQ(OggSync_AddSound(id, &bad), 1);
  EXPECT_EQ(OggSync_AddSound(id, &sounds_[2]), -1);
  EXPECT_NE(console.text.find("Too many sounds added to sync group"), std::string::npos);
  EXPECT_EQ(OggSync_AddSound(99, &sounds_[2]), 0) << "no such group";
  OggSync_Start(id);
  std::vector<float> got;
  for (int b = 0; b < 4; ++b) Step(&got);
  EXPECT_EQ(OggSync_Find(id), nullptr) << "the failed group is removed";
  EXPECT_NE(console.text.find("failed to open stream file!"), std::string::npos) << console.text;
  EXPECT_EQ(OggSync_Position(id), -1.0f);
  EXPECT_EQ(OggSync_Create(false, 2, true), id) << "its slot is reused";
}

TEST_F(SyncGroup, AGroupThreadEndsWithItsGroup) {
  MakeStems(0.5);
  const int32_t id = OggSync_Create(true, 8, false);
  OggSync_AddSound(id, &sounds_[0]);
  OggSync_Start(id);
  EXPECT_EQ(OggSync_RunningThreads(), 1);
  for (int wait = 0; wait < 300 && !OggSync_IsPlaying(id); ++wait) usleep(10000);
  OggSync_Destroy(id);
  EXPECT_EQ(OggSync_RunningThreads(), 0);
  const int32_t again = OggSync_Create(false, 8, false);
  EXPECT_EQ(OggSync_RunningThreads(), 1);
  g_OggAudio.Shutdown();  // audio shut-down ends every group
  EXPECT_EQ(OggSync_RunningThreads(), 0);
  EXPECT_EQ(OggSync_Find(again), nullptr);
}

// The sync-group overlay, drawn through recording hooks: a group id naming nothing shows the
// group count alone; a playing group its header, its queued blocks with the position marker,
// the queue's line and one green line per member.
struct OverlayDraw {
  float x, y;
  uint32_t colour;
  std::string text;  // empty for a rectangle
};
std::vector<OverlayDraw> g_OverlayDraws;

TEST_F(SyncGroup, TheOverlayShowsTheChosenGroupAndItsMembers) {
  const AudioDebugHooks saved = g_AudioDebugHooks;
  g_AudioDebugHooks.drawText = [](float x, float y, uint32_t, uint32_t colour, const char* text) {
    g_OverlayDraws.push_back({x, y, colour, text});
  };
  g_AudioDebugHooks.drawRect = [](float x, float y, float, float, uint32_t colour) {
    g_OverlayDraws.push_back({x, y, colour, ""});
  };
  g_AudioDebugHooks.lineHeight = [] { return 14.0f; };
  g_OverlayDraws.clear();
  OggSync_SetDebugGroup(7);
  Audio_SyncGroupDebugDraw();
  ASSERT_EQ(g_OverlayDraws.size(), 1u);
  EXPECT_EQ(g_OverlayDraws[0].text, "Audio Sync Count 0");
  EXPECT_EQ(g_OverlayDraws[0].y, 100.0f);

  MakeStems(1.0);
  const int32_t id = OggSync_Create(false, 8, true);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(OggSync_AddSound(id, &sounds_[i]), i);
  OggSync_Start(id);
  std::vector<float> got;
  for (int b = 0; b < 4; ++b) Step(&got);
  g_OverlayDraws.clear();
  OggSync_SetDebugGroup(id);
  Audio_SyncGroupDebugDraw();
  std::vector<std::string> texts;
  int rects = 0;
  for (const OverlayDraw& d : g_OverlayDraws) {
    if (d.text.empty()) {
      ++rects;
      EXPECT_EQ(d.y, 128.0f);
    } else {
      texts.push_back(d.text);
    }
  }
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "Audio Sync Count 1 Debug 0, 2 channels, 0 fails");
  const int queued = std::atoi(texts[1].c_str());
  EXPECT_EQ(texts[1], std::to_string(queued) + " buffers queued");
  EXPECT_GE(queued, 1);
  EXPECT_EQ(rects, queued + 1) << "a block each, and the position marker";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(texts[2 + i].rfind("Channel " + std::to_string(i) + " : ", 0), 0u) << texts[2 + i];
    EXPECT_NE(texts[2 + i].find(" 1 channels 44100 hz synclen "), std::string::npos)
        << texts[2 + i];
  }
  EXPECT_EQ(g_OverlayDraws.back().colour, 0xff00ff00u) << "a playing member at full gain";
  OggSync_SetDebugGroup(-1);
  g_OverlayDraws.clear();
  Audio_SyncGroupDebugDraw();
  EXPECT_TRUE(g_OverlayDraws.empty());
  OggSync_Destroy(id);
  g_AudioDebugHooks = saved;
}

}  // namespace

}  // namespace audio_sync_group_test
