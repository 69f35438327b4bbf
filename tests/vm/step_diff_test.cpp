// The register steps against the general handlers over generated programs: a fixed-seed stream
// of programs from the differential fuzzer's generator, each run three times through the decoded
// handlers and three times through the debug loop from equal states, with every outcome compared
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

constexpr int kProgramsPerSlice = 250;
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
    const test::StepDiffVerdict verdict = test::CheckStepProgram(text, 3, &report, &ran, true);
    ASSERT_NE(verdict, test::StepDiffVerdict::kSkipped) << "program " << n << ": " << report << "\n" << text;
    ASSERT_EQ(verdict, test::StepDiffVerdict::kSame) << "program " << n << ": " << report;
    completed += ran ? 1 : 0;
  }
  EXPECT_GE(completed, kProgramsPerSlice / 6);
}

INSTANTIATE_TEST_SUITE_P(Stream, StepDiffTest, ::testing::Range(0, kSlices));

// The generator is a function of its bytes, and the stream reaches every form it claims: with
// bodies over self, a struct and an object, both-dimension element reads and stores, built-in
// calls, loops, conditional expressions and every item type.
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
      "mod.", "shl.", "shr.", "xor.", "push.i 2100",
  };
  for (const char* form : forms) EXPECT_NE(all.find(form), std::string::npos) << form;
}

}  // namespace
