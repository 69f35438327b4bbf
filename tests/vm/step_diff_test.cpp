// The register steps against the general handlers over generated programs: a fixed-seed stream
// of programs from the differential fuzzer's generator, each run twice through the decoded
// handlers and twice through the debug loop from equal states, with every outcome compared
// (support/step_diff_runner.h). The stream is cut in slices, each a test case of its own, so
// ctest runs them side by side. A difference fails with the listing and both outcomes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/step_diff_runner.h"
#include "support/step_program_generator.h"
#include "support/values.h"

namespace step_diff_test {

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

// The program the generator makes of input bytes written in hexadecimal.
std::string ProgramOfHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return test::GenerateStepProgram(bytes.data(), bytes.size());
}

// The ordering laws of two distinct arrays (self.m2, made here, and argument2; locals la and l4,
// which hold the same two) and of one array against itself, each law checked by a branch that
// skips a raise.
std::string ArraysOrderByIdentity() {
  std::string text = "push.d 1.5\npushint.e 0\npop.v.d self.m2[]\n"
                     "push.v self.m2\npop.v.v local.la\n"
                     "push.v argument.argument2\npop.v.v local.l4\n";
  int label = 0;
  // 'truth' (pushing one bool) must hold.
  const auto require = [&](const std::string& truth) {
    const std::string ok = "L" + std::to_string(label++);
    text += truth + "bt " + ok + "\npushlocal.v local.la\nneg.v\npopz.v\n" + ok + ":\n";
  };
  const auto order = [](const std::string& left, const std::string& right, const char* op) {
    return left + "\n" + right + "\nset.v.v " + op + "\n";
  };
  const std::pair<std::string, std::string> pairs[] = {
      {"push.v self.m2", "push.v argument.argument2"},
      {"pushlocal.v local.l4", "pushlocal.v local.la"}};
  for (const auto& [a, b] : pairs) {
    require(order(a, b, "lt") + "conv.b.v\n" + order(a, b, "gt") + "conv.b.v\nadd.v.v\n"
            "push.d 1\nset.d.v eq\n");
    require(order(a, b, "le") + "conv.b.v\n" + order(a, b, "lt") + "conv.b.v\nset.v.v eq\n");
    require(order(a, b, "ge") + "conv.b.v\n" + order(a, b, "gt") + "conv.b.v\nset.v.v eq\n");
    require(order(a, b, "lt") + "conv.b.v\n" + order(b, a, "gt") + "conv.b.v\nset.v.v eq\n");
    require(order(a, b, "ne"));
    require(order(a, a, "le"));
    require(order(b, b, "ge"));
    require(order(a, a, "lt") + "not.b\n");
  }
  return text + "pushint.e 1\nconv.i.v\nret.v\n";
}

// Pushes a text constant as a value and a joined text, runs each typed binary operation on
// int32, int64 and real pairs (an int32 pair keeps 4 bytes, any other 8), then raises with both
// texts still on the stack.
std::string TextsPastTypedOperations() {
  std::string text = "push.d 1\npushint.e 0\npop.v.d local.la[]\n"
                     "push.s \"kept\"\nconv.s.v\npush.s \"jo\"\npush.s \"ined\"\nadd.s.s\n";
  const char* ops[] = {"add", "sub", "mul", "div", "rem", "mod", "and", "or", "xor", "shl", "shr"};
  for (const char* op : ops) {
    text += std::string("pushint.e 7\npushint.e 2\n") + op + ".i.i\npopz.i\n";
    text += std::string("push.l 7\npushint.e 2\n") + op + ".i.l\npopz.l\n";
    text += std::string("pushint.e 7\npush.d 2\n") + op + ".d.i\npopz.d\n";
  }
  return text + "pushlocal.v local.la\nneg.v\npopz.v\npopz.s\npopz.v\n"
                "pushint.e 0\nconv.i.v\nret.v\n";
}

// A text value on the stack, then the with 'entry' opens (its end label L1) and its body
// pushes a joined text and raises (a neg of an array).
std::string RaiseInWith(const std::string& entry) {
  return "push.d 1\npushint.e 0\npop.v.d local.la[]\ncall.i @@NewObject@@ 0\npop.v.v local.lp\n"
         "push.s \"below\"\nconv.s.v\n" + entry +
         "L0:\npush.s \"in the\"\npush.s \" body\"\nadd.s.s\npushlocal.v local.la\nneg.v\n"
         "popz.v\npopz.s\nL1:\npopenv L0\npopz.v\npushint.e 0\nconv.i.v\nret.v\n";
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
      // Script calls over an int32 item: the callee's arguments and frame header are placed
      // on a value's alignment, and each result lands in the slot the caller left for it.
      {"script calls over an int item",
       "pushint.e 1\npush.d 2\nconv.d.v\ncall.i kxl_Script_sid 1\nadd.v.i\n"
       "pushint.e 1\npush.d 3\nconv.d.v\ncall.i kxl_Script_slocal 1\nadd.v.i\nadd.v.v\n"
       "pushint.e 1\npush.d 4\nconv.d.v\ncall.i kxl_Script_spad 1\nadd.v.i\nadd.v.v\n"
       "pushint.e 1\npush.d 5\nconv.d.v\npush.d 6\nconv.d.v\ncall.i kxl_Script_sadd 2\n"
       "add.v.i\nadd.v.v\nret.v\n"},
      {"taken branch after a jumping arm",
       "pushint.e 0\nconv.i.b\nbt L1\npushint.e 0\nconv.i.v\nb L2\nL1:\npushint.e 0\n"
       "conv.i.v\nL2:\nconv.v.b\nbf L0\npush.d 1\npop.v.d local.l1\nL0:\npushint.e 0\n"
       "conv.i.v\nret.v\n"},
      // Two distinct arrays order by identity: which is smaller depends on where they were made,
      // but exactly one of < and > holds, a < b is b > a, <= agrees with < and >= with >, and an
      // array against itself is <= and >=, not <. The program raises (neg of an array) where one
      // fails, so a step that orders arrays by anything else fails the run.
      {"arrays order by identity", ArraysOrderByIdentity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string report;
    bool ran = false;
    EXPECT_EQ(test::CheckStepProgram(c.text, 3, &report, &ran), test::StepDiffVerdict::kSame) << report;
    EXPECT_TRUE(ran) << report;
  }
}

// Programs the fuzzer found that raise, replayed with the leak checker on: a raise drops what the
// value stack holds, and every reference an item there held must be given back, by the steps'
// slow path as by the general handlers.
TEST(StepDiffReproducers, RaisingProgramsLeaveNothingCounted) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      // A text local read for an xor whose other operand, an element read out of range, raises:
      // the local's value lies on the stack, pushed by the step's slow path.
      {"xor of a text with an element out of range",
       "push.s \"7\"\n"
       "pop.v.s local.l0\n"
       "push.d 0.5\n"
       "pop.v.d local.la\n"
       "push.d 0\n"
       "conv.d.v\n"
       "pushint.e 0\n"
       "break.e chkindex\n"
       "push.v local.lg[wg]\n"
       "pushint.e 0\n"
       "break.e chkindex\n"
       "break.e popaf\n"
       "push.d 0\n"
       "conv.d.v\n"
       "pushint.e 0\n"
       "break.e chkindex\n"
       "push.v local.lg[wg]\n"
       "pushint.e 1\n"
       "break.e chkindex\n"
       "break.e popaf\n"
       "push.s \"0.5\"\n"
       "conv.s.v\n"
       "pushint.e 1\n"
       "break.e chkindex\n"
       "push.v local.lg[wg]\n"
       "pushint.e 0\n"
       "break.e chkindex\n"
       "break.e popaf\n"
       "push.v argument.argument7\n"
       "pushint.e 1\n"
       "break.e chkindex\n"
       "push.v local.lg[wg]\n"
       "pushint.e 1\n"
       "break.e chkindex\n"
       "break.e popaf\n"
       "call.i @@NewObject@@ 0\n"
       "pop.v.v local.lp\n"
       "pushlocal.v local.lp\n"
       "pop.v.v global.gs\n"
       "push.d 1.5\n"
       "pushint.e 0\n"
       "pop.v.d self.m2[]\n"
       "push.d 2\n"
       "pushint.e 1\n"
       "pop.v.d self.m2[]\n"
       "pushlocal.v local.l0\n"
       "pushint.e 5\n"
       "push.v self.m2[]\n"
       "xor.v.v\n"
       "pop.v.v local.l0\n"
       "pushint.e 0\n"
       "conv.i.v\n"
       "ret.v\n"
      },
      // A text constant's value and a joined text on the stack while typed integer operations
      // of every kind ran before the raise (a neg of an array): the items are found past them.
      {"texts on the stack past typed integer operations", TextsPastTypedOperations()},
      // A raise in a with's body (over self, over object 3 with one instance, over the struct)
      // with a text value below the with's record and a joined text above it.
      {"texts around a with's record, self", RaiseInWith("push.i -1\npushenv L1\n")},
      {"texts around a with's record, an object", RaiseInWith("push.i 3\npushenv L1\n")},
      {"texts around a with's record, the struct",
       RaiseInWith("pushlocal.v local.lp\npushenv L1 struct\n")},
      // Fuzzer inputs (2026-12-19, leak detection on) whose programs raise with values on the
      // stack: one where a typed division and a with scope lie elsewhere in the code, one where
      // the raising instruction runs as a step's own handler.
      {"typed division and a with scope elsewhere", ProgramOfHex(
           "02bd5d53bdc06294813fad55b400220f562057264cbff36e95faadd17b9204c1a2c2c10053d24f3c"
           "2556b3db43d01ba7114a5e81721d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d1d17"
           "85475c127e98a14014da5518a3958d50fa3475840cff1bade44a60366e34beaf0b1df625685c7b2a"
           "8d877711dd664fbf4976df89525ef90130a9b26bc31cab5402769336d05599163052995932f14560"
           "a4d39dac6b202ac5d0555e489581f8104560a4d39dac6b202ac5d0555e489581f8100c2724858364"
           "5ae3adbd3e2bf62f2c1f7f9840c9b281cd5892"
           )},
      {"a raise from a step's own handler", ProgramOfHex(
           "7deeb3633459da3a9e4b17c70d55e9a6fde91fd604858e31828ad09ca0d0f00b1f6a5933e5e73322"
           "d57d02d105eeac789e89ad2e8c0df6393da2132b7803a0a6351d4a7b959e75be5c6aeb88454a46a0"
           "224592efeaffffffffffffffffffffffffffffffffffffffffffffffffffffffff0022e8f2fa2dc1"
           "072bd1bb9ab0cbc9c35e7cf7249f83ed213485d2faed51d8c758c73da09ecab81adc7e3b118891dc"
           "bd99a6c01b897b32e48f5fe445e1b45258af5787f7b0fafca04d8ff118636868d7e2c0bc352b28f7"
           "f31722dc423960e5d732aa1d31fc742c8dd4b485efe25f663d88508876ae05ade6b4649e26ab7137"
           "7d220d5c938914630311e03ed05263688fa78a6473992935b520676e68ce5603278be2b7f416953d"
           "863b"
           )},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string report;
    bool ran = true;
    EXPECT_EQ(test::CheckStepProgram(c.text, 3, &report, &ran), test::StepDiffVerdict::kSame) << report;
    EXPECT_FALSE(ran) << "the program no longer raises";
  }
}

// A real index read from a local, as loops index arrays, at the edges of a two-element array's
// range: a read of la[i] and a store into la[i] (which may append at the length) run alike
// both ways. A real in (-1, length) truncates into the range; anything else (NaN, one past the
// length, one beyond int32, which the general access wraps) is the general access's, which
// raises for a negative index and for a read past the end.
TEST(StepDiffReproducers, RealIndicesAtTheRangesEdges) {
  const std::string array = "push.d 1\npushint.e 0\npop.v.d local.la[]\n"
                            "push.d 2\npushint.e 1\npop.v.d local.la[]\n";
  const std::string read = "pushlocal.v local.l1\nconv.v.i\npush.v local.la[]\nret.v\n";
  const std::string store = "push.d 7\nconv.d.v\npushlocal.v local.l1\nconv.v.i\n"
                            "pop.v.v local.la[]\npushint.e 0\nconv.i.v\nret.v\n";
  struct Case {
    const char* index;
    bool readRuns;   // the read runs to its end
    bool storeRuns;  // the store runs to its end
  };
  const Case cases[] = {
      {"0", true, true},           {"-0.5", true, true},      {"-0.9999", true, true},
      {"-0.0", true, true},        {"1.9999", true, true},    {"2", false, true},
      {"2.5", false, true},        {"-1", false, false},      {"-1.5", false, false},
      {"3", false, true},          {"4294967296.5", true, true},
      {"4294967297", true, true},  {"1e300", true, true},     {"-1e300", true, true},
      {"nan", true, true},
  };
  for (const Case& c : cases) {
    const std::string index = std::string("push.d ") + c.index + "\npop.v.d local.l1\n";
    for (const bool isStore : {false, true}) {
      SCOPED_TRACE(std::string(isStore ? "store at " : "read at ") + c.index);
      std::string report;
      bool ran = false;
      EXPECT_EQ(test::CheckStepProgram(array + index + (isStore ? store : read), 3, &report, &ran),
                test::StepDiffVerdict::kSame)
          << report;
      EXPECT_EQ(ran, isStore ? c.storeRuns : c.readRuns) << report;
    }
  }
}

// A fuzzer input (2026-12-20) whose program stored the ordering of self.m2's array against
// argument2's: the two are made anew for every run, so the allocator decided the truth and the
// runs differed now and then. The generator makes that comparison an inequality; checked in a
// few fresh worlds, as each places the arrays anew.
TEST(StepDiffReproducers, OrderingsOfArraysDoNotDependOnTheirPlaces) {
  const std::string text = ProgramOfHex(
      "c9f5314eaef5a61899e0f2198a19e0e1b8fa16a9aef5b9e10007475797d60f408afe20894da2e7d9"
      "dca61899e0f2198a19e0e1b8fa16a9e30f4022222222222222222222222222222222222222222222"
      "2222222222222222222222222222222222222222222222222222222222228afe20560bc34568e9e3"
      "fd8a96b02fa9fb2ac6767085439a4f2cb04126e1f653f9b71361439de30f408afe20560bc34568e9"
      "e3fd8a96b02fa9fb2ac6767085439a4f2cb04126e1f653f9b71361439dc0c9d1");
  for (int world = 0; world < 4; ++world) {
    SCOPED_TRACE(world);
    std::string report;
    EXPECT_EQ(test::CheckStepProgram(text, 3, &report), test::StepDiffVerdict::kSame) << report;
  }
}

// The generator is a function of its bytes, and the stream reaches every form it claims: with
// bodies over self, a struct and an object, both-dimension element reads and stores, built-in
// and script calls, loops, conditional expressions, updates of self's x by a constant and every
// item type.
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
      "call.i kxl_Script_sid 1", "call.i kxl_Script_sadd 2", "call.i kxl_Script_slocal 1",
      "call.i kxl_Script_spad 1", "push.v self.x\npush.d ", "set.v.v lt", "set.v.v le",
      "set.v.v ge", "set.v.v gt",
  };
  for (const char* form : forms) EXPECT_NE(all.find(form), std::string::npos) << form;
}

}  // namespace

}  // namespace step_diff_test
