// The WAVE reader over files built in the test: the chunk walk's skips and pads, the layouts it
// accepts and the mixer buffer they give, and the files it refuses (short, lying or not PCM).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/al.h"
#include "audio/wave_reader.h"
#include "mixer_env.h"
#include "support/audio_writers.h"

namespace wave_reader_test {

namespace {

using WaveReader = test::MixerTest;
using test::RiffWave;
using test::WaveChunk;
using test::WaveFormatBody;

// Six bytes are three whole 16-bit mono frames and, being an even count, need no pad byte. The
// refusal cases below that reuse the 16-bit mono format therefore fail for the one thing changed
// in them, not for their sample data.
const std::vector<uint8_t> kSixBytes = {1, 2, 3, 4, 5, 6};

TEST_F(WaveReader, EachPcmLayoutMakesItsBufferInPlace) {
  struct Case {
    uint16_t channels, bits;
    int32_t format;
  };
  const Case cases[] = {{1, 8, AL_FORMAT_MONO8},
                        {1, 16, AL_FORMAT_MONO16},
                        {2, 8, AL_FORMAT_STEREO8},
                        {2, 16, AL_FORMAT_STEREO16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
    // A hundred frames, so the byte count checked below is 100 for 8-bit mono and 100 * 2 * 16 / 8
    // = 400 for 16-bit stereo.
    const std::vector<int16_t> tone = test::SineSamples(441.0, 22050, 100, c.channels, 0.5);
    const std::vector<uint8_t> file = test::PcmWave(c.channels, 22050, c.bits, tone);
    WavInfo info;
    ASSERT_TRUE(WAV_Parse(file.data(), file.size(), &info));
    // 44 is the 12-byte RIFF header, 8 + 16 bytes of "fmt " chunk and the 8-byte "data" header.
    // The pointer leads into the file's own bytes, so info is usable only while that vector lives.
    EXPECT_EQ(info.samples, file.data() + 44) << "the samples are used where they lie";
    EXPECT_EQ(info.sampleBytes, 100u * c.channels * c.bits / 8);
    const uint32_t buffer = WAV_CreateBuffer(file.data(), file.size());
    ASSERT_NE(buffer, 0u);
    // Zero is none of the expected values, so a query that writes nothing fails its check.
    int32_t frequency = 0, size = 0, bits = 0, channels = 0;
    alGetBufferi(buffer, AL_FREQUENCY, &frequency);
    alGetBufferi(buffer, AL_SIZE, &size);
    alGetBufferi(buffer, AL_BITS, &bits);
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    EXPECT_EQ(frequency, 22050);
    EXPECT_EQ(size, static_cast<int32_t>(info.sampleBytes));
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(WAV_MixerFormat(c.channels, c.bits), c.format);
  }
}

// LIST and other chunks are skipped, extra "fmt " bytes are skipped, odd bodies have a pad.
TEST_F(WaveReader, TheWalkSkipsChunksExtraBytesAndPads) {
  const std::vector<uint8_t> odd = {7, 7, 7};
  // The LIST chunk starts at 12 and takes 8 + 3 bytes plus a pad, which puts "fmt " at 24. A walk
  // that forgot the pad would look for it at 23 and lose every later chunk.
  const std::vector<uint8_t> file =
      RiffWave({{"LIST", odd}, {"fmt ", WaveFormatBody(1, 2, 11025, 16, 2)}, {"junk", {1}},
                {"data", std::vector<uint8_t>(8, 0x11)}});
  WavInfo info;
  ASSERT_TRUE(WAV_Parse(file.data(), file.size(), &info));
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.sampleRate, 11025);
  EXPECT_EQ(info.bitsPerSample, 16);
  // Eight bytes are two stereo 16-bit frames: the size is the chunk's own and counts no header or
  // pad.
  EXPECT_EQ(info.sampleBytes, 8u);
  EXPECT_EQ(info.samples[0], 0x11);
  EXPECT_NE(WAV_CreateBuffer(file.data(), file.size()), 0u);
}

TEST_F(WaveReader, RefusedFilesGiveNoBufferAndCreateNone) {
  const std::vector<uint8_t> pcm = WaveFormatBody(1, 1, 8000, 16);
  std::vector<uint8_t> lyingData = RiffWave({{"fmt ", pcm}, {"data", kSixBytes}});
  // The last six bytes are samples and the four before them the size word, lowest byte first, so
  // size - 10 is its low byte: 6 becomes 255.
  lyingData[lyingData.size() - 10] = 0xFF;  // the data size word now claims more than is left
  std::vector<uint8_t> lyingFmt = RiffWave({{"fmt ", pcm}, {"data", kSixBytes}});
  // Offset 16 is the low byte of the first chunk's size, after the 12-byte header and the
  // four-letter chunk name. 16 becomes 240 in a file of 50 bytes.
  lyingFmt[16] = 0xF0;  // the "fmt " size runs past the file
  std::vector<uint8_t> notRiff = RiffWave({{"fmt ", pcm}, {"data", kSixBytes}});
  notRiff[0] = 'X';
  std::vector<uint8_t> notWave = RiffWave({{"fmt ", pcm}, {"data", kSixBytes}});
  notWave[11] = 'X';
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  // The first three are shorter than the 12-byte RIFF header. "data before fmt" holds two good
  // chunks and is refused for their order alone, and the last case has three bytes where a stereo
  // 8-bit frame takes two.
  const Case cases[] = {
      {"empty", {}},
      {"four bytes", {'R', 'I', 'F', 'F'}},
      {"eleven bytes", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}},
      {"header only", RiffWave({})},
      {"not RIFF", notRiff},
      {"not WAVE", notWave},
      {"float samples", RiffWave({{"fmt ", WaveFormatBody(3, 1, 8000, 32)}, {"data", kSixBytes}})},
      {"24-bit", RiffWave({{"fmt ", WaveFormatBody(1, 1, 8000, 24)}, {"data", kSixBytes}})},
      {"6 channels", RiffWave({{"fmt ", WaveFormatBody(1, 6, 8000, 16)}, {"data", kSixBytes}})},
      {"data before fmt", RiffWave({{"data", kSixBytes}, {"fmt ", pcm}})},
      {"short fmt", RiffWave({{"fmt ", std::vector<uint8_t>(pcm.begin(), pcm.begin() + 14)},
                              {"data", kSixBytes}})},
      {"no data", RiffWave({{"fmt ", pcm}})},
      {"data size past the end", lyingData},
      {"fmt size past the end", lyingFmt},
      {"odd 8-bit stereo", RiffWave({{"fmt ", WaveFormatBody(1, 2, 8000, 8)}, {"data", {1, 2, 3}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WAV_CreateBuffer(c.file.data(), c.file.size()), 0u);
    // Reading the error also clears it, so each case starts from a clean state and a failure is
    // reported under its own name.
    EXPECT_EQ(alGetError(), AL_NO_ERROR) << "no error is left behind";
  }
  // A refused file leaves no buffer behind: the next buffer id follows the first one made.
  uint32_t a = 0, b = 0;
  alGenBuffers(1, &a);
  const std::vector<uint8_t> odd =
      RiffWave({{"fmt ", WaveFormatBody(1, 2, 8000, 8)}, {"data", {1, 2, 3}}});
  EXPECT_EQ(WAV_CreateBuffer(odd.data(), odd.size()), 0u);
  alGenBuffers(1, &b);
  // Together with the check on b below, this holds only if b was given an id other than a + 1.
  EXPECT_FALSE(alIsBuffer(a + 1)) << "the refused file's buffer was deleted";
  EXPECT_TRUE(alIsBuffer(b));
}

}  // namespace

}  // namespace wave_reader_test
