// Audio groups from the AGRP chunk and "audiogroup%d.dat": the answers for group 0 and for ids
// without a record, a load that prepares the group's sounds on its thread and raises one event,
// an unload that waits for the group's voices, and group files that are missing or malformed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio/al.h"
#include "audio/audio_group.h"
#include "audio/audio_sound.h"
#include "mixer_env.h"
#include "platform/sandbox.h"
#include "support/audio_writers.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/temp_dir.h"

namespace audio_group_test {

namespace {

using test::DataFileWriter;
using test::SoundDef;

// Drives audio groups through load and unload against a small data file built in memory, with
// three sounds in three groups. The fixture points the group hooks at lambdas that use these
// globals, so a test decides whether a voice is playing and sees which loaded events and stop
// requests were raised. Group 1's sounds come from a separate file that each test writes, whole or
// damaged, before it asks for the load. Loads and unloads finish in steps, so the tests call
// AudioGroup_Update themselves and then check state, buffers and console text.
std::vector<int32_t> g_Events;
bool g_VoicePlaying = false;
std::vector<int32_t> g_StopRequests;

// 2205 frames at 22050 Hz make a tenth of a second of mono 16-bit sound, 4410 bytes once decoded.
std::string Wave(double hz) {
  const std::vector<uint8_t> w = test::PcmWave(1, 22050, 16, test::SineSamples(hz, 22050, 2205, 1, 0.5));
  return std::string(w.begin(), w.end());
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

class AudioGroups : public test::MixerTest {
 protected:
  void SetUp() override {
    test::MixerTest::SetUp();
    // Group files are looked up in the game directory, so each test gets its own empty one and a
    // missing file really is missing.
    Sandbox_SetGameDirectory(game_.path().c_str());
    g_Events.clear();
    g_StopRequests.clear();
    g_VoicePlaying = false;
    // The lambdas capture nothing and reach the test through globals, which is why SetUp clears
    // those first.
    g_AudioGroupHooks.queueLoadedEvent = [](int32_t id) { g_Events.push_back(id); };
    g_AudioGroupHooks.groupHasPlayingVoice = [](int32_t) { return g_VoicePlaying; };
    g_AudioGroupHooks.stopGroupVoices = [](int32_t id) { g_StopRequests.push_back(id); };
    g_AudioEngine.active = true;
    // Sounds 0 (group 0, in the data file), 1 and 2 (group 1, in its file); group 2 has none.
    DataFileWriter w;
    // One definition is changed and pushed three times, so fields carry over: the third sound
    // keeps group 1 from the second and changes just its name and data index.
    SoundDef s;
    s.name = "snd_core";
    w.audio().sounds.push_back(s);
    s.name = "snd_sfx_a";
    s.group = 1;
    w.audio().sounds.push_back(s);
    s.name = "snd_sfx_b";
    // Index 1 counts within the group's own file: it is the second wave of audiogroup1.dat, not an
    // entry of the main AUDO chunk, which holds one wave.
    s.dataIndex = 1;
    w.audio().sounds.push_back(s);
    w.audio().groups = {"audiogroup_default", "ag_sfx", "ag_empty"};
    w.audio().data = {Bytes(Wave(440))};
    image_ = w.Build();
    const test::DataFileLayout& l = w.layout();
    std::string error;
    const auto& sond = l.chunks.at("SOND");
    const auto& agrp = l.chunks.at("AGRP");
    const auto& audo = l.chunks.at("AUDO");
    ASSERT_TRUE(Audio_Load(image_.data(), image_.size(), sond.payloadOffset, sond.size, &error));
    ASSERT_TRUE(AudioGroup_Load(image_.data(), image_.size(), agrp.payloadOffset, agrp.size, &error));
    ASSERT_TRUE(Audio_WAVs(image_.data(), image_.size(), audo.payloadOffset, audo.size, 0, &error));
    Audio_PrepareSounds();
  }
  void TearDown() override {
    AudioGroup_FreeAll();
    Audio_FreeSounds();
    // The hooks go back to their defaults so that later tests don't reach this fixture's lambdas.
    g_AudioGroupHooks = AudioGroupHooks{};
    g_AudioEngine = AudioEngineState{};
    test::MixerTest::TearDown();
  }
  void WriteGroupFile(const std::vector<uint8_t>& bytes) {
    test::WriteFile(game_.File("audiogroup1.dat"), std::string(bytes.begin(), bytes.end()));
  }
  std::vector<uint8_t> GoodGroupFile() {
    return test::AudioGroupFile({Bytes(Wave(1000)), Bytes(Wave(2000))});
  }
  // Runs the audio tick's group step until the group leaves 'state' (at most two seconds).
  void UpdateWhile(int32_t id, int32_t state) {
    // A timeout returns without failing, so callers must check the state afterwards. If the group
    // isn't in the given state at the start, no update runs at all.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (AudioGroup_State(id) == state && std::chrono::steady_clock::now() < end) {
      AudioGroup_Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  test::TempDir game_;
  // A member rather than a local of SetUp, because sound records point into the image instead of
  // copying their audio data.
  std::vector<uint8_t> image_;
};

TEST_F(AudioGroups, GroupZeroAndIdsWithoutARecord) {
  EXPECT_FALSE(AudioGroup_LoadGroup(0));
  EXPECT_TRUE(AudioGroup_IsLoaded(0));
  EXPECT_EQ(AudioGroup_Progress(0), 100);
  EXPECT_FALSE(AudioGroup_UnloadGroup(0));
  EXPECT_STREQ(AudioGroup_GetName(1), "ag_sfx");
  // There are three groups, 0 to 2, so 3 is the first id past the end.
  for (int32_t id : {-1, 3, 1000}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(AudioGroup_LoadGroup(id));
    EXPECT_FALSE(AudioGroup_UnloadGroup(id));
    EXPECT_FALSE(AudioGroup_IsLoaded(id));
    EXPECT_EQ(AudioGroup_Progress(id), 0);
    EXPECT_STREQ(AudioGroup_GetName(id), "<undefined>");
  }
  EXPECT_FALSE(AudioGroup_LoadGroup(2)) << "a group without sounds can't be loaded";
  EXPECT_GT(Audio_GetSoundAsset(0)->mixerBuffer, 0) << "group 0 is prepared at start";
  EXPECT_EQ(Audio_GetSoundAsset(1)->mixerBuffer, 0) << "other groups wait for their load";
}

TEST_F(AudioGroups, LoadPreparesOnItsThreadAndRaisesOneEvent) {
  WriteGroupFile(GoodGroupFile());
  test::ConsoleCapture out(g_pOutputConsole);
  EXPECT_FALSE(AudioGroup_IsLoaded(1));
  ASSERT_TRUE(AudioGroup_LoadGroup(1));
  // Refused whether or not the thread has finished by now, since a loaded group is refused as
  // well; the check doesn't depend on timing.
  EXPECT_FALSE(AudioGroup_LoadGroup(1)) << "already loading";
  UpdateWhile(1, kAudioGroupLoading);
  ASSERT_EQ(AudioGroup_State(1), kAudioGroupLoaded);
  EXPECT_TRUE(AudioGroup_IsLoaded(1));
  EXPECT_EQ(AudioGroup_Progress(1), 100);
  EXPECT_EQ(out.text, "Audio group 1 -> Loading...\nAudio group 1 -> Loaded\n");
  // Further updates would show an event that is raised again on each tick.
  for (int i = 0; i < 3; ++i) AudioGroup_Update();
  EXPECT_EQ(g_Events, std::vector<int32_t>{1}) << "exactly one event per load";
  EXPECT_FALSE(AudioGroup_LoadGroup(1)) << "already loaded";
  const cAudio_Sound* b = Audio_GetSoundAsset(2);
  ASSERT_GT(b->mixerBuffer, 0);
  int32_t size = 0;
  alGetBufferi(static_cast<uint32_t>(b->mixerBuffer), AL_SIZE, &size);
  // 2205 frames of 2 bytes: the whole second wave was decoded.
  EXPECT_EQ(size, 2205 * 2);
}

TEST_F(AudioGroups, UnloadWaitsForTheGroupsVoicesThenFreesItsBuffers) {
  WriteGroupFile(GoodGroupFile());
  ASSERT_TRUE(AudioGroup_LoadGroup(1));
  UpdateWhile(1, kAudioGroupLoading);
  // Noted before the unload, which sets the record's mixerBuffer to -1.
  const uint32_t buffer = static_cast<uint32_t>(Audio_GetSoundAsset(1)->mixerBuffer);
  ASSERT_TRUE(alIsBuffer(buffer));
  test::ConsoleCapture out(g_pOutputConsole);
  // Set before the unload so that the updates below find a voice and leave the group unloading.
  g_VoicePlaying = true;
  ASSERT_TRUE(AudioGroup_UnloadGroup(1));
  EXPECT_EQ(g_StopRequests, std::vector<int32_t>{1}) << "the group's voices are told to stop";
  EXPECT_FALSE(AudioGroup_UnloadGroup(1));
  EXPECT_FALSE(AudioGroup_LoadGroup(1)) << "still unloading";
  for (int i = 0; i < 3; ++i) AudioGroup_Update();
  EXPECT_EQ(AudioGroup_State(1), kAudioGroupUnloading);
  EXPECT_FALSE(AudioGroup_IsLoaded(1));
  EXPECT_TRUE(alIsBuffer(buffer)) << "a playing voice keeps the buffer";
  g_VoicePlaying = false;
  AudioGroup_Update();
  EXPECT_EQ(AudioGroup_State(1), kAudioGroupUnloaded);
  EXPECT_EQ(out.text, "Audio group 1 -> Unloading...\nAudio group 1 -> Unloaded\n");
  EXPECT_FALSE(alIsBuffer(buffer));
  for (int32_t i : {1, 2}) {
    const cAudio_Sound* s = Audio_GetSoundAsset(i);
    EXPECT_EQ(s->mixerBuffer, -1);
    EXPECT_EQ(s->dataEntry, nullptr) << "nothing points into the freed file image";
  }
  EXPECT_TRUE(alIsBuffer(static_cast<uint32_t>(Audio_GetSoundAsset(0)->mixerBuffer)));
  // Loaded again from the same file, the sounds get new buffers.
  ASSERT_TRUE(AudioGroup_LoadGroup(1));
  UpdateWhile(1, kAudioGroupLoading);
  EXPECT_GT(Audio_GetSoundAsset(1)->mixerBuffer, 0);
  EXPECT_EQ(g_Events, (std::vector<int32_t>{1, 1}));
}

TEST_F(AudioGroups, MissingAndMalformedFilesAreRefusedWithTheirMessage) {
  test::ConsoleCapture out(g_pOutputConsole);
  // No group file has been written yet; a file that can't be opened has a different message from
  // one with bad contents.
  EXPECT_FALSE(AudioGroup_LoadGroup(1));
  EXPECT_EQ(out.text, "Failed to load audiogroup1.dat\n");
  const std::vector<uint8_t> good = GoodGroupFile();
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + 15)},
      {"not AUDO", good},
      {"size 0", good},
      {"size past the end", good},
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 100)},
      {"table past the chunk", good},
  };
  // Byte 9 is inside the chunk tag at bytes 8 to 11. The chunk size follows at 12 and the entry
  // count at 16, so 15 bytes are one short of a header.
  cases[2].file[9] = 'X';
  DataFileWriter::PutU32(&cases[3].file, 12, 0);
  // The payload starts at byte 16, so a size equal to the whole file ends 16 bytes past it.
  DataFileWriter::PutU32(&cases[4].file, 12, static_cast<uint32_t>(good.size()));
  DataFileWriter::PutU32(&cases[6].file, 16, 0x10000000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteGroupFile(c.file);
    out.text.clear();
    EXPECT_FALSE(AudioGroup_LoadGroup(1));
    EXPECT_EQ(out.text, "Format error loading audiogroup1.dat\n");
    EXPECT_EQ(AudioGroup_State(1), kAudioGroupUnloaded);
  }
  // An entry that lies about its length costs its sound only; the group still loads.
  std::vector<uint8_t> lying = good;
  // The offset table follows the count, with entry 0's offset at 20 and entry 1's at 24. The value
  // read there is where entry 1 starts, and its first four bytes are the length being overwritten.
  DataFileWriter::PutU32(&lying, DataFileWriter::GetU32(lying, 24), 0x00FFFFFF);
  WriteGroupFile(lying);
  out.text.clear();
  ASSERT_TRUE(AudioGroup_LoadGroup(1));
  UpdateWhile(1, kAudioGroupLoading);
  EXPECT_NE(out.text.find("Audio: the audio data of sound 2 runs past its chunk (entry 1)\n"),
            std::string::npos)
      << out.text;
  EXPECT_TRUE(AudioGroup_IsLoaded(1));
  EXPECT_GT(Audio_GetSoundAsset(1)->mixerBuffer, 0);
  EXPECT_LE(Audio_GetSoundAsset(2)->mixerBuffer, 0);
}

// The sound table goes (a restart's reset) while the group's thread is still decoding: the
// reset waits for the thread, and no group keeps pointing at the freed records.
TEST_F(AudioGroups, FreeingTheSoundsWaitsForTheLoadThread) {
  const std::vector<uint8_t> ogg = test::OggSine(440.0, 44100, 2, 1.0);
  ASSERT_FALSE(ogg.empty());
  WriteGroupFile(test::AudioGroupFile({ogg, ogg}));
  // Marked before the load starts, so that the thread has Ogg data to decode when the sounds are
  // freed.
  for (int32_t i : {1, 2}) Audio_GetSoundAsset(i)->decodeAtLoad = 1;
  ASSERT_TRUE(AudioGroup_LoadGroup(1));
  Audio_FreeSounds();
  EXPECT_EQ(Audio_SoundAssetCount(), 0);
  UpdateWhile(1, kAudioGroupLoading);
  // The group still completes its load although its sounds are gone.
  EXPECT_EQ(AudioGroup_State(1), kAudioGroupLoaded);
  ASSERT_TRUE(AudioGroup_UnloadGroup(1));
  AudioGroup_Update();
  EXPECT_EQ(AudioGroup_State(1), kAudioGroupUnloaded) << "nothing of the freed sounds is touched";
}

}  // namespace

}  // namespace audio_group_test
