// Breakpoints the debugger asks for: only the first byte of an instruction in loaded code takes
// one; an address inside an operand, between instructions, past the code or anywhere else is
// refused and nothing is written there, also when earlier breakpoints replaced words on the way.
#include "vm/breakpoints.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/assembler.h"
#include "vm/code.h"
#include "vm/vm_buffer.h"

namespace debugger_breakpoints_test {

namespace {

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out(words.size() * 4);
  size_t i = 0;
  for (uint32_t w : words) {
    std::memcpy(&out[i], &w, 4);
    i += 4;
  }
  return out;
}

class DebuggerBreakpointsTest : public ::testing::Test {
 protected:
  void SetUp() override { VM_Init(); }
  // The table is emptied without writing: the code it pointed into is gone by then.
  void TearDown() override {
    VM_Init();
    Code_Unload();
  }
};

TEST_F(DebuggerBreakpointsTest, OnlyInstructionStartsOfLoadedCodeTakeABreakpoint) {
  // push.d with its 8-byte operand at 0, a word without operand at 12, ret at 16.
  test::CodeEntryDef entry;
  entry.name = "kxl_Script_probe";
  entry.bytecode = Words({0xC0400000u, 0x11111111u, 0x22222222u, 0xC00F0001u, 0x9C000000u});
  test::CodeChunkImage c = test::BuildCodeChunk({entry}, true);
  ASSERT_TRUE(Code_Load(c.image.data(), c.image.size(), c.payloadOffset, c.payloadSize, true, nullptr));
  CCode code(0);
  ASSERT_NE(code.code, nullptr);
  const uint64_t base = reinterpret_cast<uintptr_t>(code.code->code);
  uint32_t elsewhere = 0x12345678u;
  struct Case {
    const char* what;
    uint64_t address;
    bool taken;
  };
  const Case cases[] = {
      {"the first instruction", base, true},
      {"inside its operand", base + 4, false},
      {"the operand's second word", base + 8, false},
      {"the second instruction", base + 12, true},
      {"the last instruction", base + 16, true},
      {"not word-aligned", base + 2, false},
      {"the end of the code", base + 20, false},
      {"before the code", base - 4, false},
      {"memory that is no code", reinterpret_cast<uintptr_t>(&elsewhere), false},
      {"address 0", 0, false},
      {"the free-entry mark", kBreakpointFree, false},
  };
  const std::vector<uint8_t> before(code.code->code, code.code->code + 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BreakpointAddressIsInstruction(c.address), c.taken);
    EXPECT_EQ(BreakpointAddFromDebugger(c.address, -5, nullptr), c.taken);
  }
  EXPECT_EQ(elsewhere, 0x12345678u);
  // Three entries, none with a condition (a negative size is none).
  int32_t used = 0;
  for (int32_t i = 0; i < kBreakpointSlots; ++i) {
    const BreakpointSlot& s = BreakpointAt(i);
    if (s.address == kBreakpointFree) continue;
    ++used;
    EXPECT_EQ(s.conditionSize, 0);
  }
  EXPECT_EQ(used, 3);
  // With the break words written, the walk still steps over the first instruction's operand.
  BreakpointsReapply();
  EXPECT_FALSE(BreakpointAddressIsInstruction(base + 4));
  EXPECT_TRUE(BreakpointAddressIsInstruction(base + 12));
  BreakpointsRestoreAll();
  EXPECT_EQ(std::vector<uint8_t>(code.code->code, code.code->code + 20), before);
  VM_Init();
}

}  // namespace

}  // namespace debugger_breakpoints_test
