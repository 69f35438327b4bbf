// The stack items before an instruction, worked out from assembled code: their types, sizes and
// the instructions that wrote them, through the two arms of a conditional, a loop and a with's
// body; and no answer where paths meet with other items or an instruction the walk does not
// know lies on the way.
#include "vm/stack_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/assembler.h"
#include "vm/code.h"
#include "vm/instructions.h"
#include "vm/vm_buffer.h"

namespace stack_items_test {

namespace {

struct Row {
  const char* name;
  std::string text;
  int32_t index;                 // the instruction asked about
  uint8_t opcode;                // its opcode, to check the numbering
  bool answers;
  std::vector<VMStackItem> items;  // when it answers (type, bytes, producer)
  int32_t popped;
};

const std::string kArms = "pushint.e 0\nconv.i.b\nbf L0\n"  // 0-2
                          "push.s \"x\"\nconv.s.v\nb L1\n"   // 3-5
                          "L0:\n";                            // the other arm from 6

// A value, then a with over object 3 whose body pushes a text and a value and adds them.
const std::string kWith = "push.s \"a\"\nconv.s.v\npush.i 3\npushenv L1\n"     // 0-3
                          "L0:\npush.s \"b\"\npush.v global.g\nadd.v.s\npopz.v\n"  // 4-7
                          "L1:\npopenv L0\npush.v global.g\nadd.v.v\nret.v\n";       // 8-11

TEST(StackItems, ItemsBeforeAnInstruction) {
  const Row rows[] = {
      {"straight line", "push.s \"a\"\nconv.s.v\npush.s \"b\"\npushint.e 3\n"
                        "push.v global.g\nadd.v.v\nret.v\n",
       4, kOpPush, true,
       {{kTypeVariable, 16, 1}, {kTypeString, 8, 2}, {kTypeInt32, 4, 3}}, 0},
      {"element read takes its index", "push.s \"a\"\nconv.s.v\npushint.e 3\n"
                                       "push.v self.m[]\nadd.v.v\nret.v\n",
       3, kOpPush, true, {{kTypeVariable, 16, 1}, {kTypeInt32, 4, 2}}, 1},
      {"arms that push the same type", kArms + "push.d 1\nconv.d.v\nL1:\n"
                                               "push.v global.g\nadd.v.v\nret.v\n",
       8, kOpPush, true, {{kTypeVariable, 16, 4}}, 0},
      {"arms that push other types", kArms + "push.d 1\nL1:\n"
                                             "push.v global.g\nadd.v.v\nret.v\n",
       7, kOpPush, false, {}, 0},
      {"a loop that comes back with the same items",
       "push.s \"a\"\nconv.s.v\nL0:\npush.v global.g\nconv.v.b\nbt L0\nret.v\n",
       2, kOpPush, true, {{kTypeVariable, 16, 1}}, 0},
      {"an unknown result after the instruction",
       "push.s \"a\"\nconv.s.v\npush.v global.g\nadd.v.v\npopz.v\n"
       "push.d 2\npush.b true\nand.b.d\npopz.d\npush.d 0\nconv.d.v\nret.v\n",
       2, kOpPush, true, {{kTypeVariable, 16, 1}}, 0},
      {"an unknown result on the way",
       "push.d 2\npush.b true\nand.b.d\npush.s \"a\"\nconv.s.v\npush.v global.g\n"
       "add.v.v\nret.v\n",
       5, kOpPush, false, {}, 0},
      // Typed number pairs compute by the pair whatever the operation: two int32 items give 4
      // bytes, any other pair 8 (nothing counted); two texts added give a text.
      {"typed results of the pairs",
       "push.s \"a\"\npush.s \"b\"\nadd.s.s\npushint.e 7\npushint.e 2\nxor.i.i\n"
       "push.l 7\npushint.e 2\nshl.i.l\npushint.e 7\npush.d 2\nrem.d.i\n"
       "pushint.e 7\npushint.e 2\nmod.i.i\npush.v global.g\nret.v\n",
       15, kOpPush, true,
       {{kTypeString, 8, 2}, {kTypeInt32, 4, 5}, {kTypeDouble, 8, 8}, {kTypeDouble, 8, 11},
        {kTypeInt32, 4, 14}}, 0},
      // A with's record lies between what was pushed before the with and in its body, with no
      // size of its own; past the closing popenv (reached by the skip, the jump back and the
      // end) it is gone.
      {"a with's record in its body", kWith, 5, kOpPush, true,
       {{kTypeVariable, 16, 1}, {kVMStackItemWithRecord, kVMStackItemUnsized, 3},
        {kTypeString, 8, 4}}, 0},
      {"past a with", kWith, 9, kOpPush, true, {{kTypeVariable, 16, 1}}, 0},
      {"a with over a stack target takes its value",
       "push.v global.s\npush.i -9\npushenv L1\nL0:\npush.v global.g\npopz.v\nL1:\npopenv L0\n"
       "ret.v\n",
       3, kOpPush, true, {{kVMStackItemWithRecord, kVMStackItemUnsized, 2}}, 0},
      {"a with over a struct takes its value",
       "push.v global.s\npushenv L1 struct\nL0:\npush.v global.g\npopz.v\nL1:\npopenv L0\n"
       "ret.v\n",
       2, kOpPush, true, {{kVMStackItemWithRecord, kVMStackItemUnsized, 1}}, 0},
      {"a with whose target kind is worked out",
       "push.v global.k\nconv.v.i\npushenv L1\nL0:\npush.v global.g\npopz.v\nL1:\npopenv L0\n"
       "ret.v\n",
       3, kOpPush, false, {}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    test::AsmCode code;
    ASSERT_TRUE(code.Load(r.text)) << code.error();
    VMBuffer* buffer = code.code()->code;
    ASSERT_TRUE(VM_PreDecode(buffer));
    ASSERT_LT(r.index, buffer->endIndex);
    ASSERT_EQ(VM_WordOpcode(buffer->instructions[r.index].word), r.opcode);
    std::vector<VMStackItem> items;
    int32_t popped = -1;
    ASSERT_EQ(VM_StackItemsBefore(buffer, 0, r.index, &items, &popped), r.answers);
    if (!r.answers) continue;
    ASSERT_EQ(items.size(), r.items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(items[i].type, r.items[i].type);
      EXPECT_EQ(items[i].bytes, r.items[i].bytes);
      EXPECT_EQ(items[i].producer, r.items[i].producer);
    }
    EXPECT_EQ(popped, r.popped);
  }
}

}  // namespace

}  // namespace stack_items_test
