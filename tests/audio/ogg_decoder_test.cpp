// Whole-sound Ogg Vorbis decoding over memory: a known tone decodes to its frequency and level,
// the stream information is read, and data that is not Ogg, cut short or lying about its length
// fails or decodes only what it holds, with the decoder's console lines.
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/al.h"
#include "audio/al_internal.h"
#include "audio/audio_sound.h"
#include "audio/ogg_decoder.h"
#include "mixer_env.h"
#include "support/audio_writers.h"
#include "support/capture_console.h"

namespace ogg_decoder_test {

namespace {

class OggDecoder : public test::MixerTest {
 protected:
  // A sound whose in-memory data is 'bytes' (kept alive by the fixture).
  cAudio_Sound* SoundOf(std::vector<uint8_t> bytes) {
    data_ = std::move(bytes);
    sound_.name = "snd_tone";
    sound_.compressedData = data_.data();
    sound_.compressedLength = static_cast<uint32_t>(data_.size());
    return &sound_;
  }
  // The decoded samples of a mixer buffer.
  std::vector<int16_t> Samples(uint32_t buffer) {
    const ALbuffer* b = ALu_FindBuffer(context_, buffer);
    if (b == nullptr) return {};
    std::vector<int16_t> out(b->size / 2);
    std::memcpy(out.data(), b->data, out.size() * 2);
    return out;
  }
  std::vector<uint8_t> data_;
  cAudio_Sound sound_;
};

// Rewrites the granule position of the last page and its checksum, so the stream claims
// 'frames' frames in all.
void SetLastGranule(std::vector<uint8_t>* ogg, int64_t frames) {
  size_t at = ogg->size();
  while (at-- > 0) {
    if (at + 4 <= ogg->size() && std::memcmp(ogg->data() + at, "OggS", 4) == 0) break;
  }
  ASSERT_LT(at, ogg->size());
  uint8_t* page = ogg->data() + at;
  for (int i = 0; i < 8; ++i) page[6 + i] = static_cast<uint8_t>(static_cast<uint64_t>(frames) >> (8 * i));
  const int segments = page[26];
  long bodyBytes = 0;
  for (int i = 0; i < segments; ++i) bodyBytes += page[27 + i];
  ogg_page og;
  og.header = page;
  og.header_len = 27 + segments;
  og.body = page + og.header_len;
  og.body_len = bodyBytes;
  ogg_page_checksum_set(&og);
}

TEST_F(OggDecoder, AToneDecodesToItsFrequencyLevelAndLength) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    double hz;
  };
  const Case cases[] = {{1, 22050, 440.0}, {2, 44100, 1000.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    cAudio_Sound* sound = SoundOf(test::OggSine(c.hz, c.rate, c.channels, 0.5, 0.5));
    ASSERT_GT(sound->compressedLength, 0u) << "the test tool made no Ogg file";
    test::ConsoleCapture debug(g_pDebugConsole);
    const uint32_t buffer = DecompressOgg(sound);
    ASSERT_NE(buffer, 0u);
    EXPECT_EQ(debug.text, "Decoding ogg snd_tone ...\n");
    int32_t frequency = 0, channels = 0, size = 0;
    alGetBufferi(buffer, AL_FREQUENCY, &frequency);
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    alGetBufferi(buffer, AL_SIZE, &size);
    EXPECT_EQ(frequency, static_cast<int32_t>(c.rate));
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(size, static_cast<int32_t>(c.rate / 2 * c.channels * 2)) << "every frame decoded";
    const std::vector<int16_t> pcm = Samples(buffer);
    for (uint16_t ch = 0; ch < c.channels; ++ch) {
      EXPECT_NEAR(test::ToneLevel(pcm, c.channels, ch, c.hz, c.rate), 0.5, 0.05);
      EXPECT_LT(test::ToneLevel(pcm, c.channels, ch, c.hz * 1.5, c.rate), 0.02);
    }
    ASSERT_TRUE(Ogg_ReadMemoryStreamInfo(sound));
    EXPECT_EQ(sound->sampleRate, static_cast<int32_t>(c.rate));
    EXPECT_EQ(sound->channels, c.channels);
    EXPECT_EQ(sound->frameCount, static_cast<int64_t>(c.rate / 2));
    EXPECT_FLOAT_EQ(sound->length, 0.5f);
    alDeleteBuffers(1, &buffer);
  }
}

TEST_F(OggDecoder, DataThatIsNotOggFailsWithTheOpenError) {
  const std::vector<uint8_t> wave = test::PcmWave(1, 8000, 16, test::SineSamples(100, 8000, 64, 1, 0.5));
  const std::vector<uint8_t> ogg = test::OggSine(440.0, 22050, 1, 0.25);
  ASSERT_FALSE(ogg.empty());
  std::vector<uint8_t> headerOnly(ogg.begin(), ogg.begin() + 40);
  const std::vector<std::vector<uint8_t>> cases = {wave, std::vector<uint8_t>(300, 0xAB), headerOnly};
  for (const std::vector<uint8_t>& bytes : cases) {
    cAudio_Sound* sound = SoundOf(bytes);
    test::ConsoleCapture out(g_pOutputConsole);
    EXPECT_EQ(DecompressOgg(sound), 0u);
    EXPECT_EQ(out.text.rfind("Error ", 0), 0u) << out.text;
    EXPECT_NE(out.text.find(" opening ogg stream for snd_tone\n"), std::string::npos) << out.text;
    EXPECT_FALSE(Ogg_ReadMemoryStreamInfo(sound));
  }
  cAudio_Sound empty;
  EXPECT_EQ(DecompressOgg(&empty), 0u) << "no data: nothing to decode";
}

// A stream whose last page claims more frames than it holds decodes what it holds (the block
// grows with the PCM, not with the claim); a claim past the mixer's limit is refused.
TEST_F(OggDecoder, ALyingLengthCostsOnlyWhatTheStreamHolds) {
  // Two seconds make several audio pages, so only the last one's granule position lies.
  std::vector<uint8_t> ogg = test::OggSine(440.0, 22050, 1, 2.0);
  ASSERT_FALSE(ogg.empty());
  SetLastGranule(&ogg, 22050 * 3);
  cAudio_Sound* sound = SoundOf(ogg);
  test::ConsoleCapture out(g_pOutputConsole);
  const uint32_t buffer = DecompressOgg(sound);
  ASSERT_NE(buffer, 0u);
  int32_t size = 0;
  alGetBufferi(buffer, AL_SIZE, &size);
  EXPECT_LT(size, 22050 * 3 * 2);
  EXPECT_GT(size, 22050 * 2);
  EXPECT_NE(out.text.find("Ogg unexpected decompressed size: "), std::string::npos) << out.text;

  std::vector<uint8_t> huge = test::OggSine(440.0, 22050, 2, 2.0);
  SetLastGranule(&huge, int64_t{1} << 40);
  out.text.clear();
  EXPECT_EQ(DecompressOgg(SoundOf(huge)), 0u);
  EXPECT_NE(out.text.find("ERROR: failed to allocate buffer of "), std::string::npos) << out.text;
}

TEST_F(OggDecoder, MemoryCallbacksStayInsideTheData) {
  const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  OggMemorySource s{bytes, 10, 0};
  uint8_t out[16] = {};
  EXPECT_EQ(OggMemory_Read(out, 4, 2, &s), 8u);
  EXPECT_EQ(out[7], 7);
  EXPECT_EQ(OggMemory_Read(out, 1, 16, &s), 2u) << "only what is left";
  s.position = 4;
  EXPECT_EQ(OggMemory_Read(out, SIZE_MAX, 2, &s), 6u) << "an overflowing request reads what is left";
  EXPECT_EQ(s.position, 10u);
  struct Case {
    uint32_t from;
    int64_t offset;
    int whence;
    int result;
    uint32_t position;
  };
  const Case cases[] = {
      {3, 5, 0, 0, 5},   {3, 2, 1, 0, 5},    {3, 0, 2, 0, 10},  {3, -4, 2, 0, 6},
      {3, 11, 0, -1, 10}, {3, -1, 0, -1, 10}, {3, -9, 1, -1, 10}, {3, 1, 2, -1, 10},
      {3, 0, 7, -1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.whence);
    s.position = c.from;
    EXPECT_EQ(OggMemory_Seek(&s, c.offset, c.whence), c.result);
    EXPECT_EQ(s.position, c.position);
    EXPECT_EQ(OggMemory_Tell(&s), static_cast<long>(c.position));
  }
  EXPECT_EQ(OggMemory_Close(&s), 0);
}

}  // namespace

}  // namespace ogg_decoder_test
