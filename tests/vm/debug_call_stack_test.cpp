// The debugger's call stack record from inside running code, byte for byte: the current
// arguments, then one entry per caller (the bytecode, the call's position, self and other, the
// caller's arguments and its locals), newest first; and the lone word when not wanted.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "data/debug_state_writer.h"
#include "data/ibuffer.h"
#include "support/assembler.h"
#include "support/script_game.h"
#include "support/vm_world.h"
#include "vm/builtins.h"
#include "vm/exceptions.h"
#include "vm/interpreter.h"

namespace debug_call_stack_test {

namespace {

std::vector<uint8_t> g_record;

// snap(): the call stack record as the running code sees it.
void F_Snap(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  IBuffer b;
  DebugWriteCallStack(&b, VM_CurrentFrame, true);
  g_record.assign(b.Data(), b.Data() + b.Size());
  IBuffer lone;
  DebugWriteCallStack(&lone, VM_CurrentFrame, false);
  EXPECT_EQ(lone.Size(), 4);
  EXPECT_EQ(std::memcmp(lone.Data(), "\xFF\xFF\xFF\xFF", 4), 0);
  RValue_SetUndefined(&result);
}
const BuiltinDef kProbes[] = {{"snap", F_Snap, 0}};

// main calls a(5); a calls b(6, 7); b calls snap().
const char* const kProgram =
    "pushint.e 5\nconv.i.v\nmaincall:\ncall.i a 1\npopz.v\nexit.i\n"
    "a:\npush.i 7\nconv.i.v\npush.i 6\nconv.i.v\nacall:\ncall.i b 2\nret.v\n"
    "b:\ncall.i snap 0\npopz.v\npushint.e 0\nconv.i.v\nret.v\n";

struct Reader {
  const std::vector<uint8_t>& b;
  size_t at = 0;
  uint32_t U32() { return Take<uint32_t>(); }
  uint64_t U64() { return Take<uint64_t>(); }
  double F64() { return Take<double>(); }
  template <class T>
  T Take() {
    T v{};
    if (at + sizeof v <= b.size()) std::memcpy(&v, b.data() + at, sizeof v);
    at += sizeof v;
    return v;
  }
};

class DebugCallStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartVMWorld(4);
    CodeRegisterBuiltins(kProbes, 1);
  }
  void TearDown() override {
    Exception_Reset();
    CodeClearBuiltins();
    test::StopVMWorld();
  }
};

TEST_F(DebugCallStackTest, EntriesNameEachCallerAtItsCallWithItsArguments) {
  test::ScriptGame game;
  ASSERT_TRUE(game.Load({{"a", "a", 1}, {"b", "b", 2}}, kProgram)) << game.error();
  std::map<std::string, uint32_t> labels;
  std::string error;
  ASSERT_TRUE(test::AssembleLabels(kProgram, &labels, &error)) << error;
  g_record.clear();
  test::RunOutcome run = test::RunCode(game.main());
  ASSERT_FALSE(run.threw);
  ASSERT_FALSE(g_record.empty());

  Reader r{g_record};
  // b's own arguments: 6 and 7 as the values they were pushed as.
  ASSERT_EQ(r.U32(), 2u);
  for (int32_t want : {6, 7}) {
    const uint32_t kind = r.U32();
    ASSERT_TRUE(kind == kKindReal || kind == kKindInt32) << kind;
    if (kind == kKindReal) {
      EXPECT_EQ(r.F64(), want);
    }
    if (kind == kKindInt32) {
      EXPECT_EQ(static_cast<int32_t>(r.U32()), want);
    }
  }
  ASSERT_EQ(r.U32(), 2u);  // two callers
  const uint64_t bytecode = reinterpret_cast<uintptr_t>(game.main()->code->code);
  struct Want {
    const char* label;
    uint32_t argc;
  };
  for (const Want& w : {Want{"acall", 1}, Want{"maincall", 0}}) {
    SCOPED_TRACE(w.label);
    EXPECT_EQ(r.U64(), bytecode);  // one block holds the whole program
    EXPECT_EQ(r.U32(), labels[w.label]);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);  // self: none
    EXPECT_EQ(r.U32(), kKindUnset);
    EXPECT_EQ(r.U32(), 0xFFFFFFFFu);  // other: none
    EXPECT_EQ(r.U32(), kKindUnset);
    ASSERT_EQ(r.U32(), w.argc);
    for (uint32_t i = 0; i < w.argc; ++i) {
      const uint32_t kind = r.U32();
      ASSERT_TRUE(kind == kKindReal || kind == kKindInt32) << kind;
      if (kind == kKindReal) {
        EXPECT_EQ(r.F64(), 5.0);
      }
      if (kind == kKindInt32) {
        EXPECT_EQ(r.U32(), 5u);
      }
    }
    EXPECT_EQ(r.U32(), 0u);  // no locals
  }
  EXPECT_EQ(r.at, g_record.size());
}

}  // namespace

}  // namespace debug_call_stack_test
