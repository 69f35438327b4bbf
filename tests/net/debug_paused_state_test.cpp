// The paused-state reply byte for byte: the no-code marker or the place the interpreter stopped
// at (bytecode, position, self, other, locals, the self instance, the call stack), then the
// globals, the console text, the data-structure counts, the instance list, the render-state
// block, the graphics resources and the pending error, each part in its empty form when its flag
// bit is clear; the console text and the error are sent once and then cleared.
#include "net/debug_paused_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/debug_state_writer.h"
#include "data/ds_handles.h"
#include "data/ibuffer.h"
#include "draw/draw_colour.h"
#include "draw/gpu_state.h"
#include "draw/surfaces.h"
#include "instance/instance_registry.h"
#include "instance/instance_variables.h"
#include "net/debug_console.h"
#include "net/debug_graphics_resources.h"
#include "net/debug_pending_error.h"
#include "render/render_states.h"
#include "room/debug_room_state.h"
#include "sprite/texture_table.h"
#include "support/assembler.h"
#include "support/gpu_fixture.h"
#include "support/object_cleanup.h"
#include "support/object_types.h"
#include "support/script_game.h"
#include "support/test_room.h"
#include "support/vm_world.h"
#include "value/instance.h"
#include "vm/builtins.h"
#include "vm/exceptions.h"
#include "vm/interpreter.h"

namespace debug_paused_state_test {

namespace {

constexpr uint32_t kAllParts = 0x7F;
constexpr int32_t kProbeType = 3;
constexpr int32_t kProbeId = 100001;

// The expected bytes, built in the reply's order.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& U32(uint32_t v) { return Raw(&v, 4); }
  Bytes& U64(uint64_t v) { return Raw(&v, 8); }
  Bytes& Str(const std::string& s) {
    U32(static_cast<uint32_t>(s.size() + 1));
    return Raw(s.c_str(), s.size() + 1);
  }
  Bytes& Raw(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b.insert(b.end(), c, c + n);
    return *this;
  }
  Bytes& Of(const IBuffer& buffer) { return Raw(buffer.Data(), static_cast<size_t>(buffer.Size())); }
  // The six data-structure counts as they stand (their values are the data layer's).
  Bytes& DsCounts() {
    IBuffer counts;
    DebugWriteDsCounts(&counts);
    return Of(counts);
  }
};

// The first byte where two replies part, with what each holds there.
::testing::AssertionResult SameBytes(const std::vector<uint8_t>& got,
                                     const std::vector<uint8_t>& want) {
  const size_t n = std::min(got.size(), want.size());
  size_t at = 0;
  while (at < n && got[at] == want[at]) ++at;
  if (at == n && got.size() == want.size()) return ::testing::AssertionSuccess();
  auto around = [at](const std::vector<uint8_t>& b) {
    std::string s;
    char hex[4];
    for (size_t i = at; i < b.size() && i < at + 12; ++i) {
      std::snprintf(hex, sizeof hex, "%02X ", b[i]);
      s += hex;
    }
    return s;
  };
  return ::testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size()
                                       << ", first difference at byte " << at << ": got "
                                       << around(got) << "want " << around(want);
}

std::vector<uint8_t> BytesOf(const IBuffer& b) { return {b.Data(), b.Data() + b.Size()}; }

std::vector<uint8_t> Paused(uint32_t flags) {
  IBuffer b;
  DebugWritePausedState(&b, flags);
  return BytesOf(b);
}

// The render-state block as the GPU state and the draw colour stand now.
Bytes& RenderBlock(Bytes& out) {
  uint8_t states[140];
  GPUState_WriteRenderStates(states);
  out.U32(38).Raw(states, sizeof states).U32(Draw_GetColour()).U32(Draw_GetAlphaByte()).U32(0);
  return out;
}

class DebugPausedStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartVMWorld(4, Instance_RegisterVariables);
    InstanceRegistry_Clear();
    test::DefineObjectType(kProbeType, "obj_probe", -1);
    room_ = std::make_unique<test::TestRoom>(true);
    self_ = new CInstance(0, 0, kProbeId, kProbeType, false);
    room_->Add(self_);
    Debug_TakeConsoleOutput();
    Debug_SetPendingError(nullptr);
    GPUState_SetDefaults();
    Draw_SetColour(0x00FF8040);
    Draw_SetAlpha(0.2f);
  }
  void TearDown() override {
    Exception_Reset();
    CodeClearBuiltins();
    room_.reset();
    InstanceRegistry_Clear();
    DS_FreeAll();
    test::StopVMWorld();
    test::FreeCollectableObjects();
  }
  std::unique_ptr<test::TestRoom> room_;
  CInstance* self_ = nullptr;
};

TEST_F(DebugPausedStateTest, WithoutRunningCodeTheMarkerComesAloneThenEveryPartInOrder) {
  DsListCreate();
  // Nothing asked: each part in its empty form.
  EXPECT_TRUE(SameBytes(Paused(0), Bytes{}
                           .U64(~0ull)
                           .U32(0)  // globals
                           .Str("")
                           .DsCounts()
                           .U32(0)  // instance list
                           .U32(0)  // render states
                           .U32(0)
                           .U32(0)  // textures, surfaces
                           .Str("")
                           .b));
  // Everything asked: the globals, the room's one instance and the render block appear.
  IBuffer globals;
  DebugWriteGlobals(&globals, true);
  Bytes all;
  all.U64(~0ull).Of(globals).Str("").DsCounts().U32(1).U32(kProbeId).U32(kProbeType);
  RenderBlock(all).U32(0).U32(0).Str("");
  EXPECT_TRUE(SameBytes(Paused(kAllParts), all.b));
}

TEST_F(DebugPausedStateTest, ConsoleTextAndThePendingErrorAreSentOnceThenCleared) {
  Debug_AppendConsoleOutput("first line\n");
  Debug_AppendConsoleOutput("second\n");
  Debug_SetPendingError("ERROR in action number 1");
  const Bytes once =
      Bytes{}.U64(~0ull).U32(0).Str("first line\nsecond\n").DsCounts().U32(0).U32(0).U32(0).U32(0)
          .Str("ERROR in action number 1");
  EXPECT_TRUE(SameBytes(Paused(0), once.b));
  const Bytes again = Bytes{}.U64(~0ull).U32(0).Str("").DsCounts().U32(0).U32(0).U32(0).U32(0)
                          .Str("");
  EXPECT_TRUE(SameBytes(Paused(0), again.b));
}

TEST_F(DebugPausedStateTest, RenderBlockHoldsStatesOneToThirtyFiveThenColourAlphaAndZero) {
  GPUState_SetRenderState(kRSSrcBlend, 9);
  GPUState_SetRenderState(kRSZEnable, 1);
  const std::vector<uint8_t> reply = Paused(kDebugStateRenderStates);
  // The block follows the marker, the globals count, the empty console string, six counts and
  // the instance list count.
  const size_t at = 8 + 4 + 5 + 24 + 4;
  ASSERT_GE(reply.size(), at + 4 * 39);
  auto word = [&](size_t i) {
    uint32_t v;
    std::memcpy(&v, reply.data() + at + 4 * i, 4);
    return v;
  };
  EXPECT_EQ(word(0), 38u);
  EXPECT_EQ(word(kRSZEnable), 1u);  // state n is word n of the block
  EXPECT_EQ(word(kRSSrcBlend), 9u);
  EXPECT_EQ(word(36), 0x33FF8040u);  // the colour as kept, the alpha byte on top
  EXPECT_EQ(word(37), 51u);          // 0.2 of 255
  EXPECT_EQ(word(38), 0u);
  EXPECT_EQ(reply.size(), at + 4 * 39 + 8 + 5);  // then the two resource counts and ""
}

// ---- Inside running code ----

std::vector<uint8_t> g_paused[2];
std::vector<uint8_t> g_expected[2];
uint32_t g_flags[2] = {kAllParts, 0};

// The place the interpreter stopped at: bytecode, position, self, other.
Bytes StopPlace(uint64_t bytecode, uint32_t position, const CInstance* self) {
  Bytes b;
  b.U64(bytecode).U32(position);
  for (int i = 0; i < 2; ++i) {
    if (self != nullptr) {
      b.U32(static_cast<uint32_t>(self->id));
    } else {
      b.U32(0xFFFFFFFFu).U32(kKindUnset);
    }
  }
  return b;
}

// snap(): the paused state for both flag words, and the pieces the full one must hold, written
// at the same moment.
void F_Snap(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
  for (int k = 0; k < 2; ++k) {
    IBuffer b;
    DebugWritePausedState(&b, g_flags[k]);
    g_paused[k] = BytesOf(b);
  }
  IBuffer locals, instance, stack, globals;
  DebugWriteObjectMembers(&locals, VM_CurrentFrame->locals, true);
  if (self != nullptr) DebugWriteInstance(&instance, self, false, 100000);
  DebugWriteCallStack(&stack, VM_CurrentFrame, true);
  DebugWriteGlobals(&globals, true);
  Bytes all;
  all.Of(locals);
  if (self != nullptr) {
    all.U32(1).Of(instance);
  } else {
    all.U32(0);
  }
  all.Of(stack).Of(globals).Str("").DsCounts();
  all.U32(1).U32(kProbeId).U32(kProbeType);  // the room's instance, whoever runs
  RenderBlock(all).U32(0).U32(0).Str("");
  g_expected[0] = all.b;
  g_expected[1] =
      Bytes{}.U32(0).U32(0).U32(0xFFFFFFFFu).U32(0).Str("").DsCounts().U32(0).U32(0).U32(0).U32(0)
          .Str("")
          .b;
  RValue_SetUndefined(&result);
}
const BuiltinDef kProbes[] = {{"snap", F_Snap, 0}};

// main calls a(5); a calls snap().
const char* const kProgram =
    "pushint.e 5\nconv.i.v\ncall.i a 1\npopz.v\nexit.i\n"
    "a:\nsnapcall:\ncall.i snap 0\npopz.v\npushint.e 0\nconv.i.v\nret.v\n";

TEST_F(DebugPausedStateTest, InsideRunningCodeThePlaceComesFirstWithTheAskedParts) {
  CodeRegisterBuiltins(kProbes, 1);
  test::ScriptGame game;
  ASSERT_TRUE(game.Load({{"a", "a", 1}}, kProgram)) << game.error();
  std::map<std::string, uint32_t> labels;
  std::string error;
  ASSERT_TRUE(test::AssembleLabels(kProgram, &labels, &error)) << error;
  const uint64_t bytecode = reinterpret_cast<uintptr_t>(game.main()->code->code);
  for (CInstance* self : {self_, static_cast<CInstance*>(nullptr)}) {
    SCOPED_TRACE(self != nullptr ? "self an instance" : "no self");
    for (auto& p : g_paused) p.clear();
    const test::RunOutcome run = test::RunCode(game.main(), self, self);
    ASSERT_FALSE(run.threw);
    const Bytes place = StopPlace(bytecode, labels["snapcall"], self);
    for (int k = 0; k < 2; ++k) {
      SCOPED_TRACE(g_flags[k]);
      Bytes want = place;
      want.Raw(g_expected[k].data(), g_expected[k].size());
      EXPECT_TRUE(SameBytes(g_paused[k], want.b));
    }
  }
}

// ---- Graphics resources ----

class DebugGraphicsResourcesTest : public test::GpuFixture {
 protected:
  void SetUp() override {
    GpuFixture::SetUp();
    Surface_FreeAll();
  }
  void TearDown() override {
    Surface_FreeAll();
    GpuFixture::TearDown();
  }
};

TEST_F(DebugGraphicsResourcesTest, LiveTexturesThenSurfacesWithTheirTextures) {
  const int32_t gone = Surface_Create(16, 16, -1);
  const int32_t kept = Surface_Create(8, 4, -1);
  ASSERT_GE(gone, 0);
  ASSERT_GE(kept, 0);
  const int32_t goneTexture = Surface_GetTexture(gone);
  Surface_Free(gone, false);
  const int32_t texture = Surface_GetTexture(kept);
  ASSERT_GE(texture, 0);
  EXPECT_FALSE(Texture_Exists(goneTexture));
  std::vector<int32_t> textures;
  for (int32_t i = 0; i < Texture_Count(); ++i) {
    if (Texture_Exists(i)) textures.push_back(i);
  }
  ASSERT_NE(std::find(textures.begin(), textures.end(), texture), textures.end());
  Bytes want;
  want.U32(static_cast<uint32_t>(textures.size()));
  for (int32_t t : textures) want.U32(static_cast<uint32_t>(t));
  want.U32(1).U32(static_cast<uint32_t>(kept)).U32(static_cast<uint32_t>(texture));
  IBuffer b;
  Debug_WriteGraphicsResources(&b, true);
  EXPECT_TRUE(SameBytes(BytesOf(b), want.b));
  IBuffer none;
  Debug_WriteGraphicsResources(&none, false);
  EXPECT_EQ(BytesOf(none), Bytes{}.U32(0).U32(0).b);
}

}  // namespace

}  // namespace debug_paused_state_test
