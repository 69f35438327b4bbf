// The interpreter core: pre-decoding and its cache, refusal of malformed code, the run loop with
// branches, returns and the value stack (growth, underflow), and what VM_RunCode leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "support/assembler.h"
#include "support/capture_console.h"
#include "support/values.h"
#include "value/rvalue.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/fast_handlers.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/number_rules.h"
#include "vm/register_code.h"
#include "vm/vm_buffer.h"

namespace interpreter_test {

namespace {

// Error structs the raised errors leave behind are freed when the program ends.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

struct Outcome {
  bool threw = false;
  std::string error;
  RValue value{};
};

Outcome RunCode(CCode* code, int32_t argc = 0, RValue* args = nullptr) {
  Outcome o;
  RValue_SetUndefined(&o.value);
  try {
    VM_RunCode(code, nullptr, nullptr, &o.value, nullptr, argc, args);
  } catch (QBKXLException& e) {
    o.threw = true;
    o.error = test::ErrorMessage(e.value);
    RValue_Release(&e.value);
  }
  return o;
}

Outcome RunProgram(const std::string& text, uint16_t declaredArgs = 0, int32_t argc = 0,
                   RValue* args = nullptr) {
  test::AsmCode code;
  if (!code.Load(text, 0, declaredArgs)) {
    ADD_FAILURE() << "assembly failed: " << code.error();
    return Outcome{true, "assembly failed", {}};
  }
  return RunCode(code.code(), argc, args);
}

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out(words.size() * 4);
  std::memcpy(out.data(), words.data(), out.size());
  return out;
}

// The handler chosen for instruction 'i': the one a chain of register steps runs it by, where the
// instruction runs as itself inside a chain.
VMHandler ChosenHandler(const VMBuffer& buffer, int i) {
  const VMRegStep* step = buffer.regSteps != nullptr ? buffer.regSteps[i] : nullptr;
  return step != nullptr && step->plain != nullptr ? step->plain : buffer.handlers[i];
}

class InterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
  }
  void TearDown() override {
    g_SuppressErrors = false;
    g_VMTrace = false;
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    EXPECT_EQ(VMStackPool_CellsInUse(), 0);
  }
};

// ---- Pre-decoding ----

TEST_F(InterpreterTest, PreDecodeMapsOffsetsToInstructions) {
  {
    std::vector<uint8_t> code = Bytes({VM_MakeWord(kOpPush, kTypeImmediate, 0, 1),
                                       VM_MakeWord(kOpRet, kTypeImmediate)});
    VMBuffer buffer(code.data(), 8, 0, 0);
    ASSERT_TRUE(VM_PreDecode(&buffer));
    EXPECT_EQ(buffer.instructionCount, 2);
    EXPECT_NE(buffer.handlers[0], nullptr);
    EXPECT_NE(buffer.handlers[1], nullptr);
    EXPECT_EQ(buffer.handlers[2], nullptr);
    // The end maps to the instruction count: a jump to the end stops the loop.
    EXPECT_EQ(std::vector<int32_t>(buffer.offsetIndex, buffer.offsetIndex + 3),
              (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(buffer.endIndex, 2);
    EXPECT_EQ(buffer.instructions[1].word, VM_MakeWord(kOpRet, kTypeImmediate));
    EXPECT_EQ(buffer.instructions[1].offset, 4);
    EXPECT_EQ(buffer.instructions[2].handler, nullptr);
    EXPECT_EQ(buffer.instructions[2].offset, 8);
  }
  {
    // A 12-byte push of a double: its two operand words map to no instruction.
    std::vector<uint8_t> code = Bytes({VM_MakeWord(kOpPush, kTypeDouble), 0, 0x3FF00000u,
                                       VM_MakeWord(kOpRet, kTypeDouble)});
    VMBuffer buffer(code.data(), 16, 0, 0);
    ASSERT_TRUE(VM_PreDecode(&buffer));
    EXPECT_EQ(std::vector<int32_t>(buffer.offsetIndex, buffer.offsetIndex + 5),
              (std::vector<int32_t>{0, -1, -1, 1, 2}));
    EXPECT_EQ(buffer.instructions[1].offset, 12);
  }
}

TEST_F(InterpreterTest, PreDecodePicksFastHandlersByShape) {
  struct Case {
    const char* name;
    uint32_t word;
    uint32_t operand;
    VMHandler want;
  };
  const Case cases[] = {
      {"conv int32 to value", VM_MakeWord(kOpConv, kTypeInt32, kTypeVariable), 0, DoRegisterRun},
      {"conv with a mode", VM_MakeModeWord(kOpConv, kTypeInt32, kTypeVariable, 1), 0, g_VMHandlerTable[7]},
      {"call of a built-in", VM_MakeWord(kOpCall, kTypeInt32, 0, 0), 5, DoCallBuiltinFast},
      {"call of a script", VM_MakeWord(kOpCall, kTypeInt32, 0, 0), 100003, DoCallScriptFast},
      {"call with the id on the stack", VM_MakeWord(kOpCall, kTypeInt32, 0, 1), 499999, g_VMHandlerTable[25]},
      {"call of an extension", VM_MakeWord(kOpCall, kTypeInt32, 0, 0), 500001, g_VMHandlerTable[25]},
      {"local element store", VM_MakeWord(kOpPop, kTypeVariable, kTypeVariable, kInstLocal), 0x20000000u,
       DoRegisterRun},
      {"local element store with write intent", VM_MakeWord(kOpPop, kTypeVariable, kTypeVariable, kInstLocal),
       kVarRefKindImmediate | kVarRefWriteIntent, DoPopLocalFast},
      {"local read by push.v", VM_MakeWord(kOpPush, kTypeVariable, 0, kInstLocal),
       kVarRefKindImmediate | kVarRefNoIndex | 1, DoPushMemberFast},
      {"stacktop read", VM_MakeWord(kOpPush, kTypeVariable, 0, kInstStackTarget),
       kVarRefKindImmediate | kVarRefNoIndex | 100001, DoRegisterRun},
      {"stacktop store", VM_MakeWord(kOpPop, kTypeVariable, kTypeVariable, kInstStackTarget),
       kVarRefKindImmediate | kVarRefNoIndex | 100001, DoRegisterRun},
      {"stacktop store, value first", VM_MakeWord(kOpPop, kTypeInt32, kTypeVariable, kInstStackTarget),
       kVarRefKindImmediate | kVarRefNoIndex | 100001, DoRegisterRun},
      {"stacktop element store", VM_MakeWord(kOpPop, kTypeVariable, kTypeVariable, kInstStackTarget),
       kVarRefKindImmediate | 100001, g_VMHandlerTable[5]},
      {"self read", VM_MakeWord(kOpPush, kTypeVariable, 0, kInstSelf), kVarRefKindImmediate | kVarRefNoIndex | 100001,
       DoRegisterRun},
      {"other store", VM_MakeWord(kOpPop, kTypeVariable, kTypeVariable, kInstOther),
       kVarRefKindImmediate | kVarRefNoIndex | 100001, DoRegisterRun},
      {"global element read", VM_MakeWord(kOpPush, kTypeVariable, 0, kInstGlobal), kVarRefKindImmediate | 2,
       DoRegisterRun},
      {"other read with write intent", VM_MakeWord(kOpPush, kTypeVariable, 0, kInstOther),
       kVarRefKindImmediate | kVarRefWriteIntent | 100001, DoPushMemberElementRefFast},
      {"global read with write intent and growth", VM_MakeWord(kOpPush, kTypeVariable, 0, kInstGlobal),
       kVarRefKindImmediate | kVarRefNoIndex | kVarRefWriteIntent | 2, DoPushMemberElementRefFast},
      {"local read with write intent", VM_MakeWord(kOpPush, kTypeVariable, 0, kInstLocal),
       kVarRefKindImmediate | kVarRefWriteIntent | 1, DoPushLocalElementRefFast},
      {"local read with write intent, kind on the stack", VM_MakeWord(kOpPush, kTypeVariable, 0, kInstLocal),
       kVarRefWriteIntent | 1, g_VMHandlerTable[0]},
      {"pushglobal", VM_MakeWord(kOpPushG, kTypeVariable, 0, kInstGlobal), kVarRefKindImmediate | kVarRefNoIndex | 2,
       DoRegisterRun},
      {"global store", VM_MakeWord(kOpPop, kTypeVariable, kTypeVariable, kInstGlobal),
       kVarRefKindImmediate | kVarRefNoIndex | 2, DoRegisterRun},
      {"self element store", VM_MakeWord(kOpPop, kTypeVariable, kTypeVariable, kInstSelf),
       kVarRefKindImmediate | 100001, DoRegisterRun},
      {"other element store, value first", VM_MakeWord(kOpPop, kTypeInt32, kTypeVariable, kInstOther),
       kVarRefKindImmediate | 100001, DoRegisterRun},
      {"self element store with write intent", VM_MakeWord(kOpPop, kTypeVariable, kTypeVariable, kInstSelf),
       kVarRefKindImmediate | kVarRefWriteIntent | 100001, g_VMHandlerTable[5]},
      {"self store of a typed real", VM_MakeWord(kOpPop, kTypeVariable, kTypeDouble, kInstSelf),
       kVarRefKindImmediate | kVarRefNoIndex | 100001, g_VMHandlerTable[5]},
      {"self store, kind an instance id", VM_MakeWord(kOpPop, kTypeVariable, kTypeVariable, kInstSelf),
       kVarRefKindImmediate | kVarRefKindInstanceId | kVarRefNoIndex | 100001, g_VMHandlerTable[5]},
      {"local store without index", VM_MakeWord(kOpPop, kTypeVariable, kTypeVariable, kInstLocal),
       kVarRefKindImmediate | kVarRefNoIndex | 3, DoPopLocalPlain},
      {"push.l", VM_MakeWord(kOpPushL, kTypeVariable, 0, kInstLocal), kVarRefKindImmediate | 2, DoPushLocalFast},
      {"argument read", VM_MakeWord(kOpPush, kTypeVariable, 0, kInstArgument),
       kVarRefKindImmediate | kVarRefNoIndex | 7, DoPushArgumentFast},
      {"argument read with write intent", VM_MakeWord(kOpPush, kTypeVariable, 0, kInstArgument),
       kVarRefKindImmediate | kVarRefNoIndex | kVarRefWriteIntent | 7, g_VMHandlerTable[0]},
      {"local element read", VM_MakeWord(kOpPush, kTypeVariable, 0, kInstLocal), kVarRefKindImmediate | 1,
       DoRegisterRun},
      {"local read, kind on the stack", VM_MakeWord(kOpPush, kTypeVariable, 0, kInstLocal), 1, g_VMHandlerTable[0]},
      {"add with a mode", VM_MakeModeWord(kOpAdd, kTypeDouble, kTypeDouble, 1), 0, DoAdd},
      {"add of two strings", VM_MakeWord(kOpAdd, kTypeString, kTypeString), 0, DoAdd},
      {"int32 division", VM_MakeWord(kOpDiv, kTypeInt32, kTypeInt32), 0, DoRegisterRun},
      {"remainder of a string", VM_MakeWord(kOpRem, kTypeString, kTypeDouble), 0, DoRem},
      {"modulo with a mode", VM_MakeModeWord(kOpMod, kTypeVariable, kTypeInt32, 1), 0, DoMod},
      {"shift of an int64", VM_MakeWord(kOpShl, kTypeInt32, kTypeInt64), 0, g_VMHandlerTable[kOpShl]},
      {"remainder of doubles", VM_MakeWord(kOpRem, kTypeDouble, kTypeDouble), 0, DoRegisterRun},
      {"conv of a value to int32", VM_MakeWord(kOpConv, kTypeVariable, kTypeInt32), 0, DoRegisterRun},
      {"script-mode comparison", VM_MakeModeWord(kOpSet, kTypeVariable, kTypeVariable, 12), 0, DoSet},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> words{c.word};
    if ((c.word & kWordHasOperand) != 0) words.push_back(c.operand);
    std::vector<uint8_t> code = Bytes(words);
    VMBuffer buffer(code.data(), static_cast<int32_t>(code.size()), 0, 0);
    ASSERT_TRUE(VM_PreDecode(&buffer));
    EXPECT_EQ(ChosenHandler(buffer, 0), c.want);
  }
}

// Number operations become register steps: operands pushed from locals and constants are read in
// place (a push a later step reads stays reserved), a store into a local or a conditional branch
// that follows is done by the step, and the instructions inside a step keep their own handlers
// for a jump or an entry that lands there.
TEST_F(InterpreterTest, PreDecodeBuildsRegisterStepsForNumberExpressions) {
  test::AsmCode code;
  // 0 push s, 1 push i, 2 push.d, 3 mul, 4 add, 5 pop s, 6 push i, 7 push.i, 8 set, 9 bf, 10 ret
  ASSERT_TRUE(code.Load("pushlocal.v local.s\npushlocal.v local.i\npush.d 0.25\nmul.d.v\n"
                        "add.v.v\npop.v.v local.s\npushlocal.v local.i\npush.i 9\nset.i.v lt\n"
                        "bf done\ndone:\npushlocal.v local.s\nret.v\n",
                        8, 0))
      << code.error();
  VMBuffer* buffer = code.code()->code;
  ASSERT_TRUE(VM_PreDecode(buffer));
  ASSERT_NE(buffer->regSteps, nullptr);
  const VMRegStep* mul = buffer->regSteps[0];
  ASSERT_NE(mul, nullptr);
  EXPECT_EQ(mul->kind, VMRegKind::kBinary);
  EXPECT_EQ(mul->end, 4);
  EXPECT_EQ(mul->reserved, 1u);  // push s waits for the add
  EXPECT_EQ(mul->left.source, VMRegSource::kLocal);
  EXPECT_EQ(mul->right.source, VMRegSource::kReal);
  EXPECT_EQ(mul->resultAt, -32);  // below the reserved s
  const VMRegStep* add = buffer->regSteps[4];
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(mul->next, add);
  EXPECT_EQ(add->left.source, VMRegSource::kLocal);
  EXPECT_EQ(add->right.source, VMRegSource::kTemp);
  EXPECT_EQ(add->tail, VMRegTail::kLocal);
  EXPECT_EQ(add->end, 6);
  EXPECT_EQ(add->exitDelta, 32);
  const VMRegStep* test = buffer->regSteps[6];
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->kind, VMRegKind::kCompare);
  EXPECT_EQ(test->tail, VMRegTail::kBranchFalse);
  EXPECT_EQ(test->target, 10);
  for (int i : {0, 4, 6, 10}) EXPECT_EQ(buffer->handlers[i], DoRegisterRun) << i;
  for (int i : {1, 2, 3, 5, 7, 8, 9}) {
    EXPECT_EQ(buffer->regSteps[i], nullptr) << i;
    EXPECT_NE(buffer->handlers[i], DoRegisterRun) << i;
  }
  EXPECT_EQ(buffer->handlers[9], DoBranchFalse);
  // The push before ret.v is a push step (its own handler is the fall-back).
  ASSERT_NE(buffer->regSteps[10], nullptr);
  EXPECT_EQ(buffer->regSteps[10]->kind, VMRegKind::kPush);
  EXPECT_EQ(buffer->regSteps[10]->plain, DoThenReturnValue<DoPushLocalFast>);
  // ret.v runs inside the chain too, by its own handler.
  ASSERT_NE(buffer->regSteps[11], nullptr);
  EXPECT_EQ(buffer->regSteps[11]->plain, DoRetValueFast);
}

// Steps that hand values to each other on the stack check the room they all need once, at the
// first of them; a step that reads only what they pushed checks nothing, and one that reads a
// value an instruction run by its own handler pushed checks no bounds either where the code
// before it shows that value there (see stack_depth_guards_test.cpp for those that do).
TEST_F(InterpreterTest, PreDecodeChecksAStretchsRoomOnce) {
  test::AsmCode code;
  // 0 push a, 1 push.i, 2 mul, 3 push b, 4 push.i, 5 mul, 6 add, 7 pop c, 8 push.l, 9 conv.l.v,
  // 10 push.i, 11 add, 12 pop c, 13 push c, 14 ret
  ASSERT_TRUE(code.Load("pushlocal.v local.a\npush.i 3\nmul.i.v\npushlocal.v local.b\npush.i 5\n"
                        "mul.i.v\nadd.v.v\npop.v.v local.c\npush.l 7\nconv.l.v\npush.i 1\nadd.i.v\n"
                        "pop.v.v local.c\npushlocal.v local.c\nret.v\n",
                        8, 0))
      << code.error();
  VMBuffer* buffer = code.code()->code;
  ASSERT_TRUE(VM_PreDecode(buffer));
  ASSERT_NE(buffer->regSteps, nullptr);
  struct Expected {
    int at;
    bool stretchStart;
    int32_t roomNeeded;
    bool guarded;
  };
  const Expected expected[] = {
      {0, true, 32, true},    // a * 3, then b * 5 below it: room for both
      {3, false, 16, false},  // b * 5: inside the room checked before
      {6, false, 0, false},   // the add reads the two products the stretch pushed
      {10, true, 0, false},   // the add reads the value a handler made, known to be there
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.at);
    const VMRegStep* step = buffer->regSteps[e.at];
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->kind, VMRegKind::kBinary);
    EXPECT_EQ(step->stretchStart, e.stretchStart);
    EXPECT_EQ(step->roomNeeded, e.roomNeeded);
    EXPECT_EQ(step->Guarded(), e.guarded);
  }
  EXPECT_EQ(buffer->regSteps[9]->kind, VMRegKind::kPlain);
}

// An element read whose index conv.v.i made just before is one step with the conversion: it
// reads the index's value in place and truncates it itself.
TEST_F(InterpreterTest, PreDecodeMergesAnIndexConversionIntoItsElementStep) {
  test::AsmCode code;
  // 0 push s, 1 push i, 2 conv.v.i, 3 push a[], 4 add, 5 pop s, 6 push s, 7 ret
  ASSERT_TRUE(code.Load("pushlocal.v local.s\npushlocal.v local.i\nconv.v.i\npush.v local.a[]\n"
                        "add.v.v\npop.v.v local.s\npushlocal.v local.s\nret.v\n",
                        8, 0))
      << code.error();
  VMBuffer* buffer = code.code()->code;
  ASSERT_TRUE(VM_PreDecode(buffer));
  ASSERT_NE(buffer->regSteps, nullptr);
  const VMRegStep* read = buffer->regSteps[0];
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->kind, VMRegKind::kElement);
  EXPECT_TRUE(read->indexFromValue);
  EXPECT_EQ(read->right.source, VMRegSource::kLocal);  // i, read in place
  EXPECT_EQ(read->end, 4);
  EXPECT_EQ(read->reserved, 1u);  // push s waits for the add
  EXPECT_EQ(read->resultAt, -32);
  EXPECT_EQ(buffer->regSteps[2], nullptr);
  const VMRegStep* add = buffer->regSteps[4];
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->right.source, VMRegSource::kTemp);
  EXPECT_EQ(add->left.source, VMRegSource::kLocal);
}

// A neg whose result is the right operand of the binary operation just after it is one step with
// it, reading the negated local or argument in place; a neg whose result the operation takes as
// its left operand stays a step of its own.
TEST_F(InterpreterTest, PreDecodeMergesANegIntoTheOperationTakingIt) {
  struct Case {
    const char* body;
    int steps;           // instructions the first step covers
    int op;              // its 'op': 0 a neg alone, 2 + the operation merged
    VMRegSource left;    // the merged step's left operand
    VMRegTail tail;
  };
  const std::vector<Case> cases = {
      {"pushlocal.v local.s\npushlocal.v local.i\nneg.v\nadd.v.v\npop.v.v local.s\n", 5,
       2 + static_cast<int>(vm_numbers::BinOp::kAdd), VMRegSource::kLocal, VMRegTail::kLocal},
      {"push.d 2.5\nconv.d.v\npush.v argument.argument0\nneg.v\nmul.v.v\npop.v.v global.g\n", 5,
       2 + static_cast<int>(vm_numbers::BinOp::kMul), VMRegSource::kReal, VMRegTail::kStack},
      {"pushlocal.v local.i\nneg.v\npushlocal.v local.s\nsub.v.v\npop.v.v local.s\n", 2, 0,
       VMRegSource::kTemp, VMRegTail::kStack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    test::AsmCode code;
    ASSERT_TRUE(code.Load(std::string(c.body) + "pushlocal.v local.s\nret.v\n", 8, 1))
        << code.error();
    VMBuffer* buffer = code.code()->code;
    ASSERT_TRUE(VM_PreDecode(buffer));
    ASSERT_NE(buffer->regSteps, nullptr);
    const VMRegStep* step = buffer->regSteps[0];
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->kind, VMRegKind::kUnary);
    EXPECT_EQ(step->end, c.steps);
    EXPECT_EQ(step->op, c.op);
    EXPECT_EQ(step->tail, c.tail);
    if (c.op < 2) continue;
    EXPECT_EQ(step->left.source, c.left);
    EXPECT_EQ(step->left.pushFirst, -1);  // its push is the step's own
    EXPECT_EQ(step->reserved, 0u);
    EXPECT_EQ(step->waitingCount, 0);
    EXPECT_EQ(step->exitDelta, c.tail == VMRegTail::kLocal ? 0 : -16);
  }
}

// A with's entry whose target kind and value were pushed just before it, from a local, an
// argument or a constant, is one step that reads them where they lie; a value another step
// computed is pushed as before.
TEST_F(InterpreterTest, PreDecodeReadsAWithsWaitingTargetInPlace) {
  struct Case {
    const char* target;  // the instructions before pushenv
    const char* form;    // pushenv's operand after its target label
    int steps;           // instructions the entry's step covers (0: no such step)
    int op;              // the step's 'op'
    VMRegSource source;  // where the value is read (form 1: the kind)
  };
  const std::vector<Case> cases = {
      {"pushlocal.v local.o\npush.i -9\n", "", 3, 0, VMRegSource::kLocal},
      {"push.v local.o\npush.i -9\n", "", 3, 4, VMRegSource::kLocal},
      {"push.v argument.argument0\npush.i -9\n", "", 3, 4, VMRegSource::kArgument},
      {"push.i 100202\nconv.i.v\npush.i -9\n", "", 4, 0, VMRegSource::kReal},
      {"push.i 3\n", "", 2, 1, VMRegSource::kInt32},
      {"pushlocal.v local.o\n", " struct", 2, 2, VMRegSource::kLocal},
      {"push.v self.o\npush.i -9\n", "", 0, 0, VMRegSource::kTemp},
      {"push.s \"x\"\nconv.s.v\npush.i -9\n", "", 0, 0, VMRegSource::kTemp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    test::AsmCode code;
    ASSERT_TRUE(code.Load(std::string(c.target) + "pushenv wend" + c.form +
                              "\nwbody:\npush.v self.id\npopz.v\nwend:\npopenv wbody\n"
                              "pushlocal.v local.o\nret.v\n",
                          8, 1))
        << code.error();
    VMBuffer* buffer = code.code()->code;
    ASSERT_TRUE(VM_PreDecode(buffer));
    ASSERT_NE(buffer->regSteps, nullptr);
    const VMRegStep* entry = buffer->regSteps[0];
    if (c.steps == 0) {
      for (int32_t k = 0; k < buffer->instructionCount; ++k) {
        const VMRegStep* s = buffer->regSteps[k];
        EXPECT_TRUE(s == nullptr || s->kind != VMRegKind::kEnterWith) << k;
      }
      continue;
    }
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->kind, VMRegKind::kEnterWith);
    EXPECT_EQ(entry->end, c.steps);
    EXPECT_EQ(entry->op, c.op);
    EXPECT_EQ(entry->reserved, 0u);
    EXPECT_EQ(entry->waitingCount, 0);
    EXPECT_EQ(entry->exitDelta, 0);  // the operands were never pushed
    EXPECT_EQ((c.op & 3) == 0 ? entry->left.source : entry->right.source, c.source);
    EXPECT_EQ(entry->target, c.steps + 2);  // the popenv after the body's two instructions
    // pushenv keeps its own handler for the instructions run one by one.
    EXPECT_EQ(buffer->regSteps[c.steps - 1], nullptr);
    EXPECT_EQ(buffer->handlers[c.steps - 1], DoPushEnv);
  }
}

// A store into a local of a value that waits, pushed by one instruction (a local) or a constant
// made a value, is one step that copies it, also where each arm of a conditional expression
// pushes the value; a value another instruction computed, or a store while a read of the same
// local still waits below it, keeps the push and the store.
TEST_F(InterpreterTest, PreDecodeCopiesAWaitingValueIntoALocal) {
  struct Case {
    const char* code;  // stores into local b
    int at;            // the copy step's first instruction
    int end;           // the instruction after it (0: no copy step)
    int op;
    VMRegSource source;
  };
  // 4 and 6: the arms of b = c > 0 ? a : 2, whose steps cover the store at 8.
  const char* arms = "pushlocal.v local.c\npushint.e 0\nset.i.v gt\nbf second\n"
                     "pushlocal.v local.a\nb join\nsecond:\npush.i 2\nconv.i.v\njoin:\n"
                     "pop.v.v local.b\n";
  const std::vector<Case> cases = {
      {"pushlocal.v local.a\npop.v.v local.b\n", 0, 2, 1, VMRegSource::kLocal},
      {"push.v local.a\npop.v.v local.b\n", 0, 2, 0, VMRegSource::kLocal},
      {"push.i 3\nconv.i.v\npop.v.v local.b\n", 0, 3, 0, VMRegSource::kReal},
      {arms, 4, 9, 1, VMRegSource::kLocal},
      {arms, 6, 9, 0, VMRegSource::kReal},
      {"push.v self.o\npop.v.v local.b\n", 0, 0, 0, VMRegSource::kTemp},
      {"push.s \"x\"\nconv.s.v\npop.v.v local.b\n", 0, 0, 0, VMRegSource::kTemp},
      {"pushlocal.v local.b\npushlocal.v local.a\npop.v.v local.b\npopz.v\n", 0, 0, 0,
       VMRegSource::kTemp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " at " + std::to_string(c.at));
    test::AsmCode code;
    ASSERT_TRUE(code.Load(std::string(c.code) + "exit.i\n", 8, 1)) << code.error();
    VMBuffer* buffer = code.code()->code;
    ASSERT_TRUE(VM_PreDecode(buffer));
    ASSERT_NE(buffer->regSteps, nullptr);
    if (c.end == 0) {
      for (int32_t k = 0; k < buffer->instructionCount; ++k) {
        const VMRegStep* s = buffer->regSteps[k];
        EXPECT_TRUE(s == nullptr || s->kind != VMRegKind::kCopy) << k;
      }
      continue;
    }
    const VMRegStep* copy = buffer->regSteps[c.at];
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->kind, VMRegKind::kCopy);
    EXPECT_EQ(copy->end, c.end);
    EXPECT_EQ(copy->op, c.op);
    EXPECT_EQ(copy->right.source, c.source);
    EXPECT_EQ(copy->tail, VMRegTail::kLocal);
    EXPECT_EQ(copy->exitDelta, 0);  // the value was never pushed
    EXPECT_FALSE(copy->Guarded());
  }
}

// A push whose value cannot wait (an instruction that runs as itself comes first, or a store
// into the same local while two reads of it wait) is pushed where it stands.
TEST_F(InterpreterTest, PreDecodePushesWhatCannotWait) {
  test::AsmCode code;
  // 0 push s, 1 push s, 2 push i, 3 push.i 1, 4 add, 5 pop s, 6 add, 7 add, 8 ret
  ASSERT_TRUE(code.Load("pushlocal.v local.s\npushlocal.v local.s\npushlocal.v local.i\n"
                        "pushint.e 1\nadd.i.v\npop.v.v local.s\nadd.v.v\nadd.v.v\nret.v\n",
                        8, 0))
      << code.error();
  VMBuffer* buffer = code.code()->code;
  ASSERT_TRUE(VM_PreDecode(buffer));
  ASSERT_NE(buffer->regSteps, nullptr);
  EXPECT_EQ(ChosenHandler(*buffer, 0), DoPushLocalFast);  // both reads of s run as themselves
  EXPECT_EQ(ChosenHandler(*buffer, 1), DoPushLocalFast);
  const VMRegStep* inc = buffer->regSteps[2];
  ASSERT_NE(inc, nullptr);
  // With the old s on the stack, the store into s is the step's own again.
  EXPECT_EQ(inc->tail, VMRegTail::kLocal);
  EXPECT_EQ(inc->end, 6);
  EXPECT_EQ(inc->savedAt, 0);
}

// One read of a local waiting below a store into it (s + (s = i + 1), x = z++): the store's step
// writes the old value where the read's item lies, and the step after reads that item.
TEST_F(InterpreterTest, PreDecodeSavesTheOldValueOfAStoredLocal) {
  test::AsmCode code;
  // 0 push s, 1 push i, 2 push.i 1, 3 add, 4 pop s, 5 push s, 6 add, 7 ret
  ASSERT_TRUE(code.Load("pushlocal.v local.s\npushlocal.v local.i\npushint.e 1\nadd.i.v\n"
                        "pop.v.v local.s\npushlocal.v local.s\nadd.v.v\nret.v\n",
                        8, 0))
      << code.error();
  VMBuffer* buffer = code.code()->code;
  ASSERT_TRUE(VM_PreDecode(buffer));
  ASSERT_NE(buffer->regSteps, nullptr);
  const VMRegStep* inc = buffer->regSteps[0];
  ASSERT_NE(inc, nullptr);
  EXPECT_EQ(inc->kind, VMRegKind::kBinary);
  EXPECT_EQ(inc->tail, VMRegTail::kLocal);
  EXPECT_EQ(inc->end, 5);
  EXPECT_EQ(inc->savedAt, -16);  // the old s's item, just below the entry stack pointer
  EXPECT_EQ(inc->reserved, 0u);  // the slow path pushes it
  EXPECT_EQ(inc->exitDelta, -16);
  const VMRegStep* sum = buffer->regSteps[5];
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->left.source, VMRegSource::kTemp);
  EXPECT_EQ(sum->right.source, VMRegSource::kLocal);
}

TEST_F(InterpreterTest, DecodedArraysAreSharedPerBlockAndFreedWithTheLastUser) {
  const int32_t before = VM_DecodedCacheCount();
  std::vector<uint8_t> code = Bytes({VM_MakeWord(kOpPush, kTypeImmediate, 0, 1),
                                     VM_MakeWord(kOpRet, kTypeImmediate)});
  std::vector<uint8_t> other = code;
  auto parent = std::make_unique<VMBuffer>(code.data(), 8, 0, 0);
  auto child = std::make_unique<VMBuffer>(code.data(), 8, 0, 0);
  VMBuffer elsewhere(other.data(), 8, 0, 0);
  ASSERT_TRUE(VM_PreDecode(parent.get()));
  ASSERT_TRUE(VM_PreDecode(child.get()));
  ASSERT_TRUE(VM_PreDecode(&elsewhere));
  EXPECT_EQ(child->handlers, parent->handlers);
  EXPECT_EQ(child->offsetIndex, parent->offsetIndex);
  EXPECT_NE(elsewhere.handlers, parent->handlers);  // another block, even with equal bytes
  EXPECT_EQ(VM_DecodedCacheCount(), before + 2);
  // The first owner goes: the arrays stay valid for the buffer still using them.
  parent.reset();
  EXPECT_EQ(child->offsetIndex[1], 1);
  EXPECT_EQ(VM_DecodedCacheCount(), before + 2);
  child.reset();
  EXPECT_EQ(VM_DecodedCacheCount(), before + 1);
  // A new buffer over the same address decodes afresh.
  VMBuffer again(code.data(), 8, 0, 0);
  ASSERT_TRUE(VM_PreDecode(&again));
  EXPECT_EQ(again.offsetIndex[1], 1);
}

TEST_F(InterpreterTest, OwnedCodeLeavesTheCacheWhenFreed) {
  const int32_t before = VM_DecodedCacheCount();
  {
    VMWriteBuffer writer(4);
    writer.AppendWord(VM_MakeWord(kOpPush, kTypeImmediate, 0, 1));
    writer.AppendWord(VM_MakeWord(kOpRet, kTypeImmediate));
    VMBuffer reader(writer.code, writer.size, 0, 0);
    ASSERT_TRUE(VM_PreDecode(&writer));
    ASSERT_TRUE(VM_PreDecode(&reader));
    EXPECT_EQ(VM_DecodedCacheCount(), before + 1);
    EXPECT_EQ(reader.handlers, writer.handlers);
  }
  EXPECT_EQ(VM_DecodedCacheCount(), before);
}

TEST_F(InterpreterTest, MalformedCodeIsRefusedBeforeItRuns) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<uint8_t> truncated = Bytes({VM_MakeWord(kOpPush, kTypeImmediate), 0});
  truncated.resize(6);
  const Case cases[] = {
      {"size not a whole number of words", truncated, "Bytecode: size 6 is not a whole number of words"},
      {"operand past the end", Bytes({VM_MakeWord(kOpPushI, kTypeImmediate), VM_MakeWord(kOpPush, kTypeDouble), 0}),
       "Bytecode: operand runs past the end of the code (offset 4, size 12)"},
      {"unknown opcode", Bytes({VM_MakeWord(kOpPushI, kTypeImmediate), 0x01000000u}),
       "Bytecode: unknown opcode at offset 4 (0x01)"},
      {"branch past the end", Bytes({VM_MakeBranch(kOpB, 3), VM_MakeWord(kOpExit)}),
       "Bytecode: branch at offset 0 leads outside its code (target 12)"},
      {"branch before the start", Bytes({VM_MakeWord(kOpExit), VM_MakeBranch(kOpB, -2)}),
       "Bytecode: branch at offset 4 leads outside its code (target -4)"},
      {"branch into an operand", Bytes({VM_MakeBranch(kOpB, 2), VM_MakeWord(kOpPush, kTypeInt32), 7}),
       "Bytecode: branch at offset 0 leads outside its code (target 8)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VMBuffer buffer(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), 0, 0);
    char error[256] = "";
    EXPECT_FALSE(VM_PreDecode(&buffer, error, sizeof error));
    EXPECT_STREQ(error, c.message);
    EXPECT_EQ(buffer.handlers, nullptr);
  }
}

TEST_F(InterpreterTest, RunningMalformedCodeRaisesAndRunsNothing) {
  // The code would leave 7 as its result if any of it ran.
  test::AsmCode code;
  ASSERT_TRUE(code.Load("push.i 7\nconv.i.v\n.word 0x01000000\nret.v\n")) << code.error();
  Outcome o = RunCode(code.code());
  EXPECT_TRUE(o.threw);
  EXPECT_EQ(o.error, std::string("Bytecode: unknown opcode at offset 12 (0x01) in ") + code.code()->name);
  EXPECT_EQ(o.value.Kind(), kKindUndefined);
}

// ---- The loop ----

TEST_F(InterpreterTest, BackwardBranchLoopCounts) {
  // i = 0; do { i = i + 1 } while (i < 1000); return i
  Outcome o = RunProgram(
      "push.i 0\n"
      "top:\n"
      "pushint.e 1\n"
      "add.i.i\n"
      "dup.i 0\n"
      "push.i 1000\n"
      "set.i.i lt\n"
      "bt top\n"
      "ret.i\n");
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(o.value.Kind(), kKindInt32);
  EXPECT_EQ(o.value.v32, 1000);
}

TEST_F(InterpreterTest, BranchOffsetsAreSignedWordCounts) {
  // The offset field is a signed count of words from the branch word itself.
  EXPECT_EQ(VM_WordBranchOffset(0x7FFFFFu), -1);
  EXPECT_EQ(VM_WordBranchOffset(0x000002u), 2);
  EXPECT_EQ(VM_WordBranchOffset(0x400000u), -4194304);
  Outcome o = RunProgram(
      "pushint.e 5\n"
      "b over\n"
      "back:\n"
      "pushint.e 2\n"
      "mul.i.i\n"
      "ret.i\n"
      "over:\n"
      "b back\n");
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(o.value.v32, 10);
}

TEST_F(InterpreterTest, ReturnsAndTheEndOfCode) {
  struct Case {
    const char* name;
    const char* program;
    uint32_t kind;
    double number;
  };
  const Case cases[] = {
      {"ret of an int32 is an int32 value", "pushint.e -3\nret.i\n", kKindInt32, -3},
      {"ret of a double", "push.d 2.5\nret.d\n", kKindReal, 2.5},
      {"ret of an int64", "push.l 9000000000\nret.l\n", kKindInt64, 9000000000.0},
      {"ret of a bool", "push.b 1\nret.b\n", kKindBool, 1},
      {"ret with no value is undefined", "ret.e\n", kKindUndefined, 0},
      {"the last value left is the result", "push.i 4\nconv.i.v\n", kKindReal, 4},
      {"nothing after ret runs", "push.i 1\nret.i\npush.i 2\nret.i\n", kKindInt32, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunProgram(c.program);
    ASSERT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.value.Kind(), c.kind);
    if (c.kind == kKindInt32) {
      EXPECT_EQ(o.value.v32, c.number);
    }
    if (c.kind == kKindInt64) {
      EXPECT_EQ(o.value.v64, static_cast<int64_t>(c.number));
    }
    if (c.kind == kKindReal || c.kind == kKindBool) {
      EXPECT_EQ(o.value.val, c.number);
    }
  }
  // exit leaves the caller's result alone.
  test::AsmCode code;
  ASSERT_TRUE(code.Load("exit.i\npush.i 1\nret.i\n"));
  RValue result;
  result.val = 42;
  result.flags = 0;
  result.kind = kKindReal;
  VM_RunCode(code.code(), nullptr, nullptr, &result, nullptr, 0, nullptr);
  EXPECT_EQ(result.Kind(), kKindReal);
  EXPECT_EQ(result.val, 42);
}

TEST_F(InterpreterTest, StringConstantsComeFromTheStringTable) {
  Outcome o = RunProgram("push.s \"ab\"\npush.s \"cd\"\nadd.s.s\ndup.s 0\nadd.s.s\nret.s\n");
  ASSERT_FALSE(o.threw) << o.error;
  ASSERT_EQ(o.value.Kind(), kKindString);
  EXPECT_STREQ(o.value.pRefString->text, "abcdabcd");
  RValue_Release(&o.value);
  // An index outside the table is an error, not a read past it.
  o = RunProgram(".word 0xC0060000\n.word 7\nret.s\n");
  EXPECT_TRUE(o.threw);
  EXPECT_EQ(o.error, "Push :: string index 7 outside the string table (0 strings)");
}

TEST_F(InterpreterTest, DupAndSwapKeepValuesAndCounts) {
  // dup of a value takes a reference; swap with a = 1, b = 2 turns X, Y, Z into Y, Z, X.
  Outcome o = RunProgram(
      "push.i 1\nconv.i.v\n"     // Z
      "push.i 2\nconv.i.v\n"     // Y
      "push.i 3\nconv.i.v\n"     // X (top)
      "dup.v 0x9001\n"           // swap: a = 1, b = 2
      "popz.v\n"                 // drops Y
      "popz.v\n"                 // drops Z
      "ret.v\n");                // X
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(o.value.val, 3);
  // Duplicating a string makes a copy of its own.
  o = RunProgram("push.s \"q\"\ndup.s 0\ndup.s 0\nadd.s.s\nadd.s.s\nret.s\n");
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_STREQ(o.value.pRefString->text, "qqq");
  RValue_Release(&o.value);
}

TEST_F(InterpreterTest, ValueStackGrowsPastItsFirstBlock) {
  // 4,096 values (65,536 bytes) do not fit one 32 KB block: each dup doubles the values on the
  // stack, the block grows, and the values pushed before each growth are still there.
  std::string program = "push.i 1\nconv.i.v\n";
  for (int n = 1; n < 4096; n *= 2) program += "dup.v " + std::to_string(n - 1) + "\n";
  for (int i = 0; i < 3; ++i) program += "add.v.v\n";
  program += "ret.v\n";
  Outcome o = RunProgram(program);
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(o.value.val, 4);
  // Growth one item at a time, across several 16 KB steps.
  std::string loop =
      "pushint.e 0\n"
      "top:\n"
      "dup.i 0\n"                   // one more int32 left behind each pass
      "pushint.e 1\n"
      "add.i.i\n"
      "dup.i 0\n"
      "push.i 10000\n"
      "set.i.i lt\n"
      "bt top\n"
      "ret.i\n";
  o = RunProgram(loop);
  ASSERT_FALSE(o.threw) << o.error;
  EXPECT_EQ(o.value.v32, 10000);
}

TEST_F(InterpreterTest, PoppingMoreThanTheFrameHoldsIsAnError) {
  const char* programs[] = {"popz.d\nret.e\n", "add.d.d\nret.d\n", "push.i 1\nbt end\nend:\nbf end2\nend2:\nret.e\n",
                            "dup.v 3\nret.v\n"};
  for (const char* p : programs) {
    SCOPED_TRACE(p);
    Outcome o = RunProgram(p);
    EXPECT_TRUE(o.threw);
    EXPECT_EQ(o.error.rfind("Interpreter: value stack underflow", 0), 0u) << o.error;
  }
}

TEST_F(InterpreterTest, ArgumentsArePaddedAndHandedBack) {
  // Declared 3, given 1: the run sees three; the caller's one argument comes back intact.
  RValue args[1];
  args[0].pRefString = RefString_Create("kept", 4);
  args[0].flags = 0;
  args[0].kind = kKindString;
  Outcome o = RunProgram("push.i 1\nret.i\n", 3, 1, args);
  ASSERT_FALSE(o.threw) << o.error;
  ASSERT_EQ(args[0].Kind(), kKindString);
  EXPECT_STREQ(args[0].pRefString->text, "kept");
  EXPECT_EQ(args[0].pRefString->refs, 1);
  // After an error too.
  o = RunProgram("push.i 1\npush.i 0\ndiv.i.i\nret.i\n", 3, 1, args);
  EXPECT_TRUE(o.threw);
  ASSERT_EQ(args[0].Kind(), kKindString);
  EXPECT_EQ(args[0].pRefString->refs, 1);
  RValue_Release(&args[0]);
  EXPECT_EQ(VM_ArgCount, 0);
  EXPECT_EQ(VM_Args, nullptr);
}

TEST_F(InterpreterTest, TraceWritesTheCodeName) {
  test::CaptureConsole console;
  tagIConsole* saved = g_pRuntimeConsole;
  g_pRuntimeConsole = &console;
  g_VMTrace = true;
  test::AsmCode code;
  ASSERT_TRUE(code.Load("ret.e\n"));
  RunCode(code.code());
  g_pRuntimeConsole = saved;
  EXPECT_EQ(console.text, std::string("script = ") + code.code()->name + "\n");
}

TEST_F(InterpreterTest, NestedRunsLinkTheirFrames) {
  // A run started while another is current links to it and restores it afterwards.
  test::AsmCode inner;
  ASSERT_TRUE(inner.Load("push.i 2\nret.i\n"));
  VMFrame outer{};
  VM_CurrentFrame = &outer;
  Outcome o = RunCode(inner.code());
  EXPECT_EQ(VM_CurrentFrame, &outer);
  EXPECT_EQ(outer.newer, nullptr);
  VM_CurrentFrame = nullptr;
  EXPECT_EQ(o.value.v32, 2);
}

}  // namespace

}  // namespace interpreter_test
