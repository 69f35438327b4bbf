// What a raise strands on the value stack is given back when the raise leaves the run: a text
// value pushed before a with and one pushed in its body, the with's record between them being
// as long as its waiting targets make it, leave the text's record held by the string table alone,
// through the decoded handlers and through the general handlers.
#include <gtest/gtest.h>

#include <string>

#include "support/assembler.h"
#include "support/self_instance_world.h"
#include "support/values.h"
#include "support/vm_world.h"
#include "value/instance.h"
#include "value/ref_string.h"
#include "vm/code.h"
#include "vm/string_table.h"

namespace stranded_items_test {

namespace {

// The instances the fixture makes die by the collector only.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// Self and two more instances of object 3.
class StrandedItemsTest : public test::SelfInstanceWorld {
 protected:
  void SetUp() override {
    SelfInstanceWorld::SetUp();
    for (const int32_t id : {100002, 100003}) room_.Add(new CInstance(0, 0, id, 3, false));
  }
};

// Local t holds the text; a copy of it waits below the with's record and another above it when
// the neg of an array raises in the body's first pass.
std::string RaiseInWith(const std::string& entry) {
  return "push.d 1\npushint.e 0\npop.v.d local.a[]\n"
         "push.s \"kept\"\npop.v.s local.t\npushlocal.v local.t\n" + entry +
         "wbody:\npushlocal.v local.t\npushlocal.v local.a\nneg.v\npopz.v\npopz.v\n"
         "wend:\npopenv wbody\npopz.v\npushint.e 0\nconv.i.v\nret.v\n";
}

TEST_F(StrandedItemsTest, ARaiseInAWithBodyGivesBackTheTextsAroundItsRecord) {
  struct Case {
    const char* name;
    std::string entry;
  };
  const Case cases[] = {
      {"one target, self (a 24-byte record)", "push.i -1\npushenv wend\n"},
      {"three instances of an object (two waiting above the record)", "push.i 3\npushenv wend\n"},
  };
  for (const Case& c : cases) {
    for (const bool general : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (general ? ", general handlers" : ", decoded"));
      test::AsmCode code;
      ASSERT_TRUE(code.Load(RaiseInWith(c.entry), 8, 0)) << code.error();
      RValue result;
      RValue_SetUndefined(&result);
      std::string error;
      EXPECT_TRUE(test::RunCodeOneWay(code.code(), general, self_, &result, 0, nullptr, &error));
      EXPECT_EQ(error, "DoNeg :1: illegal array use");
      RValue_Free(&result);
      const RefString* kept = GameFile_KeptStringRecord(0);
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(kept->refs, 1) << "references the raise left on the stack";
    }
  }
}

}  // namespace

}  // namespace stranded_items_test
