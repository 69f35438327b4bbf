// Layer effects end to end: effect definitions from the FEDS chunk, a script effect made by
// fx_create, and the texts of the fx_* and layer_*fx built-ins' misuse. Also a FEDS chunk whose offsets lie
// outside the data file, which must fail the load cleanly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace effect_builtins_test {

namespace {

using namespace e2e;

// g_Col declares four elements but lists two defaults, so the definition also exercises padding:
// the defaults case below reads it back as [ 1,0.50,0,0 ]. g_On's true is read back as 1.
const char* const kWaveInfo =
    R"({"name":"effect_wave","displayname":"Wave","type":"effect","parameters":[)"
    R"({"name":"g_Amp","type":"float","elements":1,"default":0.5},)"
    R"({"name":"g_Col","type":"float","elements":4,"defaults":[1,0.5]},)"
    R"({"name":"g_On","type":"bool","elements":1,"default":true}]})";

// The constructor the definition names.
const std::vector<ScriptDef> kWaveScripts = {{"kxl_Script_effect_wave", "exit.i\n", true}};

// Handed over as Game::assets, so the effect is written while the game's data file is being built,
// before the runner starts.
void AddWave(test::DataFileWriter& w) { w.AddEffectDefinition("effect_wave", kWaveInfo); }

// Makes one effect in variable 'fx' ahead of the cases and then runs them in a single game. The
// cases share that effect, so what one sets, the next one sees, and their order matters.
test::GameRunResult RunEffectGame(const std::vector<Case>& cases) {
  const auto [code, expected] = ScriptOfCases(Store("fx", Call("fx_create", {Str("effect_wave")})), cases);
  Game game{code, "", kWaveScripts};
  game.assets = AddWave;
  test::GameRunResult r = RunGame(game);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void and
  // this one returns the run.
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  return r;
}

// Calls a built-in as a statement: its result is dropped, so nothing stays on the stack for the
// code that follows.
std::string Exec(const std::string& name, const std::vector<std::string>& args = {}) {
  return Drop(Call(name, args));
}

// Each row is one call wrapped in Caught, which logs the error's text or "no error". A raised
// error is caught inside the game, so one run gets through the whole table.
TEST(EffectBuiltins, MisuseReportsTheBuiltinsTexts) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const std::string one = I32(1);
  // Rows that expect a type message pass an acceptable number of arguments, so the argument count
  // cannot be what is reported. The last row is a correct call on a layer that does not exist,
  // which has to pass quietly.
  const std::vector<Row> rows = {
      {"fx_create", {}, "fx_create() - wrong number of arguments\n"},
      {"fx_get_name", {one}, "fx_get_name() - parameter should be an FX object\n"},
      {"fx_get_parameter_names", {one, one}, "fx_get_parameter_names() - wrong number of arguments\n"},
      {"fx_get_parameter", {one, Str("a")}, "fx_get_parameter() - first parameter should be an FX object\n"},
      {"fx_get_parameters", {Str("x")}, "fx_get_parameters() - parameter should be an FX object\n"},
      {"fx_get_single_layer", {}, "fx_get_single_layer() - wrong number of arguments\n"},
      {"fx_set_parameter", {Var("fx"), Str("g_Amp")}, "fx_set_parameter() - wrong number of arguments\n"},
      {"fx_set_parameter", {one, Str("g_Amp"), one}, "fx_set_parameter() - first parameter should be an FX object\n"},
      {"fx_set_parameters", {Var("fx"), one}, "fx_set_parameters() - second parameter should be a parameter struct\n"},
      {"fx_set_single_layer", {one, one}, "fx_set_single_layer() - first parameter should be an FX object\n"},
      {"layer_set_fx", {Str("nowhere"), NewStruct()}, "layer_set_fx() - second parameter should be an FX object\n"},
      {"layer_get_fx", {}, "layer_get_fx() - wrong number of arguments\n"},
      {"layer_clear_fx", {one, one}, "layer_get_fx() - wrong number of arguments\n"},
      {"layer_enable_fx", {one}, "layer_enable_fx() - wrong number of arguments\n"},
      {"layer_fx_is_enabled", {}, "layer_fx_is_enabled() - wrong number of arguments\n"},
      {"layer_set_fx", {Str("nowhere"), Var("fx")}, "no error\n"},
  };
  std::vector<Case> cases;
  for (const Row& r : rows) cases.push_back({r.name, Caught(Exec(r.name, r.args)), r.message});
  // The three lines are 1 for the layer nobody made, -1 for the filter, and -1 for effect_unknown,
  // which has neither a definition nor a constructor script in this game.
  cases.push_back({"a missing layer reads as enabled; a filter without a shader is not made",
                   Show(Call("layer_fx_is_enabled", {Str("nowhere")})) +
                       Show(Call("fx_create", {Str("filter_blur")})) +
                       Show(Call("fx_create", {Str("effect_unknown")})),
                   "1\n-1\n-1\n"});
  RunEffectGame(cases);
}

// The cases follow one effect through its changes: g_Amp reads 0.50 first, then 7, then 9. Moving
// the defaults case after a case that sets something would break its expected text.
TEST(EffectBuiltins, ParametersStartAtTheirDefaultsAndTakeWhatScriptsSet) {
  // This is instruction text that pushes the variable, not a handle, so it can be pasted in
  // wherever an argument is needed.
  const std::string g = Var("fx");
  // g_amp differs from g_Amp by case alone and must count as unknown, while the layer made as
  // "fx_layer" must be found as "FX_LAYER". In the struct case g_amp is written into 'p' itself;
  // if 'p' were the effect's own storage, the second fx_get_parameters would show that member and
  // the case would log 1 instead of 0.
  const std::vector<Case> cases = {
      {"name and parameter names", Show(Call("fx_get_name", {g})) + Show(Call("fx_get_parameter_names", {g})),
       "effect_wave\n[ \"g_Amp\",\"g_Col\",\"g_On\" ]\n"},
      {"defaults: a real, a four-item array padded with zeros, a bool as 1",
       Show(Call("fx_get_parameter", {g, Str("g_Amp")})) + Show(Call("fx_get_parameter", {g, Str("g_Col")})) +
           Show(Call("fx_get_parameter", {g, Str("g_On")})),
       "0.50\n[ 1,0.50,0,0 ]\n1\n"},
      {"an unknown name reads -1 and is not stored",
       Show(Call("fx_get_parameter", {g, Str("g_amp")})) + Exec("fx_set_parameter", {g, Str("g_amp"), I32(3)}) +
           Show(Call("variable_struct_exists", {Call("fx_get_parameters", {g}), Str("g_amp")})),
       "-1\n0\n"},
      {"several values become an array; one value stays a value",
       Exec("fx_set_parameter", {g, Str("g_Col"), I32(1), I32(2), I32(3), I32(4)}) +
           Exec("fx_set_parameter", {g, Str("g_Amp"), I32(7)}) +
           Show(Call("fx_get_parameter", {g, Str("g_Col")})) + Show(Call("fx_get_parameter", {g, Str("g_Amp")})),
       "[ 1,2,3,4 ]\n7\n"},
      {"fx_set_parameters takes the struct's parameters and ignores other members",
       Store("p", Call("fx_get_parameters", {g})) + I32(9) + Var("p") + "pop.v.v stacktop.g_Amp\n" +
           I32(5) + Var("p") + "pop.v.v stacktop.g_amp\n" +
           Exec("fx_set_parameters", {g, Var("p")}) + Show(Call("fx_get_parameter", {g, Str("g_Amp")})) +
           Show(Call("variable_struct_exists", {Call("fx_get_parameters", {g}), Str("g_amp")})),
       "9\n0\n"},
      {"single-layer flag", Show(Call("fx_get_single_layer", {g})) + Exec("fx_set_single_layer", {g, I32(1)}) +
                                Show(Call("fx_get_single_layer", {g})),
       "0\n1\n"},
      {"a layer holds the effect until cleared; enabling is read back at once",
       Store("l", Call("layer_create", {I32(100), Str("fx_layer")})) + Exec("layer_set_fx", {Var("l"), g}) +
           Show(Call("fx_get_name", {Call("layer_get_fx", {Str("FX_LAYER")})})) +
           Exec("layer_enable_fx", {Var("l"), I32(0)}) + Show(Call("layer_fx_is_enabled", {Var("l")})) +
           Exec("layer_clear_fx", {Var("l")}) + Show(Call("layer_get_fx", {Var("l")})),
       "effect_wave\n0\n-1\n"},
  };
  RunEffectGame(cases);
}

// The chunk goes in as raw bytes instead of through AddEffectDefinition, because the writer's own
// entries would carry usable offsets. Exit code 1 together with the logged reason tells a refused
// load from a crash or a hang.
TEST(EffectBuiltins, FedsOffsetsOutsideTheFileFailTheLoad) {
  test::GameHarness h;
  test::DataFileWriter w;
  std::vector<uint8_t> feds = {0, 0, 0, 0, 1, 0, 0, 0, 0xF0, 0xFF, 0xFF, 0x7F};
  w.SetRawChunk("FEDS", feds);
  ASSERT_TRUE(h.Write(w)) << w.error();
  const test::GameRunResult r = h.Run({});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  EXPECT_NE(r.log.find("FEDS entry runs past the data file"), std::string::npos) << Describe(r);
}

}  // namespace

namespace {

// A script effect stored on the room's instance layer: made once at game start (its constructor
// logs), its stored parameter over the default, and the room start and end broadcasts reaching
// the methods its constructor gave it.
TEST(EffectBuiltins, StoredScriptEffectHearsRoomStartAndEnd) {
  // These numbers depend on the order of the list below: the script at index 1 there is
  // kScriptBase + 2 and the one at index 2 is kScriptBase + 3. Putting a script in front of them
  // shifts both.
  const int32_t onStart = kScriptBase + 2, onEnd = kScriptBase + 3;
  // The constructor stores its methods under the names room_start and room_end. Each script logs
  // its own word, so the order of the log shows the order of the calls.
  const std::vector<ScriptDef> scripts = {
      {"kxl_Script_effect_wave",
       Store("room_start", Call("method", {Undef(), I32(onStart)})) +
           Store("room_end", Call("method", {Undef(), I32(onEnd)})) + Log("constructed") + "exit.i\n",
       true},
      {"kxl_Script_fx_room_start", Log("room_start") + "exit.i\n"},
      {"kxl_Script_fx_room_end", Log("room_end") + "exit.i\n"},
  };
  // The script does not create the effect here; it fetches the one the room data put on the layer.
  const std::string fx = Call("layer_get_fx", {Str("Instances")});
  // Expected to log effect_wave, 2.50 from the room instead of the default 0.5, the default 1 for
  // g_On, and 1 for the single-layer flag, where an effect from fx_create starts at 0.
  const std::string create = Show(Call("fx_get_name", {fx})) + Show(Call("fx_get_parameter", {fx, Str("g_Amp")})) +
                             Show(Call("fx_get_parameter", {fx, Str("g_On")})) +
                             Show(Call("fx_get_single_layer", {fx})) + Log("created") + "exit.i\n";
  Game game{create, Log("step") + GameEnd() + "exit.i\n", scripts};
  game.assets = AddWave;
  // The stored value is text, "2.5", and must come back as a number, shown as 2.50. g_On is left
  // out so that its default shows through.
  game.room = [](test::RoomDef& room) {
    room.layers[0].effectType = "effect_wave";
    room.layers[0].effectProperties = {{0, "g_Amp", "2.5"}};
  };
  const test::GameRunResult r = RunGame(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Made before the room starts, so before the instance's create event.
  const size_t constructedAt = r.log.find("constructed\n");
  // One unbroken piece of text, so it also proves that room_start comes directly after the create
  // event, with nothing logged between them.
  const size_t createdAt = r.log.find("effect_wave\n2.50\n1\n1\ncreated\nroom_start\n");
  EXPECT_NE(createdAt, std::string::npos) << Describe(r);
  // If "constructed" were missing, its position would be npos, the largest size_t, and this check
  // would fail as well.
  EXPECT_LT(constructedAt, createdAt) << Describe(r);
  // The step event ends the game, and the room_end broadcast must still reach the effect after the
  // game-end marker.
  EXPECT_NE(r.log.find("step\n###game_end###0\nroom_end\n"), std::string::npos) << Describe(r);
  // Counts each occurrence by searching again one character further on. A second one would mean
  // the effect was made again, for instance when the script fetched it from the layer.
  size_t constructed = 0;
  for (size_t at = r.log.find("constructed"); at != std::string::npos; at = r.log.find("constructed", at + 1)) {
    ++constructed;
  }
  EXPECT_EQ(constructed, 1u) << Describe(r);
}

// Prepares text for a quoted literal in the instruction text: a quote or a backslash gets a
// backslash before it, so {"a"} becomes {\"a\"}. Other characters, line ends included, pass
// unchanged.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// An effect without a FEDS entry takes its definition from the global named after it with
// "_info" (a global of the code, in the global names' slots); without that global it gets a
// default definition.
TEST(EffectBuiltins, InfoGlobalDefinesAnEffectWithoutFedsEntry) {
  const std::string json =
      R"({"name":"effect_wobble","type":"effect","parameters":[{"name":"g_B","type":"int","elements":1,"default":4}]})";
  // Both effects have a constructor script, unlike effect_unknown above, for which fx_create gives
  // -1.
  const std::vector<ScriptDef> scripts = {{"kxl_Script_effect_wobble", "exit.i\n", true},
                                          {"kxl_Script_effect_plain", "exit.i\n", true}};
  // The first case needs the global's definition and the second makes a new effect of the same
  // name, so its 4 is again the default and not a value left over from 'w'. Without parameters,
  // fx_get_parameter_names gives -1 rather than an empty array.
  const std::vector<Case> cases = {
      {"the info global's parameters",
       Store("w", Call("fx_create", {Str("effect_wobble")})) + Show(Call("fx_get_parameter_names", {Var("w")})) +
           Show(Call("fx_get_parameter", {Var("w"), Str("g_B")})),
       "[ \"g_B\" ]\n4\n"},
      {"found in the registry the second time",
       Show(Call("fx_get_parameter", {Call("fx_create", {Str("effect_wobble")}), Str("g_B")})), "4\n"},
      {"no global: a default definition, without parameters",
       Store("p", Call("fx_create", {Str("effect_plain")})) + Show(Call("fx_get_name", {Var("p")})) +
           Show(Call("fx_get_parameter_names", {Var("p")})),
       "effect_plain\n-1\n"},
  };
  // The global is set in the setup part, so it exists before the first fx_create looks for it.
  const auto [code, expected] = ScriptOfCases(StoreGlobal("effect_wobble_info", Str(Escaped(json))), cases);
  Game game{code, "", scripts};
  // The data file still defines effect_wave, so the two names here are missing from a list that
  // does have an entry.
  game.assets = AddWave;
  const test::GameRunResult r = RunGame(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

}  // namespace

}  // namespace effect_builtins_test
