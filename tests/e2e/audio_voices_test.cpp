// The audio built-ins end to end: games with WAVE sounds in their SOND and AUDO chunks, run by
// the real runner, log what the voice, emitter, listener and system built-ins answer: voice ids
// and their states, gains after fades, emitter slots and values, the listener maps, the falloff
// and channel-count messages, the "audio_system_status" event, and the answers with "-noaudio"
// and with the game's audio option off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "game/options.h"
#include "support/audio_writers.h"

namespace audio_voices_test {

namespace {

using e2e::Call;
using e2e::Case;
using e2e::I32;
using e2e::Log;
using e2e::Real;
using e2e::Show;
using e2e::Store;
using e2e::Str;
using e2e::Var;

// These two numbers are the event type and subtype under which StatusEventAndFadesOverFrames
// registers its handler.
constexpr int32_t kOther = 7;
constexpr int32_t kSystemEvent = 75;

// The call leaves its result on the script's stack, and popz.v drops it so the next statement
// starts with a balanced stack. Use it where the answer is not logged; Show and Store consume the
// result themselves.
std::string Do(const std::string& function, const std::vector<std::string>& args = {}) {
  return Call(function, args) + "popz.v\n";
}

// Two WAVE sounds of one second (asset 0 "snd_beep" at volume 0.5, asset 1 "snd_boom").
void AddSounds(test::DataFileWriter& w) {
  // 22050 samples at 22050 Hz make the one second that the "lengths" case reads back.
  const std::vector<int16_t> tone = test::SineSamples(440.0, 22050, 22050, 1, 0.5);
  w.audio().data.push_back(test::PcmWave(1, 22050, 16, tone));
  // The second sound differs in channels, rate and sample width (stereo, 44100 Hz, 8 bit), so the
  // cases load two WAVE layouts. The order of the pushes fixes the dataIndex values used below.
  w.audio().data.push_back(
      test::PcmWave(2, 44100, 8, test::SineSamples(220.0, 44100, 44100, 2, 0.5)));
  // This volume is what audio_sound_get_gain reports as 0.50 before a script changes it; several
  // expected lines depend on it.
  w.audio().sounds.push_back(
      test::SoundDef{.name = "snd_beep", .fileName = "beep.wav", .volume = 0.5f, .dataIndex = 0});
  w.audio().sounds.push_back(
      test::SoundDef{.name = "snd_boom", .fileName = "boom.wav", .dataIndex = 1});
}

// The cases in the create event of a game with the sounds, audio option 'engine', run with
// 'args'; the log between "begin" and "end" is compared with the cases' lines.
void ExpectAudioCases(const std::vector<Case>& cases, bool engine = true,
                      const std::vector<std::string>& args = {}) {
  // All cases become one script in one create event, so variables, voice ids, emitters and the
  // channel count carry over from case to case. Reordering or inserting a case can change the
  // expected lines of those after it.
  const auto [code, expected] = e2e::ScriptOfCases("", cases);
  e2e::Game game;
  game.create = code;
  game.assets = AddSounds;
  if (engine) game.optionFlags = kOptnAudioEngine;
  test::GameRunOptions options;
  options.extraArgs = args;
  // SDL's dummy driver accepts the mixed audio without a sound device, so the tests can run on
  // machines that have none.
  options.environment = {{"SDL_AUDIODRIVER", "dummy"}};
  const test::GameRunResult r = e2e::RunGame(game, options);
  // A failed ASSERT returns from this helper only, not from the test that called it, and is
  // possible here because the helper returns void.
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << e2e::Describe(r);
  EXPECT_EQ(e2e::Logged(r), expected) << e2e::Describe(r);
}

// Gives code that leaves the voice id on the stack, so wrap it in Show or Store. The priority is
// passed as text because Real takes its number that way.
std::string Play(int32_t sound, const std::string& priority = "1", int32_t loop = 0) {
  return Call("audio_play_sound", {I32(sound), Real(priority), I32(loop)});
}

// Voice ids count up from 400001 and a refused play uses none: after 400001 and 400002, the plays
// of sounds 2 and -1 log an error and give 0, and the next good play is 400003. Most queries take
// either a voice id or an asset index; the index 0 stands for the voices of snd_beep. A paused
// voice still counts as playing. Values out of range are clamped: a gain of -2 reads back as 0 and
// a pitch of 1000 as 256.
TEST(AudioVoices, PlaysStopsAndTheirQueries) {
  // Setting the channel count ends the voices that play, which is why sound 1 reads 0 right after
  // it. In "stealing", four channels take 400004 to 400007 at priority 5. A fifth play at the same
  // priority finds no voice it may displace and gives -1, without using an id. The play at
  // priority 6 becomes 400008 and takes the channel of 400004, the oldest of the equals, so 400004
  // reads 0 and 400005 still reads 1.
  ExpectAudioCases({
      {"voice ids", Store("a", Play(0)) + Show(Var("a")) + Show(Play(1, "1", 1)),
       "400001\n400002\n"},
      {"playing",
       Show(Call("audio_is_playing", {Var("a")})) + Show(Call("audio_is_playing", {I32(0)})) +
           Show(Call("audio_exists", {Var("a")})),
       "1\n1\n1\n"},
      {"missing sounds", Show(Play(2)) + Show(Play(-1)),
       "Error: no sound exists for soundid 2\n0\nError: no sound exists for soundid -1\n0\n"},
      {"names and kinds",
       Show(Call("audio_get_name", {I32(1)})) + Show(Call("audio_get_name", {Var("a")})) +
           Show(Call("audio_get_name", {I32(499999)})) + Show(Call("audio_get_type", {I32(0)})) +
           Show(Call("audio_get_type", {I32(7)})),
       "snd_boom\nsnd_beep\n<undefined>\n0\n-1\n"},
      {"lengths",
       Show(Call("audio_sound_length", {I32(0)})) + Show(Call("audio_sound_length", {I32(1)})) +
           Show(Call("audio_sound_length", {I32(9)})),
       "1\n1\n-1\n"},
      {"pause",
       Do("audio_pause_sound", {Var("a")}) + Show(Call("audio_is_paused", {Var("a")})) +
           Show(Call("audio_is_playing", {Var("a")})) + Do("audio_resume_all") +
           Show(Call("audio_is_paused", {I32(0)})),
       "1\n1\n0\n"},
      {"gain and pitch",
       Show(Call("audio_sound_get_gain", {I32(0)})) +
           Do("audio_sound_gain", {Var("a"), Real("-2"), I32(0)}) +
           Show(Call("audio_sound_get_gain", {Var("a")})) +
           Do("audio_sound_pitch", {I32(0), Real("1000")}) +
           Show(Call("audio_sound_get_pitch", {I32(0)})),
       "0.50\n0\n256\n"},
      {"stop",
       Do("audio_stop_sound", {Var("a")}) + Show(Call("audio_is_playing", {Var("a")})) +
           Show(Call("audio_exists", {Var("a")})) + Show(Call("audio_is_playing", {I32(1)})),
       "0\n0\n1\n"},
      {"channel count",
       Do("audio_channel_num", {I32(7)}) + Show(Call("audio_is_playing", {I32(1)})) + Show(Play(1)),
       "Audio setting channel count to 10\n0\n400003\n"},
      {"stealing",
       Do("audio_channel_num", {I32(4)}) + Show(Play(1, "5")) + Show(Play(1, "5")) +
           Show(Play(1, "5")) + Show(Play(1, "5")) + Show(Play(1, "5")) + Show(Play(1, "6")) +
           Show(Call("audio_is_playing", {I32(400004)})) +
           Show(Call("audio_is_playing", {I32(400005)})),
       "Audio setting channel count to 4\n400004\n400005\n400006\n400007\n-1\n400008\n0\n1\n"},
      {"system",
       Show(Call("audio_system")) + Show(Call("audio_system_is_available")) +
           Show(Call("audio_sound_is_playable", {I32(0)})),
       "1\n1\n1\n"},
  });
}

// Emitters live in numbered slots, and creating one takes the lowest free slot. Freeing slot 3
// keeps its old x of 100 readable until the slot is reused, when x returns to 0. Once slots 0 to 8
// are all taken again, the create in "listener masks" gives 9.
TEST(AudioVoices, EmittersListenerAndFalloff) {
  std::string nine;
  // The ids are dropped because the slots are known: a fresh game hands out 0 to 8 in order.
  for (int i = 0; i < 9; ++i) nine += Do("audio_emitter_create");
  // Only listener 0 exists, so calls for listener 1 change nothing and its queries give -1, or 0
  // for the master gain. A new listener mask applies to emitters created later: emitter 9 gets 6,
  // while emitter 0 and voice v keep 1. The play on inactive emitter 20 uses no voice id, so the
  // last play is 400002. That play still succeeds under the unknown falloff model but logs a
  // message, so a case added after "falloff" that plays on an emitter may log it too.
  ExpectAudioCases({
      {"slots",
       nine + Do("audio_emitter_position", {I32(3), Real("100"), Real("2"), Real("3")}) +
           Do("audio_emitter_free", {I32(3)}) + Show(Call("audio_emitter_exists", {I32(3)})) +
           Show(Call("audio_emitter_get_x", {I32(3)})) + Show(Call("audio_emitter_create")) +
           Show(Call("audio_emitter_get_x", {I32(3)})) +
           Show(Call("audio_emitter_exists", {I32(3)})),
       "0\n100\n3\n0\n1\n"},
      {"setters",
       Do("audio_emitter_gain", {I32(0), Real("-1")}) +
           Show(Call("audio_emitter_get_gain", {I32(0)})) +
           Do("audio_emitter_pitch", {I32(0), Real("2")}) +
           Show(Call("audio_emitter_get_pitch", {I32(0)})) +
           Do("audio_emitter_velocity", {I32(0), Real("4"), Real("5"), Real("6")}) +
           Show(Call("audio_emitter_get_vz", {I32(0)})) +
           Show(Call("audio_emitter_get_gain", {I32(40)})) +
           Show(Call("audio_emitter_get_pitch", {I32(40)})),
       "1\n2\n6\n0\n1\n"},
      {"play on emitters",
       Store("v", Call("audio_play_sound_on", {I32(0), I32(0), I32(1), Real("1")})) +
           Show(Call("audio_is_playing", {Var("v")})) +
           Show(Call("audio_play_sound_on", {I32(20), I32(0), I32(0), Real("1")})),
       "1\nAudio_PlaySound Attempting to play sound on inactive emitter 20\n-1\n"},
      {"listener info",
       Store("m", Call("audio_get_listener_info", {I32(0)})) +
           Show(Call("ds_map_find_value", {Var("m"), Str("name")})) +
           Show(Call("ds_map_find_value", {Var("m"), Str("mask")})) +
           Show(Call("ds_map_find_value", {Var("m"), Str("index")})) +
           Show(Call("audio_get_listener_info", {I32(1)})) + Show(Call("audio_get_listener_count")),
       "default\n1\n0\n-1\n1\n"},
      {"listener data",
       Do("audio_listener_set_position", {I32(0), Real("5"), Real("6"), Real("7")}) +
           Do("audio_listener_set_position", {I32(1), Real("9"), Real("9"), Real("9")}) +
           Do("audio_listener_velocity", {Real("1"), Real("2"), Real("3")}) +
           Store("d", Call("audio_listener_get_data", {I32(0)})) +
           Show(Call("ds_map_find_value", {Var("d"), Str("x")})) +
           Show(Call("ds_map_find_value", {Var("d"), Str("vz")})) +
           Show(Call("ds_map_find_value", {Var("d"), Str("lookat_z")})) +
           Show(Call("ds_map_find_value", {Var("d"), Str("up_y")})) +
           Show(Call("audio_listener_get_data", {I32(1)})),
       "5\n3\n1\n1\n-1\n"},
      {"master gain",
       Do("audio_master_gain", {Real("-1")}) + Show(Call("audio_get_master_gain", {I32(0)})) +
           Do("audio_set_master_gain", {I32(0), Real("0.25")}) +
           Show(Call("audio_get_master_gain", {I32(0)})) +
           Show(Call("audio_get_master_gain", {I32(1)})),
       "0\n0.25\n0\n"},
      {"listener masks",
       Do("audio_set_listener_mask", {I32(6)}) + Show(Call("audio_get_listener_mask")) +
           Show(Call("audio_emitter_get_listener_mask", {I32(0)})) +
           Show(Call("audio_emitter_create")) +
           Show(Call("audio_emitter_get_listener_mask", {I32(9)})) +
           Show(Call("audio_sound_get_listener_mask", {Var("v")})) +
           Do("audio_sound_set_listener_mask", {Var("v"), I32(3)}) +
           Show(Call("audio_sound_get_listener_mask", {Var("v")})),
       "6\n1\n9\n6\n1\n3\n"},
      {"falloff",
       Do("audio_falloff_set_model", {I32(9)}) +
           Show(Call("audio_play_sound_on", {I32(1), I32(1), I32(0), Real("1")})),
       "Attempting to set audio falloff to unknown model\nAudio falloff is an unknown model\n"
       "400002\n"},
  });
}

TEST(AudioVoices, LegacyAndDeprecatedBuiltins) {
  // The brackets make an empty answer visible in the log. Each music call logs its deprecation
  // message while it runs, so for audio_music_is_playing the message comes before the shown 0.
  ExpectAudioCases({
      {"MCI",
       Show(Str("[") + Call("MCI_command", {Str("status cdaudio mode")}) + "add.v.v\n" + Str("]") +
            "add.v.v\n"),
       "[]\n"},
      {"music",
       Do("audio_play_music", {I32(0), I32(1)}) + Do("audio_stop_music") + Do("audio_pause_music") +
           Do("audio_resume_music") + Do("audio_music_gain", {Real("1"), I32(0)}) +
           Show(Call("audio_music_is_playing")),
       "audio_play_music :: deprecated function\naudio_stop_music :: deprecated function\n"
       "audio_pause_music :: deprecated function\naudio_resume_music :: deprecated function\n"
       "audio_music_gain :: deprecated function\naudio_music_is_playing :: deprecated function\n"
       "0\n"},
  });
}

// With "-noaudio" the handlers leave their results as they were (undefined) and call nothing;
// three answer all the same.
TEST(AudioVoices, NoAudioLeavesResultsUntouched) {
  // The audio option stays on here, so the switch alone accounts for the answers. The falloff call
  // with an unknown model must log nothing, whereas the same kind of call with audio running logs
  // a message.
  ExpectAudioCases(
      {
          {"plays",
           Show(Play(0)) + Show(Call("audio_emitter_create")) +
               Show(Call("audio_is_playing", {I32(0)})) + Show(Call("audio_system")),
           "undefined\nundefined\nundefined\nundefined\n"},
          {"still answering",
           Show(Call("audio_system_is_available")) +
               Show(Call("audio_sound_is_playable", {I32(0)})) +
               Show(Str("[") + Call("MCI_command", {Str("x")}) + "add.v.v\n" + Str("]") +
                    "add.v.v\n"),
           "1\n0\n[]\n"},
          {"silent",
           Show(Call("audio_music_is_playing")) + Do("audio_falloff_set_model", {I32(12)}),
           "undefined\n"},
      },
      true, {"-noaudio"});
}

TEST(AudioVoices, WithTheAudioOptionOffTheOperationsFail) {
  // Unlike with "-noaudio", the handlers do run here and give their failure values: -1 for a play
  // or a new emitter, 0 for audio_system, and a neutral pitch of 1. The "<undefined>" in angle
  // brackets is the text audio_get_name returns for an unknown sound, not the undefined value.
  ExpectAudioCases(
      {
          {"fails",
           Show(Play(0)) + Show(Call("audio_emitter_create")) + Show(Call("audio_system")) +
               Show(Call("audio_sound_get_pitch", {I32(0)})) +
               Show(Call("audio_sound_length", {I32(0)})) + Show(Call("audio_get_name", {I32(0)})),
           "-1\n-1\n0\n1\n-1\n<undefined>\n"},
      },
      false);
}

// The status event reaches the game's asynchronous system event in the first frame of a game
// that asks for the audio engine, also when "-noaudio" switches it off; a game without the audio
// option gets none. A sound fade set in the create event ends on its target.
TEST(AudioVoices, StatusEventAndFadesOverFrames) {
  struct Run {
    bool engine;
    std::vector<std::string> args;
    std::string expected;
  };
  // The last three lines of each expectation are audio_system, the gain before the fade and the
  // gain after it. With the engine running they are 1, 0.50 and 0.
  const std::vector<Run> runs = {
      {true, {}, "audio_system_status available\n1\n0.50\n0\n"},
      {false, {}, "audio_system_status available\n0\n0\n0\n"},
      {true, {"-noaudio"}, "audio_system_status available\nundefined\nundefined\nundefined\n"},
  };
  for (const Run& run : runs) {
    e2e::Game game;
    // The gain is read before the fade is set, so g0 holds the starting 0.50. Without it, a final
    // 0 would not show that the gain had moved.
    game.create = Store("g0", Call("audio_sound_get_gain", {I32(0)})) +
                  Do("audio_sound_gain", {I32(0), Real("0"), I32(50)}) + Store("n", I32(0)) +
                  "exit.i\n";
    game.assets = AddSounds;
    if (run.engine) game.optionFlags = kOptnAudioEngine;
    // Frames of 1/60 s: the 50 ms fade is over by frame 10.
    game.step = Store("n", Var("n") + I32(1) + "add.v.v\n") + Var("n") + I32(12) +
                "set.v.v eq\nbf skip\n" + Show(Call("audio_system")) + Show(Var("g0")) +
                Show(Call("audio_sound_get_gain", {I32(0)})) + e2e::GameEnd() + "skip:\nexit.i\n";
    // The handler joins event_type, a space and status into one line, so both map entries are
    // checked by a single expected line.
    game.events.push_back(
        {kOther, kSystemEvent,
         Show(Call("ds_map_find_value", {Var("async_load"), Str("event_type")}) + Str(" ") +
              "add.v.v\n" + Call("ds_map_find_value", {Var("async_load"), Str("status")}) +
              "add.v.v\n") +
             "exit.i\n"});
    test::GameRunOptions options;
    options.extraArgs = run.args;
    options.timeoutMs = 20'000;
    options.environment = {{"SDL_AUDIODRIVER", "dummy"}};
    const test::GameRunResult r = e2e::RunGame(game, options);
    // A failure here ends the whole test, so the remaining runs are not tried.
    ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
    EXPECT_EQ(r.exitCode, 0) << e2e::Describe(r);
    // The row of asterisks is printed both above and below the banner text, so the search string
    // includes the text to find the lower row.
    const std::string loop = "Entering main loop.\n**********************************.\n";
    const size_t at = r.log.find(loop);
    const size_t end = r.log.find("###game_end###");
    // Both positions are checked before the arithmetic below, since npos plus a length would wrap
    // round to a small, wrong offset.
    ASSERT_NE(at, std::string::npos) << e2e::Describe(r);
    ASSERT_NE(end, std::string::npos) << e2e::Describe(r);
    const size_t from = at + loop.size();
    EXPECT_EQ(r.log.substr(from, end - from), run.expected) << e2e::Describe(r);
  }
}

// A voice's track position advances with the mixed frames while the game runs, and wraps on a
// looping sound of one second.
TEST(AudioVoices, TrackPositionAdvancesWhileTheVoicePlays) {
  e2e::Game game;
  // The voice loops, so its position stays below one second even if the run takes longer than the
  // sound.
  game.create = Store("v", Play(0, "1", 1)) + Store("n", I32(0)) + "exit.i\n";
  // At step 30, about half a second in, the position is read once into p and both bounds are
  // tested on that one reading. The bounds are wide, above 0.1 and below 1, because the exact
  // position depends on how far the mixer has got. conv.b.v turns each comparison into a value
  // that Show can log.
  game.step =
      Store("n", Var("n") + I32(1) + "add.v.v\n") + Var("n") + I32(30) + "set.v.v eq\nbf skip\n" +
      Store("p", Call("audio_sound_get_track_position", {Var("v")})) +
      Show(Var("p") + Real("0.1") + "set.v.v gt\nconv.b.v\n") +
      Show(Var("p") + Real("1") + "set.v.v lt\nconv.b.v\n") + e2e::GameEnd() + "skip:\nexit.i\n";
  game.assets = AddSounds;
  game.optionFlags = kOptnAudioEngine;
  test::GameRunOptions options;
  options.timeoutMs = 20'000;
  options.environment = {{"SDL_AUDIODRIVER", "dummy"}};
  const test::GameRunResult r = e2e::RunGame(game, options);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  // The pattern starts with the banner's last row and ends with the game-end mark, so an extra
  // line logged between them fails the test too.
  EXPECT_NE(r.log.find("**********************************.\n1\n1\n###game_end###"),
            std::string::npos)
      << e2e::Describe(r);
}

// Ogg sounds decoded at load play like WAVE ones; sounds that stream Ogg from memory play on
// their voice's streaming channel; a sound streamed from a file that is not there gives a voice
// id that never plays, with a message.
TEST(AudioVoices, OggSoundsDecodedAtLoadAndStreamedFromMemoryPlay) {
  const std::vector<uint8_t> ogg = test::OggSine(440.0, 44100, 1, 1.0);
  ASSERT_FALSE(ogg.empty());
  // The third sound differs from a missing asset: its play logs a message yet still takes an id,
  // 400003, which then reads as not playing. Its type is 1, where the decoded and in-memory sounds
  // give 0.
  const auto [code, expected] = e2e::ScriptOfCases(
      "",
      {
          {"decoded",
           Store("a", Play(0)) + Show(Var("a")) + Show(Call("audio_is_playing", {Var("a")})) +
               Show(Call("audio_sound_length", {I32(0)})) + Show(Call("audio_get_type", {I32(0)})),
           "400001\n1\n1\n0\n"},
          {"from memory",
           Store("b", Play(1)) + Show(Var("b")) + Show(Call("audio_is_playing", {Var("b")})) +
               Show(Call("audio_get_type", {I32(1)})),
           "400002\n1\n0\n"},
          {"from a file",
           Store("c", Play(2)) + Show(Var("c")) + Show(Call("audio_is_playing", {Var("c")})) +
               Show(Call("audio_get_type", {I32(2)})),
           "COggAudio::PlaySound- could not find audio file for sound c.ogg\n400003\n0\n1\n"},
      });
  e2e::Game game;
  game.create = code;
  // The lambda holds ogg by reference, so ogg must outlive the RunGame call below.
  game.assets = [&ogg](test::DataFileWriter& w) {
    // One Ogg blob serves all three sounds. Their flags choose the path: 103 is decoded at load,
    // 102 streams from memory, and 100 looks for a file named c.ogg, which this test does not
    // write.
    w.audio().data.push_back(ogg);
    w.audio().sounds.push_back(
        test::SoundDef{.name = "snd_decoded", .fileName = "a.ogg", .flags = 103, .dataIndex = 0});
    w.audio().sounds.push_back(
        test::SoundDef{.name = "snd_memory", .fileName = "b.ogg", .flags = 102, .dataIndex = 0});
    w.audio().sounds.push_back(
        test::SoundDef{.name = "snd_file", .fileName = "c.ogg", .flags = 100, .dataIndex = 0});
  };
  game.optionFlags = kOptnAudioEngine;
  test::GameRunOptions options;
  options.environment = {{"SDL_AUDIODRIVER", "dummy"}};
  const test::GameRunResult r = e2e::RunGame(game, options);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << e2e::Describe(r);
  EXPECT_EQ(e2e::Logged(r), expected) << e2e::Describe(r);
}

}  // namespace

}  // namespace audio_voices_test
