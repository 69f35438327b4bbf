// The GPU state, matrix, matrix-stack and lighting built-ins, end to end: games whose create
// event calls them and logs what they give, including the exact texts of refused calls, the
// ds_map round trip of the whole GPU state and the registration that depends on the header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_game.h"

namespace e2e {
namespace gpu_matrix_builtins_test {
namespace {

// 1 when the GPU state now is the one the map in variable 'saved' holds, else 0.
std::string SameStateAsSaved() {
  // Compares the JSON texts of two maps, so one differing value anywhere in the state gives 0. An
  // earlier step must have stored a map in 'saved'. The comparison leaves a bool on the stack, and
  // conv.b.v turns it into the value that Show takes.
  return Call("json_encode", {Call("gpu_get_state")}) + Call("json_encode", {Var("saved")}) +
         "set.v.v eq\nconv.b.v\n";
}
// A new array of the given numbers.
std::string Reals(const std::vector<std::string>& items) {
  // The numbers come as text and each one becomes a push of a real, so the script receives reals
  // even where a count or a switch is meant.
  std::vector<std::string> values;
  for (const std::string& item : items) values.push_back(Real(item));
  return Array(values);
}
// A call of 'name' with the given numbers.
std::string CallReals(const std::string& name, const std::vector<std::string>& items) {
  std::vector<std::string> values;
  for (const std::string& item : items) values.push_back(Real(item));
  return Call(name, values);
}
// A call whose result is dropped.
std::string Exec(const std::string& name, const std::vector<std::string>& items = {}) {
  // Dropping the result keeps the stack level, so these calls can be chained with + in any number.
  return Drop(CallReals(name, items));
}
// matrix_build of a translation, a turn about z and one scale for all axes.
std::string Build(const std::string& x, const std::string& y, const std::string& z,
                  const std::string& angle, const std::string& scale) {
  // The angle goes in as the sixth argument, after x and y turns of 0, and the one scale is
  // repeated for the last three.
  return CallReals("matrix_build", {x, y, z, "0", "0", angle, scale, scale, scale});
}
// The value under 'key' in a new map of the whole GPU state.
std::string StateKey(const std::string& key) {
  // Takes a new map at each call, so the value is the one in force at that point of the script and
  // not one from an earlier snapshot.
  return Call("ds_map_find_value", {Call("gpu_get_state"), Str(key)});
}

// The count refusal of the one-switch setters, form-feed included.
std::string SwitchCountText(const std::string& name) {
  // The two literals join into one string in which a form feed stands between "true" and "alse".
  // The test compares the whole text, so that character has to be there.
  return name + "() - wrong number of parameters (takes a single true\f" "alse parameter)\n";
}

// Refused calls: each logs the run-time error it raised.
TEST(GpuBuiltins, WrongArgumentsGiveTheExactTexts) {
  // Each entry of 'args' is the code that pushes one argument, so a row can pass arrays and the
  // results of other calls as well as numbers.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const std::string one = Real("1");
  // The name in a message isn't always the one called: gpu_set_colorwriteenable reports itself as
  // gpu_set_colourwriteenable, and gpu_get_colourwriteenable as gpu_get_colorwriteenable_r. A
  // setter of several values also takes them as one array, so gpu_set_fog with a single number
  // complains of an invalid array, while two numbers give the count message. The matrix calls
  // likewise tell a wrong type from an array of the wrong size.
  const std::vector<Row> rows = {
      {"gpu_set_blendenable", {}, SwitchCountText("gpu_set_blendenable")},
      {"gpu_set_zwriteenable", {one, one}, SwitchCountText("gpu_set_zwriteenable")},
      {"gpu_set_zfunc", {one, one}, "gpu_set_zfunc() - should be passed a single parameter\n"},
      {"gpu_set_fog", {one, one},
       "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))\n"},
      {"gpu_set_fog", {one}, "gpu_set_fog() - invalid array (must be 4 values)\n"},
      {"gpu_set_blendmode_ext", {Reals({"5"})},
       "gpu_set_blendmode_ext() - invalid array (must be 2 values)\n"},
      {"gpu_set_blendmode_ext_sepalpha", {Reals({"5", "6", "5"})},
       "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)\n"},
      {"gpu_set_colorwriteenable", {one, one},
       "gpu_set_colourwriteenable() - should be passed four parameters\n"},
      {"gpu_set_alphatestref", {},
       "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) "
       "parameter)\n"},
      {"gpu_set_tex_mip_filter", {},
       "gpu_set_texmipfilter() - should be passed a single parameter\n"},
      {"gpu_set_tex_max_aniso_ext", {one},
       "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)\n"},
      {"gpu_get_blendmode", {one}, "gpu_get_blendmode() - shouldn't take any arguments\n"},
      {"gpu_get_colourwriteenable", {one},
       "gpu_get_colorwriteenable_r() - shouldn't take any arguments\n"},
      {"gpu_get_tex_max_mip_ext", {}, "gpu_get_texmaxmip_ext() - should take stage index\n"},
      {"gpu_get_tex_filter_ext", {},
       "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index\n"},
      {"gpu_set_state", {}, "gpu_set_state() - wrong number of arguments - should take ds_map\n"},
      {"gpu_set_state", {Real("4321")}, "gpu_set_state() - ds_map index is invalid\n"},
      {"matrix_get", {Real("3")}, "Illegal matrix type\n"},
      {"matrix_set", {Real("2")}, "Illegal argument type, expecting matrix\n"},
      {"matrix_set", {Real("2"), Reals({"1", "2"})}, "Illegal matrix\n"},
      {"matrix_build", {one, one}, "Illegal argument count or type\n"},
      {"matrix_build_lookat", {one}, "Illegal argument count or type\n"},
      {"matrix_build_projection_perspective", {Real("0"), one, one, Real("10")},
       "matrix_build_projection_perspective() - can't have width or height of zero\n"},
      {"matrix_build_projection_perspective_fov", {Real("60"), Real("0"), one, Real("10")},
       "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero\n"},
      {"matrix_multiply", {one}, "Illegal argument count expected 2 got 1\n"},
      {"matrix_multiply", {one, Call("matrix_build_identity")},
       "Illegal argument type expected array\n"},
      {"matrix_multiply", {Call("matrix_build_identity"), Reals({"1"})},
       "Illegal matrix expected array with 16 elements\n"},
      {"matrix_transform_vertex", {one, one, one, one}, "Illegal argument type\n"},
      {"matrix_transform_vertex", {Reals({"1", "2", "3"}), one, one, one}, "Illegal matrix\n"},
      {"matrix_stack_set", {one}, "matrix_stack_set() - expects matrix\n"},
      {"matrix_stack_set", {Reals({"1"})}, "matrix_stack_set() - Illegal matrix\n"},
      {"matrix_stack_push", {one}, "matrix_stack_push() - argument must be matrix\n"},
      {"draw_light_get", {},
       "draw_light_get() - wrong number of arguments - should take light index\n"},
      {"draw_light_get", {Real("9")}, "draw_light_get() - light index out of range\n"},
      {"draw_light_enable", {Real("-1"), one},
       "Light index out of range - must be between 0 and 7 (inclusive)\n"},
      {"draw_light_define_point", {Real("8"), one, one, one, one, one},
       "Light index out of range - must be between 0 and 7 (inclusive)\n"},
  };
  std::vector<Case> cases;
  for (const Row& r : rows) {
    // The call's result is dropped inside Caught, so a call that wrongly succeeds logs no value of
    // its own and the expected message is simply absent.
    cases.push_back({r.name, Caught(Drop(Call(r.name, r.args))), r.message});
  }
  ExpectCases("", cases);
}

// The GPU state carries over from case to case, so their order matters. The fog set in the third
// case, colour 4278255360 and end 7, is what the 98-key map is expected to hold, and the two cases
// after that one compare with the map it stored in 'saved'. Cases that change filters, repeat,
// blending or the colour mask put them back before they end.
TEST(GpuBuiltins, SettersAndGettersAgree) {
  // Fog colour 65280 is stored with its top byte set: 65280 + 4278190080 = 4278255360. The colour
  // mask 1,0,1,0 reads as 5 in the map, 1 for the first channel plus 4 for the third. Factors
  // 5,6,5,6 equal the normal mode, so the mode reads 0 although sepalphaenable is 1, and a pair
  // that matches no mode reads -1. The plain getters read one stage only: turning off the filter
  // of stage 2 leaves gpu_get_tex_filter at 1.
  const std::vector<Case> cases = {
      {"named blend mode, then separate factors equal to the normal mode",
       Exec("gpu_set_blendmode", {"1"}) + Show(Call("gpu_get_blendmode")) +
           Show(Call("gpu_get_blendmode_ext_sepalpha")) +
           Exec("gpu_set_blendmode_ext_sepalpha", {"5", "6", "5", "6"}) +
           Show(Call("gpu_get_blendmode")) + Show(StateKey("sepalphaenable")),
       "1\n[ 5,2,5,2 ]\n0\n1\n"},
      {"an array of three uses the first two; other pairs have no mode",
       Drop(Call("gpu_set_blendmode_ext", {Reals({"2", "4", "9"})})) +
           Show(Call("gpu_get_blendmode_ext")) + Show(Call("gpu_get_blendmode")) +
           Show(StateKey("sepalphaenable")) +
           Exec("gpu_set_blendmode_ext_sepalpha", {"5", "6", "1", "2"}) +
           Show(Call("gpu_get_blendmode")) + Exec("gpu_set_blendmode", {"0"}),
       "[ 2,4 ]\n-1\n0\n-1\n"},
      {"fog off keeps colour, start and end; the colour is made opaque",
       Exec("gpu_set_fog", {"1", "255", "10", "20"}) +
           Exec("gpu_set_fog", {"0", "65280", "1", "2"}) +
           Show(Call("gpu_get_fog", {Real("7")})) +
           Drop(Call("gpu_set_fog", {Reals({"1", "65280", "3", "7"})})) + Show(Call("gpu_get_fog")),
       "[ 0,4278190335,10,20 ]\n[ 1,4278255360,3,7 ]\n"},
      {"filters, repeat, float states and the colour mask",
       Exec("gpu_set_tex_filter_ext", {"2", "0"}) +
           Show(CallReals("gpu_get_texfilter_ext", {"2"})) +
           Show(Call("gpu_get_tex_filter")) + Exec("gpu_set_texrepeat", {"1"}) +
           Show(CallReals("gpu_get_tex_repeat_ext", {"7"})) + Exec("gpu_set_texrepeat", {"0"}) +
           Exec("gpu_set_tex_mip_bias_ext", {"1", "0.5"}) +
           Show(CallReals("gpu_get_tex_mip_bias_ext", {"1"})) + Show(Call("gpu_get_tex_mip_bias")) +
           Exec("gpu_set_colourwriteenable", {"1", "0", "1", "0"}) +
           Show(Call("gpu_get_colorwriteenable")) + Show(StateKey("colorwriteenable")) +
           Exec("gpu_set_colorwriteenable", {"1", "1", "1", "1"}) +
           Exec("gpu_set_tex_filter_ext", {"2", "1"}) +
           Exec("gpu_set_tex_mip_bias_ext", {"1", "0"}),
       "0\n1\n1\n0.50\n0\n[ 1,0,1,0 ]\n5\n"},
      {"push and pop restore a state",
       Exec("gpu_push_state") + Exec("gpu_set_zfunc", {"2"}) + Show(Call("gpu_get_zfunc")) +
           Exec("gpu_pop_state") + Show(Call("gpu_get_zfunc")),
       "2\n4\n"},
      {"the whole state as a map of 98 keys",
       Exec("gpu_set_tex_max_aniso_ext", {"3", "4"}) + Store("saved", Call("gpu_get_state")) +
           Show(Call("ds_map_size", {Var("saved")})) +
           Show(Call("ds_map_find_value", {Var("saved"), Str("fogcolor")})) +
           Show(Call("ds_map_find_value", {Var("saved"), Str("fogend")})) +
           Show(Call("ds_map_find_value", {Var("saved"), Str("maxaniso3")})) +
           Show(Call("ds_map_find_value", {Var("saved"), Str("maxmip7")})) +
           Show(Call("ds_map_find_value", {Var("saved"), Str("mipenable0")})),
       "98\n4278255360\n7\n4\n16\n2\n"},
      {"a changed state is told apart, and the map restores every state",
       Exec("gpu_set_fog", {"1", "255", "100", "200"}) + Exec("gpu_set_blendmode", {"3"}) +
           Exec("gpu_set_tex_mip_bias", {"0.25"}) + Exec("gpu_set_texrepeat", {"1"}) +
           Exec("gpu_set_zfunc", {"7"}) + Exec("gpu_set_colourwriteenable", {"1", "0", "1", "0"}) +
           Exec("gpu_set_tex_max_aniso", {"2"}) + Exec("gpu_set_alphatestref", {"4000000000"}) +
           Show(SameStateAsSaved()) +
           Drop(Call("gpu_set_state", {Var("saved")})) +
           Show(SameStateAsSaved()) +
           Show(Call("gpu_get_fog")) + Show(Call("gpu_get_alphatestref")),
       "0\n1\n[ 1,4278255360,3,7 ]\n0\n"},
      {"a map sets only the states it names; other keys are skipped",
       Store("partial", Call("ds_map_create")) +
           Drop(Call("ds_map_add", {Var("partial"), Real("12"), Real("7")})) +
           Drop(Call("ds_map_add", {Var("partial"), Str("maxaniso5"), Real("8")})) +
           Drop(Call("ds_map_add", {Var("partial"), Str("maxaniso9"), Real("8")})) +
           Drop(Call("ds_map_add", {Var("partial"), Str("nothing"), Real("1")})) +
           Drop(Call("gpu_set_state", {Var("partial")})) +
           Show(CallReals("gpu_get_tex_max_aniso_ext", {"5"})) +
           Show(CallReals("gpu_get_tex_max_aniso_ext", {"4"})) +
           Show(SameStateAsSaved()),
       "8\n16\n0\n"},
  };
  // In the last case only maxaniso5 takes effect: the number key, the stage 9 key and the unknown
  // name are passed over without an error. Stage 4 keeps 16, and the state differs from 'saved' by
  // that one value.
  ExpectCases("", cases);
}

// Matrices print as 16 numbers, four to a row, with the translation in the last row, so a vertex
// is multiplied from the left as a row. The vertex (1, 1, 1) under scales 2, 3, 4 and translation
// 10, 20, 30 gives 1 * 2 + 10 = 12, 1 * 3 + 20 = 23 and 1 * 4 + 30 = 34.
TEST(MatrixBuiltins, BuildCombineAndTransform) {
  // Scaling first leaves the translation at 5,6,7; translating first doubles it to 10,12,14. In
  // the quarter turn the cosine comes out a hair below zero instead of exact, which is why it
  // prints as -0.00 between whole numbers.
  const std::vector<Case> cases = {
      {"identity", Show(Call("matrix_build_identity")), "[ 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1 ]\n"},
      {"translation and scales",
       Show(CallReals("matrix_build", {"10", "20", "30", "0", "0", "0", "2", "3", "4"})),
       "[ 2,0,0,0,0,3,0,0,0,0,4,0,10,20,30,1 ]\n"},
      {"a quarter turn about z", Show(Build("0", "0", "0", "90", "1")),
       "[ -0.00,-1,0,0,1,-0.00,0,0,0,0,1,0,0,0,0,1 ]\n"},
      {"the first matrix applies first",
       Show(Call("matrix_multiply",
                 {Build("0", "0", "0", "0", "2"), Build("5", "6", "7", "0", "1")})) +
           Show(Call("matrix_multiply",
                     {Build("5", "6", "7", "0", "1"), Build("0", "0", "0", "0", "2")})),
       "[ 2,0,0,0,0,2,0,0,0,0,2,0,5,6,7,1 ]\n[ 2,0,0,0,0,2,0,0,0,0,2,0,10,12,14,1 ]\n"},
      {"vertices",
       Show(Call("matrix_transform_vertex",
                 {CallReals("matrix_build", {"10", "20", "30", "0", "0", "0", "2", "3", "4"}),
                  Real("1"), Real("1"), Real("1")})) +
           Show(Call("matrix_transform_vertex",
                     {Call("matrix_build_identity"), Real("4"), Real("5"), Real("6")})),
       "[ 12,23,34 ]\n[ 4,5,6 ]\n"},
  };
  ExpectCases("", cases);
}

// A maximum anisotropy outside 1..16 is a line on the main console (which standard output
// shows between the game's own lines), not an error; the value is tested before the stage.
TEST(GpuBuiltins, AnisotropyOutOfRangeIsAConsoleLine) {
  // The value 0 is refused both times, the second time with stage 9, which shows that the value is
  // looked at first. Stage 9 with the valid value 4 prints nothing and changes nothing. Then stage
  // 3 reads 4, stage 2 still has 16 and stage 9 reads -1.
  const std::string code =
      Log("begin") + Exec("gpu_set_tex_max_aniso", {"0"}) + Show(Call("gpu_get_tex_max_aniso")) +
      Exec("gpu_set_tex_max_aniso_ext", {"9", "0"}) +
      Exec("gpu_set_tex_max_aniso_ext", {"9", "4"}) +
      Exec("gpu_set_tex_max_aniso_ext", {"3", "4"}) +
      Show(CallReals("gpu_get_tex_max_aniso_ext", {"3"})) +
      Show(CallReals("gpu_get_tex_max_aniso_ext", {"2"})) +
      Show(CallReals("gpu_get_tex_max_aniso_ext", {"9"})) + Log("end") + GameEnd() + "exit.i\n";
  Game game;
  game.create = code;
  const test::GameRunResult r = RunGame(game);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Both setters print this same text, the one for a single stage too, without _ext in the name.
  const std::string line = "gpu_set_tex_max_aniso() - value must be between 1 and 16\n";
  // The lines are matched as one unbroken run, so an extra console line, for example from the call
  // with stage 9 and value 4, would fail the test. Text before "begin" and after "end" is allowed.
  EXPECT_NE(r.out.find("begin\n" + line + "16\n" + line + "4\n16\n-1\nend\n"), std::string::npos)
      << r.out;
}

// The renderer's matrices need a device: this game runs on the off-screen GPU.
TEST(MatrixBuiltins, WorldMatrixIsSetAndReadBack) {
  // Matrix 0 is set between the two reads of matrix 2 to show that each is kept apart: the second
  // read still has the translation 1,2,3. The identity is put back before the game ends.
  const std::string code =
      Log("begin") + Drop(Call("matrix_set", {Real("2"), Build("1", "2", "3", "0", "1")})) +
      Show(CallReals("matrix_get", {"2"})) +
      Drop(Call("matrix_set", {Real("0"), Build("4", "5", "6", "0", "2")})) +
      Show(CallReals("matrix_get", {"0"})) + Show(CallReals("matrix_get", {"2"})) +
      Drop(Call("matrix_set", {Real("2"), Call("matrix_build_identity")})) + Log("end") +
      GameEnd() + "exit.i\n";
  Game game;
  game.create = code;
  game.videoDriver = "offscreen";
  const test::GameRunResult r = RunGame(game);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Logged leaves out the "begin" and "end" lines that frame the script's output, so the expected
  // text holds the three matrices alone.
  EXPECT_EQ(Logged(r),
            "[ 1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1 ]\n[ 2,0,0,0,0,2,0,0,0,0,2,0,4,5,6,1 ]\n"
            "[ 1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1 ]\n")
      << Describe(r);
}

// The stack is shared by the cases, so each one clears or pops what it pushed and the next starts
// from an empty stack.
TEST(MatrixBuiltins, StackHoldsFiftyPushesAndRefusesCleanly) {
  std::string fifty;
  // A push without an argument is valid and takes a place on the stack like a push with a matrix,
  // so fifty of them fill it.
  for (int i = 0; i < 50; ++i) fifty += Exec("matrix_stack_push");
  const std::string translation = Build("1", "2", "3", "0", "1");
  // The clear at the start makes the count exact: the fiftieth push is accepted and the
  // fifty-first is refused. Pushing a scale of 2 on top of the translation gives a last row of
  // 1,2,3; in the other order it would be 2,4,6. Two kinds of refusal are told apart, an array of
  // the wrong size and a value that isn't an array, and the top stays the translation after both.
  const std::vector<Case> cases = {
      {"fifty pushes, then full",
       Exec("matrix_stack_clear") + fifty + Show(Call("matrix_stack_is_empty")) +
           Caught(Exec("matrix_stack_push")) + Exec("matrix_stack_clear") +
           Show(Call("matrix_stack_is_empty")),
       "0\nmatrix_stack_push() - stack is full\n1\n"},
      {"a refused push leaves the stack as it was",
       Drop(Call("matrix_stack_push", {translation})) +
           Caught(Drop(Call("matrix_stack_push", {Reals({"1", "2", "3"})}))) +
           Caught(Drop(Call("matrix_stack_push", {Str("m")}))) + Show(Call("matrix_stack_top")) +
           Exec("matrix_stack_pop") + Show(Call("matrix_stack_is_empty")),
       "matrix_stack_push() - matrix not valid\nmatrix_stack_push() - argument must be matrix\n"
       "[ 1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1 ]\n1\n"},
      {"a pushed matrix applies before the stacked ones",
       Drop(Call("matrix_stack_push", {translation})) +
           Drop(Call("matrix_stack_push", {Build("0", "0", "0", "0", "2")})) +
           Show(Call("matrix_stack_top")) + Exec("matrix_stack_clear"),
       "[ 2,0,0,0,0,2,0,0,0,0,2,0,1,2,3,1 ]\n"},
      {"popping below the bottom gives the identity",
       Drop(Call("matrix_stack_set", {translation})) + Show(Call("matrix_stack_top")) +
           Exec("matrix_stack_pop") + Show(Call("matrix_stack_top")) +
           Show(Call("matrix_stack_is_empty")),
       "[ 1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1 ]\n[ 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1 ]\n1\n"},
  };
  ExpectCases("", cases);
}

// draw_light_get gives the enabled switch first, then 0 for a directional or 1 for a point light,
// three coordinates, the range and the colour.
TEST(LightBuiltins, DefineEnableAndRead) {
  // Direction (0, 0, 2) is shortened to length 1 and turned round, giving (0, 0, -1). Colours of
  // lights get a full top byte: 197121 + 4278190080 = 4278387201. The ambient colour doesn't, and
  // 66051 reads back unchanged. Defining a light leaves it off; draw_light_enable changes only the
  // first value of the array.
  const std::vector<Case> cases = {
      {"ambient",
       Show(Call("draw_light_get_ambient")) + Exec("draw_light_define_ambient", {"66051"}) +
           Show(Call("draw_light_get_ambient")),
       "4294967295\n66051\n"},
      {"a directional light keeps its negated normalised direction",
       Exec("draw_light_define_direction", {"0", "0", "0", "2", "255"}) +
           Show(CallReals("draw_light_get", {"0"})) + Exec("draw_light_enable", {"0", "1"}) +
           Show(CallReals("draw_light_get", {"0"})),
       "[ 0,0,0,0,-1,1,4278190335 ]\n[ 1,0,0,0,-1,1,4278190335 ]\n"},
      {"a point light keeps position, range and every colour byte",
       Exec("draw_light_define_point", {"1", "10", "20", "30", "100", "197121"}) +
           Show(CallReals("draw_light_get", {"1"})),
       "[ 0,1,10,20,30,100,4278387201 ]\n"},
      {"the lighting switch",
       Show(Call("draw_get_lighting")) + Exec("draw_set_lighting", {"1"}) +
           Show(Call("draw_get_lighting")),
       "0\n1\n"},
  };
  ExpectCases("", cases);
}

// Games of the older format get the matrix built-ins and the batch flushes, and no GPU state,
// matrix stack or light built-ins: a call of one fails the load.
TEST(GpuBuiltins, OlderFormatGamesHaveOnlyTheMatrixBuiltins) {
  // This part uses only calls that both formats have, so a failure in the loop below comes from
  // the one call added to it.
  const std::string start = Log("begin") + Show(Call("matrix_build_identity")) +
                            Show(Call("draw_flush"));
  const std::string end = Log("end") + GameEnd() + "exit.i\n";
  Game older;
  older.create = start + end;
  // Version 1 in the header stands for the older format here and 2 for the newer one.
  older.projectVersion = 1;
  const test::GameRunResult plain = RunGame(older);
  EXPECT_EQ(plain.exitCode, 0) << Describe(plain);
  EXPECT_EQ(Logged(plain), "[ 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1 ]\n0\n") << Describe(plain);

  // One name stands for each of the three groups: GPU state, matrix stack and lights.
  for (const char* name : {"gpu_get_blendenable", "matrix_stack_top", "draw_light_get_ambient"}) {
    SCOPED_TRACE(name);
    const std::string code = start + Show(Call(name)) + end;
    Game game;
    game.create = code;
    game.projectVersion = 1;
    const test::GameRunResult refused = RunGame(game);
    EXPECT_NE(refused.exitCode, 0) << Describe(refused);
    // The message may go to the log or to the error output, so both are searched as one text.
    EXPECT_NE((refused.log + refused.err).find(std::string("Unable to find function ") + name),
              std::string::npos)
        << Describe(refused);
    // The same script is run again with only the version changed. That it now ends normally proves
    // that the refusal came from the header and not from the code of the game.
    game.projectVersion = 2;
    const test::GameRunResult newer = RunGame(game);
    EXPECT_EQ(newer.exitCode, 0) << Describe(newer);
  }
}

}  // namespace
}  // namespace gpu_matrix_builtins_test
}  // namespace e2e
