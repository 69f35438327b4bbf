// The whole programs the whole-program benchmark times (support/whole_programs.h), played at small
// sizes by the real runner, headless as the benchmark plays them: each must show the known
// answer for its size. The answers were printed by the Lua twins in bench/whole at the same sizes
// (`lua5.4 bench/whole/<name>.lua <size>`); fannkuch-redux(7) = 228, 16 and the n-body energies
// -0.169075164, -0.169087605 after 1000 steps are also the published reference figures.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>

#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/whole_programs.h"

namespace whole_programs_test {

namespace {

struct Known {
  const char* name;
  int64_t size;
  const char* shown;  // the lines the program shows
};

const Known kKnown[] = {
    {"fib", 15, "610\n"},
    {"loop", 1000, "499500\n"},
    {"binary_trees", 6, "255\n1984\n2032\n127\n"},
    {"n_body", 1000, "-169075164\n-169087605\n"},
    {"spectral_norm", 50, "1274193836\n"},
    {"fannkuch_redux", 7, "228\n16\n"},
    {"mandelbrot", 40, "633\n"},
    {"sieve", 1000, "168\n"},
    {"particles", 20, "2283746\n"},
    {"struct_literals", 1000, "1000000\n"},
    {"state_machine", 100, "4096\n1097\n"},
    {"string_building", 50, "34500\n"},
};

// Every program the benchmark times has a known answer here, at the size its test size gives.
TEST(WholeProgramsE2E, EveryProgramHasAKnownAnswerAtItsTestSize) {
  ASSERT_EQ(test::WholePrograms().size(), std::size(kKnown));
  for (const test::WholeProgram& p : test::WholePrograms()) {
    const Known* known = nullptr;
    for (const Known& k : kKnown) {
      if (std::string(k.name) == p.name) known = &k;
    }
    ASSERT_NE(known, nullptr) << p.name;
    EXPECT_EQ(p.testSize, known->size) << p.name;
  }
}

// The test's name says which program it plays.
void PrintTo(const Known& k, std::ostream* out) { *out << k.name << "(" << k.size << ")"; }

class WholeProgramE2E : public testing::TestWithParam<Known> {};

TEST_P(WholeProgramE2E, ShowsItsKnownAnswer) {
  const Known& known = GetParam();
  test::GameHarness h;
  test::DataFileWriter w;
  std::string error;
  ASSERT_TRUE(test::BuildWholeProgram(known.name, known.size, &w, &error)) << error;
  ASSERT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  options.extraArgs = {"-headless"};
  const test::GameRunResult r = h.Run(options);
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(test::WholeProgramOutput(r.log), known.shown) << r.log.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Programs, WholeProgramE2E, testing::ValuesIn(kKnown),
                         [](const testing::TestParamInfo<Known>& info) {
                           return std::string(info.param.name);
                         });

// The two programs that make structs by the hundred thousand in one event, at sizes where the
// record pools take more than four chunks (their later chunks are made resident as they are
// taken) and the object table grows many times: every struct made is still whole when read back.
const Known kLarge[] = {
    {"binary_trees", 10, "4095\n31744\n32512\n32704\n32752\n2047\n"},
    {"struct_literals", 200000, "40000000000\n"},
};

INSTANTIATE_TEST_SUITE_P(Large, WholeProgramE2E, testing::ValuesIn(kLarge),
                         [](const testing::TestParamInfo<Known>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

}  // namespace whole_programs_test
