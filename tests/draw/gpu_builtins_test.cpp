// The GPU state built-ins in process: the registration's names, counts and order for both header
// behaviours, the key tables behind the whole-state map, and the whole state moved through a map
// and back (unsigned words and float states included) with the lock taken and released.
#include "draw/gpu_builtins.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "draw/draw_colour.h"
#include "draw/draw_hooks.h"
#include "draw/gpu_state.h"
#include "draw/graphics_state.h"
#include "render/render_hooks.h"
#include "support/builtin_rows.h"
#include "support/values.h"
#include "support/vm_environment.h"
#include "support/vm_world.h"

namespace gpu_builtins_test {

namespace {

// The initialiser runs during static initialisation, before main starts any test; the pointer
// itself is not read again here.
const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

// Rows of name and argument count, expected under both header behaviours. The comparison covers
// order as well as content, so a row has to stand where the registration puts it.
const test::BuiltinRows kAlways = {
    {"matrix_get", 1}, {"matrix_set", 2}, {"matrix_build_identity", 0}, {"matrix_build", 9},
    {"matrix_build_lookat", 9}, {"matrix_build_projection_ortho", 4},
    {"matrix_build_projection_perspective", 4}, {"matrix_build_projection_perspective_fov", 4},
    {"matrix_multiply", 2}, {"matrix_transform_vertex", 4}, {"draw_texture_flush", 0},
    {"draw_flush", 0},
};
// Rows expected after kAlways when the header asks for the newer behaviour. Where a function is
// registered under two spellings, as with colorwriteenable and colourwriteenable, each spelling
// needs its own row.
const test::BuiltinRows kNewer = {
    {"matrix_stack_push", 0}, {"matrix_stack_pop", 0}, {"matrix_stack_set", 1},
    {"matrix_stack_clear", 0}, {"matrix_stack_top", 0}, {"matrix_stack_is_empty", 0},
    {"gpu_set_blendenable", 1}, {"gpu_set_ztestenable", 1}, {"gpu_set_zfunc", 1},
    {"gpu_set_zwriteenable", 1}, {"gpu_set_fog", -1}, {"gpu_set_cullmode", 1},
    {"gpu_set_blendmode", 1}, {"gpu_set_blendmode_ext", -1},
    {"gpu_set_blendmode_ext_sepalpha", -1}, {"gpu_set_colorwriteenable", -1},
    {"gpu_set_colourwriteenable", -1}, {"gpu_set_alphatestenable", 1},
    {"gpu_set_alphatestref", 1}, {"gpu_set_texfilter", 1}, {"gpu_set_texfilter_ext", 2},
    {"gpu_set_texrepeat", 1}, {"gpu_set_texrepeat_ext", 2}, {"gpu_set_tex_filter", 1},
    {"gpu_set_tex_filter_ext", 2}, {"gpu_set_tex_repeat", 1}, {"gpu_set_tex_repeat_ext", 2},
    {"gpu_set_tex_mip_filter", 1}, {"gpu_set_tex_mip_filter_ext", 2}, {"gpu_set_tex_mip_bias", 1},
    {"gpu_set_tex_mip_bias_ext", 2}, {"gpu_set_tex_min_mip", 1}, {"gpu_set_tex_min_mip_ext", 2},
    {"gpu_set_tex_max_mip", 1}, {"gpu_set_tex_max_mip_ext", 2}, {"gpu_set_tex_max_aniso", 1},
    {"gpu_set_tex_max_aniso_ext", 2}, {"gpu_set_tex_mip_enable", 1},
    {"gpu_set_tex_mip_enable_ext", 2}, {"gpu_get_blendenable", 0}, {"gpu_get_ztestenable", 0},
    {"gpu_get_zfunc", 0}, {"gpu_get_zwriteenable", 0}, {"gpu_get_fog", 0},
    {"gpu_get_cullmode", 0}, {"gpu_get_blendmode", 0}, {"gpu_get_blendmode_ext", 0},
    {"gpu_get_blendmode_ext_sepalpha", 0}, {"gpu_get_blendmode_src", 0},
    {"gpu_get_blendmode_dest", 0}, {"gpu_get_blendmode_srcalpha", 0},
    {"gpu_get_blendmode_destalpha", 0}, {"gpu_get_colorwriteenable", 0},
    {"gpu_get_colourwriteenable", 0}, {"gpu_get_alphatestenable", 0}, {"gpu_get_alphatestref", 0},
    {"gpu_get_texfilter", 0}, {"gpu_get_texfilter_ext", 1}, {"gpu_get_texrepeat", 0},
    {"gpu_get_texrepeat_ext", 1}, {"gpu_get_tex_filter", 0}, {"gpu_get_tex_filter_ext", 1},
    {"gpu_get_tex_repeat", 0}, {"gpu_get_tex_repeat_ext", 1}, {"gpu_get_tex_mip_filter", 0},
    {"gpu_get_tex_mip_filter_ext", 1}, {"gpu_get_tex_mip_bias", 0},
    {"gpu_get_tex_mip_bias_ext", 1}, {"gpu_get_tex_min_mip", 0}, {"gpu_get_tex_min_mip_ext", 1},
    {"gpu_get_tex_max_mip", 0}, {"gpu_get_tex_max_mip_ext", 1}, {"gpu_get_tex_max_aniso", 0},
    {"gpu_get_tex_max_aniso_ext", 1}, {"gpu_get_tex_mip_enable", 0},
    {"gpu_get_tex_mip_enable_ext", 1}, {"gpu_push_state", 0}, {"gpu_pop_state", 0},
    {"gpu_get_state", 0}, {"gpu_set_state", 1}, {"draw_light_define_ambient", 1},
    {"draw_light_define_direction", 5}, {"draw_light_define_point", 6}, {"draw_light_enable", 2},
    {"draw_set_lighting", 1}, {"draw_light_get_ambient", 0}, {"draw_light_get", 1},
    {"draw_get_lighting", 0},
};

// Gives each test an empty built-in table and default GPU state in a running VM world. The hook
// tables are process-wide, so they are copied before a test changes them and put back afterwards.
class GpuBuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedRender_ = g_RenderHooks;
    savedDraw_ = g_DrawHooks;
    test::StartVMWorld();
    CodeClearBuiltins();
    GPUState_SetDefaults();
  }
  void TearDown() override {
    CodeClearBuiltins();
    // As start-up installed them, for the tests after this one.
    g_RenderHooks = savedRender_;
    // Fake map hooks must be gone before the world is stopped: they reach a FakeMap local to the
    // test body, which is already destroyed when TearDown runs.
    g_DrawHooks = savedDraw_;
    test::StopVMWorld();
  }

  // Registers with the header asking for the newer behaviour or not.
  static void Register(bool newer) {
    // The hook has to be in place before the registration call, whose result depends on it. The
    // unary plus turns each captureless lambda into a plain function pointer, so both arms have
    // one type.
    g_RenderHooks.newerBehaviour = newer ? +[] { return true; } : +[] { return false; };
    Graphics_RegisterMatrixFunctions();
  }
  // Looks a handler up by its script name so that a test can call it directly. The gpu_get_state
  // and gpu_set_state handlers exist only after Register(true), as their rows are in kNewer.
  static BuiltinHandler Handler(const char* name) {
    int32_t id = -1;
    // EXPECT is used because gtest's ASSERT macros return void and cannot stand in a function with
    // a result.
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    const BuiltinFunctionEntry* entry = CodeBuiltinEntry(id);
    return entry != nullptr ? entry->handler : nullptr;
  }

  RenderHooks savedRender_;
  DrawHooks savedDraw_;
};

// Registration also has a side effect on the draw colour: the older behaviour leaves it opaque
// black, the newer one turns it opaque white.
TEST_F(GpuBuiltinsTest, RegistrationFollowsTheHeaderBehaviour) {
  struct Case {
    bool newer;
    uint32_t colour;  // the draw colour word afterwards, from opaque black before
  };
  for (const Case c : {Case{false, 0xFF000000u}, Case{true, 0xFFFFFFFFu}}) {
    SCOPED_TRACE(c.newer);
    // Both rounds share one SetUp, so the table and the colour are reset here to keep the second
    // round independent of the first.
    CodeClearBuiltins();
    Draw_SetColour(0);
    Register(c.newer);
    test::BuiltinRows expected = kAlways;
    if (c.newer) expected.insert(expected.end(), kNewer.begin(), kNewer.end());
    EXPECT_EQ(test::RegisteredBuiltinRows(), expected);
    EXPECT_EQ(Draw_GetColour(), c.colour);
  }
}

// Each render key names a distinct state; the sampler keys name each of the ten states once; the
// float flags are exactly the states that hold float bits.
TEST(GpuStateKeys, TablesCoverTheStatesOnce) {
  std::set<int32_t> render;
  // Shared by both tables, so a sampler key that repeats a render key's name fails too.
  std::set<std::string> names;
  for (const GPUStateKey& k : kGPURenderKeys) {
    EXPECT_TRUE(render.insert(k.state).second) << k.key;
    EXPECT_TRUE(names.insert(k.key).second) << k.key;
    // States 17 and 18 hold float bits in an integer word; a wrong flag would send the raw bits
    // through the map as a whole number.
    EXPECT_EQ(k.isFloat, k.state == 17 || k.state == 18) << k.key;
  }
  std::set<int32_t> sampler;
  for (const GPUStateKey& k : kGPUSamplerKeys) {
    EXPECT_TRUE(sampler.insert(k.state).second) << k.key;
    EXPECT_TRUE(names.insert(k.key).second) << k.key;
    EXPECT_EQ(k.isFloat, k.state >= 5 && k.state <= 7) << k.key;
  }
  EXPECT_EQ(sampler.size(), 10u);
  // Ten distinct states with 9 as the highest are exactly 0 to 9, provided none is negative.
  EXPECT_EQ(*sampler.rbegin(), 9);
}

// A stand-in for the scripts' maps: one map, entries in insertion order, a lock counter.
struct FakeMap {
  // Unlike a real map, this keeps duplicate keys as separate entries, so a key written twice can
  // be noticed by counting.
  std::vector<std::pair<RValue, RValue>> entries;
  int32_t locks = 0;  // held now
  int32_t maxLocks = 0;
};
// The hooks are plain function pointers and cannot capture, so they find the map here. It must
// point to a live FakeMap whenever a hook is called.
FakeMap* g_fake = nullptr;

void InstallFakeMap(FakeMap* fake) {
  g_fake = fake;
  // Records the deepest nesting seen; a second lock taken while one is held would raise maxLocks
  // to 2.
  g_DrawHooks.dsLock = [] { g_fake->maxLocks = std::max(g_fake->maxLocks, ++g_fake->locks); };
  g_DrawHooks.dsUnlock = [] { --g_fake->locks; };
  // Index 0 is the only map there is; creating it again just empties it.
  g_DrawHooks.dsMapCreate = [] {
    EXPECT_GT(g_fake->locks, 0);
    g_fake->entries.clear();
    return 0;
  };
  g_DrawHooks.dsMapAddReal = [](int32_t map, const char* key, double value) {
    EXPECT_EQ(map, 0);
    EXPECT_GT(g_fake->locks, 0);
    g_fake->entries.emplace_back(test::StringValue(key), test::Real(value));
  };
  g_DrawHooks.dsMapVisit = [](int32_t map, void (*visit)(void*, const RValue&, const RValue&),
                              void* context) {
    EXPECT_GT(g_fake->locks, 0);
    // Any other index is reported as a missing map, which is how the bad-index test provokes its
    // error.
    if (map != 0) return false;
    for (const auto& [key, value] : g_fake->entries) visit(context, key, value);
    return true;
  };
}

// Only keys are freed, since they may be strings; the values in these tests are all reals.
void FreeEntries(FakeMap& fake) {
  for (auto& [key, value] : fake.entries) RValue_Free(&key);
  fake.entries.clear();
}

TEST_F(GpuBuiltinsTest, WholeStateSurvivesTheMapRoundTrip) {
  Register(true);
  FakeMap fake;
  InstallFakeMap(&fake);
  // Unsigned words above 2^31 and float states beside the defaults.
  GPUState_SetRenderState(15, static_cast<int32_t>(0xFF00FF00u));
  // Float states are stored as their bit pattern in an int32 word, hence the bit_cast.
  GPUState_SetRenderState(17, std::bit_cast<int32_t>(2.5f));
  GPUState_SetRenderState(10, static_cast<int32_t>(0xEE6B2800u));
  GPUState_SetSamplerState(3, 8, 4);
  GPUState_SetSamplerState(7, 7, std::bit_cast<int32_t>(-0.75f));
  // A copy, not a reference, because the live block is overwritten before the comparison.
  const GPUStateBlock saved = g_GraphicsState.gpuState;

  RValue result{};
  Handler("gpu_get_state")(result, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(result.Kind(), kKindReal);
  EXPECT_EQ(result.val, 0.0);
  // Ten sampler states on eight stages make 80 entries, which leaves 18 for the render states.
  ASSERT_EQ(fake.entries.size(), 98u);
  std::set<std::string> keys;
  for (const auto& [key, value] : fake.entries) keys.insert(key.pRefString->text);
  // As many distinct names as entries: no key was written twice.
  EXPECT_EQ(keys.size(), 98u);
  EXPECT_TRUE(keys.count("magfilter0") && keys.count("mipenable7") && keys.count("mipmip3"));
  // 0xFF00FF00 read as a signed word would give -16711936 instead. Positions 5 and 6 follow the
  // order in which the entries are added, so reordering the render keys moves them.
  EXPECT_EQ(fake.entries[5].second.val, 4278255360.0);  // "fogcolor", unsigned
  EXPECT_EQ(fake.entries[6].second.val, 2.5);           // "fogstart", by its float value

  // Everything changed, then the map given back.
  GPUState_SetDefaults();
  // Moves these two words away from their saved values, so only the map can bring them back.
  GPUState_SetRenderState(15, 7);
  GPUState_SetSamplerState(7, 7, 0);
  RValue arg = test::Real(0);
  Handler("gpu_set_state")(result, nullptr, nullptr, 1, &arg);
  const GPUStateBlock& now = g_GraphicsState.gpuState;
  EXPECT_EQ(std::memcmp(now.wantedRender, saved.wantedRender, sizeof saved.wantedRender), 0);
  EXPECT_EQ(std::memcmp(now.wantedSampler, saved.wantedSampler, sizeof saved.wantedSampler), 0);
  EXPECT_EQ(fake.locks, 0);
  // Covers both handlers, as they share this map: the lock was taken, and never nested.
  EXPECT_EQ(fake.maxLocks, 1);
  FreeEntries(fake);
}

// Keys that are not text, or name no state, or a stage outside 0..7, change nothing; a key
// naming a sampler state takes the stage number that follows it.
TEST_F(GpuBuiltinsTest, SetStateSkipsKeysThatNameNoState) {
  Register(true);
  FakeMap fake;
  InstallFakeMap(&fake);
  fake.entries.emplace_back(test::Real(15), test::Real(9));
  fake.entries.emplace_back(test::StringValue("maxaniso3"), test::Real(4));
  fake.entries.emplace_back(test::StringValue("maxaniso8"), test::Real(5));
  // This number does not fit in 32 bits; it must be refused and not wrap round to a valid stage.
  fake.entries.emplace_back(test::StringValue("maxaniso99999999999999"), test::Real(5));
  // One letter away from the real key "fogcolor", so a near match must not count.
  fake.entries.emplace_back(test::StringValue("fogcolour"), test::Real(6));
  fake.entries.emplace_back(test::StringValue("mipbias"), test::Real(1.5));
  const GPUStateBlock before = g_GraphicsState.gpuState;
  RValue result{};
  RValue arg = test::Real(0);
  Handler("gpu_set_state")(result, nullptr, nullptr, 1, &arg);
  const GPUStateBlock& now = g_GraphicsState.gpuState;
  EXPECT_EQ(std::memcmp(now.wantedRender, before.wantedRender, sizeof before.wantedRender), 0);
  // Checks each word, so a value written to the wrong stage shows up. Words are laid out as stage
  // * 10 + state: "maxaniso3" is 3 * 10 + 8 = 38, while stage 8 would give 88, past stage 7's last
  // word at 79.
  for (int32_t k = 0; k < kGPUSamplerValueCount; ++k) {
    int32_t expected = before.wantedSampler[k];
    if (k == 3 * 10 + 8) expected = 4;
    if (k == 0 * 10 + 7) expected = std::bit_cast<int32_t>(1.5f);  // no number: stage 0
    EXPECT_EQ(now.wantedSampler[k], expected) << k;
  }
  FreeEntries(fake);
}

// A bad index is reported, and the lock is released while the error unwinds.
TEST_F(GpuBuiltinsTest, SetStateReportsABadMapAndReleasesTheLock) {
  Register(true);
  FakeMap fake;
  InstallFakeMap(&fake);
  RValue result{};
  // The fake knows only index 0, so 3 makes its visit return false while the lock is held.
  RValue arg = test::Real(3);
  EXPECT_EQ(test::ErrorOf([&] { Handler("gpu_set_state")(result, nullptr, nullptr, 1, &arg); }),
            "gpu_set_state() - ds_map index is invalid");
  EXPECT_EQ(fake.locks, 0);
  // The result already holds -1 when the error leaves the handler.
  EXPECT_EQ(result.val, -1.0);
}

}  // namespace

}  // namespace gpu_builtins_test
