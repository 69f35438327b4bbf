// The GPU state built-ins. Setters set their result to -1, getters to their initial value, and
// both check the argument count before touching the state block, so a wrong count changes
// nothing. Most handlers differ only in the state they touch, how they read or show the value and
// their message, so they are instantiated from a few templates in the registration table.
#include "draw/gpu_builtins.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "draw/draw_colour.h"
#include "draw/draw_hooks.h"
#include "draw/gpu_state.h"
#include "draw/matrix_builtins.h"
#include "platform/console.h"
#include "render/render_hooks.h"
#include "render/render_states.h"
#include "render/vertex_batch.h"
#include "sprite/texture_table.h"
#include "value/array.h"
#include "vm/array_builtins.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

// Moves values between script calls and the GPU state block, which keeps its states as 32-bit
// integer words. A handler checks its argument count, converts the value to a word or back, and
// calls the GPUState functions; the key tables give the same states text names for the whole-state
// map. Float states travel as the bits of a float, so setter, getter and map must agree on which
// states are floats. The templates near the top become concrete built-ins in the registration
// tables at the end, and Graphics_RegisterMatrixFunctions hands those tables to the VM.
const GPUStateKey kGPURenderKeys[kGPURenderKeyCount] = {
    {"blendenable", kRSAlphaBlendEnable, false}, {"ztestenable", kRSZEnable, false},
    {"zfunc", kRSZFunc, false},                  {"zwriteenable", kRSZWriteEnable, false},
    {"fogenable", kRSFogEnable, false},          {"fogcolor", kRSFogColour, false},
    {"fogstart", kRSFogStart, true},             {"fogend", kRSFogEnd, true},
    {"cullmode", kRSCullMode, false},            {"srcblend", kRSSrcBlend, false},
    {"destblend", kRSDestBlend, false},          {"srcblendalpha", kRSSrcBlendAlpha, false},
    {"destblendalpha", kRSDestBlendAlpha, false}, {"sepalphaenable", kRSSepAlphaEnable, false},
    {"colorwriteenable", kRSColourWriteEnable, false},
    {"alphatestenable", kRSAlphaTestEnable, false}, {"alphatestref", kRSAlphaRef, false},
    {"alphatestfunc", kRSAlphaFunc, false}};

// "mipmip" is the key of the lowest mip level, in both directions.
const GPUStateKey kGPUSamplerKeys[kGPUSamplerKeyCount] = {
    {"magfilter", kSSMagFilter, false}, {"minfilter", kSSMinFilter, false},
    {"mipfilter", kSSMipFilter, false}, {"addressu", kSSAddressU, false},
    {"addressv", kSSAddressV, false},   {"mipmip", kSSMinMip, true},
    {"maxmip", kSSMaxMip, true},        {"mipbias", kSSMipBias, true},
    {"maxaniso", kSSMaxAniso, false},   {"mipenable", kSSMipEnable, false}};

namespace {

// Setters without a stage argument loop up to this count, and the map code uses it both to write
// and to check stage numbers, so the two directions stay in step.
constexpr int32_t kStages = kGPUSamplerStageCount;

// The handlers that take a stage from the script call this before they touch a sampler state. A
// bad stage is passed over silently there, unlike a wrong argument count, which is reported.
bool StageValid(int32_t stage) { return stage >= 0 && stage < kStages; }

// ---- Values ----

int32_t FloatBits(float f) { return std::bit_cast<int32_t>(f); }
// The inverse of FloatBits: the word 1065353216 (0x3F800000) gives 1.0. It reinterprets the bits
// and converts nothing, so it is meant for words that were stored from a float.
float BitsFloat(int32_t bits) { return std::bit_cast<float>(bits); }
// The cast to uint32_t comes first so that a word with its top bit set does not reach the script
// as a negative number: -1 becomes 4294967295. A double holds every 32-bit value exactly.
double Unsigned(int32_t word) { return static_cast<double>(static_cast<uint32_t>(word)); }
// Any nonzero word counts as on, so a switch state that was stored as 2 still reads back as 1.
double Flag(int32_t word) { return word != 0 ? 1.0 : 0.0; }

// A state word as the map shows it: a float state by its float value, any other unsigned.
double StateAsReal(int32_t word, bool isFloat) {
  // Undoes ArgStateWord, provided both are given the same isFloat from the key table. With the
  // float flag the word 0x3FC00000 shows as 1.5; without it the same word would show as
  // 1069547520.
  return isFloat ? static_cast<double>(BitsFloat(word)) : Unsigned(word);
}

// A number as a state word: a float state stores the bits of its float value; any other keeps
// the low 32 bits of the number's integer part, so unsigned words read back as they were written.
int32_t ArgStateWord(const RValue& value, bool isFloat) {
  // The value is treated as a one-item argument list so that the ordinary argument readers do the
  // conversion. A map entry therefore converts by the same rules as a direct argument.
  if (isFloat) return FloatBits(ArgGetFloat(1, &value, 0));
  // Reading 64 bits first leaves room for words above the signed 32-bit range. For example
  // 4278190335 (0xFF0000FF) keeps its bit pattern here, and Unsigned gives 4278190335 again when
  // the state is read.
  return static_cast<int32_t>(static_cast<uint32_t>(ArgGetInt64(1, &value, 0)));
}

// ---- Argument lists ----

// The numbers of a call that takes them as arguments or as one array: the arguments, or the
// items of the single array argument.
struct Numbers {
  // The item count of the array when the numbers come from one, which can exceed what the handler
  // asked for when the length check is not exact.
  int32_t argc;
  // Borrowed: it points at the caller's arguments or straight into the array's items, and nothing
  // is copied. Use it within the call and do not keep it.
  const RValue* args;
};
// The items of 'value' when it is an array of at least 'n' items (exactly 'n' with 'exact').
bool ArrayNumbers(const RValue& value, int32_t n, bool exact, Numbers* out) {
  // The kind is tested before pArray is looked at, since that member has meaning for array values
  // alone.
  if (value.Kind() != kKindArray || value.pArray == nullptr) return false;
  const RefDynamicArrayOfRValue* array = value.pArray;
  // With n = 2 and no exact match, an array of 3 items passes and one of 1 item fails; with exact
  // set, 3 items fail as well. 'out' is written after the checks, so a failed call leaves it as it
  // was.
  if (array->items == nullptr || array->length < n || (exact && array->length != n)) return false;
  *out = {array->length, array->items};
  // From here the handler reads the items with the same ArgGet calls it would use on plain
  // arguments, so it need not know which form the script used.
  return true;
}
// Fills 'out' from the arguments ('n' of them) or from one array argument; reports
// 'countMessage' or 'arrayMessage' and returns false otherwise.
bool ReadNumbers(int32_t argc, const RValue* args, int32_t n, bool exact,
                 const char* countMessage, const char* arrayMessage, Numbers* out) {
  // One argument is always taken as the array form. This works because the callers ask for 2 or 4
  // numbers, so a single plain number can never be a complete list; a new caller wanting one
  // number could not use this function.
  if (argc == 1) {
    if (ArrayNumbers(args[0], n, exact, out)) return true;
    // Reached for a lone argument that is no array as well as for an array of the wrong length, so
    // both cases give the same text.
    ReportErrorText(arrayMessage);
    return false;
  }
  // A call with no arguments ends up here too and gets the count message. Unlike the array form,
  // plain arguments must match 'n' exactly even when 'exact' is false.
  if (argc != n) {
    ReportErrorText(countMessage);
    return false;
  }
  *out = {argc, args};
  return true;
}

// The message of the one-switch setters: the form-feed after "true" is part of the text.
void ReportSwitchCount(const char* name) {
  // The name is filled in at run time, so the switch setters carry just their own name as a
  // template argument, while the integer setters carry a whole message.
  ReportError("%s() - wrong number of parameters (takes a single true\f"
              "alse parameter)",
              name);
}

// ---- Render state setters ----

// Render state 'kId' from one argument, read as a switch (0 or 1) or as an integer.
template <int32_t kId, bool kSwitch, BuiltinName kName>
void F_GpuSetRenderSwitch(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The result is set before the count check so that the early return leaves it defined as well.
  RValue_SetReal(&result, -1.0);
  if (argc != 1) {
    ReportSwitchCount(kName.value);
    return;
  }
  // Read as a switch, the value is stored as exactly 0 or 1. Read as an integer it is stored
  // unchanged, so 2 stays 2 in the state block; the registration table chooses the reading for
  // each built-in.
  const int32_t value = kSwitch ? (ArgGetBool(argc, args, 0) ? 1 : 0) : ArgGetInt32(argc, args, 0);
  GPUState_SetRenderState(kId, value);
}

// For states whose value is a number rather than a switch: the integer goes into the state block
// as it is, with no range check here.
template <int32_t kId, BuiltinName kMessage>
void F_GpuSetRenderInt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  if (argc != 1) {
    ReportErrorText(kMessage.value);
    return;
  }
  // The state number is fixed at compile time by the template argument, so one instantiation
  // serves exactly one state.
  GPUState_SetRenderState(kId, ArgGetInt32(argc, args, 0));
}

// The colour, start and end of the fog change only while fog is switched on.
void F_GpuSetFog(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  // Filled in by ReadNumbers and valid after it returns true; on false the handler has to leave at
  // once, before any state is written.
  Numbers n;
  if (!ReadNumbers(argc, args, 4, true,
                   "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, "
                   "start, end))",
                   "gpu_set_fog() - invalid array (must be 4 values)", &n)) {
    return;
  }
  // From here on n.argc and n.args replace argc and args. With the array form the original list
  // holds one item, so indexes 1 to 3 would lie outside it.
  const int32_t enable = ArgGetInt32(n.argc, n.args, 0);
  GPUState_SetRenderState(kRSFogEnable, enable);
  // Leaving here keeps the earlier colour, start and end in the state block, so gpu_get_fog still
  // returns them while fog is off.
  if (enable == 0) return;
  // The top byte is forced to 0xFF whatever the script passed: the colour 255 is stored as
  // 0xFF0000FF.
  const uint32_t colour = static_cast<uint32_t>(ArgGetInt32(n.argc, n.args, 1)) | 0xFF000000u;
  GPUState_SetRenderState(kRSFogColour, static_cast<int32_t>(colour));
  // Start and end are float states, marked so in kGPURenderKeys, and are therefore stored as float
  // bits. A plain integer here would be misread by gpu_get_fog and by the state map.
  GPUState_SetRenderState(kRSFogStart, FloatBits(ArgGetFloat(n.argc, n.args, 2)));
  GPUState_SetRenderState(kRSFogEnd, FloatBits(ArgGetFloat(n.argc, n.args, 3)));
}

// Writes the four blend factors and the separate-alpha switch together, so that no caller can
// leave a factor or the switch over from an earlier blend setting.
void SetBlendFactors(int32_t src, int32_t dest, int32_t srcAlpha, int32_t destAlpha,
                     bool separateAlpha) {
  GPUState_SetRenderState(kRSSrcBlend, src);
  GPUState_SetRenderState(kRSDestBlend, dest);
  GPUState_SetRenderState(kRSSrcBlendAlpha, srcAlpha);
  GPUState_SetRenderState(kRSDestBlendAlpha, destAlpha);
  // The alpha factors are written even when this is 0. F_GpuGetBlendmode compares them with the
  // colour factors and does not look at this switch.
  GPUState_SetRenderState(kRSSepAlphaEnable, separateAlpha ? 1 : 0);
}

// Takes one of the named modes rather than factors; F_GpuGetBlendmode is the reverse direction and
// finds the mode again from the factors in the state block.
void F_GpuSetBlendmode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  if (argc != 1) {
    ReportErrorText("gpu_set_blendmode() - should be passed a single parameter");
    return;
  }
  GPUState_SetBlendMode(ArgGetInt32(argc, args, 0));
  // Clears the switch that an earlier gpu_set_blendmode_ext_sepalpha call may have turned on.
  GPUState_SetRenderState(kRSSepAlphaEnable, 0);
}

// An array of more than two values uses the first two.
void F_GpuSetBlendmodeExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  Numbers n;
  if (!ReadNumbers(argc, args, 2, false,
                   "gpu_set_blendmode_ext() - should be passed two parameters",
                   "gpu_set_blendmode_ext() - invalid array (must be 2 values)", &n)) {
    return;
  }
  // Both values are read before a state is written, because each of them is used twice in the next
  // call.
  const int32_t src = ArgGetInt32(n.argc, n.args, 0), dest = ArgGetInt32(n.argc, n.args, 1);
  // The colour factors are repeated for alpha, so the pairs agree and the getter can recognise a
  // named mode: factors 5 and 6 set here read back from gpu_get_blendmode as mode 0.
  SetBlendFactors(src, dest, src, dest, false);
}

// The argument order is source, destination, alpha source, alpha destination, the same order in
// which gpu_get_blendmode_ext_sepalpha returns them. An array must have exactly four items here,
// unlike in gpu_set_blendmode_ext.
void F_GpuSetBlendmodeExtSepalpha(RValue& result, CInstance*, CInstance*, int32_t argc,
                                  RValue* args) {
  RValue_SetReal(&result, -1.0);
  Numbers n;
  if (!ReadNumbers(argc, args, 4, true,
                   "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                   "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)", &n)) {
    return;
  }
  // With equal pairs, such as 5, 6, 5, 6, gpu_get_blendmode still finds a named mode, since it
  // judges by the factors alone.
  SetBlendFactors(ArgGetInt32(n.argc, n.args, 0), ArgGetInt32(n.argc, n.args, 1),
                  ArgGetInt32(n.argc, n.args, 2), ArgGetInt32(n.argc, n.args, 3), true);
}

// Red, green, blue and alpha switches as bits 0..3 of the colour write mask.
void F_GpuSetColourwriteenable(RValue& result, CInstance*, CInstance*, int32_t argc,
                               RValue* args) {
  RValue_SetReal(&result, -1.0);
  Numbers n;
  if (!ReadNumbers(argc, args, 4, true,
                   "gpu_set_colourwriteenable() - should be passed four parameters",
                   "gpu_set_colourwriteenable() - invalid array (must be 4 values)", &n)) {
    return;
  }
  // The mask is built from zero, so the call replaces all four switches and keeps nothing of the
  // previous mask.
  int32_t mask = 0;
  for (int32_t channel = 0; channel < 4; ++channel) {
    // Any nonzero value turns its channel on. The arguments 1, 0, 1, 1 give 1 | 4 | 8 = 13.
    if (ArgGetInt32(n.argc, n.args, channel) != 0) mask |= 1 << channel;
  }
  // The four switches share one state word and so change in a single write, after the whole list
  // has been read.
  GPUState_SetRenderState(kRSColourWriteEnable, mask);
}

// ---- Sampler state setters ----

// How a sampler setter turns its value into states: a switch for linear filtering (states 0
// and 1 to 1 or 0), a switch for repeating (states 2 and 3 to 0 or 1), or one state from an
// integer or a float.
enum class SamplerWrite { kLinear, kRepeat, kInt, kFloat };

// The choice is made at compile time, so each instantiation holds one branch. kState is unused by
// the linear and repeat forms, which is why the table passes 0 for it there.
template <SamplerWrite kHow, int32_t kState>
void WriteSampler(int32_t stage, int32_t argc, const RValue* args, int32_t index) {
  // 'index' is the position of the value in the argument list: 0 in the built-ins for every stage,
  // 1 in the ones that take a stage first.
  if constexpr (kHow == SamplerWrite::kLinear) {
    GPUState_SetStageInterpolation(stage, ArgGetBool(argc, args, index));
  } else if constexpr (kHow == SamplerWrite::kRepeat) {
    GPUState_SetStageTextureRepeat(stage, ArgGetBool(argc, args, index));
  } else if constexpr (kHow == SamplerWrite::kInt) {
    GPUState_SetSamplerState(stage, kState, ArgGetInt32(argc, args, index));
  } else {
    // Must be paired with SamplerRead::kFloat in the getter and with the float flag in
    // kGPUSamplerKeys; otherwise the bits would be shown as a large whole number.
    GPUState_SetSamplerState(stage, kState, FloatBits(ArgGetFloat(argc, args, index)));
  }
}

// One value for every stage.
template <SamplerWrite kHow, int32_t kState, BuiltinName kMessage>
void F_GpuSetSampler(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  if (argc != 1) {
    ReportErrorText(kMessage.value);
    return;
  }
  // Writing every stage is what lets the matching getter without a stage look at stage 0 alone.
  for (int32_t stage = 0; stage < kStages; ++stage) {
    WriteSampler<kHow, kState>(stage, argc, args, 0);
  }
}

// (stage, value); a stage outside 0..7 changes nothing and reports nothing.
template <SamplerWrite kHow, int32_t kState, BuiltinName kMessage>
void F_GpuSetSamplerExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  if (argc != 2) {
    ReportErrorText(kMessage.value);
    return;
  }
  // The stage comes first and the value second, so WriteSampler is told to read index 1.
  const int32_t stage = ArgGetInt32(argc, args, 0);
  if (StageValid(stage)) WriteSampler<kHow, kState>(stage, argc, args, 1);
}

// Anisotropy outside 1..16 is a console line, not an error, and changes nothing.
bool AnisotropyValid(int32_t value) {
  // Both ends are allowed: 1 and 16 pass, 0 and 17 do not.
  if (value >= 1 && value <= 16) return true;
  g_pRuntimeConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
  return false;
}

// Separate from the F_GpuSetSampler template because the value has a range to check before it is
// stored.
void F_GpuSetTexMaxAniso(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  if (argc != 1) {
    ReportErrorText("gpu_set_texmaxaniso() - should be passed a single parameter");
    return;
  }
  const int32_t value = ArgGetInt32(argc, args, 0);
  // Checked once, before the loop, so that either every stage changes or none does and the console
  // line appears a single time.
  if (!AnisotropyValid(value)) return;
  for (int32_t stage = 0; stage < kStages; ++stage) {
    GPUState_SetSamplerState(stage, kSSMaxAniso, value);
  }
}

// The value is checked before the stage.
void F_GpuSetTexMaxAnisoExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  if (argc != 2) {
    ReportErrorText(
        "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)");
    return;
  }
  const int32_t stage = ArgGetInt32(argc, args, 0);
  const int32_t value = ArgGetInt32(argc, args, 1);
  // As the value is tested first, stage 9 with value 20 prints the console line, while stage 9
  // with value 4 does nothing at all and stays silent.
  if (!AnisotropyValid(value)) return;
  if (StageValid(stage)) GPUState_SetSamplerState(stage, kSSMaxAniso, value);
}

// ---- Render state getters ----

// The result the getter leaves when the argument count is wrong: 0 or -1.
template <int32_t kInitial, BuiltinName kMessage>
bool GetterStart(RValue& result, int32_t argc, int32_t wanted) {
  // Set before the count is compared, so the getter can simply return on false and still leave a
  // defined result. Getters that find nothing to report later rely on this value too.
  RValue_SetReal(&result, kInitial);
  // 'wanted' is 0 for the getters without a stage and 1 for those that take one.
  if (argc == wanted) return true;
  ReportErrorText(kMessage.value);
  return false;
}

// Render state 'kId' as 1 or 0 (kFlag) or as an unsigned word.
template <int32_t kId, bool kFlag, BuiltinName kMessage>
void F_GpuGetRender(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) {
  if (!GetterStart<0, kMessage>(result, argc, 0)) return;
  // The word is fetched once and then shown in one of two ways. A state that holds 2 reads as 1
  // with kFlag and as 2 without it.
  const int32_t word = GPUState_GetRenderState(kId);
  RValue_SetReal(&result, kFlag ? Flag(word) : Unsigned(word));
}

// [on, colour, start, end]; arguments are ignored.
void F_GpuGetFog(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // The values stand in the order that the array form of gpu_set_fog expects. The colour includes
  // the top byte forced on by the setter, so a fog colour of 255 comes back as 4278190335.
  const double values[4] = {Flag(GPUState_GetRenderState(kRSFogEnable)),
                            Unsigned(GPUState_GetRenderState(kRSFogColour)),
                            BitsFloat(GPUState_GetRenderState(kRSFogStart)),
                            BitsFloat(GPUState_GetRenderState(kRSFogEnd))};
  // The length passed must equal the number of values in the local array above, which the call
  // reads from.
  RValue_CreateRealArrayOf(&result, values, 4);
}

// The named mode whose factors the four blend states hold, or -1 after separate or other
// factors.
void F_GpuGetBlendmode(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) {
  // The -1 left by GetterStart doubles as the answer for no named mode, so the returns and the
  // loop below write a result just when a mode is found.
  if (!GetterStart<-1, "gpu_get_blendmode() - shouldn't take any arguments">(result, argc, 0)) {
    return;
  }
  const int32_t s = GPUState_GetRenderState(kRSSrcBlend);
  const int32_t d = GPUState_GetRenderState(kRSDestBlend);
  // Differing colour and alpha pairs cannot come from one named mode, so -1 stays. With 5, 6 for
  // colour and 1, 6 for alpha the function ends here.
  if (s != GPUState_GetRenderState(kRSSrcBlendAlpha) ||
      d != GPUState_GetRenderState(kRSDestBlendAlpha)) {
    return;
  }
  struct Mode {
    int32_t src, dest, mode;
  };
  // The source and destination pairs are all different, so at most one row can match and the order
  // of the rows does not matter. Factors 5 and 2 give mode 1; 1 and 1 match no row and leave -1.
  constexpr Mode kModes[] = {{5, 6, 0}, {5, 2, 1}, {5, 4, 2}, {1, 4, 3}};
  for (const Mode& m : kModes) {
    // No break is needed after a match, since no later row can overwrite the result.
    if (m.src == s && m.dest == d) RValue_SetReal(&result, m.mode);
  }
}

// The render states 'kIds' as an array of unsigned words.
template <BuiltinName kMessage, int32_t... kIds>
void F_GpuGetRenderArray(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) {
  // A wrong count leaves the number -1 and not an array, so a script can tell the two apart by
  // type.
  if (!GetterStart<-1, kMessage>(result, argc, 0)) return;
  // The pack expands in the order of the template arguments, and that order is the order of the
  // array items. The table uses it with two states and with four.
  const double values[] = {Unsigned(GPUState_GetRenderState(kIds))...};
  RValue_CreateRealArrayOf(&result, values, static_cast<int32_t>(sizeof...(kIds)));
}

// The reverse of F_GpuSetColourwriteenable: it splits the mask into an array of four numbers, red
// first. Both spellings of the built-in are registered with this handler.
void F_GpuGetColourwriteenable(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) {
  if (!GetterStart<0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments">(result, argc,
                                                                                      0)) {
    return;
  }
  const int32_t mask = GPUState_GetRenderState(kRSColourWriteEnable);
  double values[4];
  // Bit 0 becomes item 0 and so on, each 0 or 1: a mask of 13 gives 1, 0, 1, 1. The mask itself is
  // not changed.
  for (int32_t channel = 0; channel < 4; ++channel) values[channel] = (mask >> channel) & 1;
  RValue_CreateRealArrayOf(&result, values, 4);
}

// ---- Sampler state getters ----

// How a sampler getter shows its state: 1 when linear filtering (state 0 is 1), 1 when
// repeating (state 2 is 0), the unsigned word, or the float value.
enum class SamplerRead { kLinear, kRepeat, kUnsigned, kFloat };

// The read side of WriteSampler. It does not check the stage, so callers pass a constant or test
// it with StageValid first. The linear and repeat forms leave kState unused.
template <SamplerRead kHow, int32_t kState>
double ReadSampler(int32_t stage) {
  if constexpr (kHow == SamplerRead::kLinear) {
    // Goes through the helper that matches the setter's GPUState_SetStageInterpolation, so the
    // state values behind linear filtering are not repeated in this layer.
    return GPUState_IsStageInterpolating(stage) ? 1.0 : 0.0;
  } else if constexpr (kHow == SamplerRead::kRepeat) {
    return GPUState_IsStageTextureRepeat(stage) ? 1.0 : 0.0;
  } else if constexpr (kHow == SamplerRead::kUnsigned) {
    return Unsigned(GPUState_GetSamplerState(stage, kState));
  } else {
    return BitsFloat(GPUState_GetSamplerState(stage, kState));
  }
}

// Stage 0's state.
template <SamplerRead kHow, int32_t kState, int32_t kInitial, BuiltinName kMessage>
void F_GpuGetSampler(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) {
  // After an _ext setter the stages may differ; this getter still reports stage 0, and the _ext
  // getter is the way to see another one.
  if (!GetterStart<kInitial, kMessage>(result, argc, 0)) return;
  RValue_SetReal(&result, ReadSampler<kHow, kState>(0));
}

// The state of the stage given; a stage outside 0..7 leaves the initial result.
template <SamplerRead kHow, int32_t kState, int32_t kInitial, BuiltinName kMessage>
void F_GpuGetSamplerExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (!GetterStart<kInitial, kMessage>(result, argc, 1)) return;
  const int32_t stage = ArgGetInt32(argc, args, 0);
  // For a bad stage the result stays kInitial: 0 for the filter and repeat getters and -1 for the
  // other sampler getters in the table. No error is reported.
  if (StageValid(stage)) RValue_SetReal(&result, ReadSampler<kHow, kState>(stage));
}

// ---- The state stack and the whole state ----

void F_GpuPushState(RValue&, CInstance*, CInstance*, int32_t, RValue*) { GPUState_Push(); }
// Like the push, it ignores its arguments and does not write the result.
void F_GpuPopState(RValue&, CInstance*, CInstance*, int32_t, RValue*) { GPUState_Pop(); }

// Holds the data structures' lock for a scope, also while a run-time error unwinds it.
struct DsLockHold {
  // Does nothing when no lock hook is installed, so handlers can use the guard without testing for
  // one.
  DsLockHold() {
    if (g_DrawHooks.dsLock != nullptr) g_DrawHooks.dsLock();
  }
  // Runs on every way out of the scope, including the early returns in F_GpuGetState. The two
  // hooks are tested separately, so they should be installed as a pair.
  ~DsLockHold() {
    if (g_DrawHooks.dsUnlock != nullptr) g_DrawHooks.dsUnlock();
  }
  // A copy would run the destructor a second time and unlock twice for one lock.
  DsLockHold(const DsLockHold&) = delete;
  DsLockHold& operator=(const DsLockHold&) = delete;
};

// A new map of every render key, then every sampler key with each stage number 0..7 appended,
// each with its wanted value.
void F_GpuGetState(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  const DrawHooks& hooks = g_DrawHooks;
  // Taken before the map is created and held until the last entry is added, so the map is filled
  // under one lock.
  DsLockHold hold;
  // Without a create hook the script gets -1, the same number the next lines treat as a failed
  // creation.
  const int32_t map = hooks.dsMapCreate != nullptr ? hooks.dsMapCreate() : -1;
  RValue_SetReal(&result, map);
  // A negative index means there is no map to fill. With a map but no add hook, the script
  // receives the index of a map that this function left empty.
  if (map < 0 || hooks.dsMapAddReal == nullptr) return;
  for (const GPUStateKey& k : kGPURenderKeys) {
    // isFloat comes from the key table, so fogstart and fogend appear as real numbers and the
    // remaining render states as unsigned words.
    hooks.dsMapAddReal(map, k.key, StateAsReal(GPUState_GetRenderState(k.state), k.isFloat));
  }
  for (const GPUStateKey& k : kGPUSamplerKeys) {
    for (int32_t stage = 0; stage < kStages; ++stage) {
      // The longest sampler keys have nine letters, so with one stage digit and the terminator 11
      // of the 32 bytes are used. snprintf would cut a longer key rather than overrun.
      char key[32];
      // Gives names such as "magfilter0" to "magfilter7", the form that SetStateFromEntry takes
      // apart again.
      std::snprintf(key, sizeof key, "%s%d", k.key, stage);
      hooks.dsMapAddReal(map, key,
                         StateAsReal(GPUState_GetSamplerState(stage, k.state), k.isFloat));
    }
  }
}

// The decimal number at the start of 'text' (0 when there is none); -1 for anything that is no
// stage, however large.
int32_t StageNumber(const char* text) {
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would otherwise be taken for a failure here.
  errno = 0;
  const long n = std::strtol(text, nullptr, 10);
  // "3" gives 3, "8" and "-1" give -1, and a number too long for a long is caught by errno. Text
  // after the digits is not looked at, so "3x" also gives 3.
  if (errno != 0 || n < 0 || n >= kStages) return -1;
  return static_cast<int32_t>(n);
}

// One map entry: a text key naming a render state, or starting with a sampler key followed by
// the stage, sets that state from the entry's value. Other keys, text or not, are skipped.
void SetStateFromEntry(void*, const RValue& key, const RValue& value) {
  // Tested in this order because each test makes the next one possible: the string member is read
  // for string keys only, and its text only when there is a string.
  if (key.Kind() != kKindString || key.pRefString == nullptr || key.pRefString->text == nullptr) {
    return;
  }
  const char* text = key.pRefString->text;
  for (const GPUStateKey& k : kGPURenderKeys) {
    // Render keys need an exact comparison: "srcblend" is also the start of "srcblendalpha", so a
    // prefix test would send the alpha factor to the wrong state.
    if (std::strcmp(text, k.key) == 0) {
      GPUState_SetRenderState(k.state, ArgStateWord(value, k.isFloat));
      return;
    }
  }
  for (const GPUStateKey& k : kGPUSamplerKeys) {
    // The length serves twice, as the extent of the prefix comparison and as the offset at which
    // the stage number starts. In "addressu5" it is 8, so StageNumber sees "5".
    const size_t length = std::strlen(k.key);
    // No sampler key is the beginning of another, so the first match is the right one whatever the
    // table's order. A new key has to keep that property, or the shorter one could take the longer
    // one's entries.
    if (std::strncmp(text, k.key, length) == 0) {
      GPUState_SetSamplerState(StageNumber(text + length), k.state,
                               ArgStateWord(value, k.isFloat));
      // One entry sets one state, so the search ends at the match.
      return;
    }
  }
}

// Takes a map such as the one F_GpuGetState builds. Entries are applied one at a time as the visit
// reaches them, and states whose keys are absent from the map keep their values.
void F_GpuSetState(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  if (argc != 1) {
    ReportErrorText("gpu_set_state() - wrong number of arguments - should take ds_map");
    return;
  }
  const int32_t map = ArgGetInt32(argc, args, 0);
  // Held during the whole visit, so the map is read under the same lock that F_GpuGetState fills
  // one under. It is also still held when the error below is reported, and the guard's destructor
  // then releases it.
  DsLockHold hold;
  const bool found = g_DrawHooks.dsMapVisit != nullptr &&
                     g_DrawHooks.dsMapVisit(map, SetStateFromEntry, nullptr);
  // The same message covers a map that the visit hook does not find and the case in which no visit
  // hook is installed.
  if (!found) ReportErrorText("gpu_set_state() - ds_map index is invalid");
}

// ---- Batch ----

void F_DrawFlush(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // These two flush built-ins return 0, unlike the state setters, which return -1.
  RValue_SetReal(&result, 0.0);
  GR_Batch_Flush();
}

// Also releases the GPU copies of every texture not marked to be kept.
void F_DrawTextureFlush(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, 0.0);
  // The queued vertices are flushed before the textures are released, because they may still need
  // those textures for drawing.
  GR_Batch_Flush();
  Texture_FlushAll(false);
}

// ---- Registration ----

using W = SamplerWrite;
using R = SamplerRead;

// Registered whatever the newer-behaviour hook says. A row holds the script name, the handler and
// the argument count.
const BuiltinDef kAlwaysDefs[] = {
    {"matrix_get", F_MatrixGet, 1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build_identity", F_MatrixBuildIdentity, 0},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_build_lookat", F_MatrixBuildLookat, 9},
    {"matrix_build_projection_ortho", F_MatrixBuildProjectionOrtho, 4},
    {"matrix_build_projection_perspective", F_MatrixBuildProjectionPerspective, 4},
    {"matrix_build_projection_perspective_fov", F_MatrixBuildProjectionPerspectiveFov, 4},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"matrix_transform_vertex", F_MatrixTransformVertex, 4},
    {"draw_texture_flush", F_DrawTextureFlush, 0},
    {"draw_flush", F_DrawFlush, 0},
};

// Texts shared by the two spellings of a built-in.
constexpr BuiltinName kTexFilterCount = "gpu_set_texfilter() - should be passed a single parameter";
// Named constants rather than literals in the rows, so both spellings get the same template
// argument and therefore the same function. The message uses the "texfilter" spelling for either
// one.
constexpr BuiltinName kTexFilterExtCount =
    "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)";
// Used by the setter that writes every stage; the _ext text below names the stage as an additional
// argument.
constexpr BuiltinName kTexRepeatCount = "gpu_set_texrepeat() - should be passed a single parameter";
constexpr BuiltinName kTexRepeatExtCount =
    "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)";
// For the getter that reads stage 0 and so accepts no arguments, while the _ext getter below wants
// exactly one.
constexpr BuiltinName kGetTexFilterCount = "gpu_get_texfilter() - shouldn't take any arguments";
constexpr BuiltinName kGetTexFilterExtCount =
    "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index";
// Shared by gpu_get_texrepeat and gpu_get_tex_repeat in the same way as the filter texts above.
constexpr BuiltinName kGetTexRepeatCount = "gpu_get_texrepeat() - shouldn't take any arguments";
constexpr BuiltinName kGetTexRepeatExtCount =
    "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index";

// Registered just when the newer behaviour is on. A count of -1 marks the handlers that use
// ReadNumbers, which accept either a full list or one array and check the count themselves. When
// adding a sampler state, give setter and getter matching forms: kFloat with kFloat, kInt with
// kUnsigned.
const BuiltinDef kNewerDefs[] = {
    {"matrix_stack_push", F_MatrixStackPush, 0},
    {"matrix_stack_pop", F_MatrixStackPop, 0},
    {"matrix_stack_set", F_MatrixStackSet, 1},
    {"matrix_stack_clear", F_MatrixStackClear, 0},
    {"matrix_stack_top", F_MatrixStackTop, 0},
    {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0},
    // Setters.
    {"gpu_set_blendenable",
     F_GpuSetRenderSwitch<kRSAlphaBlendEnable, false, "gpu_set_blendenable">, 1},
    {"gpu_set_ztestenable", F_GpuSetRenderSwitch<kRSZEnable, false, "gpu_set_ztestenable">, 1},
    {"gpu_set_zfunc",
     F_GpuSetRenderInt<kRSZFunc, "gpu_set_zfunc() - should be passed a single parameter">, 1},
    {"gpu_set_zwriteenable",
     F_GpuSetRenderSwitch<kRSZWriteEnable, true, "gpu_set_zwriteenable">, 1},
    {"gpu_set_fog", F_GpuSetFog, -1},
    {"gpu_set_cullmode",
     F_GpuSetRenderInt<kRSCullMode, "gpu_set_cullmode() - should be passed a single parameter">, 1},
    {"gpu_set_blendmode", F_GpuSetBlendmode, 1},
    {"gpu_set_blendmode_ext", F_GpuSetBlendmodeExt, -1},
    {"gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendmodeExtSepalpha, -1},
    {"gpu_set_colorwriteenable", F_GpuSetColourwriteenable, -1},
    {"gpu_set_colourwriteenable", F_GpuSetColourwriteenable, -1},
    {"gpu_set_alphatestenable",
     F_GpuSetRenderSwitch<kRSAlphaTestEnable, true, "gpu_set_alphatestenable">, 1},
    {"gpu_set_alphatestref",
     F_GpuSetRenderInt<kRSAlphaRef, "gpu_set_alphatestref() - wrong number of parameters (takes "
                                    "a single alpha value (0-255) parameter)">,
     1},
    {"gpu_set_texfilter", F_GpuSetSampler<W::kLinear, 0, kTexFilterCount>, 1},
    {"gpu_set_texfilter_ext", F_GpuSetSamplerExt<W::kLinear, 0, kTexFilterExtCount>, 2},
    {"gpu_set_texrepeat", F_GpuSetSampler<W::kRepeat, 0, kTexRepeatCount>, 1},
    {"gpu_set_texrepeat_ext", F_GpuSetSamplerExt<W::kRepeat, 0, kTexRepeatExtCount>, 2},
    {"gpu_set_tex_filter", F_GpuSetSampler<W::kLinear, 0, kTexFilterCount>, 1},
    {"gpu_set_tex_filter_ext", F_GpuSetSamplerExt<W::kLinear, 0, kTexFilterExtCount>, 2},
    {"gpu_set_tex_repeat", F_GpuSetSampler<W::kRepeat, 0, kTexRepeatCount>, 1},
    {"gpu_set_tex_repeat_ext", F_GpuSetSamplerExt<W::kRepeat, 0, kTexRepeatExtCount>, 2},
    {"gpu_set_tex_mip_filter",
     F_GpuSetSampler<W::kInt, kSSMipFilter,
                     "gpu_set_texmipfilter() - should be passed a single parameter">,
     1},
    {"gpu_set_tex_mip_filter_ext",
     F_GpuSetSamplerExt<W::kInt, kSSMipFilter,
                        "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be "
                        "(stage,filter)">,
     2},
    {"gpu_set_tex_mip_bias",
     F_GpuSetSampler<W::kFloat, kSSMipBias,
                     "gpu_set_texmipbias() - should be passed a single parameter">,
     1},
    {"gpu_set_tex_mip_bias_ext",
     F_GpuSetSamplerExt<W::kFloat, kSSMipBias,
                        "gpu_set_texmipbias_ext() - incorrect number of parameters, should be "
                        "(stage,bias)">,
     2},
    {"gpu_set_tex_min_mip",
     F_GpuSetSampler<W::kFloat, kSSMinMip,
                     "gpu_set_texminmip() - should be passed a single parameter">,
     1},
    {"gpu_set_tex_min_mip_ext",
     F_GpuSetSamplerExt<W::kFloat, kSSMinMip,
                        "gpu_set_texminmip_ext() - incorrect number of parameters, should be "
                        "(stage,minmip)">,
     2},
    {"gpu_set_tex_max_mip",
     F_GpuSetSampler<W::kFloat, kSSMaxMip,
                     "gpu_set_texmaxmip() - should be passed a single parameter">,
     1},
    {"gpu_set_tex_max_mip_ext",
     F_GpuSetSamplerExt<W::kFloat, kSSMaxMip,
                        "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be "
                        "(stage,maxmip)">,
     2},
    {"gpu_set_tex_max_aniso", F_GpuSetTexMaxAniso, 1},
    {"gpu_set_tex_max_aniso_ext", F_GpuSetTexMaxAnisoExt, 2},
    {"gpu_set_tex_mip_enable",
     F_GpuSetSampler<W::kInt, kSSMipEnable,
                     "gpu_set_texmipenable() - should be passed a single parameter">,
     1},
    {"gpu_set_tex_mip_enable_ext",
     F_GpuSetSamplerExt<W::kInt, kSSMipEnable,
                        "gpu_set_texmipenable_ext() - incorrect number of parameters, should be "
                        "(stage,mipenable)">,
     2},
    // Getters.
    {"gpu_get_blendenable",
     F_GpuGetRender<kRSAlphaBlendEnable, true,
                    "gpu_get_blendenable() - shouldn't take any arguments">,
     0},
    {"gpu_get_ztestenable",
     F_GpuGetRender<kRSZEnable, true, "gpu_get_ztestenable() - shouldn't take any arguments">, 0},
    {"gpu_get_zfunc",
     F_GpuGetRender<kRSZFunc, false, "gpu_get_zfunc() - shouldn't take any arguments">, 0},
    {"gpu_get_zwriteenable",
     F_GpuGetRender<kRSZWriteEnable, true, "gpu_get_zwriteenable() - shouldn't take any arguments">,
     0},
    {"gpu_get_fog", F_GpuGetFog, 0},
    {"gpu_get_cullmode",
     F_GpuGetRender<kRSCullMode, false, "gpu_get_cullmode() - shouldn't take any arguments">, 0},
    {"gpu_get_blendmode", F_GpuGetBlendmode, 0},
    {"gpu_get_blendmode_ext",
     F_GpuGetRenderArray<"gpu_get_blendmode_ext() - shouldn't take any arguments", kRSSrcBlend,
                         kRSDestBlend>,
     0},
    {"gpu_get_blendmode_ext_sepalpha",
     F_GpuGetRenderArray<"gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments",
                         kRSSrcBlend, kRSDestBlend, kRSSrcBlendAlpha, kRSDestBlendAlpha>,
     0},
    {"gpu_get_blendmode_src",
     F_GpuGetRender<kRSSrcBlend, false, "gpu_get_blendmode_src() - shouldn't take any arguments">,
     0},
    {"gpu_get_blendmode_dest",
     F_GpuGetRender<kRSDestBlend, false,
                    "gpu_get_blendmode_dest() - shouldn't take any arguments">,
     0},
    {"gpu_get_blendmode_srcalpha",
     F_GpuGetRender<kRSSrcBlendAlpha, false,
                    "gpu_get_blendmode_srcalpha() - shouldn't take any arguments">,
     0},
    {"gpu_get_blendmode_destalpha",
     F_GpuGetRender<kRSDestBlendAlpha, false,
                    "gpu_get_blendmode_destalpha() - shouldn't take any arguments">,
     0},
    {"gpu_get_colorwriteenable", F_GpuGetColourwriteenable, 0},
    {"gpu_get_colourwriteenable", F_GpuGetColourwriteenable, 0},
    {"gpu_get_alphatestenable",
     F_GpuGetRender<kRSAlphaTestEnable, true,
                    "gpu_get_alphatestenable() - shouldn't take any arguments">,
     0},
    {"gpu_get_alphatestref",
     F_GpuGetRender<kRSAlphaRef, false, "gpu_get_alphatestref() - shouldn't take any arguments">,
     0},
    {"gpu_get_texfilter", F_GpuGetSampler<R::kLinear, 0, 0, kGetTexFilterCount>, 0},
    {"gpu_get_texfilter_ext", F_GpuGetSamplerExt<R::kLinear, 0, 0, kGetTexFilterExtCount>, 1},
    {"gpu_get_texrepeat", F_GpuGetSampler<R::kRepeat, 0, 0, kGetTexRepeatCount>, 0},
    {"gpu_get_texrepeat_ext", F_GpuGetSamplerExt<R::kRepeat, 0, 0, kGetTexRepeatExtCount>, 1},
    {"gpu_get_tex_filter", F_GpuGetSampler<R::kLinear, 0, 0, kGetTexFilterCount>, 0},
    {"gpu_get_tex_filter_ext", F_GpuGetSamplerExt<R::kLinear, 0, 0, kGetTexFilterExtCount>, 1},
    {"gpu_get_tex_repeat", F_GpuGetSampler<R::kRepeat, 0, 0, kGetTexRepeatCount>, 0},
    {"gpu_get_tex_repeat_ext", F_GpuGetSamplerExt<R::kRepeat, 0, 0, kGetTexRepeatExtCount>, 1},
    {"gpu_get_tex_mip_filter",
     F_GpuGetSampler<R::kUnsigned, kSSMipFilter, -1,
                     "gpu_get_texmipfilter() - shouldn't take any arguments">,
     0},
    {"gpu_get_tex_mip_filter_ext",
     F_GpuGetSamplerExt<R::kUnsigned, kSSMipFilter, -1,
                        "gpu_get_texmipfilter_ext() - incorrect number of parameters, should "
                        "take stage index">,
     1},
    {"gpu_get_tex_mip_bias",
     F_GpuGetSampler<R::kFloat, kSSMipBias, -1,
                     "gpu_get_texmipbias() - shouldn't take any parameters">,
     0},
    {"gpu_get_tex_mip_bias_ext",
     F_GpuGetSamplerExt<R::kFloat, kSSMipBias, -1,
                        "gpu_get_texmipbias_ext() - incorrect number of parameters, should take "
                        "stage index">,
     1},
    {"gpu_get_tex_min_mip",
     F_GpuGetSampler<R::kFloat, kSSMinMip, -1,
                     "gpu_get_texminmip() - shouldn't take any parameters">,
     0},
    {"gpu_get_tex_min_mip_ext",
     F_GpuGetSamplerExt<R::kFloat, kSSMinMip, -1,
                        "gpu_get_texminmip_ext() - incorrect number of parameters, should take "
                        "stage index">,
     1},
    {"gpu_get_tex_max_mip",
     F_GpuGetSampler<R::kFloat, kSSMaxMip, -1,
                     "gpu_get_texmaxmip() - shouldn't take any parameters">,
     0},
    {"gpu_get_tex_max_mip_ext",
     F_GpuGetSamplerExt<R::kFloat, kSSMaxMip, -1,
                        "gpu_get_texmaxmip_ext() - should take stage index">,
     1},
    {"gpu_get_tex_max_aniso",
     F_GpuGetSampler<R::kUnsigned, kSSMaxAniso, -1,
                     "gpu_get_texmaxaniso() - shouldn't take any parameters">,
     0},
    {"gpu_get_tex_max_aniso_ext",
     F_GpuGetSamplerExt<R::kUnsigned, kSSMaxAniso, -1,
                        "gpu_get_texmaxaniso_ext() - should take stage index">,
     1},
    {"gpu_get_tex_mip_enable",
     F_GpuGetSampler<R::kUnsigned, kSSMipEnable, -1,
                     "gpu_get_texmipenable() - shouldn't take any parameters">,
     0},
    {"gpu_get_tex_mip_enable_ext",
     F_GpuGetSamplerExt<R::kUnsigned, kSSMipEnable, -1,
                        "gpu_get_texmipenable_ext() - should take stage index">,
     1},
    // The stack and the whole state.
    {"gpu_push_state", F_GpuPushState, 0},
    {"gpu_pop_state", F_GpuPopState, 0},
    {"gpu_get_state", F_GpuGetState, 0},
    {"gpu_set_state", F_GpuSetState, 1},
    // Lights.
    {"draw_light_define_ambient", F_DrawLightDefineAmbient, 1},
    {"draw_light_define_direction", F_DrawLightDefineDirection, 5},
    {"draw_light_define_point", F_DrawLightDefinePoint, 6},
    {"draw_light_enable", F_DrawLightEnable, 2},
    {"draw_set_lighting", F_DrawSetLighting, 1},
    {"draw_light_get_ambient", F_DrawLightGetAmbient, 0},
    {"draw_light_get", F_DrawLightGet, 1},
    {"draw_get_lighting", F_DrawGetLighting, 0},
};

}  // namespace

// Registers the built-ins in one or two steps and then resets the matrix stack.
void Graphics_RegisterMatrixFunctions() {
  CodeRegisterBuiltins(kAlwaysDefs, std::size(kAlwaysDefs));
  // A hook that is not installed counts as the older behaviour, so the second table is then left
  // out.
  const bool newer =
      g_RenderHooks.newerBehaviour != nullptr && g_RenderHooks.newerBehaviour();
  if (newer) {
    // Done in the newer case alone: the older behaviour keeps whatever draw colour is already set.
    Draw_SetColour(0xFFFFFFFFu);
    CodeRegisterBuiltins(kNewerDefs, std::size(kNewerDefs));
  }
  // Runs in both cases, although the matrix_stack built-ins themselves are registered just for the
  // newer one.
  MatrixStack_Clear();
}
