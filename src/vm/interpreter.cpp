// The interpreter core: the stack-block pool, VM_RunCode, the two run loops, frame popping,
// stack growth, and the handlers of the stack, branch and return instructions.
//
// Why the hot path looks as it does:
// - Threaded handlers. Code is decoded once into an array of {word, offset, handler}; the
//   decoder picks each instruction's handler for its shape (fast_handlers.h: a local push, a
//   typed add, ret.v, a script call ...), so the loop makes one indirect call per instruction
//   with no switch on the opcode. The debug loop alone goes back to the general table.
// - Register steps. Number expressions, comparisons with their branch, element reads of local
//   arrays and jumps are decoded a second time into steps that read their operands where they
//   live and run one after another inside one handler call (register_code.h); a step whose
//   guard fails runs its instructions through the general handlers.
// - Tail-call chains. A handler that leaves the stack as it found it runs the next instruction
//   itself (VM_RunNext) as its last act, so straight-line code goes from handler to handler
//   without the loop. Calls and returns do so only above the frame's machine-stack floor
//   (RunNextInline), which bounds the machine stack where the compiler makes no tail call.
// - The lean call path. A script call by id whose callee is runnable, not a constructor, given
//   at least its declared arguments, with room on the stack and no trace, writes the frame
//   header just below the arguments already on the stack (EnterScriptFrame: no clearing, no
//   copy) and starts the callee at once; ret.v pops the frame inline (PopPlainFrame) and
//   goes on in the caller. Anything else takes PushScriptFrame, which makes every check in
//   order. Those lean paths live in frame_calls.h, so that the call and return steps of the
//   register steps make them inline too.
// The loop keeps the stack pointer in a local and tests the stack bounds and a pending unwind
// once per handler, both marked unlikely.
#include "vm/interpreter.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstddef>
#include <cstring>

#include "host/message_pump.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/script_ref.h"
#include "value/value_services.h"
#include "value/var_map.h"
#include "vm/arguments.h"
#include "vm/array_element.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/fast_handlers.h"
#include "vm/frame_calls.h"
#include "vm/instructions.h"
#include "vm/method_binding.h"
#include "vm/method_calls.h"
#include "vm/register_code.h"
#include "vm/scripts.h"
#include "vm/string_table.h"
#include "vm/stranded_items.h"

using vm_frame::BlockEnd;
using vm_frame::EnterBufferAt;
using vm_frame::EnterPlainCall;
using vm_frame::EnterMethodCall;
using vm_frame::EnterScriptFrame;
using vm_frame::PlainReturnKind;
using vm_frame::PlainMethodSelf;
using vm_frame::PlainScriptCall;
using vm_frame::PopPlainFrame;
using vm_frame::ReleaseArgumentSlots;
using vm_frame::ResumeCaller;
using vm_frame::ResumeCallerArguments;
using vm_frame::ReturnPlain;
using vm_frame::kReturnedUndefined;
using vm_frame::ScriptOfCall;
using vm_frame::StackTop;

VMFrame* VM_CurrentFrame = nullptr;
int32_t VM_ArgCount = 0;
RValue* VM_Args = nullptr;
bool g_VMTrace = false;
bool g_VMDebuggerConnected = false;
VMUnwindState g_VMUnwind;
int32_t g_VMMaxLocals = 0;
int32_t g_VMBranchesLeft = kVMBranchesPerPump;
uint64_t g_VMBranchPumps = 0;

void VM_PumpAfterBranches() {
  g_VMBranchesLeft = kVMBranchesPerPump;
  ++g_VMBranchPumps;
  PumpMessages();
}

namespace {
int32_t g_VMRunNesting = 0;  // VM_RunCode calls running at once, and 'new' frames (see below)
// Constructor frames of 'new' pushed in running code (DoNewObjectFast): each stands for the
// run F_NewKXLObject would have started, so VM_ScriptDepth leaves them out.
int32_t g_VMNewFrames = 0;
}  // namespace

// The raise of an instruction this interpreter does not carry out yet.
uint8_t* DoUnsupported(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  VM_Error(frame, "Interpreter: unsupported instruction %s%s (offset %d)",
           VM_OpcodeName(VM_WordOpcode(word)), VM_TypeSuffix(VM_WordType1(word)), VM_CurrentOffset(frame));
  return sp;
}

namespace {

// A value stack may grow to this size; past it the code stops with a stack-overflow error
// instead of taking memory without bound.
constexpr int32_t kVMStackMaxBytes = 64 * 1024 * 1024;

// ---- VMStackPool: 32 KB cells carved from 1 MB chunks ----
// Each chunk's first word links to the next chunk; each returned cell's first word links to the
// next returned cell. Cells start at the first 32 KB boundary after the chunk's 16-byte link
// field; a cell is filled with kPoolFillByte when it is first handed out.
constexpr int32_t kPoolCellsPerChunk = 31;
constexpr int32_t kPoolChunkAllocBytes = 1081360;  // room for 31 aligned cells after the link
constexpr uint8_t kPoolFillByte = 0x78;

struct VMStackPool {
  uint8_t* chunks = nullptr;
  uint8_t* freeCells = nullptr;  // cells handed out before and returned
  uint8_t* freshCells = nullptr;  // the newest chunk's cells never handed out, in address order
  int32_t freshCount = 0;
  int32_t inUse = 0;
  int32_t free = 0;
};

VMStackPool g_pool;
bool g_poolReady = false;

uint8_t* ReadLink(const uint8_t* p) {
  uint8_t* link;
  std::memcpy(&link, p, sizeof(link));
  return link;
}

void WriteLink(uint8_t* p, uint8_t* link) { std::memcpy(p, &link, sizeof(link)); }

// A new chunk's cells are neither linked nor filled here: each is filled when first handed out,
// so a chunk's pages are touched only as its cells come into use.
bool VMStackPool_Grow() {
  auto* chunk = static_cast<uint8_t*>(
      MemoryManager::Alloc(kPoolChunkAllocBytes, __FILE__, __LINE__, false));
  if (chunk == nullptr) return false;
  WriteLink(chunk, g_pool.chunks);
  g_pool.chunks = chunk;
  uintptr_t first = (reinterpret_cast<uintptr_t>(chunk) + 16 + kVMStackBlockBytes - 1) &
                    ~static_cast<uintptr_t>(kVMStackBlockBytes - 1);
  g_pool.freshCells = chunk + (first - reinterpret_cast<uintptr_t>(chunk));
  g_pool.freshCount = kPoolCellsPerChunk;
  g_pool.free += kPoolCellsPerChunk;
  return true;
}

uint8_t* VMStackPool_Take() {
  uint8_t* cell = g_pool.freeCells;
  if (cell != nullptr) {
    g_pool.freeCells = ReadLink(cell);
  } else {
    if (g_pool.freshCount == 0 && !VMStackPool_Grow()) return nullptr;
    cell = g_pool.freshCells;
    g_pool.freshCells += kVMStackBlockBytes;
    --g_pool.freshCount;
    std::memset(cell, kPoolFillByte, kVMStackBlockBytes);
  }
  ++g_pool.inUse;
  --g_pool.free;
  return cell;
}

bool InPoolChunk(const uint8_t* block) {
  for (const uint8_t* c = g_pool.chunks; c != nullptr; c = ReadLink(c)) {
    if (block >= c + 16 && block < c + 16 + kVMStackPoolChunkBytes) return true;
  }
  return false;
}

// Returns a pool cell to the pool; any other block (one that grew) goes back to the memory
// manager.
void VMStackPool_Return(uint8_t* block) {
  if (block == nullptr) return;
  if (!InPoolChunk(block)) {
    MemoryManager::Free(block);
    return;
  }
  WriteLink(block, g_pool.freeCells);
  g_pool.freeCells = block;
  --g_pool.inUse;
  ++g_pool.free;
}

// A block of at least 'bytes' bytes: a pool cell when it fits, else its own allocation.
uint8_t* TakeStackBlock(int32_t bytes) {
  if (bytes <= kVMStackBlockBytes) return VMStackPool_Take();
  return static_cast<uint8_t*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
}

void LoadValue(RValue* out, const uint8_t* p) { std::memcpy(out, p, sizeof(RValue)); }
void StoreValue(uint8_t* p, const RValue& v) { std::memcpy(p, &v, sizeof(RValue)); }

// Makes the typed item of 'type' at 'p' (its stack bytes) into a whole value.
RValue TypedItemToValue(int type, const uint8_t* p) {
  RValue v{};
  v.flags = 0;
  switch (type) {
    case kTypeDouble:
      std::memcpy(&v.val, p, 8);
      v.kind = kKindReal;
      break;
    case kTypeFloat: {
      float f;
      std::memcpy(&f, p, 4);
      v.val = f;
      v.kind = kKindReal;
      break;
    }
    case kTypeInt32:
      std::memcpy(&v.v32, p, 4);
      v.kind = kKindInt32;
      break;
    case kTypeInt64:
      std::memcpy(&v.v64, p, 8);
      v.kind = kKindInt64;
      break;
    case kTypeBool: {
      int32_t b;
      std::memcpy(&b, p, 4);
      v.val = b != 0 ? 1.0 : 0.0;
      v.kind = kKindBool;
      break;
    }
    case kTypeString: case kTypeDebugString:
      std::memcpy(&v.pRefString, p, 8);
      v.kind = kKindString;
      break;
    case kTypeVariable:
      LoadValue(&v, p);
      break;
    default:
      v.kind = kKindUndefined;
      break;
  }
  return v;
}

// The stack bytes of a return value of 'type' (type 15 pushes an undefined value first).
int ReturnSizeOfType(int type) {
  switch (type) {
    case kTypeDouble: case kTypeInt64: case kTypeString: return 8;
    case kTypeFloat: case kTypeInt32: case kTypeBool: return 4;
    case kTypeVariable: case kTypeImmediate: return 16;
    default: return 0;
  }
}

// Handles an out-of-bounds stack pointer: grows the block, or stops the code on underflow.
uint8_t* FixStack(uint8_t* sp, VMFrame* frame) {
  if (sp > StackTop(frame)) {
    VM_Error(frame, "Interpreter: value stack underflow (offset %d)", VM_CurrentOffset(frame));
    return StackTop(frame);
  }
  uint8_t* moved = VM_EnsureStack(sp, frame, kVMStackReserve);
  return moved != nullptr ? moved : StackTop(frame);
}

// Takes a pending unwind aimed at 'frame': the caught value goes on its catch stack. True when
// the loop goes on in this frame.
bool TakeUnwind(VMFrame* frame, uint8_t** sp) {
  if (g_VMUnwind.catchFrame != frame) return false;
  *sp = g_VMUnwind.catchStack - 16;
  StoreValue(*sp, g_VMUnwind.caught);
  VM_RegStepsEnteredAt(frame->buffer, frame->nextIndex,
                       reinterpret_cast<uint8_t*>(frame->header) - *sp);
  g_VMUnwind.pending = false;
  VM_ArgCount = g_VMUnwind.catchArgc;
  VM_Args = g_VMUnwind.catchArgs;
  return true;
}

// What happens to a script exception thrown inside a loop: true when the loop resumes (at the
// frame's pc, possibly after a catch took it over), false when it must leave. The items the
// raise stranded are released as far as the stack is dropped: below a catch of this frame's,
// else all of them, the frame being left.
bool DispatchException(QBKXLException& e, VMFrame* frame, uint8_t** sp,
                       VMStrandedItems* stranded) {
  if (!VM_HasActiveTry()) {
    VM_ReleaseStrandedItems(stranded, nullptr);
    throw;
  }
  g_VMUnwind.caught = e.value;
  try {
    if (!Exception_ThrowValue(&e.value)) throw;
  } catch (...) {
    VM_ReleaseStrandedItems(stranded, nullptr);
    throw;
  }
  VM_CurrentFrame = frame;
  if (!g_VMUnwind.pending) return true;
  VM_ReleaseStrandedItems(stranded, g_VMUnwind.catchFrame == frame ? g_VMUnwind.catchStack
                                                                  : nullptr);
  return TakeUnwind(frame, sp);
}

// The struct of the 'new' whose frame is the innermost one, or null for any other frame: its
// return hands the caller that struct in place of whatever the constructor returns.
[[gnu::always_inline]] inline QBObjectBase* NewObjectOfFrame(const VMFrame* frame) {
  const VMFrameHeader* h = frame->header;
  const bool made = frame->depth > 0 && h != nullptr && h->marker == kVMFrameMarker &&
                    VM_NewObjectFrameHeader(h);
  return made ? h->constructed : nullptr;
}

// Replaces the constructor's result 'value' (dropped, as the built-in drops it) by the struct
// 'made', when the frame left was a 'new' frame ('made' not null).
inline void TakeNewObject(RValue* value, QBObjectBase* made) {
  if (made == nullptr) return;
  RValue_Free(value);
  value->pObj = made;
  value->flags = 0;
  value->kind = kKindObject;
}

// Pops every script frame 'frame' still holds, without raising: a header that is not whole ends
// the walk (its frames are dropped as they are).
void PopLeftoverFrames(VMFrame* frame) {
  while (frame->depth > 0 && frame->stack != nullptr) {
    const VMFrameHeader* h = frame->header;
    if (h == nullptr || h->marker != kVMFrameMarker || h->callerBuffer == nullptr) {
      frame->depth = 0;
      break;
    }
    VM_PopFrame(StackTop(frame), frame);
  }
}

// Gives back the stack block with what lives in it: the script frames still pushed and the try
// records of the outermost header.
void ReleaseFrameStack(VMFrame* frame) {
  PopLeftoverFrames(frame);
  if (frame->stack != nullptr && frame->header != nullptr &&
      frame->header->marker == kVMFrameMarker) {
    VM_FreeTryRecords(frame->header);
  }
  VMStackPool_Return(frame->stack);
  frame->stack = nullptr;
}

// Releases what a frame took: its stack block and a locals object it made.
void ReleaseFrameResources(VMFrame* frame) {
  ReleaseFrameStack(frame);
  if (frame->localsSupplied == 0 && frame->locals != nullptr) LocalsObjectFree(frame->locals);
  frame->locals = nullptr;
}

// Steps 2-4 of both loops around one handler-fetch rule: 'debug' fetches the general handler of
// the opcode instead of the decoded array.
template <bool kDebug>
uint8_t* RunInstructions(VMFrame* frame, uint8_t* sp) {
  for (;;) {
    try {
      for (;;) {
        bool leave = false;
        // The stack pointer lives in a register here; 'sp', which the exception path reads and
        // writes through its address, receives each new value as a store.
        uint8_t* top = sp;
        for (;;) {
          const int32_t index = frame->nextIndex;
          if (index >= frame->endIndex) break;
          const VMInstruction& in = frame->instructions[index];
          // The debug loop reads the word in the bytecode, where a breakpoint may stand.
          uint32_t word = in.word;
          if constexpr (kDebug) std::memcpy(&word, frame->data + in.offset, 4);
          VMHandler handler = kDebug ? g_VMHandlerTable[VM_WordSlot(word)] : in.handler;
          frame->nextIndex = index + 1;
          if constexpr (kDebug) VM_CurrentFrame = frame;
          top = handler(word, top, frame->data + in.offset + 4, frame);
          if constexpr (kDebug) VM_CurrentFrame = frame;
          if (VM_StackOutOfBounds(top, frame)) [[unlikely]] top = FixStack(top, frame);
          sp = top;
          if (g_VMUnwind.pending) [[unlikely]] {
            if (!TakeUnwind(frame, &sp)) {
              leave = true;
              break;
            }
            top = sp;
          }
        }
        if (leave || frame->depth == 0) return sp;
        // A suppressed VM error stopped the run: the leftover script frames are popped by the
        // run's end, and nothing is handed back as a result.
        if (frame->stopping) [[unlikely]] return StackTop(frame);
        // A called script ran off its end: it returns the number 0 (a constructor's 'new'
        // its struct, the value left on top dropped as the run it stands for drops it).
        QBObjectBase* made = NewObjectOfFrame(frame);
        RValue zero{};
        zero.kind = kKindReal;
        if (made != nullptr && sp + 16 <= StackTop(frame)) LoadValue(&zero, sp);
        sp = VM_PopFrame(sp, frame) - 16;
        TakeNewObject(&zero, made);
        StoreValue(sp, zero);
      }
    } catch (QBKXLException& e) {
      VMStrandedItems stranded;
      VM_FindStrandedItems(frame, sp, kDebug, &stranded);
      if (!DispatchException(e, frame, &sp, &stranded)) return sp;
    }
  }
}

// Step 6 of both loops: the result and the frame's resources.
void FinishLoop(VMFrame* frame, uint8_t* sp, RValue* result, bool freeLocals) {
  if (result != nullptr && sp + 16 <= StackTop(frame)) LoadValue(result, sp);
  if (freeLocals) ReleaseFrameResources(frame);
}

}  // namespace

// ---- Stack growth ----

uint8_t* VM_EnsureStack(uint8_t* sp, VMFrame* frame, int64_t bytes) {
  while (sp - frame->stack < bytes + kVMStackReserve) {
    if (frame->stackSize > kVMStackMaxBytes - kVMStackGrowBytes) {
      VM_Error(frame, "Interpreter: value stack overflow (%d bytes)", frame->stackSize);
      return nullptr;
    }
    sp = VM_GrowStack(sp, frame);
    if (sp == nullptr) return nullptr;
  }
  return sp;
}

uint8_t* VM_GrowStack(uint8_t* sp, VMFrame* frame) {
  const int32_t newSize = frame->stackSize + kVMStackGrowBytes;
  auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(newSize, __FILE__, __LINE__, true));
  if (block == nullptr) {
    VM_Error(frame, "Interpreter: value stack overflow (%d bytes)", frame->stackSize);
    return nullptr;
  }
  uint8_t* old = frame->stack;
  std::memcpy(block + kVMStackGrowBytes, old, frame->stackSize);
  const ptrdiff_t delta = (block + kVMStackGrowBytes) - old;
  auto moved = [&](auto* p) {
    auto* b = reinterpret_cast<uint8_t*>(p);
    return (b >= old && b <= old + frame->stackSize) ? reinterpret_cast<decltype(p)>(b + delta) : p;
  };
  frame->header = moved(frame->header);
  VM_Args = moved(VM_Args);
  if (g_VMUnwind.catchFrame == frame) g_VMUnwind.catchStack = moved(g_VMUnwind.catchStack);
  sp += delta;
  frame->stack = block;
  frame->stackSize = newSize;
  VMStackPool_Return(old);
  return sp;
}

// ---- Frames ----

void VM_FreeTryRecords(VMFrameHeader* h) {
  while (h->tryRecord != nullptr) {
    TryRecord* t = h->tryRecord;
    h->tryRecord = t->next;
    MemoryManager::Free(t);
  }
}

namespace {

// What a 'new' frame puts back when it is left, as the built-in call and the run it stands for
// would on their way out.
struct NewObjectState {
  uint32_t holders;
  BuiltinFunctionEntry* builtin;
  int64_t owner;
};

// 'kScratchUnused': the scratch text is known to hold nothing (its reset has nothing to do).
template <bool kScratchUnused = false>
void LeaveNewObjectFrame(VMFrame* frame, const NewObjectState& before) {
  if (g_GCContextStack.count > before.holders) g_GCContextStack.count = before.holders;
  g_pCurrentBuiltin = before.builtin;
  g_CurrentArrayOwner = before.owner;
  --g_VMRunNesting;
  --g_VMNewFrames;
  ++frame->outerDepth;
  if constexpr (!kScratchUnused) g_ScratchText.Reset();
}

// VM_PopFrame: leaves the innermost script frame with everything a frame may hold.
[[gnu::noinline]] uint8_t* PopScriptFrame(uint8_t* sp, VMFrame* frame) {
  VMFrameHeader* h = frame->header;
  if (h == nullptr || h->marker != kVMFrameMarker) {
    VM_Error(frame, "Interpreter: corrupted frame header (offset %d)", VM_CurrentOffset(frame));
    return sp;
  }
  --frame->depth;
  if (h->callerBuffer == nullptr) return reinterpret_cast<uint8_t*>(h) + sizeof(VMFrameHeader);
  uint8_t* blockEnd = BlockEnd(frame);
  RValue* leftArgs = VM_FrameArgs(frame);
  const int32_t leftArgc = VM_ArgCount;
  const int32_t gap = h->argsGap;
  const bool newFrame = VM_NewObjectFrameHeader(h);
  NewObjectState before{};
  if (newFrame) before = NewObjectState{h->savedHolders, h->savedBuiltin, h->savedOwner};
  if (!newFrame && frame->code != nullptr && (frame->code->flags & kCodeFlagConstructor) != 0 &&
      frame->self != nullptr) {
    reinterpret_cast<QBObjectBase*>(frame->self)->prototype = h->savedPrototype;
  }
  if (frame->localsSupplied == 0 && frame->locals != nullptr) LocalsObjectFree(frame->locals);
  ResumeCaller(frame, h, blockEnd);
  // A frame left by a return, an exit or an unwind takes its whole try list with it.
  VM_FreeTryRecords(h);
  ReleaseArgumentSlots(leftArgs, leftArgc);
  ResumeCallerArguments(frame, h, blockEnd);
  if (newFrame) LeaveNewObjectFrame(frame, before);
  return reinterpret_cast<uint8_t*>(leftArgs + leftArgc) + gap;
}

// The return of a 'new' frame (DoNewObjectFast) whose header holds nothing else to undo: no try
// record, a caller whose buffer is still decoded. It releases what PopScriptFrame releases, in
// its order, and the struct made replaces the constructor's result 'value' (dropped, as the
// built-in drops it). Returns the caller's stack pointer with the struct on top, or null with
// nothing changed for any other frame. 'kExit': the return of exit.i, whose value is undefined.
// 'kQuiet': the frame is known to have nothing to release (ExitCallsNothing), so nothing is
// called and the return keeps to the registers a call may clobber.
template <bool kExit, bool kQuiet = false>
[[gnu::always_inline]] inline uint8_t* ReturnNewObject(const void* returned, VMFrame* frame) {
  VMFrameHeader* h = frame->header;
  // The marker and the return kind in one load (a running frame always has a header).
  uint64_t head;
  std::memcpy(&head, h, 8);
  if (head != vm_frame::kVMNewObjectHeaderHead || frame->depth == 0 ||
      h->constructed == nullptr || h->tryRecord != nullptr || h->callerBuffer == nullptr ||
      h->callerBuffer->handlers == nullptr) {
    return nullptr;
  }
  // Held aside first: the releases below may use the stack where the value lies.
  RValue value{};
  if constexpr (!kExit) std::memcpy(&value, returned, sizeof(RValue));
  const NewObjectState before{h->savedHolders, h->savedBuiltin, h->savedOwner};
  QBObjectBase* const made = h->constructed;
  RValue* const args = VM_FrameArgs(frame);
  const int32_t argc = VM_ArgCount;
  const int32_t gap = h->argsGap;
  --frame->depth;
  if (!kQuiet && frame->localsSupplied == 0 && frame->locals != nullptr) {
    LocalsObjectFree(frame->locals);
  }
  uint8_t* blockEnd = BlockEnd(frame);
  // The caller's buffer was found decoded above.
  ResumeCaller<true, kQuiet>(frame, h, blockEnd);
  // Structs and methods are the collector's (dropping one does nothing), so only the arguments
  // that hold a count or a pointee are dropped; the slots are free stack from here on.
  if constexpr (!kQuiet) {
    for (int32_t i = 0; i < argc; ++i) {
      if (!vm_frame::ReleasesNothing(args[i].kind)) [[unlikely]] RValue_Free(&args[i]);
    }
  }
  ResumeCallerArguments(frame, h, blockEnd);
  LeaveNewObjectFrame<kQuiet>(frame, before);
  if (!kExit && !vm_frame::ReleasesNothing(value.kind)) RValue_Free(&value);
  uint8_t* const sp = reinterpret_cast<uint8_t*>(args + argc) + gap - 16;
  RValue result;
  result.pObj = made;
  result.flags = 0;
  result.kind = kKindObject;
  StoreValue(sp, result);
  return sp;
}

}  // namespace

uint8_t* VM_PopFrame(uint8_t* sp, VMFrame* frame) { return PopScriptFrame(sp, frame); }

[[gnu::noinline]] uint8_t* VM_ReturnNewObject(const void* value, VMFrame* frame) {
  return ReturnNewObject<false>(value, frame);
}

namespace {

// Whether the exit of the innermost frame, when it is a 'new' frame, has nothing to release: no
// locals object of its own, no argument holding a count or a pointee, nothing in the scratch
// text.
[[gnu::always_inline]] inline bool ExitCallsNothing(const VMFrame* frame) {
  if ((frame->localsSupplied == 0 && frame->locals != nullptr) || g_ScratchText.InUse()) {
    return false;
  }
  const RValue* const args = VM_FrameArgs(frame);
  const int32_t argc = VM_ArgCount;
  for (int32_t i = 0; i < argc; ++i) {
    if (!vm_frame::ReleasesNothing(args[i].kind)) return false;
  }
  return true;
}

[[gnu::noinline]] uint8_t* ExitNewObjectReleasing(VMFrame* frame) {
  return ReturnNewObject<true>(nullptr, frame);
}

}  // namespace

[[gnu::noinline]] uint8_t* VM_ExitNewObject(VMFrame* frame) {
  if (!ExitCallsNothing(frame)) [[unlikely]] return ExitNewObjectReleasing(frame);
  return ReturnNewObject<true, true>(nullptr, frame);
}

namespace {

// Sets 'code's plainCallArgc from what is known of it so far: its declared argument count once
// it is runnable (its start's instruction number kept), not a constructor and known to run
// without a locals object; INT32_MAX until then. Each of those facts is settled once and never
// changes, so the call path tests all of them with one compare of the call's argument count.
// The start's step is kept for any such code, a constructor's too: a 'new' enters its frame
// without a locals object as a plain call does.
void NotePlainCall(CCode* code) {
  const bool withoutLocals = code->startIndex >= 0 && ((code->flags & kCodeFlagNoLocals) != 0 ||
                                                       code->usesLocals == 0);
  const bool plain = withoutLocals && (code->flags & kCodeFlagConstructor) == 0;
  code->plainCallArgc = plain ? code->argc : INT32_MAX;
  VM_NoteCodeChanged();
  // The start's step, for a call step that enters the callee's steps at once.
  const VMBuffer* buffer = code->code;
  const VMRegStep* step = withoutLocals && buffer->regSteps != nullptr &&
                                  buffer->endIndex == buffer->instructionCount &&
                                  code->startIndex < buffer->endIndex
                              ? buffer->regSteps[code->startIndex]
                              : nullptr;
  code->entryStep = step != nullptr && VM_RegStepNamesNoLocal(step) ? step : nullptr;
}

}  // namespace

bool VM_CodeNeedsLocals(CCode* code) {
  if (code->usesLocals < 0) {
    code->usesLocals = VM_EntryUsesLocals(code->code, code->startOffset) ? 1 : 0;
    NotePlainCall(code);
  }
  return code->usesLocals != 0;
}

namespace {

bool CodeNeedsLocals(CCode* code) { return VM_CodeNeedsLocals(code); }

// The common case of CodeRunnable: decoded already, and the start an instruction.
inline bool CodeDecodedAtStart(const CCode* code) {
  const VMBuffer* buffer = code->code;
  // One unsigned compare covers a negative start as well as one at or past the end.
  const auto begin = static_cast<uint32_t>(code->startOffset);
  return buffer->handlers != nullptr && begin < static_cast<uint32_t>(buffer->size) &&
         (begin & 3u) == 0 && buffer->offsetIndex[begin / 4] >= 0;
}

// Checks that 'code' can run: decoded, and its start offset an instruction of its buffer. False
// with 'error' saying what is wrong.
bool CodeRunnable(CCode* code, char* error, int errorSize) {
  VMBuffer* buffer = code->code;
  if (CodeDecodedAtStart(code)) [[likely]] return true;
  const char* name = code->name != nullptr ? code->name : "";
  char why[256];
  if (!VM_PreDecode(buffer, why, sizeof(why))) {
    std::snprintf(error, static_cast<size_t>(errorSize), "%s in %s", why, name);
    return false;
  }
  const int32_t start = code->startOffset;
  if (start < 0 || start > buffer->size || start % 4 != 0 ||
      (start < buffer->size && buffer->offsetIndex[start / 4] < 0)) {
    std::snprintf(error, static_cast<size_t>(errorSize),
                  "Bytecode: start offset %d is not an instruction in %s", start, name);
    return false;
  }
  return true;
}

// Frees the 'argc' argument values at 'args' of a call that cannot be made (RValue_Free each):
// arguments pushed over a 4-byte item lie off a value's alignment, so each is freed in a copy.
void FreeRefusedArguments(RValue* args, int32_t argc) {
  auto* at = reinterpret_cast<uint8_t*>(args);
  for (int32_t i = 0; i < argc; ++i, at += 16) {
    RValue v;
    LoadValue(&v, at);
    RValue_Free(&v);
    StoreValue(at, v);
  }
}

// CodeRunnable for a script call, kept out of the call path; a runnable code keeps its start's
// instruction number, so later calls skip the checks. When the code cannot run, the call's
// arguments are released (no frame will own them) before the error is raised; false then.
[[gnu::noinline]] bool CodeRunnableOrRefuse(CCode* code, VMFrame* frame, RValue* args,
                                            int32_t argc) {
  char error[320];
  if (CodeRunnable(code, error, sizeof(error))) {
    code->startIndex = code->code->offsetIndex[code->startOffset / 4];
    VM_RegStepsEnteredAt(code->code, code->startIndex, 0);  // a frame starts with no items
    NotePlainCall(code);
    return true;
  }
  FreeRefusedArguments(args, argc);
  VM_Error(frame, "%s", error);
  return false;
}

}  // namespace

const char* VM_FrameName(const VMFrame* frame) {
  return frame->code != nullptr ? frame->code->name : nullptr;
}

VMBuffer* VM_FrameLines(const VMFrame* frame) {
  return frame->code != nullptr ? frame->code->lines : nullptr;
}

const char* VM_CallerName(const VMFrameHeader* header) {
  return header->callerCode != nullptr ? header->callerCode->name : nullptr;
}

VMBuffer* VM_CallerLines(const VMFrameHeader* header) {
  return header->callerCode != nullptr ? header->callerCode->lines : nullptr;
}

int32_t VM_ScriptDepth() {
  int32_t depth = 0;
  for (const VMFrame* f = VM_CurrentFrame; f != nullptr; f = f->older) depth += f->depth;
  return depth - g_VMNewFrames;
}

RValue* VM_ArgumentSlot(int32_t n) {
  if (n < 0 || n >= VM_ArgCount || VM_Args == nullptr) return nullptr;
  return VM_Args + n;
}

uint8_t* VM_CallScript(CScript* script, int32_t argc, RValue* args, VMFrame* frame,
                       QBObjectBase* locals) {
  return VM_CallScriptWithSelf(script, argc, args, frame, locals, frame->self);
}

namespace {

// VM_CallScriptWithSelf: every check in order, then the frame.
[[gnu::noinline]] uint8_t* PushScriptFrame(CScript* script, int32_t argc, RValue* args,
                                           VMFrame* frame, QBObjectBase* locals,
                                           CInstance* calleeSelf) {
  auto* argBytes = reinterpret_cast<uint8_t*>(args);
  // A call that cannot be made drops its arguments before it raises: no frame will own them.
  auto dropArguments = [&] { FreeRefusedArguments(args, argc); };
  if (script == nullptr) {
    dropArguments();
    VM_Error(frame, "call to non-existent script\n");
    return argBytes;
  }
  CCode* code = script->code;
  if (code == nullptr || (code->startIndex < 0 && (code->code == nullptr || code->code->size == 0)))
      [[unlikely]] {
    // Nothing to run: the call returns undefined in the slot of its last argument.
    FreeRefusedArguments(args, argc);
    RValue undefined;
    RValue_SetUndefined(&undefined);
    uint8_t* slot = argBytes + 16 * (static_cast<int64_t>(argc) - 1);
    StoreValue(slot, undefined);
    return slot;
  }
  if (g_VMTrace && g_pRuntimeConsole != nullptr) {
    g_pRuntimeConsole->Output("script call = %s\n", script->name != nullptr ? script->name : "");
  }
  if (frame->outerDepth + frame->depth >= kVMMaxScriptDepth) [[unlikely]] {
    dropArguments();
    VM_Error(frame, "Interpreter: script calls nested deeper than %d (%s)", kVMMaxScriptDepth,
             script->name != nullptr ? script->name : "");
    return argBytes;
  }
  if (code->startIndex < 0 && !CodeRunnableOrRefuse(code, frame, args, argc)) [[unlikely]] {
    return argBytes;
  }

  // Room for the missing arguments and the header; the block may move.
  const int32_t missing = code->argc > argc ? code->argc - argc : 0;
  const int64_t frameBytes = 16LL * missing + static_cast<int64_t>(sizeof(VMFrameHeader));
  if (argBytes - frame->stack < frameBytes + kVMStackReserve) [[unlikely]] {
    const int64_t fromEnd = BlockEnd(frame) - argBytes;
    if (VM_EnsureStack(argBytes, frame, frameBytes) == nullptr) return BlockEnd(frame) - fromEnd;
    argBytes = BlockEnd(frame) - fromEnd;
  }
  if (missing > 0) {
    // The arguments move down; the slots after them become undefined, so the call's end stays.
    std::memmove(argBytes - 16LL * missing, argBytes, 16LL * argc);
    argBytes -= 16LL * missing;
    RValue undefined;
    RValue_SetUndefined(&undefined);
    for (int32_t i = argc; i < argc + missing; ++i) StoreValue(argBytes + 16LL * i, undefined);
    argc += missing;
  }
  args = reinterpret_cast<RValue*>(argBytes);

  return EnterScriptFrame<true>(code, argc, args, frame, locals, calleeSelf);
}

}  // namespace

uint8_t* VM_CallScriptWithSelf(CScript* script, int32_t argc, RValue* args, VMFrame* frame,
                               QBObjectBase* locals, CInstance* calleeSelf) {
  return PushScriptFrame(script, argc, args, frame, locals, calleeSelf);
}

namespace {

// The machine stack's current depth as an address, for the floor test of RunNextInline. Read
// from the stack pointer itself where the compiler lets us, so the call and return handlers need
// no frame pointer of their own (a frame address would make each of them set one up).
[[gnu::always_inline]] inline uintptr_t MachineStackAddress() {
#if defined(__x86_64__) || defined(__aarch64__)
  uintptr_t address;
#if defined(__x86_64__)
  asm("mov %%rsp, %0" : "=r"(address));
#else
  asm("mov %0, sp" : "=r"(address));
#endif
  return address;
#else
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
#endif
}

// Runs the frame's next instruction at once, as the run loop would, from a call or a return that
// has just placed the frame, when the loop would run it with nothing else to do first; otherwise
// the loop does. Handlers that go on this way mostly do so by tail calls, so code can run from
// handler to handler without coming back to the loop; where they nest instead, no such step
// starts below the frame's machine-stack floor, so the machine stack stays bounded. The stack
// pointer needs no check: a pushed frame leaves the reserve below its header, and a return lands
// inside its caller's area.
inline uint8_t* RunNextInline(uint8_t* sp, VMFrame* frame) {
  if (MachineStackAddress() < frame->stackFloor) return sp;
  return VM_RunNext(sp, frame);
}

}  // namespace

namespace {

// The plain call of 'code' (see PlainScriptCall) with 'calleeSelf' given the 'argc' arguments at
// 'sp', fewer than it declares, when the frame has room for the missing ones besides the header:
// the arguments move down and the slots after them become undefined, as PushScriptFrame lays
// them out, so the call's end stays where the caller's result goes. Null, with nothing changed,
// for any other call.
uint8_t* EnterPaddedCall(CCode* code, int32_t argc, uint8_t* sp, VMFrame* frame,
                         CInstance* calleeSelf) {
  if (code == nullptr || code->plainCallArgc == INT32_MAX || argc >= code->argc || argc < 0 ||
      g_VMTrace || frame->outerDepth + frame->depth >= kVMMaxScriptDepth) {
    return nullptr;
  }
  const int64_t missing = static_cast<int64_t>(code->argc) - argc;
  if (sp - frame->stack <
      16 * missing + static_cast<int64_t>(sizeof(VMFrameHeader)) + kVMStackReserve) {
    return nullptr;
  }
  uint8_t* base = sp - 16 * missing;
  // Down the stack, so a forward copy never overwrites a value before it has moved.
  for (int32_t i = 0; i < argc; ++i) std::memmove(base + 16LL * i, sp + 16LL * i, 16);
  RValue undefined;
  RValue_SetUndefined(&undefined);
  for (int32_t i = argc; i < code->argc; ++i) StoreValue(base + 16LL * i, undefined);
  return EnterScriptFrame<false, true>(code, code->argc, reinterpret_cast<RValue*>(base), frame,
                                       nullptr, calleeSelf);
}

// The script call, with the caller's self and no locals object supplied, that PlainScriptCall
// does not take but that still goes straight to the frame: a callee given fewer arguments than it
// declares (EnterPaddedCall), or one that needs a locals object (it gets one); returns the
// callee's stack pointer, or null with nothing changed for any call PushScriptFrame must check
// in order.
[[gnu::always_inline]] inline uint8_t* EnterOtherCall(const CScript* script, int32_t argc,
                                                      uint8_t* sp, VMFrame* frame) {
  CCode* code = script != nullptr ? script->code : nullptr;
  if (uint8_t* entered = EnterPaddedCall(code, argc, sp, frame, frame->self)) return entered;
  if (code == nullptr || code->startIndex < 0 || code->argc > argc ||
      (code->flags & kCodeFlagConstructor) != 0 || g_VMTrace ||
      frame->outerDepth + frame->depth >= kVMMaxScriptDepth ||
      sp - frame->stack < static_cast<int64_t>(sizeof(VMFrameHeader)) + kVMStackReserve) {
    return nullptr;
  }
  return EnterScriptFrame<false>(code, argc, reinterpret_cast<RValue*>(sp), frame, nullptr,
                                 frame->self);
}

}  // namespace

// EnterOtherCall kept out of the plain call's path, whose registers it would otherwise take.
uint8_t* VM_EnterOtherScriptCall(const CScript* script, int32_t argc, uint8_t* sp,
                                 VMFrame* frame) {
  return EnterOtherCall(script, argc, sp, frame);
}

namespace {

// DoCallScriptFast past its id checks for a call PlainScriptCall does not take (see
// EnterOtherCall), or any call PushScriptFrame must check in order.
[[gnu::noinline]] uint8_t* CallScriptOther(CScript* script, int32_t argc, uint8_t* sp,
                                           VMFrame* frame) {
  if (uint8_t* entered = EnterOtherCall(script, argc, sp, frame)) {
    return RunNextInline(entered, frame);
  }
  const int32_t depth = frame->depth;
  sp = PushScriptFrame(script, argc, reinterpret_cast<RValue*>(sp), frame, nullptr, frame->self);
  if (frame->depth == depth) [[unlikely]] return sp;  // no frame was pushed
  return RunNextInline(sp, frame);
}

}  // namespace

uint8_t* DoCallScriptFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  int32_t id;
  std::memcpy(&id, operand, 4);
  const auto n = static_cast<int32_t>(word & 0xFFFF);
  if (uint8_t* entered = EnterPlainCall(id, n, sp, frame)) [[likely]] {
    return RunNextInline(entered, frame);
  }
  // A script id straight to the script call; anything else (an id the built-in table reaches,
  // an extension id, arguments the frame does not hold) takes the general route.
  if (id >= kFunctionIdExtensionBase || id < g_BuiltinCount || sp + n * 16LL > StackTop(frame)) {
    return VM_CallFunctionId(id, n, sp, frame, true);
  }
  return CallScriptOther(Script_Get(id - kFunctionIdScriptBase), n, sp, frame);
}

namespace {

// The method call of DoCallValueFast for a callee PlainScriptCall does not take, where it is
// still a common one: a method that runs without a locals object given fewer arguments than it
// declares (they are padded in place), or a runnable script that needs a locals object of its
// own, which it gets as the general method call makes it (the largest locals count, linked to
// the method's static struct), owned by the frame. Returns the callee's stack pointer, or null
// with nothing changed for any other call, which the general handler makes.
uint8_t* EnterMethodOther(const CScriptRef* method, CCode* code, uint32_t word, uint8_t* sp,
                          VMFrame* frame) {
  const auto n = static_cast<int32_t>(word & 0xFFFF);
  auto* args = reinterpret_cast<RValue*>(sp + 32);
  if (code != nullptr && code->plainCallArgc != INT32_MAX && n < code->argc &&
      ((code->flags & kCodeFlagNoLocals) != 0 ||
       (code->flags & (kCodeFlagWantsArguments | kCodeFlagLocalsNotOwned)) == 0)) {
    // The function and "this" values the padding writes over hold nothing to release.
    CInstance* calleeSelf = PlainMethodSelf(method, sp + 16, frame);
    return calleeSelf != nullptr ? EnterPaddedCall(code, n, sp + 32, frame, calleeSelf) : nullptr;
  }
  if (code == nullptr || code->startIndex < 0 || n < code->argc ||
      (code->flags & (kCodeFlagConstructor | kCodeFlagNoLocals | kCodeFlagLocalsNotOwned)) != 0 ||
      g_VMTrace || frame->outerDepth + frame->depth >= kVMMaxScriptDepth ||
      sp + 32 - frame->stack < static_cast<int64_t>(sizeof(VMFrameHeader)) + kVMStackReserve ||
      ((code->flags & kCodeFlagWantsArguments) == 0 && !VM_CodeNeedsLocals(code))) {
    return nullptr;
  }
  CInstance* calleeSelf = PlainMethodSelf(method, sp + 16, frame);
  if (calleeSelf == nullptr) return nullptr;
  QBObjectBase* locals = LocalsObjectCreate(g_VMMaxLocals);
  if (locals == nullptr) return nullptr;
  if (method->boundStatic.Kind() == kKindObject) locals->SetScopeLink(method->boundStatic.pObj);
  sp = EnterScriptFrame<false>(code, n, args, frame, locals, calleeSelf);
  frame->localsSupplied = 0;
  return sp;
}

}  // namespace

uint8_t* VM_EnterOtherMethodCall(const CScriptRef* method, CCode* code, uint32_t word,
                                 uint8_t* sp, VMFrame* frame) {
  return EnterMethodOther(method, code, word, sp, frame);
}

uint8_t* DoCallValueFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (uint8_t* entered = EnterMethodCall(word, sp, frame)) [[likely]] {
    return RunNextInline(entered, frame);
  }
  return DoCall(word, sp, operand, frame);
}

// ---- 'new' in a frame of the running code ----
//
// F_NewKXLObject runs a constructor script in a run of its own (VM_RunCode through the function
// object hooks). The common 'new' instead pushes the constructor's frame onto the running code,
// as a script call does, and puts everything that built-in call and run would have set for the
// constructor's code in place: the new struct as self and the caller's self as other, the
// current built-in, the null holder the call pushes and the struct the built-in holds, the array
// owner, one more nested run and no more script depth (g_VMNewFrames). The frame's header marks
// it (constructed); leaving it by a return, an exit, running off the end or an unwind undoes
// all of that (LeaveNewObjectFrame), a return hands the caller the struct, and a call stack
// lists the caller as the frame record the older run would have been (ErrorFrameWalk).
// The arguments are moved into the frame (see NewArgumentsMove). Anything else 'new' meets
// takes the built-in: the first 'new' of a constructor (which keeps it in the global object), a
// constructor needing a locals object, a pointer argument or an array only the call holds,
// trace, suppressed errors, the nesting limit.

namespace {

// The script id a 'new' names in its argument at 'p' when it is certainly one: an int32, or a
// real holding a whole number in range (any conversion reads the same id).
bool NewScriptId(const uint8_t* p, int32_t* id) {
  RValue v;
  LoadValue(&v, p);
  if (v.kind == kKindInt32) {
    *id = v.v32;
    return true;
  }
  if (v.kind != kKindReal || !(v.val >= kFunctionIdScriptBase && v.val < 2147483647.0) ||
      v.val != static_cast<double>(static_cast<int32_t>(v.val))) {
    return false;
  }
  *id = static_cast<int32_t>(v.val);
  return true;
}

// Whether the constructor's arguments at 'args' can be moved into its frame as they lie, in
// place of the counted copies the built-in makes of them (and drops when the constructor ends,
// while the caller's own go with the call). A count only decides whether a write through a
// variable copies an array first (count 1: no copy), so moving changes nothing the game sees
// but for an array that only the call's slot holds: the built-in's copy would make its count
// 2. Pointers are left to the built-in. '*holding': some argument holds a reference.
bool NewArgumentsMove(const RValue* args, int32_t argc, bool* holding) {
  for (int32_t i = 0; i < argc; ++i) {
    // Read through a copy: over a 4-byte item the arguments lie off their alignment until the
    // frame moves them.
    const RValue arg = VM_LoadItem(reinterpret_cast<const uint8_t*>(args + i));
    if (VM_IsPlainKind(arg.kind)) [[likely]] continue;
    *holding = true;
    const uint32_t kind = arg.Kind();
    if (kind == kKindString || kind == kKindObject) continue;
    if (kind != kKindArray) return false;
    const RefDynamicArrayOfRValue* array = arg.pArray;
    if (g_ArrayCopyOnWrite && array != nullptr && array->refs == 1) return false;
  }
  return true;
}

// What the built-in's copies of the arguments do besides the counts, with the new struct
// 'created' on top of the context stack and the caller's array owner still current: an array
// without an owner is stamped, and a struct or an array passes the write barrier of 'created'.
[[gnu::always_inline]] inline void HoldNewArguments(QBObjectBase* created, RValue* args,
                                                      int32_t argc) {
  for (int32_t i = 0; i < argc; ++i) {
    const RValue arg = VM_LoadItem(reinterpret_cast<const uint8_t*>(args + i));
    if (VM_IsPlainKind(arg.kind)) continue;
    const uint32_t kind = arg.Kind();
    if (kind == kKindArray && arg.pArray != nullptr) {
      RefArray_SetOwner(arg.pArray);
      GCWriteBarrier(created, arg.pArray);
    } else if (kind == kKindObject && arg.pObj != nullptr) {
      GCWriteBarrier(created, arg.pObj);
    }
  }
}

// Whether a constructor frame of 'new' may run 'code' as the run the built-in starts would: at
// the code's start with no locals object and no arguments object (see RunScriptFunction and
// VM_RunCode). Each of these facts holds while the code generation does.
bool NewFrameRunsCode(CCode* code) {
  return code != nullptr && code->code != nullptr && code->code->handlers != nullptr &&
         code->startIndex >= 0 &&
         (code->flags & (kCodeFlagWantsArguments | kCodeFlagLocalsNotOwned)) == 0 &&
         !(code->usesLocals < 0 ? VM_CodeNeedsLocals(code) : code->usesLocals != 0);
}

// The constructor function 'new' of script 'id' calls in a frame of the running code, with its
// code in '*code' and whether its "length" is known to be 0 in '*lengthless': the one kept with
// the script while it holds (NewKXLObject_KeptAgain), else the global object's, looked up and
// kept when its code may run in such a frame. Null for any other 'new', which the built-in makes.
[[gnu::always_inline]] inline CScriptRef* NewFrameConstructor(int32_t id, CCode** code,
                                                             bool* lengthless) {
  if (id < kFunctionIdScriptBase) return nullptr;
  CScript* script = Script_Get(id - kFunctionIdScriptBase);
  if (script == nullptr) [[unlikely]] return nullptr;
  CScriptRef* function = NewKXLObject_KeptAgain(script);
  if (function == nullptr) [[unlikely]] {
    function = NewKXLObject_KeptScriptConstructor(id);
    if (function == nullptr || !NewFrameRunsCode(function->script->code)) return nullptr;
    NewKXLObject_KeepConstructor(script, function);
    if (script->keptConstructor != function) {  // not kept: the answer of this 'new' alone
      *code = function->script->code;
      *lengthless = false;
      return function;
    }
  }
  *code = script->keptConstructorCode;
  *lengthless = script->keptConstructorLengthless;
  return function;
}

// The constructor frame of the 'new' call.i of built-in 'builtinId' with the 'n' arguments at
// 'sp' (the script id, then the constructor's own): pushed and placed at the constructor's
// start; returns the constructor's stack pointer (its header), or null with nothing changed for
// any other call, which the built-in makes. The frame's own checks are a plain call's
// (PlainFrameFits) at the place its arguments move to (see EnterScriptFrame: those above a
// 4-byte item move down onto a value's alignment); the frame counts as a nested run, not as
// script depth.
[[gnu::always_inline]] inline uint8_t* EnterNewObjectFrame(int32_t builtinId, int32_t n,
                                                           uint8_t* sp, VMFrame* frame,
                                                           const VMRegStep* resume) {
  const int32_t argc = n - 1;
  auto* args = reinterpret_cast<RValue*>(sp + 16);
  const auto* placed = reinterpret_cast<const RValue*>(reinterpret_cast<uintptr_t>(args) &
                                                       ~uintptr_t{alignof(RValue) - 1});
  if (n < 1 || static_cast<uint32_t>(builtinId) >= static_cast<uint32_t>(g_BuiltinCount) ||
      g_BuiltinFunctions[builtinId].handler != F_NewKXLObject || g_SuppressErrors ||
      g_VMRunNesting >= kVMMaxNestedRuns || sp + 16LL * n > StackTop(frame) ||
      !vm_frame::PlainFrameFits(placed, frame)) {
    return nullptr;
  }
  int32_t id;
  if (!NewScriptId(sp, &id)) return nullptr;
  CCode* code = nullptr;
  bool lengthless = false;
  CScriptRef* function = NewFrameConstructor(id, &code, &lengthless);
  // The run would be given at least the declared arguments and no padding.
  if (function == nullptr || argc < code->argc ||
      (!lengthless && ScriptRef_DeclaredLength(function) > argc)) {
    return nullptr;
  }
  bool holding = false;
  if (!NewArgumentsMove(args, argc, &holding)) return nullptr;
  // The built-in call's registers, as CallBuiltin sets them, then the struct as F_NewKXLObject
  // makes it and holds it. The null holder the call pushes below it is never the top while the
  // constructor runs, so it is left out; the count goes back to 'holders' all the same.
  const uint32_t holders = g_GCContextStack.count;
  BuiltinFunctionEntry* const builtin = g_pCurrentBuiltin;
  const int64_t owner = g_CurrentArrayOwner;
  g_pCurrentBuiltin = &g_BuiltinFunctions[builtinId];
  QBObjectBase* created = NewKXLObject_Begin(function);
  PushContextStack(created);
  if (holding) HoldNewArguments(created, args, argc);
  uint8_t* entered = EnterScriptFrame<false, true>(code, argc, args, frame, nullptr,
                                                   reinterpret_cast<CInstance*>(created), resume);
  auto* h = reinterpret_cast<VMFrameHeader*>(entered);
  frame->other = h->callerSelf;
  // One store over the head the frame's entry wrote, so that the return's load of both fields
  // is answered from a single store.
  vm_frame::WriteHeaderHead(h, kVMPlainReturnNewObject);
  h->constructed = created;
  h->savedHolders = holders;
  h->savedBuiltin = builtin;
  h->savedOwner = owner;
  ++g_VMRunNesting;
  ++g_VMNewFrames;
  --frame->outerDepth;
  return entered;
}

}  // namespace

[[gnu::noinline]] uint8_t* VM_EnterNewObjectFrame(uint32_t word, uint8_t* sp,
                                                  const uint8_t* operand, VMFrame* frame,
                                                  const VMRegStep* resume) {
  int32_t builtinId;
  std::memcpy(&builtinId, operand, 4);
  return EnterNewObjectFrame(builtinId, static_cast<int32_t>(word & 0xFFFF), sp, frame, resume);
}

uint8_t* DoNewObjectFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (uint8_t* entered = VM_EnterNewObjectFrame(word, sp, operand, frame, nullptr)) {
    return RunNextInline(entered, frame);
  }
  return DoCallBuiltinFast(word, sp, operand, frame);
}

namespace {

// The interpreter's side of function-object calls: the script's code runs in a run of its own
// with a locals object that sees the bound static struct.
void RunScriptFunction(CScriptRef* function, QBObjectBase* self, QBObjectBase* other,
                       RValue* result, int32_t argc, RValue* args) {
  CScript* script = function->script;
  CCode* code = script != nullptr ? script->code : nullptr;
  if (code == nullptr) return;
  const bool keep = (code->flags & (kCodeFlagWantsArguments | kCodeFlagLocalsNotOwned)) != 0;
  if (!keep && code->code != nullptr && code->code->handlers != nullptr &&
      !VM_CodeNeedsLocals(code)) {
    // Decoded code that never reaches a locals object runs without one, as a method call of it
    // does: nothing sees the object or its link to the static struct. (Asked before decoding,
    // the answer would mark the code as needing locals for good.)
    VM_RunCode(code, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(other),
               result, nullptr, argc, args);
    return;
  }
  // A locals object this call does not free is left to the collector.
  QBObjectBase* locals =
      keep ? LocalsObjectCreateLasting(g_VMMaxLocals) : LocalsObjectCreate(g_VMMaxLocals);
  if (locals != nullptr && function->boundStatic.Kind() == kKindObject) {
    locals->SetScopeLink(function->boundStatic.pObj);
  }
  struct FreeLocals {
    QBObjectBase* locals;
    bool keep;
    ~FreeLocals() {
      if (!keep) LocalsObjectFree(locals);
    }
  } freeLocals{locals, keep};
  VM_RunCode(code, reinterpret_cast<CInstance*>(self), reinterpret_cast<CInstance*>(other), result,
             locals, argc, args);
}

bool ScriptExceptionUnwinding() { return g_VMUnwind.pending; }

}  // namespace

void Script_InstallHooks() {
  g_ScriptFunctionHooks.runScript = RunScriptFunction;
  g_ScriptFunctionHooks.unwinding = ScriptExceptionUnwinding;
}

// ---- Run loops ----

void VM_RunLoop(VMFrame* frame, RValue* result) {
  const int32_t savedArgCount = VM_ArgCount;
  VM_CurrentFrame = frame;
  uint8_t* sp = RunInstructions<false>(frame, StackTop(frame));
  VM_ArgCount = savedArgCount;
  FinishLoop(frame, sp, result, true);
}

void VM_RunLoopDebug(VMFrame* frame, RValue* result, bool freeLocals) {
  const int32_t savedArgCount = VM_ArgCount;
  VM_CurrentFrame = frame;
  uint8_t* sp = RunInstructions<true>(frame, StackTop(frame));
  VM_ArgCount = savedArgCount;
  FinishLoop(frame, sp, result, false);
  ReleaseFrameStack(frame);
  if (freeLocals && frame->localsSupplied == 0 && frame->locals != nullptr) {
    LocalsObjectFree(frame->locals);
  }
  if (freeLocals) frame->locals = nullptr;
}

// Writes the header of a run's outermost frame: no caller, 'argc' arguments above it, every
// other member zero. Member by member (the static_assert on the header's size catches a member
// added without a line here): a memset of the whole header is a block fill that costs more
// than these stores on every event a game runs.
static void InitOutermostHeader(VMFrameHeader* header, int32_t argc) {
  header->marker = kVMFrameMarker;
  header->plainReturn = 0;
  header->argsGap = 0;
  header->callerArgc = argc;
  header->callerHeader = -1;
  header->callerLocalsSupplied = 0;
  header->resumeStep = nullptr;
  header->callerSelf = nullptr;
  header->callerOther = nullptr;
  header->callerCode = nullptr;
  header->callerBuffer = nullptr;
  header->constructed = nullptr;
  header->savedBuiltin = nullptr;
  header->savedOwner = 0;
  header->tryRecord = nullptr;
  header->callerLocals = nullptr;
  header->savedPrototype = nullptr;
  header->callerIndex = 0;
  header->savedHolders = 0;
}

void VM_RunCode(CCode* code, CInstance* self, CInstance* other, RValue* result,
                QBObjectBase* locals, int32_t argc, RValue* args) {
  if (!g_poolReady) {
    g_pool = VMStackPool{};
    g_poolReady = true;
  }
  if (code == nullptr || code->code == nullptr) return;
  const char* name = code->name != nullptr ? code->name : "";
  if (g_VMRunNesting >= kVMMaxNestedRuns) [[unlikely]] {
    ReportError("Interpreter: code runs nested deeper than %d (%s)", kVMMaxNestedRuns, name);
    return;
  }
  if (g_VMTrace && g_pRuntimeConsole != nullptr) g_pRuntimeConsole->Output("script = %s\n", name);

  // Malformed code is refused before anything is set up. Code a call has found runnable keeps
  // its start's instruction number, so a decoded buffer needs no checks then.
  VMBuffer* buffer = code->code;
  const int32_t start = code->startOffset;
  if (code->startIndex < 0 || buffer->handlers == nullptr) {
    char error[256];
    if (!VM_PreDecode(buffer, error, sizeof(error))) {
      ReportError("%s in %s", error, name);
      return;
    }
    if (start < 0 || start > buffer->size || start % 4 != 0 ||
        (start < buffer->size && buffer->offsetIndex[start / 4] < 0)) {
      ReportError("Bytecode: start offset %d is not an instruction in %s", start, name);
      return;
    }
    if (start < buffer->size) {
      code->startIndex = buffer->offsetIndex[start / 4];
      VM_RegStepsEnteredAt(buffer, code->startIndex, 0);  // a frame starts with no items
      NotePlainCall(code);
    }
  }

  if (argc < 0 || args == nullptr) argc = 0;
  const int32_t n = std::max(argc, code->argc);
  // The arguments, the header and the stack reserve must fit; a call with very many arguments
  // gets a block of its own.
  int64_t needed = kVMStackFreeTopBytes + 16LL * n + sizeof(VMFrameHeader) + 2 * kVMStackReserve;
  if (needed > kVMStackMaxBytes) {
    ReportError("Interpreter: too many arguments (%d) for %s", n, name);
    return;
  }
  int32_t blockSize = kVMStackBlockBytes;
  while (blockSize < needed) blockSize += kVMStackGrowBytes;
  uint8_t* block = TakeStackBlock(blockSize);
  if (block == nullptr) {
    ReportError("Interpreter: no memory for a value stack (%s)", name);
    return;
  }

  RValue* argArea = reinterpret_cast<RValue*>(block + blockSize - kVMStackFreeTopBytes) - n;
  if (argc > 0) std::memcpy(static_cast<void*>(argArea), args, sizeof(RValue) * argc);
  for (int32_t i = argc; i < n; ++i) RValue_SetUndefined(argArea + i);

  const int32_t savedArgCount = VM_ArgCount;
  RValue* const savedArgs = VM_Args;
  const int64_t savedOwner = g_CurrentArrayOwner;
  VM_ArgCount = n;
  VM_Args = argArea;
  g_CurrentArrayOwner = reinterpret_cast<intptr_t>(self);

  auto* header = reinterpret_cast<VMFrameHeader*>(reinterpret_cast<uint8_t*>(argArea) -
                                                  sizeof(VMFrameHeader));
  InitOutermostHeader(header, n);

  // Member by member, as the header (a value-initialised frame is a block fill too); the
  // buffer's members are EnterBufferAt's, and the locals' are set below.
  static_assert(sizeof(VMFrame) == 152, "a member added to VMFrame needs its line here");
  VMFrame frame;
  frame.newer = nullptr;
  frame.locals = nullptr;
  frame.localsSupplied = 0;
  frame.debugWord = 0;
  frame.depth = 0;
  frame.stack = block;
  frame.stackSize = blockSize;
  frame.self = self;
  frame.other = other;
  frame.code = code;
  frame.header = header;
  frame.older = VM_CurrentFrame;
  frame.outerDepth = VM_ScriptDepth();
  // Runs nested through native code share one budget: a nested run's floor is never below the
  // floor of the run it is nested in.
  frame.stackFloor = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - kVMInlineStackBytes;
  if (frame.older != nullptr) frame.stackFloor = std::max(frame.stackFloor, frame.older->stackFloor);
  if (VM_CurrentFrame != nullptr) VM_CurrentFrame->newer = &frame;
  VM_CurrentFrame = &frame;
  EnterBufferAt(&frame, buffer, 0);
  VM_SetPosition(&frame, start);

  if (locals != nullptr) {
    frame.locals = locals;
    frame.localsSupplied = 1;
  } else if (!CodeNeedsLocals(code)) {
    frame.locals = nullptr;
    frame.localsSupplied = 1;
  } else {
    frame.locals = LocalsObjectCreate(g_VMMaxLocals);
    frame.localsSupplied = 0;
  }

  // Leaving, by the end of the code or by a script exception: unlink the frame, hand the
  // arguments back and restore the registers. The argument area owns exactly the references the
  // caller's array must hold afterwards (the code may have replaced an argument), so the values
  // go back on every path.
  ++g_VMRunNesting;
  auto leave = [&]() {
    --g_VMRunNesting;
    // Script frames still pushed (the run left by an exception or for an older frame's catch)
    // give back their arguments, locals and prototype links.
    PopLeftoverFrames(&frame);
    if (frame.older != nullptr) frame.older->newer = nullptr;
    VM_CurrentFrame = frame.older;
    if (argc > 0 && frame.stack != nullptr) {
      std::memcpy(static_cast<void*>(args), frame.stack + frame.stackSize - kVMStackFreeTopBytes -
                                                16 * static_cast<int64_t>(n),
                  sizeof(RValue) * argc);
    }
    for (int32_t i = argc; i < n && frame.stack != nullptr; ++i) {
      RValue v;
      LoadValue(&v, frame.stack + frame.stackSize - kVMStackFreeTopBytes - 16 * (n - i));
      RValue_Release(&v);
    }
    VM_ArgCount = savedArgCount;
    VM_Args = savedArgs;
    g_CurrentArrayOwner = savedOwner;
    ScratchTextReset();
    ReleaseFrameResources(&frame);
  };
  try {
    // The loops run here without their own end step: the block stays for the hand-back.
    VM_CurrentFrame = &frame;
    uint8_t* sp = g_VMDebuggerConnected ? RunInstructions<true>(&frame, StackTop(&frame))
                                        : RunInstructions<false>(&frame, StackTop(&frame));
    FinishLoop(&frame, sp, result, false);
  } catch (...) {
    leave();
    throw;
  }
  leave();
  // A try of an older run took the exception: the native code between that run and this one
  // must not go on, so the unwind continues as a C++ exception to that run's loop.
  Exception_ResumeUnwind();
}

// ---- Stack, branch and return handlers ----

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const int type = VM_WordType1(word);
  const bool hasOperand = (word & kWordHasOperand) != 0;
  switch (type) {
    case kTypeDouble: case kTypeInt64:
      if (!hasOperand) break;
      sp -= 8;
      std::memcpy(sp, operand, 8);
      return sp;
    case kTypeFloat: case kTypeInt32: case kTypeBool:
      if (!hasOperand) break;
      sp -= 4;
      std::memcpy(sp, operand, 4);
      return sp;
    case kTypeImmediate: {
      int32_t v = VM_WordImmediate(word);
      sp -= 4;
      std::memcpy(sp, &v, 4);
      return sp;
    }
    case kTypeString: {
      if (!hasOperand) break;
      int32_t index;
      std::memcpy(&index, operand, 4);
      if (index < 0 || index >= GameFile_StringCount()) {
        VM_Error(frame, "Push :: string index %d outside the string table (%d strings)", index,
                 GameFile_StringCount());
        return sp;
      }
      RefString* s = GameFile_StringRecord(index);
      sp -= 8;
      std::memcpy(sp, &s, 8);
      return sp;
    }
    case kTypeVariable:
      return DoPushVariable(word, sp, operand, frame);
    default:
      return DoUnsupported(word, sp, operand, frame);
  }
  VM_Error(frame, "Push :: Execution Error - Instruction malformed (offset %d)", VM_CurrentOffset(frame));
  return sp;
}

uint8_t* DoPushInt(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  int32_t v = VM_WordImmediate(word);
  sp -= 4;
  std::memcpy(sp, &v, 4);
  return sp;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (VM_WordOpcode(word) == kOpBreak) return DoBreak(word, sp, operand, frame);
  const int type = VM_WordType1(word);
  if (sp + VM_StackSizeOfType(type) > StackTop(frame)) {
    VM_Error(frame, "Interpreter: value stack underflow (offset %d)", VM_CurrentOffset(frame));
    return StackTop(frame);
  }
  switch (type) {
    case kTypeDouble: case kTypeInt64: return sp + 8;
    case kTypeFloat: case kTypeInt32: case kTypeBool: return sp + 4;
    case kTypeString: {
      RefString* s;
      std::memcpy(&s, sp, 8);
      if (s != nullptr) RefString_Release(s);
      return sp + 8;
    }
    case kTypeVariable: {
      RValue v;
      LoadValue(&v, sp);
      if (v.Kind() == kKindUnset) {
        VM_Error(frame, "DoPopNull : Could not find variable");
        return sp + 16;
      }
      RValue_Release(&v);
      return sp + 16;
    }
    default:
      return sp;
  }
}

namespace {

// dup of one item: an int32 or a double (an int index alone on the stack too), or one whole value
// whose copy takes no reference, copied into the room the loop's reserve leaves; null for any
// other dup, which the general handler does.
[[gnu::always_inline]] inline uint8_t* DupOneItem(uint32_t word, uint8_t* sp, const VMFrame* frame) {
  const int type = (word >> 16) & 0xFF;
  if ((word & 0xFFFF) == 0 && (type == kTypeInt32 || type == kTypeDouble)) {
    const int bytes = type == kTypeInt32 ? 4 : 8;
    if (sp + bytes <= StackTop(frame)) {
      std::memcpy(sp - bytes, sp, bytes);
      return sp - bytes;
    }
  }
  if ((word & 0xFFFF) == 0 && type == kTypeVariable && sp + 16 <= StackTop(frame)) {
    // A number, a bool, undefined ...: its 16 bytes.
    uint32_t kind;
    std::memcpy(&kind, sp + offsetof(RValue, kind), 4);
    if (VM_IsPlainKind(kind)) {
      std::memcpy(sp - 16, sp, 16);
      return sp - 16;
    }
    // A struct or instance holds no count: its copy is its 16 bytes and the write barrier the
    // general copy passes.
    if ((kind & kKindMask) == kKindObject) {
      std::memcpy(sp - 16, sp, 16);
      RValue copy;
      std::memcpy(&copy, sp, 16);
      if (copy.pObj != nullptr) GCWriteBarrier(ContextStackTop(), copy.pObj);
      return sp - 16;
    }
  }
  return nullptr;
}

}  // namespace

uint8_t* DoDupOneFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (uint8_t* out = DupOneItem(word, sp, frame)) [[likely]] return out;
  return DoDup(word, sp, operand, frame);
}

namespace {

// The most int32 words DupIntWords moves.
constexpr int kDupQuickWords = 16;

// dup.i of a few words, and its swap form, as the update of a[i][j] uses them (dup.i 4 copies
// the index and the element's reference, dup.i 0xA804 puts the new value under them): int32
// items hold no references, so the words are copied one by one. Null when the general dup must
// decide (more words, too little stack above, or room to grow below).
[[gnu::always_inline]] inline uint8_t* DupIntWords(uint32_t word, uint8_t* sp, const VMFrame* frame) {
  if (((word >> 16) & 0xFF) != kTypeInt32) return nullptr;
  uint32_t w[kDupQuickWords];
  if ((word & kWordBit15) != 0) {
    // The top a words and the b words below them exchange places.
    const int a = word & 0x7FF;
    const int b = (word >> 11) & 0xF;
    if (a + b > kDupQuickWords || sp + (a + b) * 4 > StackTop(frame)) return nullptr;
    if (a == 4 && b == 5) {
      // A value under an index and a reference: fixed sizes, moved without a loop.
      std::memcpy(w, sp, 36);
      std::memcpy(sp, &w[4], 20);
      std::memcpy(sp + 20, w, 16);
      return sp;
    }
    for (int k = 0; k < a + b; ++k) std::memcpy(&w[k], sp + 4 * k, 4);
    for (int k = 0; k < b; ++k) std::memcpy(sp + 4 * k, &w[a + k], 4);
    for (int k = 0; k < a; ++k) std::memcpy(sp + 4 * (b + k), &w[k], 4);
    return sp;
  }
  const int n = static_cast<int>(word & 0x7FFF) + 1;
  if (n > kDupQuickWords || sp + n * 4 > StackTop(frame) ||
      sp - frame->stack < n * 4 + kVMStackReserve) {
    return nullptr;
  }
  if (n == 5) {
    // An index and a reference: a fixed size, copied without a loop.
    std::memcpy(sp - 20, sp, 20);
    return sp - 20;
  }
  for (int k = 0; k < n; ++k) std::memcpy(&w[k], sp + 4 * k, 4);
  sp -= n * 4;
  for (int k = 0; k < n; ++k) std::memcpy(sp + 4 * k, &w[k], 4);
  return sp;
}

}  // namespace

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (uint8_t* out = DupOneItem(word, sp, frame)) return out;
  if (uint8_t* out = DupIntWords(word, sp, frame)) return out;
  const int type = (word >> 16) & 0xFF;
  const int itemBytes = (type == kTypeInt32 || type == kTypeFloat || type == kTypeBool) ? 4
                        : (type == kTypeDouble || type == kTypeInt64 || type == kTypeString) ? 8
                        : type == kTypeVariable ? 16 : 0;
  if ((word & kWordBit15) != 0) {
    // Swap: the top a items and the b items below them exchange places.
    const int a = word & 0x7FF;
    const int b = (word >> 11) & 0xF;
    const int size = type == kTypeInt32 ? 4 : type == kTypeVariable ? 16 : 0;
    if (size == 0) {
      ReportError("Argument type %d currently unhandled by DoDup swap mode", type);
      return sp;
    }
    if (sp + static_cast<int64_t>(a + b) * size > StackTop(frame)) {
      VM_Error(frame, "Interpreter: value stack underflow (offset %d)", VM_CurrentOffset(frame));
      return sp;
    }
    std::rotate(sp, sp + a * size, sp + (a + b) * size);
    return sp;
  }
  if (itemBytes == 0) return sp;
  const int64_t bytes = static_cast<int64_t>((word & 0x7FFF) + 1) * itemBytes;
  if (sp + bytes > StackTop(frame)) {
    VM_Error(frame, "Interpreter: value stack underflow (offset %d)", VM_CurrentOffset(frame));
    return sp;
  }
  uint8_t* moved = VM_EnsureStack(sp, frame, bytes);
  if (moved == nullptr) return StackTop(frame);
  sp = moved - bytes;
  std::memcpy(sp, moved, bytes);
  if (type == kTypeVariable) {
    for (int64_t o = 0; o < bytes; o += 16) {
      RValue src, dst;
      LoadValue(&src, moved + o);
      dst = src;
      RValue_CopyRef(&dst, &src);
      StoreValue(sp + o, dst);
    }
  } else if (type == kTypeString) {
    for (int64_t o = 0; o < bytes; o += 8) {
      RefString* s;
      std::memcpy(&s, moved + o, 8);
      RefString* copy = s != nullptr ? RefString_Create(s->text, s->size) : nullptr;
      std::memcpy(sp + o, &copy, 8);
    }
  }
  return sp;
}

namespace {

// Moves the frame to the jump target of the branch word being executed.
inline void TakeBranch(uint32_t word, VMFrame* frame) {
  VM_SetPosition(frame, VM_CurrentOffset(frame) + 4 * VM_WordBranchOffset(word));
}

}  // namespace

uint8_t* DoBranch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  VM_CountBranch();
  TakeBranch(word, frame);
  return sp;
}

uint8_t* DoBranchTrue(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  VM_CountBranch();
  int32_t b;
  std::memcpy(&b, sp, 4);
  if (b != 0) TakeBranch(word, frame);
  return sp + 4;
}

uint8_t* DoBranchFalse(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  VM_CountBranch();
  int32_t b;
  std::memcpy(&b, sp, 4);
  if (b == 0) TakeBranch(word, frame);
  return sp + 4;
}

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const int type = VM_WordType1(word);
  const int size = ReturnSizeOfType(type);
  if (sp + (type == kTypeImmediate ? 0 : size) > StackTop(frame)) {
    VM_Error(frame, "Interpreter: value stack underflow (offset %d)", VM_CurrentOffset(frame));
    return StackTop(frame);
  }
  // The result is handed on as a whole value, whatever the type of the item returned.
  RValue value{};
  if (type == kTypeImmediate) {
    RValue_SetUndefined(&value);
  } else if (size > 0) {
    value = TypedItemToValue(type, sp);
    sp += size;
  } else {
    RValue_SetUndefined(&value);
  }
  if (frame->depth == 0) {
    VM_StopAtEnd(frame);
    sp -= 16;
    StoreValue(sp, value);
    return sp;
  }
  QBObjectBase* made = NewObjectOfFrame(frame);
  sp = PopScriptFrame(sp, frame) - 16;
  TakeNewObject(&value, made);
  StoreValue(sp, value);
  return sp;
}

namespace {

// ReturnValue for any return PlainReturnKind does not allow, the outermost one included.
[[gnu::noinline]] uint8_t* ReturnValueOther(RValue value, uint8_t* sp, VMFrame* frame) {
  if (uint8_t* out = VM_ReturnNewObject(&value, frame)) return RunNextInline(out, frame);
  if (frame->depth == 0) {
    VM_StopAtEnd(frame);
    sp -= 16;
    StoreValue(sp, value);
    return sp;
  }
  QBObjectBase* made = NewObjectOfFrame(frame);
  sp = PopScriptFrame(sp, frame) - 16;
  TakeNewObject(&value, made);
  StoreValue(sp, value);
  return RunNextInline(sp, frame);
}

}  // namespace

uint8_t* VM_ReturnReleasingValue(const void* value, VMFrame* frame) {
  // Held aside first: what the releases run may use the stack where the value lies.
  RValue held;
  std::memcpy(&held, value, sizeof(RValue));
  uint8_t* sp = PopPlainFrame<true>(frame) - 16;
  StoreValue(sp, held);
  return sp;
}

namespace {

// The return of the value at 'value' with the stack at 'sp' once the value is taken off: it goes
// to the slot of the callee's last argument, and the caller goes on.
[[gnu::always_inline]] inline uint8_t* ReturnValue(const void* value, uint8_t* sp,
                                                   VMFrame* frame) {
  if (uint8_t* out = ReturnPlain<true>(value, frame)) [[likely]] return RunNextInline(out, frame);
  RValue held;
  std::memcpy(&held, value, sizeof(RValue));
  return ReturnValueOther(held, sp, frame);
}

// The error of a return whose value is not on its frame's stack, kept out of the return path.
[[gnu::noinline, gnu::cold]] uint8_t* ReturnUnderflow(VMFrame* frame) {
  VM_Error(frame, "Interpreter: value stack underflow (offset %d)", VM_CurrentOffset(frame));
  return StackTop(frame);
}

}  // namespace

uint8_t* DoRetValueFast(uint32_t, uint8_t* sp, const uint8_t*, VMFrame* frame) {
  if (sp + 16 > StackTop(frame)) [[unlikely]] return ReturnUnderflow(frame);
  // The whole value moves from the top of the callee's stack to the slot of the last argument.
  return ReturnValue(sp, sp + 16, frame);
}

uint8_t* DoReturnArgumentFast(uint32_t word, uint8_t* sp, const uint8_t* operand,
                              VMFrame* frame) {
  const int32_t ret = frame->nextIndex;
  const RValue* argument = VM_PlainArgument(operand);
  // The push would land in the stack reserve, or the ret is not in this buffer: one at a time.
  if (argument == nullptr || ret >= frame->endIndex || sp - 16 < frame->stack + kVMStackReserve)
      [[unlikely]] {
    return DoThenReturnValue<DoPushArgumentFast>(word, sp, operand, frame);
  }
  ArrayIndexError_Clear();
  frame->nextIndex = ret + 1;
  return ReturnValue(argument, sp, frame);
}

uint8_t* DoExit(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (frame->depth == 0) {
    VM_StopAtEnd(frame);
    return sp;
  }
  QBObjectBase* made = NewObjectOfFrame(frame);
  sp = VM_PopFrame(sp, frame) - 16;
  RValue undefined;
  RValue_SetUndefined(&undefined);
  TakeNewObject(&undefined, made);
  StoreValue(sp, undefined);
  return sp;
}

uint8_t* DoExitFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  if (frame->depth == 0) [[unlikely]] return DoExit(word, sp, operand, frame);
  return ReturnValue(&kReturnedUndefined, sp, frame);
}

// ---- Handler table (slot = opcode and 0x1F) ----

VMHandler g_VMHandlerTable[32] = {
    DoPush,         // 0  push, pushv
    DoPushVariable, // 1  push.l
    DoPushVariable, // 2  push.g
    DoPushVariable, // 3  push.b
    DoPushInt,      // 4  push.i
    DoPop,          // 5  pop, popv
    DoDup,          // 6  dup
    DoConv,         // 7  conv
    DoMul,          // 8
    DoDiv,          // 9
    DoRem,          // 10
    DoMod,          // 11
    DoAdd,          // 12
    DoSub,          // 13
    DoAnd,          // 14
    DoOr,           // 15
    DoXor,          // 16
    DoNeg,          // 17
    DoNot,          // 18
    DoShl,          // 19
    DoShr,          // 20
    DoSet,          // 21
    DoBranch,       // 22 b
    DoBranchTrue,   // 23 bt
    DoBranchFalse,  // 24 bf
    DoCall,         // 25 call
    DoPushEnv,      // 26 pushenv
    DoPopEnv,       // 27 popenv
    DoRet,          // 28 ret
    DoExit,         // 29 exit
    DoPopNull,      // 30 popz
    DoPopNull,      // 31 break (0xFF) or popz
};

// ---- Pool statistics ----

int32_t VMStackPool_CellsInUse() { return g_pool.inUse; }
int32_t VMStackPool_CellsFree() { return g_pool.free; }

bool VMStackPool_Release() {
  if (g_pool.inUse != 0) return false;
  for (uint8_t* c = g_pool.chunks; c != nullptr;) {
    uint8_t* next = ReadLink(c);
    MemoryManager::Free(c);
    c = next;
  }
  g_pool = VMStackPool{};
  return true;
}
