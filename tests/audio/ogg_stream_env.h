// Offline rendering of Ogg streams for the audio tests: a float stereo device at the streams'
// own rate with flat sources, so the mixed output is the decoded PCM itself; the streaming
// channels (and sync groups) are stepped on the test thread, one pass per mixed block.
#pragma once

#include <gtest/gtest.h>
#include <tremor/ivorbisfile.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/al.h"
#include "audio/alu.h"
#include "audio/audio_sound.h"
#include "audio/audio_voice.h"
#include "audio/ogg_decoder.h"
#include "audio/ogg_stream.h"
#include "mixer_env.h"

namespace test {

inline constexpr int32_t kRate = 44100;
inline constexpr int32_t kSources = 32;
inline constexpr int32_t kBlock = 512;  // frames per mixing pass; far below one 16 KB buffer

// The whole stream decoded in one go, as floats of full scale, channel 0 only.
inline std::vector<float> DecodeWhole(const std::vector<uint8_t>& ogg, int32_t* channels) {
  OggMemorySource source{ogg.data(), static_cast<uint32_t>(ogg.size()), 0};
  ov_callbacks cb;
  cb.read_func = OggMemory_Read;
  cb.seek_func = [](void* s, ogg_int64_t o, int w) { return OggMemory_Seek(s, o, w); };
  cb.close_func = OggMemory_Close;
  cb.tell_func = OggMemory_Tell;
  OggVorbis_File vf;
  std::vector<float> out;
  if (ov_open_callbacks(&source, &vf, nullptr, 0, cb) != 0) return out;
  *channels = ov_info(&vf, -1)->channels;
  std::vector<int16_t> pcm;
  char chunk[4096];
  int bitstream = 0;
  for (long n; (n = ov_read(&vf, chunk, sizeof chunk, &bitstream)) > 0;) {
    const size_t at = pcm.size();
    pcm.resize(at + static_cast<size_t>(n) / 2);
    std::memcpy(pcm.data() + at, chunk, static_cast<size_t>(n));
  }
  ov_clear(&vf);
  for (size_t i = 0; i < pcm.size(); i += static_cast<size_t>(*channels)) {
    out.push_back(static_cast<float>(pcm[i]) / 32768.0f);
  }
  return out;
}

class OggStreamTest : public test::MixerTest {
 protected:
  void SetUp() override {
    test::MixerTest::SetUp();
    device_.format = AL_FORMAT_STEREO_FLOAT32;
    device_.frequency = kRate;
    ALu_InitPanning(&device_);
    ALu_SetLastMixTime(0);
    ALu_SetAudioTickTime(0);
    g_AudioEngine.sourceIds.assign(kSources, 0);
    alGenSources(kSources, g_AudioEngine.sourceIds.data());
    for (const uint32_t s : g_AudioEngine.sourceIds) alSourcei(s, AL_SOURCE_FLAT, 1);
    g_OggAudio.SetThreadsOff(true);
    g_OggAudio.Init(kOggThreadCount, kSources);
  }
  void TearDown() override {
    g_OggAudio.Shutdown();
    g_OggAudio.SetThreadsOff(false);
    alDeleteSources(kSources, g_AudioEngine.sourceIds.data());
    g_AudioEngine = AudioEngineState{};
    ALu_SetLastMixTime(0);
    test::MixerTest::TearDown();
  }
  // A sound streamed from memory over 'ogg' (kept by the test).
  static void MemorySound(cAudio_Sound* s, const std::vector<uint8_t>& ogg) {
    s->name = "tone.ogg";
    s->compressed = 1;
    s->compressedData = ogg.data();
    s->compressedLength = static_cast<uint32_t>(ogg.size());
  }
  // One pass of the channels, then one block mixed and advanced; appends the left channel.
  void Step(std::vector<float>* out) {
    g_OggAudio.PollNow();
    std::vector<float> block(kBlock * 2);
    ALu_MixBlock(&device_, block.data(), kBlock);
    ALu_AdvanceSources(&device_, kBlock);
    for (int32_t i = 0; i < kBlock; ++i) out->push_back(block[static_cast<size_t>(i) * 2]);
  }
  // Steps until the channel has ended (or 'maxBlocks'); returns the output.
  std::vector<float> RunToEnd(int32_t channel, int32_t maxBlocks) {
    std::vector<float> out;
    for (int32_t b = 0; b < maxBlocks; ++b) {
      Step(&out);
      const SOggChannel* c = g_OggAudio.FindChannel(channel);
      if (c != nullptr && c->active == 0) break;
    }
    return out;
  }
  // The first index where 'got' differs from 'want' (from 'wantFrom') by more than a rounding
  // step, or -1 when 'count' frames match.
  static int64_t FirstMismatch(const std::vector<float>& got, size_t gotFrom,
                               const std::vector<float>& want, size_t wantFrom, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (gotFrom + i >= got.size() || wantFrom + i >= want.size()) return static_cast<int64_t>(i);
      if (std::fabs(got[gotFrom + i] - want[wantFrom + i]) > 1.0e-4f) return static_cast<int64_t>(i);
    }
    return -1;
  }
  CNoise voice_;
};

}  // namespace test
