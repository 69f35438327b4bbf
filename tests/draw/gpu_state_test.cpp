// The GPU state block on the no-device renderer: the defaults, the dirty-bit rule of the setters,
// what a flush sends and in which order, the vertex batch's view of pending states, the state
// stack and its two texts, and the groups of states.
#include "draw/gpu_state.h"

#include <gtest/gtest.h>

#include <cstring>

#include "draw/graphics_state.h"
#include "game/run_flow.h"
#include "platform/console.h"
#include "support/capture_console.h"
#include "support/null_device_fixture.h"

namespace gpu_state_test {

namespace {

using test::ConsoleCapture;
using test::NullDeviceFixture;

constexpr int32_t kF32One = 0x3F800000;
constexpr int32_t kF32Sixteen = 0x41800000;

const GPUStateBlock& Block() { return g_GraphicsState.gpuState; }

// The renderer's recorded value of a render state it stores (switches as 0 or 1).
int32_t RendererValue(int32_t id) { return g_GRStates.render[id]; }

// The defaults are written as applied and wanted values, all pending; the next batch flush hands
// them to the renderer, whatever the renderer held before.
TEST_F(NullDeviceFixture, DefaultsReachTheRendererOnTheFirstFlush) {
  struct Case {
    int32_t id, value;
  };
  const Case render[] = {{1, 0},  {2, 3},  {3, 2},  {4, 1},  {5, 0},  {6, 5},  {7, 6},
                         {8, 0},  {9, 4},  {10, 0}, {11, 5}, {12, 1}, {13, 0}, {15, 0},
                         {16, 1}, {17, 0}, {18, kF32One}, {21, 0}, {23, 3}, {24, 15}, {25, 0},
                         {26, 1}, {27, 1}, {28, 1}, {29, 8}, {30, 0}, {31, -1}, {32, -1},
                         {33, 0}, {34, 5}, {35, 6}};
  const int32_t sampler[10] = {1, 1, 1, 1, 1, 0, kF32Sixteen, 0, 16, 2};
  GPUState_SetDefaults();
  // Unlike values in the renderer, so that only the flush can make them equal.
  GR_D3D_SetRenderState(kRSSrcBlend, 9);
  GR_D3D_SetRenderState(kRSFogEnd, 0);
  GR_D3D_SetRenderState(kRSStencilMask, 0);
  GR_D3D_SetSamplerState(3, kSSMaxMip, 0);
  GR_SetSamplerMipEnable(5, 0);
  EXPECT_TRUE(GPUState_AnyDirty());
  GR_Batch_Flush();
  EXPECT_FALSE(GPUState_AnyDirty());
  for (const Case& c : render) {
    EXPECT_EQ(GPUState_GetRenderState(c.id), c.value) << "render state " << c.id;
    EXPECT_EQ(Block().appliedRender[c.id], c.value) << "render state " << c.id;
  }
  for (int32_t id : {1, 2, 4, 6, 7, 9, 18, 24, 26, 29, 31, 32, 34, 35}) {
    EXPECT_EQ(RendererValue(id), GPUState_GetRenderState(id)) << "renderer, render state " << id;
  }
  for (int32_t stage = 0; stage < 8; ++stage) {
    for (int32_t state = 0; state < 10; ++state) {
      EXPECT_EQ(GPUState_GetSamplerState(stage, state), sampler[state]) << stage << "/" << state;
      EXPECT_EQ(GPUState_GetAppliedSamplerState(stage, state), sampler[state]);
    }
    for (int32_t state = 0; state < 9; ++state) {
      EXPECT_EQ(g_GRStates.sampler[stage][state], static_cast<uint32_t>(sampler[state]))
          << "renderer, stage " << stage << " state " << state;
    }
    EXPECT_EQ(GR_SamplerMipEnable(stage), 2) << "renderer, stage " << stage;
  }
}

// A state's dirty bit is set exactly while its wanted value differs from its applied one.
TEST_F(NullDeviceFixture, ADirtyBitFollowsWantedAgainstApplied) {
  GR_Batch_Flush();  // everything applied: no bit set
  struct Step {
    const char* what;
    int32_t id, value;
    uint64_t renderDirty;
  };
  const Step steps[] = {
      {"new value", kRSDestBlend, 2, 1ull << 7},
      {"second state", kRSCullMode, 1, 1ull << 7 | 1ull << 8},
      {"same wanted value again", kRSDestBlend, 2, 1ull << 7 | 1ull << 8},
      {"another new value", kRSDestBlend, 4, 1ull << 7 | 1ull << 8},
      {"back to the applied value", kRSDestBlend, 6, 1ull << 8},
      {"recorded-only state", 3, 9, 1ull << 3 | 1ull << 8},
      {"last state", kRSDestBlendAlpha, 1, 1ull << 3 | 1ull << 8 | 1ull << 35},
  };
  for (const Step& s : steps) {
    GPUState_SetRenderState(s.id, s.value);
    EXPECT_EQ(Block().renderDirty, s.renderDirty) << s.what;
    EXPECT_EQ(Block().anyDirty, s.renderDirty) << s.what;
    EXPECT_EQ(GPUState_GetRenderState(s.id), s.value) << s.what;
  }
  // The state set back to its applied value is not sent: the renderer's blend group stays clean
  // until the one blend state still pending (35) is sent.
  g_GRStateDirty = 0;
  GPUState_SetRenderState(kRSDestBlendAlpha, 6);
  GR_Batch_Flush();
  EXPECT_EQ(g_GRStateDirty, kDirtyRasterizer);
  EXPECT_EQ(Block().appliedRender[3], 9);
  EXPECT_EQ(Block().renderDirty, 0u);
  EXPECT_EQ(Block().anyDirty, 0u);
}

// Setting a state to its wanted value changes nothing, even while everything is pending.
TEST(GPUStateBlock, SettingTheWantedValueLeavesTheMasksAlone) {
  GPUState_SetDefaults();
  GPUState_SetRenderState(kRSSrcBlend, 5);
  GPUState_SetSamplerState(4, kSSMaxAniso, 16);
  EXPECT_EQ(Block().renderDirty, ~0ull);
  EXPECT_EQ(Block().samplerDirty[0], ~0ull);
  EXPECT_EQ(Block().samplerDirty[1], ~0ull);
  EXPECT_EQ(Block().anyDirty, ~0ull);
}

// Sampler value k is bit k % 64 of word k / 64; clearing one leaves every other one pending.
TEST_F(NullDeviceFixture, SamplerBitsSpanBothWordsAndClearOneAtATime) {
  GR_Batch_Flush();
  struct Value {
    int32_t stage, state;
    int word, bit;
  };
  const Value values[] = {{0, 5, 0, 5}, {6, 3, 0, 63}, {6, 4, 1, 0}, {7, 9, 1, 15}};
  uint64_t words[2] = {0, 0};
  for (const Value& v : values) {
    GPUState_SetSamplerState(v.stage, v.state, 77);
    words[v.word] |= 1ull << v.bit;
    EXPECT_EQ(Block().samplerDirty[0], words[0]) << v.stage << "/" << v.state;
    EXPECT_EQ(Block().samplerDirty[1], words[1]) << v.stage << "/" << v.state;
    EXPECT_EQ(Block().anyDirty, 1u) << "sampler changes show as bit 0";
  }
  for (const Value& v : values) {
    GPUState_SetSamplerState(v.stage, v.state, GPUState_GetAppliedSamplerState(v.stage, v.state));
    words[v.word] &= ~(1ull << v.bit);
    EXPECT_EQ(Block().samplerDirty[0], words[0]) << v.stage << "/" << v.state;
    EXPECT_EQ(Block().samplerDirty[1], words[1]) << v.stage << "/" << v.state;
  }
  EXPECT_EQ(Block().anyDirty, 0u);
}

TEST(GPUStateBlock, OutOfRangeStatesAreIgnoredAndReadAsZero) {
  GPUState_ApplyAll();
  struct Case {
    int32_t stage, state;
  };
  const Case cases[] = {{8, 0}, {-1, 0}, {0, 10}, {0, -1}, {100, 100}};
  for (const Case& c : cases) {
    GPUState_SetSamplerState(c.stage, c.state, 5);
    EXPECT_EQ(GPUState_GetSamplerState(c.stage, c.state), 0) << c.stage << "/" << c.state;
    EXPECT_EQ(GPUState_GetAppliedSamplerState(c.stage, c.state), 0) << c.stage << "/" << c.state;
  }
  for (int32_t id : {36, -1, 64}) {
    GPUState_SetRenderState(id, 5);
    EXPECT_EQ(GPUState_GetRenderState(id), 0) << id;
  }
  EXPECT_FALSE(GPUState_AnyDirty());
}

// Render states go out in ascending order: in an older game the depth test (1) also sets depth
// writing, and the depth-write state (4), sent after it, has the last word.
TEST_F(NullDeviceFixture, RenderStatesAreSentInAscendingOrder) {
  g_RenderHooks.newerBehaviour = [] { return false; };
  GR_Batch_Flush();
  struct Case {
    int32_t depthTest, depthWrite;
  };
  for (const Case& c : {Case{1, 0}, Case{0, 1}}) {
    GPUState_SetRenderState(kRSZEnable, c.depthTest);
    GPUState_SetRenderState(kRSZWriteEnable, c.depthWrite);
    GR_Batch_Flush();
    EXPECT_EQ(RendererValue(kRSZEnable), c.depthTest);
    EXPECT_EQ(g_GRStates.depthWrite, c.depthWrite != 0) << "depth test " << c.depthTest;
  }
}

// Nothing is sent when a state is set; the next reservation of the batch sees it pending, draws
// what it holds under the old states and only then sends the new ones.
TEST_F(NullDeviceFixture, APendingStateDrawsTheOpenBatchBeforeItIsSent) {
  GR_Batch_Flush();
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 3);
  GPUState_SetBlendMode(1);
  EXPECT_EQ(RendererValue(kRSDestBlend), 6);
  const int64_t draws = g_GRBatchCounters.drawCalls;
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 3);
  EXPECT_EQ(g_GRBatchCounters.drawCalls - draws, 1);
  EXPECT_EQ(RendererValue(kRSDestBlend), 2);
  EXPECT_EQ(RendererValue(kRSDestBlendAlpha), 2);
  EXPECT_FALSE(GPUState_AnyDirty());
  // Nothing pending: the next reservation appends.
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 3);
  EXPECT_EQ(g_GRBatchCounters.drawCalls - draws, 1);
  EXPECT_EQ(GR_Batch_Info().count, 6);
}

// ApplyAll sends all 116 values again, whatever the renderer holds.
TEST_F(NullDeviceFixture, ApplyAllResendsEveryState) {
  GPUState_SetRenderState(3, 9);              // recorded only
  GPUState_SetSamplerState(2, kSSMipEnable, 1);
  GR_Batch_Flush();
  GR_D3D_SetRenderState(kRSFillMode, 1);
  GR_D3D_SetRenderState(kRSColourWriteEnable, 0);
  for (int32_t stage = 0; stage < 8; ++stage) {
    for (int32_t state = 0; state < 9; ++state) GR_D3D_SetSamplerState(stage, state, 1234);
    GR_SetSamplerMipEnable(stage, 7);
  }
  EXPECT_FALSE(GPUState_AnyDirty());
  GPUState_ApplyAll();
  EXPECT_FALSE(GPUState_AnyDirty());
  EXPECT_EQ(RendererValue(kRSFillMode), 3);
  EXPECT_EQ(RendererValue(kRSColourWriteEnable), 15);
  for (int32_t stage = 0; stage < 8; ++stage) {
    for (int32_t state = 0; state < 9; ++state) {
      EXPECT_EQ(g_GRStates.sampler[stage][state],
                static_cast<uint32_t>(GPUState_GetSamplerState(stage, state)))
          << stage << "/" << state;
    }
    EXPECT_EQ(GR_SamplerMipEnable(stage), stage == 2 ? 1 : 2) << "stage " << stage;
  }
  EXPECT_EQ(std::memcmp(Block().appliedRender, Block().wantedRender, sizeof Block().wantedRender), 0);
  EXPECT_EQ(Block().appliedRender[3], 9);
}

// 31 pushes nest; the 32nd is refused with its text and the next pop restores the 31st; popping
// past the bottom prints the other text and restores entry 0.
TEST(GPUStateStack, ThirtyOnePushesNestAndTheLimitsPrintTheirTexts) {
  ConsoleCapture console(g_pRuntimeConsole);
  GPUState_SetDefaults();
  for (int32_t i = 0; i < 31; ++i) {
    GPUState_SetRenderState(kRSAlphaRef, i);
    GPUState_SetSamplerState(7, kSSMaxAniso, 100 + i);
    GPUState_Push();
  }
  EXPECT_EQ(console.text, "");
  EXPECT_EQ(Block().stackDepth, 31);
  GPUState_SetRenderState(kRSAlphaRef, 50);
  GPUState_Push();
  EXPECT_EQ(console.text, "GPU state stack has run out of space\n");
  EXPECT_EQ(Block().stackDepth, 31);
  GPUState_SetRenderState(kRSAlphaRef, 60);
  for (int32_t i = 30; i >= 0; --i) {
    GPUState_Pop();
    EXPECT_EQ(GPUState_GetRenderState(kRSAlphaRef), i);
    EXPECT_EQ(GPUState_GetSamplerState(7, kSSMaxAniso), 100 + i);
  }
  EXPECT_EQ(console.text, "GPU state stack has run out of space\n");
  GPUState_SetRenderState(kRSAlphaRef, 70);
  GPUState_Pop();
  EXPECT_EQ(console.text,
            "GPU state stack has run out of space\n"
            "Attempting to drop below bottom of GPU state stack\n");
  EXPECT_EQ(Block().stackDepth, 0);
  EXPECT_EQ(GPUState_GetRenderState(kRSAlphaRef), 0);
  EXPECT_EQ(GPUState_GetSamplerState(7, kSSMaxAniso), 100);
}

TEST(GPUStateStack, APopWithNothingPushedRestoresTheEmptyBottomEntry) {
  // The block as the program starts it: earlier tests in this process pushed entries.
  g_GraphicsState.gpuState = GPUStateBlock{};
  ConsoleCapture console(g_pRuntimeConsole);
  GPUState_Pop();
  EXPECT_EQ(console.text, "Attempting to drop below bottom of GPU state stack\n");
  for (int32_t id = 0; id < kGPURenderStateCount; ++id) EXPECT_EQ(GPUState_GetRenderState(id), 0);
  for (int32_t k = 0; k < kGPUSamplerValueCount; ++k) {
    EXPECT_EQ(GPUState_GetSamplerState(k / 10, k % 10), 0) << k;
  }
}

// A pop goes through the setter rule: values equal to the applied ones leave no bit set.
TEST_F(NullDeviceFixture, APopBackToTheAppliedStatesLeavesNothingPending) {
  GR_Batch_Flush();
  GPUState_Push();
  GPUState_SetBlendMode(3);
  GPUState_SetTextureRepeat(true);
  EXPECT_TRUE(GPUState_AnyDirty());
  GPUState_Pop();
  EXPECT_FALSE(GPUState_AnyDirty());
  EXPECT_EQ(Block().samplerDirty[0] | Block().samplerDirty[1], 0u);
}

TEST(GPUStateGroups, BlendModesSetTheirFourFactors) {
  struct Case {
    int32_t mode, src, dest;
  };
  const Case cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {4, 5, 6}, {-1, 5, 6}};
  GPUState_SetRenderState(kRSSepAlphaEnable, 1);
  for (const Case& c : cases) {
    GPUState_SetBlendMode(c.mode);
    EXPECT_EQ(GPUState_GetRenderState(kRSSrcBlend), c.src) << "mode " << c.mode;
    EXPECT_EQ(GPUState_GetRenderState(kRSDestBlend), c.dest) << "mode " << c.mode;
    EXPECT_EQ(GPUState_GetRenderState(kRSSrcBlendAlpha), c.src) << "mode " << c.mode;
    EXPECT_EQ(GPUState_GetRenderState(kRSDestBlendAlpha), c.dest) << "mode " << c.mode;
    EXPECT_EQ(GPUState_GetRenderState(kRSSepAlphaEnable), 1) << "mode " << c.mode;
  }
}

TEST(GPUStateGroups, FilteringRepeatAndLightingSetEveryStage) {
  for (bool on : {false, true}) {
    GPUState_SetInterpolation(on);
    GPUState_SetTextureRepeat(on);
    EXPECT_EQ(GPUState_IsInterpolating(), on);
    EXPECT_EQ(GPUState_IsTextureRepeat(), on);
    for (int32_t stage = 0; stage < 8; ++stage) {
      EXPECT_EQ(GPUState_GetSamplerState(stage, kSSMagFilter), on ? 1 : 0) << stage;
      EXPECT_EQ(GPUState_GetSamplerState(stage, kSSMinFilter), on ? 1 : 0) << stage;
      EXPECT_EQ(GPUState_GetSamplerState(stage, kSSAddressU), on ? 0 : 1) << stage;
      EXPECT_EQ(GPUState_GetSamplerState(stage, kSSAddressV), on ? 0 : 1) << stage;
    }
  }
  GPUState_SetLighting(0x101);
  EXPECT_EQ(GPUState_GetRenderState(kRSLighting), 1);
  GPUState_SetLighting(0x100);
  EXPECT_EQ(GPUState_GetRenderState(kRSLighting), 0);
}

TEST(GPUStateReport, RenderStatesOneToThirtyFiveAsLittleEndianWords) {
  GPUState_SetDefaults();
  GPUState_SetRenderState(0, 0x55);  // not reported
  GPUState_SetRenderState(kRSFogColour, 0x11223344);
  uint8_t out[140];
  std::memset(out, 0xAA, sizeof out);
  EXPECT_EQ(GPUState_WriteRenderStates(out), 35);
  struct Case {
    int offset;
    uint8_t bytes[4];
  };
  const Case cases[] = {{0, {0, 0, 0, 0}},           {4, {3, 0, 0, 0}},
                        {56, {0x44, 0x33, 0x22, 0x11}}, {68, {0, 0, 0x80, 0x3F}},
                        {120, {0xFF, 0xFF, 0xFF, 0xFF}}, {136, {6, 0, 0, 0}}};
  for (const Case& c : cases) {
    EXPECT_EQ(std::memcmp(out + c.offset, c.bytes, 4), 0) << "offset " << c.offset;
  }
}

}  // namespace

namespace {

// Each frame starts by sending the whole block again, pending or not.
TEST_F(NullDeviceFixture, EveryFrameStartsBySendingTheWholeBlock) {
  GR_Batch_Flush();
  GPUState_SetRenderState(kRSCullMode, 2);
  GR_D3D_SetRenderState(kRSFillMode, 1);  // changed behind the block's back
  Run_FrameStart();
  EXPECT_FALSE(GPUState_AnyDirty());
  EXPECT_EQ(RendererValue(kRSCullMode), 2);
  EXPECT_EQ(RendererValue(kRSFillMode), 3);
}

}  // namespace

}  // namespace gpu_state_test
