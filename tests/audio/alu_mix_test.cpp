// The mixing pass and the source advance, rendered into memory: samples of whole blocks against
// values worked out by hand (resampling steps, conversions, clipping, gain ramps, mid-block
// starts), the walk through loops and queues, listener masks, and hostile calls.
#include "audio/alu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mixer_env.h"
#include "platform/memory_manager.h"
#include "support/capture_console.h"

namespace alu_mix_test {

namespace {

// Mixing and advancing are separate steps here: ALu_MixBlock renders from a source's current
// position and leaves it there, and ALu_AdvanceSources moves it. A test that mixes twice without
// an advance therefore hears the same frames again, and a test that checks offsets or the stopped
// state has to advance by the frame count it mixed.
class MixPass : public test::MixerTest {
 protected:
  void SetUp() override {
    test::MixerTest::SetUp();
    device_.format = AL_FORMAT_STEREO_FLOAT32;
    device_.frequency = 48000;
    // Has to come after the format is set, because the speaker arrangement is built from it. Tests
    // that later switch to another stereo format can leave the arrangement as it is; those that
    // change the layout must call this again.
    ALu_InitPanning(&device_);
    // With both times at 0 there is no earlier mix to measure a delay from, so sources start on
    // the first frame of a block. Tests of delayed starts set their own pair.
    ALu_SetLastMixTime(0);
    ALu_SetAudioTickTime(0);
  }
  void TearDown() override {
    // The mix time is not part of the fixture, so a value set by one test would otherwise carry
    // over into the next one.
    ALu_SetLastMixTime(0);
    test::MixerTest::TearDown();
  }
  // A buffer over 'bytes' (kept alive by the test).
  uint32_t Buffer(int32_t format, const void* bytes, size_t size, int32_t rate) {
    // The size is in bytes, not frames: 500 frames of 16-bit mono are passed as 1000.
    const uint32_t id = NewBuffer();
    alBufferData(id, format, bytes, static_cast<int32_t>(size), rate);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    return id;
  }
  // A flat source (gain g on every output channel) on the buffer, playing.
  uint32_t Play(uint32_t buffer, int32_t looping = 0) {
    const uint32_t id = NewSource();
    alSourcei(id, AL_BUFFER, static_cast<int32_t>(buffer));
    // A flat source puts the same gain on left and right, which is what lets MixLeft demand equal
    // channels.
    alSourcei(id, AL_SOURCE_FLAT, 1);
    alSourcei(id, AL_LOOPING, looping);
    alSourcePlay(id);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    return id;
  }
  // One block on the float stereo device; returns the left channel.
  std::vector<float> MixLeft(int32_t frames) {
    // One stereo frame more than the block needs, all filled with -99. The extra frame must still
    // hold -99 afterwards, and a frame the mixer skipped would show up as -99 instead of passing
    // for silence.
    std::vector<float> out(static_cast<size_t>(frames) * 2 + 2, -99.0f);
    ALu_MixBlock(&device_, out.data(), frames);
    std::vector<float> left(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i) {
      left[static_cast<size_t>(i)] = out[static_cast<size_t>(i) * 2];
      EXPECT_EQ(out[static_cast<size_t>(i) * 2], out[static_cast<size_t>(i) * 2 + 1]) << i;
    }
    EXPECT_EQ(out[static_cast<size_t>(frames) * 2], -99.0f) << "written past the block";
    return left;
  }
  // Gives access to fields that the AL calls don't expose in raw form. If the id is not in the
  // list, the failure is recorded and the list's head is returned, which is null when the list is
  // empty.
  ALsource* Record(uint32_t id) {
    for (ALsource* s = context_->activeHead; s != nullptr; s = s->next) {
      if (s->id == id) return s;
    }
    ADD_FAILURE() << "no source " << id;
    return context_->activeHead;
  }
  int32_t Geti(uint32_t source, int32_t param) {
    // Starts at -1 so that a query which writes nothing can't be taken for an expected 0.
    int32_t v = -1;
    alGetSourcei(source, param, &v);
    return v;
  }
};

void ExpectSamples(const std::vector<float>& got, const std::vector<float>& want,
                   const char* what) {
  // Only the first want.size() samples are compared, so a longer block may be passed in. The size
  // check guards the indexing below; when it fails it leaves this helper, not the calling test.
  ASSERT_GE(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " at " << i;
  }
}

// ---- Samples of one block ----

// Each buffer ends in a silent frame: a non-looping source's last frame is not mixed.
TEST_F(MixPass, ResamplingAndConversions) {
  // 16-bit samples are divided by 32768, so 16384 reads as 0.5. 8-bit samples are centred on 128
  // and divided by 128: 255 gives 127/128 = 0.9921875 and 0 gives -1. At 24 kHz the position moves
  // half a frame per output frame; the eighth value, 0.125, lies midway between 8192 (0.25) and
  // the closing 0, so the last frame still serves as an interpolation target.
  const int16_t mono16[5] = {0, 16384, -16384, 8192, 0};
  const uint8_t mono8[4] = {128, 255, 0, 128};
  const float monoFloat[4] = {0.25f, -0.75f, 1.0f, 0.0f};
  struct Case {
    const char* what;
    int32_t format;
    const void* data;
    size_t size;
    int32_t rate;
    std::vector<float> want;
  } cases[] = {
      {"equal rates copy each frame", AL_FORMAT_MONO16, mono16, sizeof mono16, 48000,
       {0.0f, 0.5f, -0.5f, 0.25f}},
      {"24 kHz: each frame, then the midpoint", AL_FORMAT_MONO16, mono16, sizeof mono16, 24000,
       {0.0f, 0.25f, 0.5f, 0.0f, -0.5f, -0.125f, 0.25f, 0.125f}},
      {"8-bit 128, 255, 0", AL_FORMAT_MONO8, mono8, sizeof mono8, 48000, {0.0f, 0.9921875f, -1.0f}},
      {"float samples as they are", AL_FORMAT_MONO_FLOAT32, monoFloat, sizeof monoFloat, 48000,
       {0.25f, -0.75f, 1.0f}},
  };
  for (const Case& c : cases) {
    const uint32_t source = Play(Buffer(c.format, c.data, c.size, c.rate));
    // Longer than the longest expected list, which has 8 values, so every case also has a tail
    // that must be silent.
    std::vector<float> left = MixLeft(12);
    ExpectSamples(left, c.want, c.what);
    for (size_t i = c.want.size(); i < left.size(); ++i) {
      EXPECT_EQ(left[i], 0.0f) << c.what << ": silence after the data, at " << i;
    }
    // Nothing has advanced this source, so it would still be playing from frame 0 and add itself
    // to the next case's samples.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
  }
}

TEST_F(MixPass, SixteenBitOutputIsClipped) {
  device_.format = AL_FORMAT_STEREO16;
  // Full scale is 32768 with the result held to the 16-bit range: 1.5 becomes 32767, -2 becomes
  // -32768 and 0.5 becomes 16384. 0.99999 scales to about 32767.67 and has to end as 32767, not
  // wrap round to a negative value.
  const float samples[6] = {1.5f, -1.0f, -2.0f, 0.5f, 0.99999f, 0.0f};
  Play(Buffer(AL_FORMAT_MONO_FLOAT32, samples, sizeof samples, 48000));
  int16_t out[12];
  // Every untouched element reads 0x5555. Five stereo frames fill elements 0 to 9, so element 10
  // is the first one past the block.
  std::memset(out, 0x55, sizeof out);
  ALu_MixBlock(&device_, out, 5);
  const int16_t want[5] = {32767, -32768, -32768, 16384, 32767};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(out[2 * i], want[i]) << i;
    EXPECT_EQ(out[2 * i + 1], want[i]) << i;
  }
  EXPECT_EQ(out[10], 0x5555) << "written past the block";
}

TEST_F(MixPass, NotANumberBecomesSilence) {
  const float samples[3] = {NAN, 0.25f, 0.0f};
  Play(Buffer(AL_FORMAT_MONO_FLOAT32, samples, sizeof samples, 48000));
  ExpectSamples(MixLeft(2), {0.0f, 0.25f}, "float device");
  // Filled with 1 so that the expected zeros prove the mixer wrote the frame.
  int16_t out[4] = {1, 1, 1, 1};
  device_.format = AL_FORMAT_STEREO16;
  // The first source was never advanced, so both sources feed a NaN into the one frame mixed here.
  const uint32_t again = Play(Buffer(AL_FORMAT_MONO_FLOAT32, samples, sizeof samples, 48000));
  ALu_MixBlock(&device_, out, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  alSourceStop(again);
}

TEST_F(MixPass, EightBitOutputIsCentredOn128) {
  device_.format = AL_FORMAT_STEREO8;
  // Scaled by 128 around the centre: 0.5 gives 128 + 64 = 192, -1 gives 0, and 2 would give 384,
  // so it is held at 255.
  const float samples[5] = {0.0f, 0.5f, -1.0f, 2.0f, 0.0f};
  Play(Buffer(AL_FORMAT_MONO_FLOAT32, samples, sizeof samples, 48000));
  uint8_t out[8] = {};
  ALu_MixBlock(&device_, out, 4);
  const uint8_t want[4] = {128, 192, 0, 255};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[2 * i], want[i]) << i;
}

TEST_F(MixPass, SourcesAddUp) {
  const float a[3] = {0.25f, 0.5f, 0.0f};
  const float b[3] = {0.5f, -0.25f, 0.0f};
  Play(Buffer(AL_FORMAT_MONO_FLOAT32, a, sizeof a, 48000));
  Play(Buffer(AL_FORMAT_MONO_FLOAT32, b, sizeof b, 48000));
  ExpectSamples(MixLeft(2), {0.75f, 0.25f}, "two sources");
}

TEST_F(MixPass, StereoSourcesReachEveryLayout) {
  const float stereo[4] = {0.5f, 0.25f, 0.0f, 0.0f};  // one frame, then the silent last one
  const uint32_t buffer = Buffer(AL_FORMAT_STEREO_FLOAT32, stereo, sizeof stereo, 48000);
  struct Case {
    int32_t format;
    // Left positions take the left sample and right ones the right, while centre and LFE take the
    // mean, (0.5 + 0.25) / 2 = 0.375. Mono gets the same mean, and the 6.1 row expects it at all
    // seven positions, front left and right included.
    std::vector<float> want;  // the first frame, by frame position
  } cases[] = {
      {AL_FORMAT_STEREO_FLOAT32, {0.5f, 0.25f}},
      {AL_FORMAT_MONO_FLOAT32, {0.375f}},
      {AL_FORMAT_QUAD32, {0.5f, 0.25f, 0.5f, 0.25f}},                  // FL FR BL BR
      {AL_FORMAT_51CHN32, {0.5f, 0.25f, 0.375f, 0.375f, 0.5f, 0.25f}},  // FL FR FC LFE BL BR
      {AL_FORMAT_61CHN32, {0.375f, 0.375f, 0.375f, 0.375f, 0.375f, 0.375f, 0.375f}},
      {AL_FORMAT_71CHN32, {0.5f, 0.25f, 0.375f, 0.375f, 0.5f, 0.25f, 0.5f, 0.25f}},
  };
  for (const Case& c : cases) {
    device_.format = c.format;
    ALu_InitPanning(&device_);
    const uint32_t source = Play(buffer);
    // Room for two frames in this layout. ExpectSamples stops at the end of the expected list, so
    // only the first frame is compared.
    std::vector<float> out(c.want.size() * 2, -1.0f);
    ALu_MixBlock(&device_, out.data(), 2);
    ExpectSamples(out, c.want, "first frame");
    alSourceStop(source);
  }
}

TEST_F(MixPass, GainTakesEffectAtTheNextPassAndRamps) {
  std::vector<float> ones(64, 1.0f);
  const uint32_t source = Play(Buffer(AL_FORMAT_MONO_FLOAT32, ones.data(), ones.size() * 4, 48000));
  alSourcef(source, AL_GAIN, 0.5f);  // before the first block: no ramp
  float gain = 0.0f;
  alGetSourcef(source, AL_GAIN, &gain);
  EXPECT_EQ(gain, 1.0f) << "the applied gain reads back until a pass has run";
  ExpectSamples(MixLeft(4), {0.5f, 0.5f, 0.5f, 0.5f}, "a started source begins at its gain");
  alGetSourcef(source, AL_GAIN, &gain);
  EXPECT_EQ(gain, 0.5f);
  ALu_AdvanceSources(&device_, 4);

  alSourcef(source, AL_GAIN, 1.0f);  // ramps from 0.5 to 1 over the next block
  alGetSourcef(source, AL_GAIN, &gain);
  EXPECT_EQ(gain, 0.5f);
  // The step is (1 - 0.5) / 4 = 0.125 per frame. The block's first frame still has the old gain
  // and its last has 0.875; the full gain arrives with the first frame of the next block, so there
  // is no jump between blocks.
  ExpectSamples(MixLeft(4), {0.5f, 0.625f, 0.75f, 0.875f}, "ramp");
  ALu_AdvanceSources(&device_, 4);
  ExpectSamples(MixLeft(4), {1.0f, 1.0f, 1.0f, 1.0f}, "flat once reached");
}

TEST_F(MixPass, MidBlockStart) {
  std::vector<int16_t> ramp(2000);
  // Starting at 1 makes the first frame distinguishable from silence, and each value tells which
  // frame was read.
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i + 1);
  const uint32_t buffer = Buffer(AL_FORMAT_MONO16, ramp.data(), ramp.size() * 2, 48000);
  // Times are in microseconds, and both are set before the source is played: 5000 us at 48 kHz is
  // 240 frames.
  ALu_SetLastMixTime(1'000'000);
  ALu_SetAudioTickTime(1'005'000);  // started 5 ms after the last mix: 240 frames at 48 kHz
  const uint32_t source = Play(buffer);
  std::vector<float> left = MixLeft(1600);
  for (int i = 0; i < 240; ++i) ASSERT_EQ(left[static_cast<size_t>(i)], 0.0f) << i;
  EXPECT_FLOAT_EQ(left[240], 1.0f / 32768.0f);
  // Output frame 1599 is the source's frame 1599 - 240 = 1359, whose value is 1360.
  EXPECT_FLOAT_EQ(left[1599], 1360.0f / 32768.0f);
  ALu_AdvanceSources(&device_, 1600);
  // The advance has to leave out the delay as well: 1600 - 240 = 1360. Moving by the full block
  // would skip 240 frames that were never heard.
  EXPECT_EQ(Geti(source, AL_SAMPLE_OFFSET), 1360);

  // Stamps that give no frame inside the block start at the block's start.
  struct Case {
    // A block of 1600 frames lasts about 33,333 us, so a stamp 40,000 us after the last mix falls
    // outside it. In the last case the gap multiplied by the sample rate would not fit in 64 bits.
    // An undelayed start shows as sample 1 on the first frame and an offset of 1600 after the
    // advance.
    const char* what;
    int64_t lastMix, stamp;
  } cases[] = {{"stamp before the last mix", 1'000'000, 900'000},
               {"stamp a block or more later", 1'000'000, 1'000'000 + 40'000},
               {"no mix yet", 0, 5000},
               {"huge gap", 1, INT64_MAX}};
  for (const Case& c : cases) {
    alSourceStop(source);
    alSourcef(source, AL_SAMPLE_OFFSET, 0.0f);
    ALu_SetLastMixTime(c.lastMix);
    ALu_SetAudioTickTime(c.stamp);
    alSourcePlay(source);
    EXPECT_FLOAT_EQ(MixLeft(1600)[0], 1.0f / 32768.0f) << c.what;
    ALu_AdvanceSources(&device_, 1600);
    EXPECT_EQ(Geti(source, AL_SAMPLE_OFFSET), 1600) << c.what;
  }
}

// ---- The advance ----

TEST_F(MixPass, LoopingSourceWrapsToItsLoopStart) {
  std::vector<int16_t> ramp(1000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i);
  const uint32_t source = Play(Buffer(AL_FORMAT_MONO16, ramp.data(), ramp.size() * 2, 48000), 1);
  // The buffer's 1000 frames run out inside the block. Frame 999 is still heard, unlike the last
  // frame of a source that doesn't loop, then frame 1000 is sample 0 again and the offset ends at
  // 1600 - 1000 = 600.
  std::vector<float> left = MixLeft(1600);
  EXPECT_FLOAT_EQ(left[999], 999.0f / 32768.0f);
  EXPECT_FLOAT_EQ(left[1000], 0.0f);
  EXPECT_FLOAT_EQ(left[1599], 599.0f / 32768.0f);
  ALu_AdvanceSources(&device_, 1600);
  EXPECT_EQ(Geti(source, AL_SOURCE_STATE), AL_PLAYING);
  EXPECT_EQ(Geti(source, AL_SAMPLE_OFFSET), 600);
  EXPECT_FLOAT_EQ(MixLeft(1)[0], 600.0f / 32768.0f) << "the next block goes on from there";
}

TEST_F(MixPass, SourcesThatRunOutStop) {
  std::vector<int16_t> a(500, 100), b(500, 200);
  const uint32_t ids[2] = {Buffer(AL_FORMAT_MONO16, a.data(), 1000, 48000),
                           Buffer(AL_FORMAT_MONO16, b.data(), 1000, 48000)};
  const uint32_t queued = NewSource();
  // The queue is built by hand because Play attaches a single buffer through AL_BUFFER.
  alSourceQueueBuffers(queued, 2, ids);
  alSourcei(queued, AL_SOURCE_FLAT, 1);
  alSourcePlay(queued);
  std::vector<float> left = MixLeft(1600);
  EXPECT_FLOAT_EQ(left[499], 100.0f / 32768.0f);
  EXPECT_FLOAT_EQ(left[500], 200.0f / 32768.0f) << "the queue's second buffer follows";
  EXPECT_EQ(left[1000], 0.0f);
  ALu_AdvanceSources(&device_, 1600);
  EXPECT_EQ(Geti(queued, AL_SOURCE_STATE), AL_STOPPED);
  EXPECT_EQ(Geti(queued, AL_BUFFERS_PROCESSED), 2);
  EXPECT_EQ(Geti(queued, AL_BUFFER), 0) << "no current buffer";
  EXPECT_EQ(Record(queued)->offset, 0u);
  uint32_t back[2] = {};
  // OpenAL refuses to unqueue buffers that are not processed, so the absence of an error confirms
  // that both were released.
  alSourceUnqueueBuffers(queued, 2, back);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);

  const uint32_t single = Play(Buffer(AL_FORMAT_MONO16, a.data(), 1000, 48000));
  MixLeft(1600);
  ALu_AdvanceSources(&device_, 1600);
  EXPECT_EQ(Geti(single, AL_SOURCE_STATE), AL_STOPPED);
  EXPECT_EQ(Geti(single, AL_BUFFER), 1) << "an unqueued source keeps its buffer";
}

TEST_F(MixPass, ListenerMaskSilencesButStillAdvances) {
  std::vector<float> ones(4000, 1.0f);
  const uint32_t buffer = Buffer(AL_FORMAT_MONO_FLOAT32, ones.data(), ones.size() * 4, 48000);
  const uint32_t source = Play(buffer);
  // This first audible pass gives the source the pitch factor that the masked advance further down
  // relies on.
  MixLeft(100);
  ALu_AdvanceSources(&device_, 100);
  alSourceListenerMask(source, 2);  // the device listens to mask 1 only
  const std::vector<float> left = MixLeft(100);
  for (float v : left) ASSERT_EQ(v, 0.0f);
  ALu_AdvanceSources(&device_, 100);
  EXPECT_EQ(Geti(source, AL_SAMPLE_OFFSET), 200) << "moves on with its last pitch factor";

  // Applies to sources played from here on, so the next one is masked from its very first block.
  alSetPlayListenerMask(2);
  const uint32_t never = Play(buffer);  // never mixed: no pitch factor yet, so it stays put
  ALu_AdvanceSources(&device_, 100);
  EXPECT_EQ(Geti(never, AL_SAMPLE_OFFSET), 0);
}

TEST_F(MixPass, LayoutsWithoutAKernelAreReportedAndSilent) {
  const double samples[4] = {0.5, 0.5, 0.5, 0.5};
  Play(Buffer(AL_FORMAT_MONO_DOUBLE_EXT, samples, sizeof samples, 48000));
  test::ConsoleCapture console(g_pDebugConsole);
  // The report is not limited to the first occurrence: each of the two blocks adds its own line.
  for (int block = 0; block < 2; ++block) {
    for (float v : MixLeft(4)) EXPECT_EQ(v, 0.0f);
  }
  EXPECT_EQ(console.text,
            "no mixing function for 1 source channels 8 source bytes\n"
            "no mixing function for 1 source channels 8 source bytes\n");
}

TEST_F(MixPass, ScratchBuffersOnlyGrow) {
  std::vector<float> ones(8000, 0.5f);
  Play(Buffer(AL_FORMAT_MONO_FLOAT32, ones.data(), ones.size() * 4, 48000), 1);
  // Drops scratch left by earlier tests, so its size is set by the 1600-frame mix that follows and
  // not by test order.
  ALu_ReleaseMixBuffers();
  MixLeft(1600);  // grows the scratch
  // Large, small, large: scratch that shrank for the 100-frame block would have to allocate again
  // for the third one, and with allocation blocked that block would come out silent.
  std::vector<float> outs[3] = {std::vector<float>(1600 * 2), std::vector<float>(100 * 2),
                                std::vector<float>(1600 * 2)};
  std::vector<float> big(3200 * 2, 7.0f);
  MemoryManager::SetRequestLimit(0);  // from here every allocation fails
  for (std::vector<float>& out : outs) {
    ALu_MixBlock(&device_, out.data(), static_cast<int32_t>(out.size() / 2));
  }
  // A larger block cannot grow the scratch now: it comes out silent, not unwritten.
  ALu_MixBlock(&device_, big.data(), 3200);
  // Lifted before the checks, because the last mix has to grow the scratch to 3200 frames and the
  // limit would otherwise outlive this test.
  MemoryManager::SetRequestLimit(UINT64_MAX);
  for (const std::vector<float>& out : outs) {
    EXPECT_EQ(out.front(), 0.5f) << out.size() / 2 << " frames mixed without allocating";
    EXPECT_EQ(out.back(), 0.5f) << out.size() / 2;
  }
  for (float v : big) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(MixLeft(3200).back(), 0.5f);
}

// ---- Hostile and empty calls ----

TEST_F(MixPass, DeletedAndReplacedSourcesAreNotRead) {
  std::vector<float> data(100, 0.5f);
  const uint32_t source = Play(Buffer(AL_FORMAT_MONO_FLOAT32, data.data(), 400, 48000));
  const uint32_t again = Play(Buffer(AL_FORMAT_MONO_FLOAT32, data.data(), 400, 48000));
  // Stopped so that the deleted source is the only one that could still be heard in the next
  // block.
  alSourceStop(again);
  alDeleteSources(1, &source);
  for (float v : MixLeft(16)) EXPECT_EQ(v, 0.0f) << "a deleted source is no longer mixed";
  ALu_AdvanceSources(&device_, 16);

  // A position far past the buffer's data, stored on the record: nothing is read past it, and
  // the advance does not wrap it back into the buffer.
  alSourcePlay(again);
  // Advancing by 16 reaches exactly 2^32, which a 32-bit sum would turn into 0, a valid frame. The
  // source has to stop instead of starting over.
  Record(again)->offset = 0xFFFFFFF0u;
  for (float v : MixLeft(16)) EXPECT_EQ(v, 0.0f);
  ALu_AdvanceSources(&device_, 16);
  EXPECT_EQ(Geti(again, AL_SOURCE_STATE), AL_STOPPED);
}

TEST_F(MixPass, BadArgumentsChangeNothing) {
  std::vector<float> data(100, 0.5f);
  Play(Buffer(AL_FORMAT_MONO_FLOAT32, data.data(), 400, 48000));
  MixLeft(4);  // mixed once: the source now has a pitch factor and would move
  float out[8] = {7, 7, 7, 7, 7, 7, 7, 7};
  ALu_MixBlock(nullptr, out, 4);
  ALu_MixBlock(&device_, out, 0);
  ALu_MixBlock(&device_, out, -5);
  ALu_MixBlock(&device_, nullptr, 4);
  device_.format = 0x4242;  // no sample layout
  ALu_MixBlock(&device_, out, 4);
  device_.format = AL_FORMAT_STEREO_FLOAT32;
  for (float v : out) EXPECT_EQ(v, 7.0f);
  ALu_AdvanceSources(nullptr, 100);
  ALu_AdvanceSources(&device_, -100);
  // Mixing alone doesn't move a source, so an offset of 0 shows that neither the null device nor
  // the negative frame count advanced it.
  EXPECT_EQ(context_->activeHead->offset, 0u);

  alcMakeContextCurrent(nullptr);  // no context: out untouched
  ALu_MixBlock(&device_, out, 4);
  ALu_AdvanceSources(&device_, 4);
  // Made current again before the fixture's teardown runs.
  alcMakeContextCurrent(context_);
  for (float v : out) EXPECT_EQ(v, 7.0f);
}

}  // namespace

}  // namespace alu_mix_test
