// What one script object costs in memory, all told: its record, its map's block (which holds the
// members' values) and its slot in the object table. Compiled code makes 2,000
// objects of one shape with nothing collected in between; the memory manager's and the value
// pools' own counters (ValueMemory_BytesInUse) read before and after give the bytes per object,
// which must stay within the limit of its shape. The object table is grown before, so its growth
// steps do not land in one shape's figure; each slot's own bytes are added instead.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/memory_manager.h"
#include "support/script_game.h"
#include "support/vm_environment.h"
#include "support/vm_world.h"
#include "value/gc.h"
#include "value/gc_slot_table.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/value_memory.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/exceptions.h"
#include "vm/language_builtins.h"

namespace object_bytes_test {

namespace {

const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

constexpr int32_t kObjects = 2000;
// A slot of the object table: the object's pointer and its entry on the free-index stack.
constexpr int64_t kTableSlotBytes = sizeof(QBObjectBase*) + sizeof(int32_t);

std::vector<int64_t> g_marks;  // mark(): the bytes in use when it ran

void F_Mark(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_marks.push_back(ValueMemory_BytesInUse());
  RValue_SetUndefined(&result);
}

const BuiltinDef kProbes[] = {{"mark", F_Mark, 0}};

// Five(): members a to e. Idle(): nothing (a script for method() to bind).
const std::vector<test::ScriptDef> kScripts = {{"kxl_Script_Five", "five", 0, true},
                                               {"kxl_Script_Idle", "idle", 0, false}};
constexpr int32_t kFive = kFunctionIdScriptBase;
constexpr int32_t kIdle = kFunctionIdScriptBase + 1;

const std::string kScriptText =
    "five:\n pushint.e 1\n pop.v.i self.a\n pushint.e 2\n pop.v.i self.b\n pushint.e 3\n"
    " pop.v.i self.c\n pushint.e 4\n pop.v.i self.d\n pushint.e 5\n pop.v.i self.e\n exit.i\n"
    "idle:\n exit.i\n";

// 'setup', then mark(), kObjects passes of 'body' (k counting them), mark().
std::string Program(const std::string& setup, const std::string& body) {
  return setup + " call.i mark 0\n popz.v\n pushint.e 0\n pop.v.i local.k\n"
         "top:\n pushlocal.v local.k\n push.i " + std::to_string(kObjects) +
         "\n set.i.v lt\n bf done\n" + body +
         " pushlocal.v local.k\n pushint.e 1\n add.i.v\n pop.v.v local.k\n b top\n"
         "done:\n call.i mark 0\n popz.v\n exit.i\n" + kScriptText;
}

const std::string kNewFive = " push.i " + std::to_string(kFive) +
                             "\n conv.i.v\n call.i @@NewKXLObject@@ 1\n popz.v\n";

class ObjectBytesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MemoryManager::Init();
    test::StartVMWorld(4);
    RegisterMathBuiltins();  // method() among them
    CodeRegisterBuiltins(kProbes, sizeof(kProbes) / sizeof(kProbes[0]));
    // Room in the object table for every object the shapes make.
    std::vector<QBObjectBase*> made;
    for (int32_t i = 0; i < 4 * kObjects; ++i) {
      made.push_back(QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false));
    }
    for (QBObjectBase* o : made) o->Free(false);
    QBObjectBase_DrainPools();
  }
  void TearDown() override {
    Exception_Reset();
    CodeClearBuiltins();
    test::StopVMWorld();
  }

  // The bytes each of the kObjects objects 'program' makes between its marks costs.
  double BytesPerObject(const std::string& program) {
    Global_Forget();
    Global_Create(4);
    test::ScriptGame game;
    if (!game.Load(kScripts, program)) {
      ADD_FAILURE() << game.error();
      return 0;
    }
    g_marks.clear();
    const test::RunOutcome run = test::RunCode(game.main());
    EXPECT_FALSE(run.threw);
    if (g_marks.size() != 2) {
      ADD_FAILURE() << "the program did not mark twice";
      return 0;
    }
    return static_cast<double>(g_marks[1] - g_marks[0]) / kObjects + kTableSlotBytes;
  }
};

TEST_F(ObjectBytesTest, EachShapeOfObjectStaysWithinItsBytes) {
  struct Row {
    const char* what;
    std::string program;
    double limit;  // bytes per object
  };
  const std::vector<Row> rows = {
      {"a struct literal of two members",
       Program("", " pushlocal.v local.k\n push.s \"py\"\n conv.s.v\n pushlocal.v local.k\n"
                   " push.s \"px\"\n conv.s.v\n call.i @@NewObject@@ 4\n popz.v\n"),
       109},
      // The first 'new' keeps the constructor in the global object: it runs before the mark.
      {"a constructor's instance of five members", Program(kNewFive, kNewFive), 188},
      {"an empty struct literal", Program("", " call.i @@NewObject@@ 0\n popz.v\n"), 60},
      {"a method bound to a struct",
       Program(" call.i @@NewObject@@ 0\n pop.v.v local.o\n",
               " push.i " + std::to_string(kIdle) +
                   "\n conv.i.v\n pushlocal.v local.o\n call.i method 2\n popz.v\n"),
       140.5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const double bytes = BytesPerObject(row.program);
    std::printf("%-44s %7.1f bytes per object\n", row.what, bytes);
    EXPECT_GT(bytes, kTableSlotBytes) << "the objects were not counted";
    EXPECT_LE(bytes, row.limit);
  }
}

}  // namespace

}  // namespace object_bytes_test
