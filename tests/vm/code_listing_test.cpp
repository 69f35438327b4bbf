// The code listing: each instruction's line with its offset, bytes, name, suffixes and operand
// in their columns; a branch's target from its signed word count; an operand cut by the end of
// the code is not read.
#include "vm/code_listing.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "vm/vm_buffer.h"

namespace code_listing_test {

namespace {

struct TextConsole : tagIConsole {
  std::string text;
  void Output(const char* format, ...) override {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    text += line;
  }
};

void Put(std::vector<uint8_t>* b, const void* p, size_t n) {
  const auto* c = static_cast<const uint8_t*>(p);
  b->insert(b->end(), c, c + n);
}

// The listing's lines, each without its "[address] " start (checked against the code's place).
std::vector<std::string> Listing(const std::vector<uint8_t>& bytes) {
  const VMBuffer code(bytes.data(), static_cast<int32_t>(bytes.size()), 0, 0);
  TextConsole console;
  VM_DumpCode(&code, &console);
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at = console.text.find('\n'); at != std::string::npos;
       from = at + 1, at = console.text.find('\n', from)) {
    std::string line = console.text.substr(from, at - from);
    const uint32_t offset = static_cast<uint32_t>(std::stoul(line.substr(11, 8), nullptr, 16));
    char address[16];
    std::snprintf(address, sizeof address, "[%08x] ",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bytes.data() + offset)));
    EXPECT_EQ(line.substr(0, 11), address) << line;
    lines.push_back(line.substr(11));
  }
  return lines;
}

TEST(CodeListing, EachInstructionHasItsColumnsAndOperand) {
  std::vector<uint8_t> b;
  const uint32_t pushD = 0xC0000000u;  // push.d, an 8-byte operand
  const double d = 1.5;
  Put(&b, &pushD, 4);
  Put(&b, &d, 8);
  const uint32_t popz = 0x9E050000u;  // popz.v
  for (int i = 0; i < 5; ++i) Put(&b, &popz, 4);
  const uint32_t branch = 0xB6000000u | 0x7FFFFEu;  // b, two words back, at 0x20
  Put(&b, &branch, 4);
  const uint32_t call = 0xD9020001u;  // call.i with a script id
  const int32_t script = 100005;
  Put(&b, &call, 4);
  Put(&b, &script, 4);
  const uint32_t conv = 0x07520000u;  // conv.i.v: two suffixes
  Put(&b, &conv, 4);
  const uint32_t pushI = 0x840FFFFDu;  // push.i, the immediate -3
  Put(&b, &pushI, 4);
  const std::vector<std::string> want = {
      "00000000 : 000000c0000000000000f83f push.d    1.500000",
      "0000000c : 0000059e                 popz.v    ",
      "00000010 : 0000059e                 popz.v    ",
      "00000014 : 0000059e                 popz.v    ",
      "00000018 : 0000059e                 popz.v    ",
      "0000001c : 0000059e                 popz.v    ",
      "00000020 : feff7fb6                 b         0x00000018",
      "00000024 : 010002d9a5860100         call.i    100005",
      "0000002c : 00005207                 conv.i.v  ",
      "00000030 : fdff0f84                 push.i.e  -3",
  };
  EXPECT_EQ(Listing(b), want);
}

TEST(CodeListing, NamesAndSuffixesFollowTheirTables) {
  EXPECT_STREQ(InstructionName(0xFF, -1), "chkindex");
  EXPECT_STREQ(InstructionName(0xFF, -9), "restorearef");
  EXPECT_STREQ(InstructionName(0xFF, 0), "break");
  EXPECT_STREQ(InstructionName(0x99, 0), "call");
  EXPECT_STREQ(InstructionName(0x01, 0), "unknown");
  EXPECT_STREQ(TypeSuffix(7), ".ds");
  EXPECT_STREQ(TypeSuffix(8), ".~");
  EXPECT_STREQ(TypeSuffix(10), "");
}

TEST(CodeListing, AnOperandCutByTheEndIsNotRead) {
  std::vector<uint8_t> b;
  const uint32_t pushD = 0xC0000000u;
  Put(&b, &pushD, 4);
  const uint32_t half = 0x3FF80000u;  // half of the double the word announces
  Put(&b, &half, 4);
  EXPECT_EQ(Listing(b), std::vector<std::string>{"00000000 : 000000c0                 push.d    "});
}

}  // namespace

}  // namespace code_listing_test
