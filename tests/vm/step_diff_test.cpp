// The register steps against the general handlers over generated programs: a fixed-seed stream
// of programs from the differential fuzzer's generator, each run twice through the decoded
// handlers and twice through the debug loop from equal states, with every outcome compared
// (support/step_diff_runner.h). The stream is cut in slices, each a test case of its own, so
// ctest runs them side by side. A difference fails with the listing and both outcomes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/step_diff_runner.h"
#include "support/step_program_generator.h"
#include "support/values.h"

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

constexpr int kProgramsPerSlice = 160;
constexpr int kSlices = 8;

// The input bytes of program 'n' of the stream: 64 to 1087 bytes of a generator seeded with 'n'.
std::vector<uint8_t> StreamInput(uint32_t n) {
  std::mt19937 random(0x5eed0000u + n);
  std::vector<uint8_t> bytes(64 + random() % 1024);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

std::string ProgramOf(uint32_t n) {
  const std::vector<uint8_t> bytes = StreamInput(n);
  return test::GenerateStepProgram(bytes.data(), bytes.size());
}

class StepDiffTest : public ::testing::TestWithParam<int> {};

// Every program of the slice assembles, loads and runs alike both ways; most of them run to
// their end (about a fifth do; a generator whose programs all raise early would test little).
TEST_P(StepDiffTest, GeneratedProgramsMatchTheGeneralHandlers) {
  int completed = 0;
  for (int k = 0; k < kProgramsPerSlice; ++k) {
    const auto n = static_cast<uint32_t>(GetParam() * kProgramsPerSlice + k);
    const std::string text = ProgramOf(n);
    std::string report;
    bool ran = false;
    const test::StepDiffVerdict verdict = test::CheckStepProgram(text, 2, &report, &ran, true);
    ASSERT_NE(verdict, test::StepDiffVerdict::kSkipped) << "program " << n << ": " << report << "\n" << text;
    ASSERT_EQ(verdict, test::StepDiffVerdict::kSame) << "program " << n << ": " << report;
    completed += ran ? 1 : 0;
  }
  EXPECT_GE(completed, kProgramsPerSlice / 6);
}

INSTANTIATE_TEST_SUITE_P(Stream, StepDiffTest, ::testing::Range(0, kSlices));

// Programs the fuzzer found, kept as text: each must run alike both ways (and, under the
// sanitizers, without a misaligned read), branches counted alike. A value above an int32 item lies at an address that is
// not a multiple of 8; stores of it into an argument, a member of self, a global or the stack's
// target read it there.
TEST(StepDiffReproducers, RunAlikeBothWays) {
  const std::string elementOf = "pushint.e 0\npush.v local.la[]\nret.v\n";
  const std::string valueOverIndex = "push.d 1\npushint.e 0\npop.v.d local.la[]\n"
                                     "call.i @@NewObject@@ 0\npop.v.v local.lp\n"
                                     "pushint.e 0\npush.d 5\nconv.d.v\ndup.v 0\n";
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"argument store over an index", valueOverIndex + "pop.v.v argument.argument0\n"
                                       "pop.i.v local.la[]\n" + elementOf},
      {"self member store over an index", "push.d 1\npop.v.d self.m0\n" + valueOverIndex +
                                          "pop.v.v self.m0\npop.i.v local.la[]\n" + elementOf},
      {"global store over an index", "push.d 1\npop.v.d global.g0\n" + valueOverIndex +
                                     "pop.v.v global.g0\npop.i.v local.la[]\n" + elementOf},
      {"stack target store over an index",
       valueOverIndex + "push.d 1\nconv.d.v\npushlocal.v local.lp\npop.v.v stacktop.x\n" +
           "pushlocal.v local.lp\npop.v.v stacktop.x\npop.i.v local.la[]\n" + elementOf},
      // The arm that jumps to the join ran, and the branch at the join is taken: the jump and
      // the branch are both counted.
      {"taken branch after a jumping arm",
       "pushint.e 0\nconv.i.b\nbt L1\npushint.e 0\nconv.i.v\nb L2\nL1:\npushint.e 0\n"
       "conv.i.v\nL2:\nconv.v.b\nbf L0\npush.d 1\npop.v.d local.l1\nL0:\npushint.e 0\n"
       "conv.i.v\nret.v\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string report;
    bool ran = false;
    EXPECT_EQ(test::CheckStepProgram(c.text, 3, &report, &ran), test::StepDiffVerdict::kSame) << report;
    EXPECT_TRUE(ran) << report;
  }
}

// The generator is a function of its bytes, and the stream reaches every form it claims: with
// bodies over self, a struct and an object, both-dimension element reads and stores, built-in
// calls, loops, conditional expressions, updates of self's x by a constant and every item type.
TEST(StepProgramGenerator, StreamCoversEveryForm) {
  EXPECT_EQ(ProgramOf(7), ProgramOf(7));
  EXPECT_NE(ProgramOf(7), ProgramOf(8));
  std::string all;
  for (uint32_t n = 0; n < 200; ++n) all += ProgramOf(n);
  const char* forms[] = {
      "pushenv", " struct\n", "push.i -9\npushenv", "push.i -1\npushenv", "push.i 3\npushenv",
      "popenv", "break.e pushaf", "break.e popaf", "break.e savearef", "push.v local.lg[w]\n",
      "push.v local.la[]", "pop.i.v local.la[]", "pop.v.d local.la[]", "argument.argument2[]",
      "push.v self.m2[]", "call.i ", "pushglobal.v global.", "push.v self.", "stacktop.x",
      "pop.v.v stacktop.", "dup.v 0", "dup.i 0", "set.", "bt ", "bf ", "b L", "conv.v.i",
      "conv.i.b", "conv.v.b", "push.l ", "push.s ", "push.b ", "push.e ", "push.i ", "pop.v.s ",
      "pop.v.l ", "pop.v.i ", "pop.v.d ", "popz.i", "popz.v", "neg.", "not.", " bit15", "rem.",
      "mod.", "shl.", "shr.", "xor.", "push.i 2100", "dup.v 0\npop.v.v argument.argument0\npop.i.v",
      "push.b true\nconv.b.v", "pushint.e 1\nconv.b.v", "push.e 0\nconv.b.v", "push.i -1\nconv.b.v",
      "call.i @@NewObject@@ 0\npop.v.v self.m", "push.v argument.argument1\npop.v.v self.m",
      "push.v self.x\npush.d ",
  };
  for (const char* form : forms) EXPECT_NE(all.find(form), std::string::npos) << form;
}

}  // namespace
