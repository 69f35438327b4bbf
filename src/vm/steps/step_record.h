// Register steps: a second decoding of each basic block in which number expressions read their
// operands where they live (a local's slot, an argument, a constant, a stack position known at
// decode time) instead of pushing them first, write their result where the next instruction
// would store it (a local) or branch on it at once, and run one after another inside one handler
// call.
//
// A step covers a contiguous stretch of instructions: the pushes of its operands that it reads in
// place, the consuming instruction (arithmetic, comparison or conversion) and an optional tail
// (pop.v.v of a local, or bt/bf after a comparison). A push whose value a later step reads in
// place stays pending: its bytes are reserved on the stack but never written. The stack pointer
// between steps is exactly the one the instructions one by one would have, so every step sits
// at its first instruction's number, and a jump, an exception's resume or an entry that lands
// anywhere finds either a step or the instruction's own handler.
//
// An arm of a conditional expression that pushes one value has steps of its own, starting at
// the arm and covering the join's first consuming instructions: the value, and those the
// condition's block let wait, are read in place across the branch (see VMRegStep::armEnd).
//
// Each step guards its fast case with one test of the operand kinds (real or int32 numbers, a
// local cell holding a plain value, two strings for a comparison with a string operand). When
// the guard fails, the step runs its instructions through the general handlers one by one,
// skipping only the reserved pushes, so every conversion, error text and line number is that of
// the instruction set.
#pragma once

#include <cstdint>
#include <vector>

#include "vm/vm_buffer.h"

struct RValue;
class CCode;

// Where an operand of a step is read.
enum class VMRegSource : uint8_t {
  kTemp,      // the stack, at a byte offset from the step's entry stack pointer
  kLocal,     // a dense local slot
  kArgument,  // the running script's argument named by a built-in variable id ('i': its
              // number, resolved when the steps are built)
  kInt32,     // an int32 constant
  kReal,      // a real constant (as a double item or a real value, by type)
  kSavedIndex,  // an element store's int32 index that repeats the index expression of an
                // element read of the same array earlier in the block ('at': the read's
                // instruction, 'i': the expression's first instruction); the read's index is used
  kHeld,  // the struct or instance whose member a member access of the stack's target reaches,
          // or the one argument of a reading built-in's call (a global, or a member of self or
          // other), read where it is held ('holder', see VMRegHolder) instead of copied onto
          // the stack
  kString,  // a string constant: the string table's entry 'i', read where the table keeps it
            // (a comparison's operand only)
  // An operand of an arithmetic step read in its cell by the step just after its push, nothing
  // running between:
  kGlobal,  // the global object's dense slot 'at' ('i' 1: its push is push.v, which clears the
            // index-error record)
  kMember,  // member 'i' of the struct local 'at' holds, found through 'hint'
  // The undefined value a push of the built-in variable undefined makes (a comparison's operand
  // only, read as a constant: nothing is pushed for it)
  kUndefined,
};

// Where a held owner (VMRegSource::kHeld) lies.
enum VMRegHolder : uint8_t {
  kVMRegHeldSelf = 1,    // a member of self ('at': its id, 'i': the read's instruction, whose
                         // cache finds it)
  kVMRegHeldOther = 2,   // the same of other
  kVMRegHeldGlobal = 3,  // the global object's dense slot 'at'
  kVMRegHeldElement = 4,       // the element of local 'at''s array at the int32 constant 'i'
  kVMRegHeldElementLocal = 5,  // the same at the real value of local 'i', truncated
  // The element of the array held in member 'at' of 'holderOwner' (kInstSelf, kInstOther,
  // kInstGlobal), found through the cache of the element's push 'access', at the int32
  // constant 'i', or at the real value of local 'i', truncated.
  kVMRegHeldMemberElement = 6,
  kVMRegHeldMemberElementLocal = 7,
};

struct VMRegOperand {
  VMRegSource source = VMRegSource::kTemp;
  uint8_t type = 0;  // the item's declared type: kTypeInt32, kTypeDouble or kTypeVariable
  int32_t at = 0;    // temp: byte offset; local: slot; argument: variable id; string: the
                     // length of a text kept in 'd'
  int32_t i = 0;     // int32 constant; argument: its number (-1: none a step reads itself)
  int32_t access = 0;  // held element of a member's array: the element push's instruction;
                       // string: 1 when 'd' holds its text and terminator (seven bytes at most)
  double d = 0;      // real constant (string: the bytes of a short text)
  // A pending operand pushed before the step's own stretch: the byte offset of its reserved
  // item from the step's entry stack pointer and the instructions that push it (-1: none).
  int32_t stackAt = 0;
  int32_t pushFirst = -1;
  int32_t pushLast = -1;
  uint8_t holder = 0;  // held: where (VMRegHolder)
  int8_t holderOwner = 0;  // held element of a member's array: whose member holds the array
  // temp: a waiting copy (dup) read in its original's bytes, which stay on the stack: the step
  // consumes no item (and releases no reference) for it
  bool copy = false;
  // member: the entry of the struct's member map where the member was last found, checked by
  // the entry's id and refilled on a miss (as VMRegStep::memberEntry)
  mutable uint32_t hint = 0;
};

enum class VMRegKind : uint8_t {
  kBinary,   // add .. shr of mode 0; 'op' is the operation
  kCompare,  // set 1-6 of numbers or strings; 'op' is the comparison
  kConv,     // conv of mode 0 between int32, double and variable; or a store of an int32,
             // double or bool item into a local (pop.v.i, pop.v.d, pop.v.b; its tail), which
             // makes a real with no flags or, with 'op' 1, a bool
  kUnary,    // neg or not of mode 0 of an int32, double or variable item; 'op' 0: neg, 1: not
  kJump,     // b
  kElement,  // push.v of the element of a local's or an argument's array ('left'), or of a member's
             // ('holderOwner'), at an int32 index
  kDrop,     // popz.v of a value item
  kElementStore,  // pop.v.v (or pop.i.v, value first) into an element of a local's array (slot
                  // 'destination') or a member's ('holderOwner'); 'right' is the index, 'left'
                  // the value
  kBranch,   // bt or bf on a truth value item pushed by an instruction that ran as itself
  kPush,     // a push of a local, an argument or a constant that no step reads in place ('op'
             // 1: a bool literal, its push and conv.b.v, as a bool value; kPushUndefined: a
             // push of the built-in variable undefined, as the undefined value)
  kStore,    // pop.v.v of a local from a value item an instruction that ran as itself pushed
  kCopy,     // pop.v.v of a local whose value waits ('right': a local, an argument or a real
             // constant), copied straight into slot 'destination' ('op' 1: its push is push.l)
  kMemberRead,   // push.v of a member of self, other, the target on the stack or the global
                 // object ('op': the owner, see VMRegMember), through the instruction's cache
  kMemberStore,  // pop.v.v (or pop.i.v, value first) of such a member
  kPushString,   // push.s of the string table's entry 'right.i', and the conv.s.v after it if
                 // any ('resultType' kTypeVariable: a string value; else the bare record)
  kCallRead,  // call.i of a built-in of one argument whose in-place body only reads it, the
              // argument a local, a script argument or a held global or member ('right') read
              // where it lies ('op' 1: its push is push.l or pushglobal.v, which leave the
              // index-error record as it is); or, with no
              // 'readBody', of a built-in that runs direct, up to four value arguments read where
              // they lie: 'right', 'left', then those after the 'waiting' reads ('op': their
              // count, 8: a store takes the result, 16: a push clears the index-error record)
  kPlain,    // any other instruction but break operations, run by its own handler inside the
             // chain
  kEnterWith,  // pushenv whose operands wait: its target kind and value read where they lie
               // ('op', see BlockBuilder::EnterWithRead)
};

// Whose member a member step reads or writes.
enum VMRegMember : uint8_t {
  kVMRegMemberTarget = 0,            // the target operand 'right' (a store's value: 'left')
  kVMRegMemberTargetValueFirst = 1,  // store: the value 'right' on top, the target 'left' below
  kVMRegMemberSelf = 2,              // self (a store's value: 'right')
  kVMRegMemberOther = 3,             // other
  kVMRegMemberGlobal = 4,            // the global object's dense slot (a store's value: 'right')
};

enum class VMRegTail : uint8_t {
  kStack,        // the result is written at 'resultAt'
  kLocal,        // pop.v.v local: the result goes into slot 'destination'
  kBranchTrue,   // bt after a comparison
  kBranchFalse,  // bf after a comparison
};

struct VMRegStep;
using VMRegOutOfLineStep = bool (*)(const VMRegStep* s, uint8_t* sp, RValue* slots);
// Where a held owner step goes on: the stack pointer after it and the step whose 'next' the chain
// follows; a null step where the step's instructions must run one by one.
struct VMRegHeldNext {
  uint8_t* sp;
  const VMRegStep* step;
};
// A held owner step's run ('whole': the run is whole, so a step may run with those after it).
using VMRegHeldStep = VMRegHeldNext (*)(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                        VMFrame* frame, bool whole);

// What a call step of a script by id keeps of the callee its last plain call found (see
// PlainScriptCall): valid while the code generation is still 'generation' (see
// g_VMCodeGeneration), under which a script's code, its plain-call facts and its start step
// stay as they were; another generation looks the script up again.
struct VMKeptCallee {
  CCode* code = nullptr;
  uint64_t generation = 0;
  // The code's start step (CCode::entryStep); the step the call's return goes on with in a
  // whole run (the call step's next, unless a jump follows it), or null; and the bytes between
  // the stack block's start and the call's arguments that a call straight into the start step
  // needs (the header's, the reserve's and the start step's room); INT64_MAX without a start
  // step.
  const VMRegStep* entry = nullptr;
  const VMRegStep* resume = nullptr;
  int64_t room = INT64_MAX;
};

struct VMRegStep {
  // How the run loop dispatches the step: a form specialised for its operand sources (real
  // operands only, anything else going on to the general step code) or the general form.
  uint16_t form = 0;
  uint16_t inner = 0;  // the step's own form; 'form' differs when checks run before it, or when
                       // it runs together with the step after it (a loop's latch, a built-in
                       // variable's store)
  // Whether the step checks its stretch's room, the stack's bounds or its waiting reads first
  // (or runs together with the step after it).
  bool Guarded() const { return form != inner; }
  VMRegKind kind = VMRegKind::kBinary;
  uint8_t op = 0;
  VMRegTail tail = VMRegTail::kStack;
  uint8_t resultType = 0;     // declared type of the result item
  uint32_t word = 0;          // the consuming instruction's word
  VMRegOperand left;          // binary and compare
  VMRegOperand right;         // binary and compare; conv: the source
  int32_t resultAt = 0;       // byte offset of the result item from the entry stack pointer
  int32_t exitDelta = 0;      // stack pointer after the step = entry + exitDelta
  int32_t lowest = 0;         // min(0, exitDelta): the stack pointer a fast step may leave
  int32_t highest = 0;        // bytes above the entry stack pointer the step reads
  // Steps of a stretch that hand values to each other on the stack (arithmetic, comparisons,
  // conversions, element reads and stores, drops with nothing run by its own handler between)
  // run one after another from the first: only the first checks that the stack has room for
  // all of them, and a step reading only what the stretch pushed checks nothing.
  int32_t stretchOffset = 0;  // the entry stack pointer's offset from the stretch's start (<= 0)
  int32_t roomNeeded = 0;     // bytes below the entry stack pointer this step and the rest of
                              // its stretch may write
  bool stretchStart = true;   // the first step of its stretch
  int32_t destination = 0;    // tail local: the slot
  int32_t first = 0;          // number of the first instruction covered
  int32_t end = 0;            // number of the instruction after the last one covered
  int32_t target = 0;         // branch, jump, pushenv, popenv: number of the target instruction
  uint64_t reserved = 0;      // bit k: instruction first + k is a pending push of a later step
  uint64_t replaysPrevious = 0;  // bit k: instruction first + k is a dup whose value the push
                                 // just before it makes again (run in its place)
  uint8_t replayLength = 1;      // the instructions of that push (a held owner's: up to three)
  // The reserved pushes that read a local or an argument: the step checks that each read would
  // succeed, where the push stands, before it lets them wait.
  VMHandler plain = nullptr;        // plain, push, store, copy: the (first) instruction's own
                                    // handler (a with's entry: the run of its instructions)
  const uint8_t* operand = nullptr; // plain: the address of its operand
  // plain call of a built-in with an in-place body or run direct: its in-place run, which the
  // step makes itself (the handler makes any call the run leaves)
  uint8_t* (*inPlace)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) = nullptr;
  // call read: the built-in's in-place body, and its call for a real (BuiltinReadReal), which a
  // loop's latch uses for its bound, reading the argument at 'readAt' (a local's slot, -1 - a
  // script argument's number, or 0 in a held argument's cell)
  bool (*readBody)(RValue* args, int32_t argc, RValue* out) = nullptr;
  double (*readReal)(RValue* base, int32_t at, VMFrame* frame) = nullptr;
  int32_t readAt = 0;
  // call read of a built-in that runs direct: its in-place body, if any, tried before its handler
  bool (*directBody)(RValue* args, int32_t argc, RValue* out) = nullptr;
  // binary or unary out of line: the step's specialised fast case (false: the general step
  // decides); binary with a global or a struct member read in its cell (kGlobal, kMember): its
  // run (false: the instructions decide)
  VMRegOutOfLineStep outOfLine = nullptr;
  // member read or store of a held owner: its run for its holder (see HeldOwnerStep), or with
  // the arithmetic and the store after it (see ChooseHeldUpdate); call read of a built-in run
  // direct: its run by 'op' (see CallDirectStep)
  VMRegHeldStep held = nullptr;
  // plain pushenv or popenv, or a with's entry reading its operands: its run as a step
  // (VM_EnterWithStep, VM_LeaveWithStep, VM_EnterWithReadStep), which sets its last argument
  // where the chain goes on at 'target'; null where the step's instructions must run one by one
  uint8_t* (*scopeStep)(const VMRegStep* s, uint8_t* sp, RValue* slots, VMFrame* frame,
                        bool* jumps) = nullptr;
  const VMRegOperand* waiting = nullptr;
  int32_t waitingFirst = 0;   // index of the first of them in the builder's list
  int32_t waitingCount = 0;
  uint8_t truthMask = 0;      // compare: bit b set when true for a difference in band b
                              // (0 below -epsilon, 1 within it, 2 above +epsilon); a fast form
                              // that branches: set when the branch is taken
  bool jumpsAfter = false;    // a jump follows: the step goes on at its target, counting it
  // An arm of a conditional expression (c ? a : b): a block that pushes one value that waits and
  // goes on to the join, whose first steps then read it where it lives. The arm's step starts at
  // the arm's first instruction ('first'), covers the consuming instructions of the join up to
  // 'end' and keeps 'armEnd', the instruction after the arm (its jump, or the join it falls
  // into); 0 for any other step. Its slow path runs the arm's instructions and goes on at the
  // join's own steps, which read the stack (see RunArmSlowly). 'armFollows': a step after it
  // that still reads values it let wait, reached only from it (no instruction starts it).
  int32_t armEnd = 0;
  int32_t armCarried = 0;  // arm step: the waiting values from before the arm it pushes first,
                           // listed after its waiting reads and a call's further operands
  bool armFollows = false;
  // Binary with its result on the stack: the dup.v and the pop.v.v of local 'destination' after
  // it (x = ++z, s += (z += 2)) are covered too, the result also stored into that local.
  bool keepsInLocal = false;
  // Binary into a local ('tail' kLocal) whose old value a read below waits with (x = z++): the
  // read's item offset from the entry stack pointer, written with that value before the store;
  // 0 for none.
  int32_t savedAt = 0;
  bool nextAdjacent = false;  // 'next' is the step just after this one in memory, so the chain
                              // steps on by an addition, with no load to wait for
  bool latchUpdatedLeft = false;  // latch: the updated local is the comparison's left operand
  // Latch: what the run needs of the comparison after it, decided when the steps are built. The
  // bound (a real constant, or local slot 'latchBoundSlot' when that is >= 0), the comparison's
  // mask turned to the difference updated value - bound (a band's mirror is 2 - band), the
  // branches counted (the jump to the comparison, if any, and the comparison's own) and the
  // step the branch takes.
  int32_t latchBoundSlot = -1;
  double latchBound = 0;
  uint8_t latchMask = 0;
  // Latch: the update's operation (a BinOp), with kLatchByLocal when it steps the counter by
  // local 'right.at' rather than by the constant 'right.d'; 0 is an add of the constant
  // 'latchAddend', which is 'right.d' or, for a sub of a number, its negation (x - c is x + -c).
  uint8_t latchUpdate = 0;
  double latchAddend = 0;
  uint8_t latchBranches = 1;
  const VMRegStep* latchTaken = nullptr;
  // Latch: where the loop goes on when the branch is not taken, the comparison's own 'next'
  // (which it reaches counting no branch).
  const VMRegStep* latchOn = nullptr;
  bool caseChainNext = false;     // case chain: 'next' is a case test of the same item too
  // A checked drop of the one item at the entry stack pointer and of nothing else, waiting for
  // no read: where a call's exit leaves its undefined result for such a step, the return drops
  // it at once (see the run's exit_script).
  bool dropsReturned = false;
  bool updateReadsLeft = false;   // update by item: the variable's value is the left operand
  bool updateUnchecked = false;   // update by item: no step since the read can have written the
                                  // variable, so its item is not compared with the cell
  int32_t updateOtherAt = 0;      // update by item: the offset of the operand that is not the
                                  // variable's value
  bool indexFromValue = false;  // element read or store: 'right' is the real value a conv.v.i
                                // the step covers would truncate to the index
  int32_t access = 0;         // member steps: number of the access instruction (its cache); with
                              // entries: their pushenv's, which keeps the instance an id named
  // The cache of instruction 'access' in the decoded code the steps belong to (set once its
  // caches exist), so a step reaches it in one load.
  VMAccessCache* cache = nullptr;
  uint32_t memberId = 0;      // member and member element steps: the member's variable id
  // Member steps whose owner is a local: the owner's map entry that last held the member, a
  // hint checked by the entry's id and refilled on a miss (see HintedMemberCell).
  mutable uint32_t memberEntry = 0;
  int8_t holderOwner = 0;     // element steps: 0 for a local's or argument's array, else whose
                              // member 'memberId' holds it (kInstSelf, kInstOther, kInstGlobal)
  int32_t nextAt = 0;         // where the step goes on: 'end', or the following jump's target
  // A store paired with a read earlier in its block, this many steps back (0: none);
  // 'pairedRead' is that step. An element store whose index is kSavedIndex takes the index of
  // the element read it repeats (see BlockBuilder::FindRepeatedIndexes); a member store of a
  // plain value writes the cell the read of the same object's same member found (x.m = x.m op v,
  // see PairMemberUpdates). Either uses what the read found only when that read ran last in the
  // same run of the chain.
  int32_t pairedReadBack = 0;
  const VMRegStep* pairedRead = nullptr;
  // Element or member read whose index or cell a store paired with it uses: the read keeps it.
  bool keepsForStore = false;
  // One more than the highest local slot named by the step or by any step the chain may reach
  // from it before an instruction run by its own handler; 0 for none. The chain runs such steps
  // without checking each slot only over locals that hold this many.
  uint32_t slotsNeeded = 0;
  // The step at 'nextAt' and at 'target'. Where no step starts there, an exit step that hands
  // that instruction to the run loop.
  const VMRegStep* next = nullptr;
  const VMRegStep* taken = nullptr;
  // Call of a script by id: its callee as the last plain call found it.
  mutable VMKeptCallee kept;
};

