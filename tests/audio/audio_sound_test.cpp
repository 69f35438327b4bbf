// The sound asset table as the chunk pass builds it: SOND records, flags and names, the AUDO
// entries given to each sound, and the hostile layouts the readers must refuse or contain.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/audio_group.h"
#include "audio/audio_sound.h"
#include "mixer_env.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"

namespace audio_sound_test {

namespace {

using test::DataFileWriter;
using test::SoundDef;

// A built data file and the place of its chunks.
struct Built {
  // Sounds loaded from this image keep pointers into it, so it must outlive every read of their
  // data.
  std::vector<uint8_t> image;
  test::DataFileLayout layout;
  const test::ChunkPlace& Chunk(const char* tag) const { return layout.chunks.at(tag); }
};

// The layout is copied after the build, so the result doesn't depend on the writer staying alive.
Built Build(DataFileWriter& w) {
  Built b;
  b.image = w.Build();
  b.layout = w.layout();
  return b;
}

class SoundChunks : public test::MixerTest {
 protected:
  // The images are locals of the test bodies and are already gone here, so freeing the sounds must
  // not read their audio data.
  void TearDown() override {
    Audio_FreeSounds();
    AudioGroup_FreeAll();
    g_AudioEngine = AudioEngineState{};
    test::MixerTest::TearDown();
  }
  // The reader gets the whole file as well as the chunk's range: entries must lie inside the
  // chunk, while their name strings are checked against the end of the file.
  bool LoadSond(const Built& b, std::string* error) {
    const test::ChunkPlace& c = b.Chunk("SOND");
    return Audio_Load(b.image.data(), b.image.size(), c.payloadOffset, c.size, error);
  }
  bool LoadAudo(const Built& b, std::string* error) {
    const test::ChunkPlace& c = b.Chunk("AUDO");
    return Audio_WAVs(b.image.data(), b.image.size(), c.payloadOffset, c.size, 0, error);
  }
};

SoundDef Sound(const char* name, int32_t flags, int32_t dataIndex = 0) {
  SoundDef d;
  d.name = name;
  // The suffix makes the file name differ from the asset name, so a test can tell which of the two
  // was stored or searched.
  d.fileName = std::string(name) + ".wav";
  d.flags = flags;
  d.dataIndex = dataIndex;
  return d;
}

TEST_F(SoundChunks, RecordsTakeNamesVolumesAndEmptySlots) {
  DataFileWriter w;
  SoundDef first = Sound("snd_hit", 101, 1);
  first.volume = 0.25f;
  first.pitch = 3.0f;  // not read: every sound starts at pitch 1
  // The empty slot still takes an index, so snd_music is sound 2 and the count is 3.
  w.audio().sounds = {first, std::nullopt, Sound("snd_music", 102)};
  const Built b = Build(w);
  std::string error;
  ASSERT_TRUE(LoadSond(b, &error)) << error;
  ASSERT_EQ(Audio_SoundAssetCount(), 3);
  const cAudio_Sound* hit = Audio_GetSoundAsset(0);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->name.value_or(""), "snd_hit.wav") << "the record keeps the file name";
  EXPECT_STREQ(Audio_GetSoundName(0), "snd_hit") << "the name list keeps the asset name";
  EXPECT_FLOAT_EQ(hit->gain, 0.25f);
  EXPECT_FLOAT_EQ(hit->pitch, 1.0f);
  EXPECT_EQ(hit->audioDataIndex, 1);
  // No AUDO chunk is loaded in this test; length and channels are what the record holds after SOND
  // alone.
  EXPECT_FLOAT_EQ(hit->length, -1.0f);
  EXPECT_EQ(hit->channels, 1);
  EXPECT_EQ(Audio_GetSoundAsset(1), nullptr);
  EXPECT_EQ(Audio_GetSoundName(1), nullptr);
  EXPECT_EQ(Audio_GetSoundName(3), nullptr);
  EXPECT_EQ(Audio_GetSoundName(-1), nullptr);
  EXPECT_EQ(Audio_FindSoundByName("snd_music"), 2);
  EXPECT_EQ(Audio_FindSoundByName("snd_music.wav"), -1);
  // A prefix is no match: names are compared whole.
  EXPECT_EQ(Audio_FindSoundByName("snd_"), -1);
  EXPECT_EQ(Audio_FindSoundByName(nullptr), -1);
}

TEST_F(SoundChunks, TheLaterOfTwoEqualNamesIsFound) {
  DataFileWriter w;
  // The twins are sounds 1 and 2; a search that stopped at the first match would return 1.
  w.audio().sounds = {Sound("snd_a", 101), Sound("snd_twin", 101), Sound("snd_twin", 101)};
  const Built b = Build(w);
  std::string error;
  ASSERT_TRUE(LoadSond(b, &error)) << error;
  EXPECT_EQ(Audio_FindSoundByName("snd_twin"), 2);
}

TEST_F(SoundChunks, FlagsSetTheStreamingAndDecodingMarks) {
  struct Case {
    int32_t flags;
    int8_t streamed, compressed, decodeAtLoad;
  };
  // Flags 1, 5, 99 and 100 give streamed and compressed, and 101 gives neither, which fixes the
  // upper edge of that range. 102 sets the compressed mark alone and 103 decodeAtLoad alone; 0, -3
  // and 104 set nothing.
  const Case cases[] = {
      {5, 1, 1, 0},   {1, 1, 1, 0},   {0, 0, 0, 0},   {-3, 0, 0, 0},  {99, 1, 1, 0},
      {100, 1, 1, 0}, {101, 0, 0, 0}, {102, 0, 1, 0}, {103, 0, 0, 1}, {104, 0, 0, 0},
  };
  DataFileWriter w;
  for (const Case& c : cases) w.audio().sounds.push_back(Sound("s", c.flags));
  const Built b = Build(w);
  std::string error;
  ASSERT_TRUE(LoadSond(b, &error)) << error;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].flags);
    const cAudio_Sound* s = Audio_GetSoundAsset(static_cast<int32_t>(i));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->streamedFromFile, cases[i].streamed);
    EXPECT_EQ(s->compressed, cases[i].compressed);
    EXPECT_EQ(s->decodeAtLoad, cases[i].decodeAtLoad);
  }
}

// Each layout fault refuses the chunk with its own text and leaves the table as it was.
TEST_F(SoundChunks, HostileTablesAreRefusedWithTheirText) {
  struct Case {
    const char* name;
    void (*corrupt)(Built*);
    const char* error;
  };
  // The first count, 0x40000000, times 4 bytes per offset is 2^32, which wraps to 0 in 32-bit
  // arithmetic and would look like a table that fits.
  const Case cases[] = {
      {"count beyond the chunk",
       [](Built* b) { DataFileWriter::PutU32(&b->image, b->Chunk("SOND").payloadOffset, 0x40000000); },
       "SOND: the sound table runs past its chunk"},
      {"entry past the chunk",
       [](Built* b) {
         // The offsets follow the 4-byte count, so this moves entry 0 to 8 bytes before the
         // chunk's end. Its start is inside, but a record has a field as far in as byte 32 and
         // can't fit.
         DataFileWriter::PutU32(&b->image, b->Chunk("SOND").payloadOffset + 4,
                                b->Chunk("SOND").payloadOffset + b->Chunk("SOND").size - 8);
       },
       "SOND: entry 0 lies outside its chunk"},
      {"entry before the chunk",
       [](Built* b) { DataFileWriter::PutU32(&b->image, b->Chunk("SOND").payloadOffset + 4, 12); },
       "SOND: entry 0 lies outside its chunk"},
      {"name past the file",
       [](Built* b) {
         DataFileWriter::PutU32(&b->image, b->layout.soundEntryOffsets[1], 0xFFFFFF00u);
       },
       "SOND: entry 1 names a string past the data file"},
      {"file name without its end",
       [](Built* b) {
         // The file name's offset is at byte 12 of the record. It now points at the image's last
         // byte, which becomes 'x' below, so no terminating zero comes before the end of the file.
         DataFileWriter::PutU32(&b->image, b->layout.soundEntryOffsets[0] + 12,
                                static_cast<uint32_t>(b->image.size() - 1));
         b->image.back() = 'x';
       },
       "SOND: entry 0 names a string past the data file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFileWriter w;
    w.audio().sounds = {Sound("snd_a", 101), Sound("snd_b", 101)};
    Built b = Build(w);
    c.corrupt(&b);
    Audio_FreeSounds();
    std::string error;
    EXPECT_FALSE(LoadSond(b, &error));
    EXPECT_EQ(error, c.error);
    // In the case where entry 1 is bad, entry 0 was valid, and it must not stay in the table
    // either.
    EXPECT_EQ(Audio_SoundAssetCount(), 0);
  }
}

TEST_F(SoundChunks, AudioDataGoesToTheSoundsThatNameIt) {
  DataFileWriter w;
  w.audio().sounds = {Sound("snd_a", 101, 1), Sound("snd_b", 101, 0), Sound("snd_c", 101, 2)};
  w.audio().data = {std::vector<uint8_t>{1, 2, 3}, std::vector<uint8_t>{9, 8, 7, 6, 5},
                    std::nullopt};
  const Built b = Build(w);
  std::string error;
  ASSERT_TRUE(LoadSond(b, &error)) << error;
  ASSERT_TRUE(LoadAudo(b, &error)) << error;
  const cAudio_Sound* a = Audio_GetSoundAsset(0);
  // The pointer is to the entry's start, where its 4-byte length is stored, while dataEntryLength
  // counts the audio bytes alone: 5 here.
  ASSERT_EQ(a->dataEntry, b.image.data() + b.layout.audioDataOffsets[1]);
  EXPECT_EQ(a->dataEntryLength, 5u);
  EXPECT_EQ(Audio_GetSoundAsset(1)->dataEntryLength, 3u);
  EXPECT_EQ(Audio_GetSoundAsset(2)->dataEntry, nullptr) << "an offset of 0 is no data";
}

// A bad entry costs only its own sound its data, with a console line; a bad table refuses all.
TEST_F(SoundChunks, HostileAudioEntriesLeaveTheirSoundWithoutData) {
  struct Case {
    const char* name;
    void (*corrupt)(Built*);
    const char* line;  // on the output console; null: the chunk is refused
  };
  const Case cases[] = {
      {"index past the count", [](Built* b) {
         // The data index is at byte 32 of a SOND record. SOND loads with a bad one; the index is
         // checked when the audio data is handed out.
         DataFileWriter::PutU32(&b->image, b->layout.soundEntryOffsets[0] + 32, 7);
       }, "Audio: sound 0 has no audio data (entry 7 of 2)\n"},
      {"negative index", [](Built* b) {
         // Read as a signed number this is -1, so a check against the upper limit alone would let
         // it through.
         DataFileWriter::PutU32(&b->image, b->layout.soundEntryOffsets[0] + 32, 0xFFFFFFFFu);
       }, "Audio: sound 0 has no audio data (entry -1 of 2)\n"},
      {"length beyond the chunk", [](Built* b) {
         // Close to the largest signed 32-bit value: adding the entry's own offset would overflow
         // a signed 32-bit sum.
         DataFileWriter::PutU32(&b->image, b->layout.audioDataOffsets[0], 0x7FFFFFF0u);
       }, "Audio: the audio data of sound 0 runs past its chunk (entry 0)\n"},
      {"entry offset past the file", [](Built* b) {
         DataFileWriter::PutU32(&b->image, b->Chunk("AUDO").payloadOffset + 4, 0xFFFFFFF0u);
       }, "Audio: the audio data of sound 0 runs past its chunk (entry 0)\n"},
      {"count beyond the chunk", [](Built* b) {
         // 0x3FFFFFFF offsets take 0xFFFFFFFC bytes, and the 4 bytes of the count bring that to
         // 2^32, which is 0 in 32 bits.
         DataFileWriter::PutU32(&b->image, b->Chunk("AUDO").payloadOffset, 0x3FFFFFFFu);
       }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFileWriter w;
    w.audio().sounds = {Sound("snd_a", 101, 0), Sound("snd_b", 101, 1)};
    w.audio().data = {std::vector<uint8_t>{1, 2, 3, 4}, std::vector<uint8_t>{5, 6}};
    Built b = Build(w);
    c.corrupt(&b);
    std::string error;
    ASSERT_TRUE(LoadSond(b, &error)) << error;
    // Capturing starts after SOND has loaded, so the exact comparison below covers the AUDO pass
    // alone and also shows that sound 1 printed nothing.
    test::ConsoleCapture out(g_pOutputConsole);
    if (c.line == nullptr) {
      EXPECT_FALSE(LoadAudo(b, &error));
      EXPECT_EQ(error, "AUDO: the audio data table runs past its chunk");
      continue;
    }
    ASSERT_TRUE(LoadAudo(b, &error)) << error;
    EXPECT_EQ(out.text, c.line);
    EXPECT_EQ(Audio_GetSoundAsset(0)->dataEntry, nullptr);
    EXPECT_EQ(Audio_GetSoundAsset(1)->dataEntryLength, 2u) << "the other sound keeps its data";
  }
}

}  // namespace

}  // namespace audio_sound_test
