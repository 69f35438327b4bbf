// The interpreter: value stack blocks, call frames and the run loops.
//
// Every run of compiled code goes through VM_RunCode, which takes one value-stack block from a
// pool, places the arguments at its top, writes the outermost frame header below them and runs
// the decoded handlers of the code's buffer in VM_RunLoop (or VM_RunLoopDebug with a debugger).
// The stack grows downwards. Headers refer to each other and to argument arrays only by their
// distance from the block's end, so a block can be moved when it grows.
//
// The value stack never leaves its block: the loop grows the block (16 KB at a time) whenever
// fewer than kVMStackReserve bytes remain below the stack pointer, and an instruction that pops
// more than its frame holds stops the code with an error.
#pragma once

#include <cstdint>

#include "value/rvalue.h"
#include "vm/vm_buffer.h"

class CCode;
class CInstance;
class CScript;
class QBObjectBase;
struct BuiltinFunctionEntry;
struct VMRegStep;

constexpr uint32_t kVMFrameMarker = 0xAABBCCDDu;
constexpr int32_t kVMStackBlockBytes = 32768;   // a block from the pool
constexpr int32_t kVMStackGrowBytes = 16384;    // added by each growth
constexpr int32_t kVMStackReserve = 1024;       // room kept below the stack pointer
constexpr int32_t kVMStackPoolChunkBytes = 1048576;
constexpr int32_t kVMStackFreeTopBytes = 16;    // left free at the block's end
// Script calls nested in all running code at once; a deeper call is an error instead of a stack
// that grows without bound (each frame takes at least its 120-byte header).
constexpr int32_t kVMMaxScriptDepth = 8192;
// VM_RunCode calls nested through native code (built-ins and callbacks that run script code);
// each takes machine stack, so a deeper run is refused with an error.
constexpr int32_t kVMMaxNestedRuns = 256;
// Machine stack a run lets handlers that go on to the next instruction themselves use.
constexpr int32_t kVMInlineStackBytes = 65536;

// One try block of a frame (pushed and popped by the try hooks). Stack positions are kept as
// distances from the block's end, like the headers' links, so they stay right when the block
// grows. A header owns its whole list: popping the header frees every record on it, and the
// outermost header's list is freed when the run ends.
struct TryRecord {
  TryRecord* next;         // the enclosing try of the same frame, or null
  CInstance* self;         // self and other to restore
  CInstance* other;
  int32_t resumeStack;     // distance of the resume stack position from the block's end
  int32_t catchOffset;     // byte offset of the catch handler, -1 for none
  int32_t finallyOffset;   // byte offset of the finally handler, -1 for none
  int32_t argc;            // argument count to restore
  int32_t args;            // argument array to restore, distance from the block's end
};

// What a script frame's return must undo besides restoring the caller, as its call noted.
constexpr int32_t kVMPlainReturnNone = 0;    // everything: a constructor's frame, or no caller
constexpr int32_t kVMPlainReturnBare = 1;    // nothing: the frame runs without a locals object
constexpr int32_t kVMPlainReturnLocals = 2;  // the locals object, when the frame owns it
// The struct made handed back in place of the result: the frame a 'new' runs its constructor
// in within the running code (DoNewObjectFast), returned by VM_ReturnNewObject
constexpr int32_t kVMPlainReturnNewObject = 3;

// Written into the stack block directly below each frame's arguments: what a return needs to
// resume the caller.
struct VMFrameHeader {
  uint32_t marker;                  // kVMFrameMarker
  // kVMPlainReturn*: what the frame's return must undo (beside the marker, so that a return
  // tests both with one compare)
  int32_t plainReturn;
  // Bytes between the end of the frame's arguments and the caller's stack above them: 4 when
  // the call moved arguments pushed over a 4-byte item down onto a value's alignment (so that
  // they and this header are aligned), else 0. The return's result slot ends there.
  int32_t argsGap;
  int32_t callerArgc;
  int32_t callerHeader;             // distance from the block's end, -1 for none
  int32_t callerLocalsSupplied;
  // The caller's arguments lie just above its header, so they are not saved here.
  // The caller's step at callerIndex when a call step of a whole run of register steps made the
  // call (the return goes on with it at once); null otherwise.
  const VMRegStep* resumeStep;
  CInstance* callerSelf;
  CInstance* callerOther;
  CCode* callerCode;
  VMBuffer* callerBuffer;           // null in the outermost header: no caller
  // The caller's line table, source and name are those of callerCode (VM_CallerName,
  // VM_CallerLines), read from it when a call stack is written.
  // The struct a 'new' made, when this is the frame its constructor runs in (see
  // DoNewObjectFast); read only with plainReturn kVMPlainReturnNewObject, which every header
  // written with it sets (null for any other frame).
  QBObjectBase* constructed;
  BuiltinFunctionEntry* savedBuiltin;        // a 'new' frame's: the current built-in before it
  int64_t savedOwner;                        // a 'new' frame's: the array owner before it
  TryRecord* tryRecord;
  QBObjectBase* callerLocals;
  QBObjectBase* savedPrototype;     // self's prototype link before a constructor call (written
                                    // only by calls that may construct)
  int32_t callerIndex;              // number of the caller's next instruction in callerBuffer
  uint32_t savedHolders;            // a 'new' frame's: the holder stack's count before the 'new'
};
static_assert(sizeof(VMFrameHeader) == 120, "a frame header takes 120 bytes of the block");

// One running VM_RunCode, kept in that call's machine stack frame.
struct VMFrame {
  VMFrame* newer;
  VMFrame* older;
  uint8_t* stack;            // the stack block
  int32_t localsSupplied;    // 1: the locals object belongs to someone else
  QBObjectBase* locals;
  CInstance* self;
  CInstance* other;
  CCode* code;
  VMFrameHeader* header;     // the running script's arguments lie just above it (VM_FrameArgs)
  VMBuffer* buffer;
  // Copied from the buffer (side by side, in the buffer's order: see EnterBufferAt).
  const uint8_t* data;       // the buffer's bytecode
  const VMInstruction* instructions;  // the buffer's decoded instructions
  int32_t* offsetIndex;
  const VMRegStep* const* regSteps = nullptr;  // the buffer's register steps by instruction
  int32_t size;              // bytecode size in bytes
  int32_t endIndex;          // the loop stops at this instruction number (the buffer's end)

  uint32_t debugWord;
  int32_t stackSize;         // block size in bytes
  int32_t nextIndex;         // number of the next instruction in the decoded array
  int32_t depth;             // script calls nested inside this frame
  int32_t outerDepth;        // script frames of the runs this one is nested in
  bool stopping = false;     // a suppressed VM error ended the run; its script frames go at its end
  uintptr_t stackFloor = 0;  // handlers stop going on to the next instruction themselves when
                             // the machine stack reaches this address
};

// The running script's arguments of 'frame' (their count is VM_ArgCount): every frame's
// arguments lie just above its header.
inline RValue* VM_FrameArgs(const VMFrame* frame) {
  return reinterpret_cast<RValue*>(reinterpret_cast<uint8_t*>(frame->header) +
                                   sizeof(VMFrameHeader));
}

// Whether 'header' is that of a frame a constructor runs in for a 'new' made in the running code
// rather than in a run of its own (DoNewObjectFast): its caller counts as a frame record.
inline bool VM_NewObjectFrameHeader(const VMFrameHeader* header) {
  return header->plainReturn == kVMPlainReturnNewObject && header->constructed != nullptr;
}

// The name and debug line table of a frame's running code (its code's own).
const char* VM_FrameName(const VMFrame* frame);
VMBuffer* VM_FrameLines(const VMFrame* frame);
// The same of the code a frame header's caller was running.
const char* VM_CallerName(const VMFrameHeader* header);
VMBuffer* VM_CallerLines(const VMFrameHeader* header);

// Places 'frame' at byte offset 'offset' of its buffer: an instruction, or the end (any offset at
// or past the buffer's size).
inline void VM_SetPosition(VMFrame* frame, int32_t offset) {
  frame->nextIndex = offset >= frame->size ? frame->endIndex : frame->offsetIndex[offset / 4];
}
// Byte offset of the instruction being executed: the one before the frame's next instruction,
// which every dispatch places just before it runs a handler (a handler that jumps reads this
// before it moves the frame).
inline int32_t VM_CurrentOffset(const VMFrame* frame) {
  return frame->nextIndex > 0 ? frame->instructions[frame->nextIndex - 1].offset : 0;
}
// The stack-bounds test the loop makes after each handler: fewer than kVMStackReserve bytes left
// below 'sp', or 'sp' above the running frame's own stack area.
inline bool VM_StackOutOfBounds(const uint8_t* sp, const VMFrame* frame) {
  return sp < frame->stack + kVMStackReserve || sp > reinterpret_cast<uint8_t*>(frame->header);
}
// Stops the frame's loop at its buffer's end.
inline void VM_StopAtEnd(VMFrame* frame) { frame->nextIndex = frame->endIndex; }

// ---- Interpreter registers (main thread only) ----
extern VMFrame* VM_CurrentFrame;
extern int32_t VM_ArgCount;
extern RValue* VM_Args;
extern bool g_VMTrace;  // "-trace": every run writes "script = %s\n"

// Pending unwind of a script exception, set by the exception dispatch and consumed by the loops.
struct VMUnwindState {
  bool pending = false;
  VMFrame* catchFrame = nullptr;
  uint8_t* catchStack = nullptr;
  RValue caught{};
  int32_t catchArgc = 0;
  RValue* catchArgs = nullptr;
};
extern VMUnwindState g_VMUnwind;

// The largest locals count of the data file (locals objects are made with this many slots).
extern int32_t g_VMMaxLocals;

// ---- Hooks ----
// Fills the value layer's function-object hooks (g_ScriptFunctionHooks) with the interpreter's
// script runner; once at start-up, before any code runs, and by the test programs.
void Script_InstallHooks();

// ---- Running code ----

// Runs 'code' from its start offset to its end or its exit; the last value left on the stack is
// copied into 'result' (when given). 'locals' null: a fresh "Locals" object is made and freed.
void VM_RunCode(CCode* code, CInstance* self, CInstance* other, RValue* result,
                QBObjectBase* locals, int32_t argc, RValue* args);
void VM_RunLoop(VMFrame* frame, RValue* result);
void VM_RunLoopDebug(VMFrame* frame, RValue* result, bool freeLocals);
// Whether 'code' (decoded) may use a locals object; worked out on its first ask and kept.
bool VM_CodeNeedsLocals(CCode* code);
// Leaves the innermost script frame of 'frame'; returns the address just above its arguments
// and their gap (VMFrameHeader::argsGap), where the caller's stack goes on.
uint8_t* VM_PopFrame(uint8_t* sp, VMFrame* frame);
// Frees every try record of 'h' and leaves its list empty.
void VM_FreeTryRecords(VMFrameHeader* h);
// Pushes a script frame for 'script' with the 'argc' arguments at 'args' (on the frame's stack,
// argument 0 lowest) and switches 'frame' to it; returns the new stack pointer (the callee's
// header). 'locals' null: the frame makes and owns its locals object. A null script raises
// "call to non-existent script\n"; code without bytecode returns undefined at once.
uint8_t* VM_CallScript(CScript* script, int32_t argc, RValue* args, VMFrame* frame,
                       QBObjectBase* locals);
// VM_CallScript for a callee that runs with 'calleeSelf' (a method's bound self or "this"):
// the array owner and a constructor's prototype link are set on that self.
uint8_t* VM_CallScriptWithSelf(CScript* script, int32_t argc, RValue* args, VMFrame* frame,
                               QBObjectBase* locals, CInstance* calleeSelf);
// Script frames currently pushed over every running VMFrame.
int32_t VM_ScriptDepth();
// The running script's argument 'n' (0 .. VM_ArgCount - 1), or null for any other 'n'. Reads and
// writes of arguments by number go through it, so none lands outside the argument area.
RValue* VM_ArgumentSlot(int32_t n);
// Moves the frame's stack into a block kVMStackGrowBytes larger; returns the moved 'sp'.
uint8_t* VM_GrowStack(uint8_t* sp, VMFrame* frame);

// Whether a debugger connection exists (the debug loop runs then).
extern bool g_VMDebuggerConnected;

// ---- Stack pool (tests and statistics) ----
int32_t VMStackPool_CellsInUse();
int32_t VMStackPool_CellsFree();
// Gives the pool's memory back when no cell is in use (the next run starts a fresh pool); false,
// and nothing changed, while a cell is in use.
bool VMStackPool_Release();

// ---- Instruction handlers (the handler contract of vm_buffer.h) ----
// Arithmetic, comparison and conversion.
uint8_t* DoMul(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoDiv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoRem(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoMod(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoAdd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoSub(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoAnd(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoOr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoXor(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoNeg(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoNot(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoShl(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoShr(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoSet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// Stack, branches and returns.
uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPushInt(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// dup.i 0, dup.d 0 and dup.v 0: the one item copied without the general handler's set-up;
// anything else by DoDup.
uint8_t* DoDupOneFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoExit(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// The break instruction (break_instruction.cpp): the element, owner, statics and nullish
// sub-operations, and sub-operation 0, the breakpoint stop.
uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// The handler of break word 'word' when its sub-operation has a quick one of its own (the
// element sub-operations of a[i][j] and its index check), else null: DoBreak runs it.
VMHandler VM_BreakHandler(uint32_t word);
// Raises "unsupported instruction" for an instruction with no handler.
uint8_t* DoUnsupported(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

// Variable access and with scopes (variable_instructions.cpp).
uint8_t* DoPushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// push.v / pop.v.v of self.x or other.x with the kind in the word, no index and no write intent
// (a built-in instance variable among them): the general access without the decoding.
uint8_t* DoPushObjectMember(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPopObjectMember(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);
// pushenv and popenv (not the break-out form) as a chain of steps runs them, 's' the step of the
// one instruction: what their handlers do, but where the handler would jump (pushenv: no target, popenv: the next target's body
// again) 'jumps' is set and the caller goes to the jump's target itself. Null, with nothing
// changed, for anything the handler must run itself: an error to report, too little stack room.
uint8_t* VM_EnterWithStep(const VMRegStep* s, uint8_t* sp, RValue* slots, VMFrame* frame,
                          bool* jumps);
uint8_t* VM_LeaveWithStep(const VMRegStep* s, uint8_t* sp, RValue* slots, VMFrame* frame,
                          bool* jumps);
// pushenv as a step whose target kind and value wait (VMRegKind::kEnterWith): the value read
// where it lies, as its push would find it; otherwise as VM_EnterWithStep, the stack pointer
// being the one past the operands. Nothing read is released: the value stays where it lies.
uint8_t* VM_EnterWithReadStep(const VMRegStep* s, uint8_t* sp, RValue* slots, VMFrame* frame,
                              bool* jumps);
// The same of a constant object index (the kind form's 'right.i'): its instances entered
// straight from the walk of its instance list.
uint8_t* VM_EnterWithObjectStep(const VMRegStep* s, uint8_t* sp, RValue* slots, VMFrame* frame,
                                bool* jumps);
// The entry of a with over object index 'kind' whose instance list's walk wrote 'n' targets at
// 'targets' (VMWorld_CollectObjectTargets; -1: the world's general walk gives them), 'past' past
// its operands and room for the largest record below it. 'skips' set where no target leaves
// the body to be skipped; null with nothing changed where the handler must run.
uint8_t* VM_EnterWithTargets(uint32_t word, uint8_t* past, VMFrame* frame, int32_t kind,
                             QBObjectBase* const* targets, int32_t n, bool* skips);

// Calls (call_instructions.cpp).
uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame);

// Checks that 'bytes' more bytes can be pushed below 'sp', growing the block when needed;
// returns the (possibly moved) sp, or null after a stack-overflow error (the code then finishes).
uint8_t* VM_EnsureStack(uint8_t* sp, VMFrame* frame, int64_t bytes);
// Window messages are pumped every 4,096 branches: the branches left before the next pump, and
// the pumps so far.
constexpr int32_t kVMBranchesPerPump = 4096;
extern int32_t g_VMBranchesLeft;
extern uint64_t g_VMBranchPumps;
// Pumps the window messages and starts the next stretch of branches.
void VM_PumpAfterBranches();
// Counts one branch taken or not; one decrement and test on the hot path.
inline void VM_CountBranch() {
  if (--g_VMBranchesLeft == 0) [[unlikely]] VM_PumpAfterBranches();
}
// Branches counted since start-up.
inline uint64_t VM_BranchesCounted() {
  return g_VMBranchPumps * kVMBranchesPerPump + (kVMBranchesPerPump - g_VMBranchesLeft);
}
