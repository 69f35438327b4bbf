// Sound assets end to end: a game's sounds are found by name through the asset built-ins, WAVE
// and Ogg data are prepared at start with the audio option (the Ogg decoded whole, a WAVE that
// can't be played reported), and "-noaudio" or a game without the option prepares nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "game/options.h"
#include "support/audio_writers.h"

namespace sound_assets_test {

namespace {

using namespace e2e;

// Positional shorthand for one entry of the sound table. 'data' is an index into the list a.data,
// so several sounds can share one blob, and a sound belongs to group 0 unless the last argument
// says otherwise.
test::SoundDef Sound(const char* name, const char* file, int32_t flags, int32_t data,
                     int32_t group = 0) {
  test::SoundDef d;
  d.name = name;
  d.fileName = file;
  d.flags = flags;
  d.dataIndex = data;
  d.group = group;
  return d;
}

void AddSounds(test::DataFileWriter& w) {
  test::AudioChunksDef& a = w.audio();
  // A sound's place in this list is its asset index, and the empty slot counts too: snd_music is
  // 1, the twins are 4 and 5, snd_sfx is 6. kLookups and the damaged table test rely on these
  // numbers, so add new sounds at the end.
  a.sounds = {Sound("snd_hit", "hit.wav", 101, 0),
              Sound("snd_music", "music.ogg", 103, 1),
              Sound("snd_broken", "broken.wav", 101, 2),
              std::nullopt,
              Sound("snd_twin", "twin_a.wav", 101, 0),
              Sound("snd_twin", "twin_b.wav", 101, 0),
              Sound("snd_sfx", "sfx.wav", 101, 0, 1)};
  a.groups = {"audiogroup_default", "ag_sfx"};
  // The third blob goes from the RIFF/WAVE header straight to a 4-byte "data" chunk. With no "fmt
  // " chunk nothing gives its sample format, which makes it the WAVE that can't be played.
  a.data = {test::PcmWave(1, 22050, 16, test::SineSamples(440, 22050, 2205, 1, 0.5)),
            test::OggSine(440, 22050, 1, 0.25),
            std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't',
                                 'a', 4, 0, 0, 0, 1, 2, 3, 4}};
}

// Logs two lines, the index and then the asset type: a sound found has type 2, and a name that no
// asset has gives -1 for both.
std::string Lookup(const char* name) {
  return Show(Call("asset_get_index", {Str(name)})) + Show(Call("asset_get_type", {Str(name)}));
}

const std::vector<Case> kLookups = {
    {"a sound by its name", Lookup("snd_music"), "1\n2\n"},
    {"the later of two equal names", Lookup("snd_twin"), "5\n2\n"},
    {"a file name is not an asset name", Lookup("music.ogg"), "-1\n-1\n"},
    {"a sound of another group", Lookup("snd_sfx"), "6\n2\n"},
};

struct RunCase {
  const char* what;
  uint64_t options;
  std::vector<std::string> args;
  bool prepared;  // the engine prepared group 0's sounds
};

TEST(SoundAssetsE2E, NamesResolveAndTheEnginePreparesOnlyWhenOn) {
  const RunCase runs[] = {
      {"audio on", kOptnAudioEngine, {}, true},
      {"-noaudio", kOptnAudioEngine, {"-noaudio"}, false},
      {"no audio option", 0, {}, false},
  };
  for (const RunCase& run : runs) {
    SCOPED_TRACE(run.what);
    // The lookups and their expected output are the same for each run, since names must resolve
    // even when no sound is prepared.
    const auto [code, expected] = ScriptOfCases("", kLookups);
    Game game{code, "", {}, run.options};
    game.assets = AddSounds;
    test::GameRunOptions options;
    options.extraArgs = run.args;
    options.debugOutput = true;
    const test::GameRunResult r = RunGame(game, options);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(Logged(r), expected) << Describe(r);
    const bool decoded = r.debugLog.find("Decoding ogg music.ogg ...\n") != std::string::npos;
    const bool reported =
        r.log.find("Audio: sound broken.wav has WAVE data that can't be played\n") !=
        std::string::npos;
    EXPECT_EQ(decoded, run.prepared) << r.debugLog;
    EXPECT_EQ(reported, run.prepared) << Describe(r);
    EXPECT_EQ(r.log.find("Error "), std::string::npos) << "the Ogg sound decodes: " << r.log;
    // This check follows the option alone, unlike the two before it: with "-noaudio" the line must
    // still appear although no sound is prepared.
    EXPECT_EQ(r.debugLog.find("AudioGroup_Load()\n") != std::string::npos,
              (run.options & kOptnAudioEngine) != 0)
        << "groups are read only with the audio option";
  }
}

// A data file whose sound table lies fails the load with the table's message, never a crash.
TEST(SoundAssetsE2E, AHostileSoundTableFailsTheLoadWithItsMessage) {
  test::GameHarness h;
  test::DataFileWriter w;
  AddSounds(w);
  AddEndingGame(w);
  std::vector<uint8_t> image = w.Build();
  ASSERT_FALSE(image.empty()) << w.error();
  // Patches the finished bytes, because the entry's offset is read from layout() after Build. The
  // new value is 256 below 4 GiB, far past the end of this small image.
  test::DataFileWriter::PutU32(&image, w.layout().soundEntryOffsets[1], 0xFFFFFF00u);
  h.WriteBytes(std::string(image.begin(), image.end()));
  const test::GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_NE(r.exitCode, 0) << Describe(r);
  EXPECT_NE((r.log + r.out + r.err).find("SOND: entry 1 names a string past the data file"),
            std::string::npos)
      << Describe(r);
}

}  // namespace

}  // namespace sound_assets_test
