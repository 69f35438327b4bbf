// Bytecode buffers and the pre-decoder with its shared cache.
#include "vm/vm_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/memory_manager.h"
#include "platform/robin_hood_map.h"
#include "value/internal_builtins.h"
#include "vm/builtin_in_place.h"
#include "vm/builtins.h"
#include "vm/fast_handlers.h"
#include "vm/register_code.h"
#include "vm/instructions.h"

// The decoded form of one bytecode block, shared by the buffers over that block. 'users' counts
// the buffers holding it; the last one frees it and takes it out of the cache.
struct VMDecodedCode {
  uint64_t address = 0;                // the block's address (the cache key)
  int32_t size = 0;                    // bytes decoded
  int32_t users = 0;
  std::vector<VMHandler> handlers;     // one per instruction, then null
  std::vector<int32_t> offsetIndex;    // size / 4 + 1 entries; the last: the instruction count
  std::vector<VMInstruction> instructions;  // one per instruction, then the end entry
  bool usesLocals = false;             // some instruction may read or write a locals object
  std::vector<VMRegStep> regSteps;             // the register steps found
  std::vector<const VMRegStep*> regByInstruction;  // per instruction: the step there, or null
  std::vector<VMRegOperand> regWaiting;        // the sources the steps check before they wait
  std::vector<VMRegStep> regExits;             // the steps' exits to instructions without a step
  std::vector<int32_t> regEntryDepths;  // per instruction: the stack bytes its steps rely on
  std::vector<uint32_t> regLeftOutGuards;  // the steps whose guards those bytes made needless
  std::vector<VMAccessCache> accessCaches;     // one per instruction: the member handlers' caches
};

namespace {

// Cache keys are whole block addresses: the hash is the low 32 bits plus one (31 bits), and keys
// are compared in full, so two blocks whose addresses share a hash never share decoded arrays.
struct CodeAddressKey {
  static uint32_t Hash(uint64_t address) {
    return (static_cast<uint32_t>(address) + 1u) & 0x7FFFFFFFu;
  }
  static bool Equal(uint64_t a, uint64_t b) { return a == b; }
};

using DecodedCache = RobinHoodMap<uint64_t, VMDecodedCode*, CodeAddressKey>;

DecodedCache& Cache() {
  static DecodedCache cache(8);
  return cache;
}

uint32_t ReadWord(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

void SetError(char* error, int errorSize, const char* text, int offset, int detail) {
  if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, text, offset, detail);
}

bool IsJump(uint8_t opcode) {
  return opcode == kOpB || opcode == kOpBt || opcode == kOpBf || opcode == kOpPushEnv ||
         opcode == kOpPopEnv;
}

// Instance kinds whose variable access reaches the running frame's locals object.
bool IsLocalsKind(int32_t kind) {
  return kind == kInstLocal || kind == kInstLocalOrSelf || kind == kInstLocalsChain ||
         kind == kInstCaptured;
}

// Instance kinds whose access without index reads or writes one object's own cell: self, other
// and global.
bool IsMemberKind(int32_t kind) {
  return kind == kInstSelf || kind == kInstOther || kind == kInstGlobal;
}

// Instance kinds whose member access has an inline cache: self and other.
bool IsSelfOrOther(int32_t kind) { return kind == kInstSelf || kind == kInstOther; }

// Whether the instruction 'word' (operand at 'operand', when it has one) may read or write the
// frame's locals object: push.l, and pushes and pops of variables whose instance kind is a
// locals kind or comes from the stack.
bool TouchesLocals(uint32_t word, const uint8_t* operand) {
  const uint8_t opcode = VM_WordOpcode(word);
  if (opcode == kOpPushL) return true;
  const int slot = VM_WordSlot(word);
  const bool push = slot == 0 && VM_WordType1(word) == kTypeVariable;
  const bool pop = slot == 5 && VM_WordType1(word) != kTypeImmediate;
  if (!push && !pop) return false;
  int32_t kind = VM_WordImmediate(word);
  if ((word & kWordHasOperand) != 0) {
    uint32_t r;
    std::memcpy(&r, operand, 4);
    if ((r & kVarRefKindImmediate) == 0) return true;  // the kind is popped at run time
    if ((r & kVarRefKindInstanceId) != 0) return false;
  }
  return IsLocalsKind(kind);
}

// The handler for the instruction 'word' with operand at 'operand' (see VM_PreDecode).
VMHandler ChooseHandler(uint32_t word, const uint8_t* operand) {
  int slot = VM_WordSlot(word);
  int t1 = VM_WordType1(word);
  int t2 = VM_WordType2(word);
  bool hasOperand = (word & kWordHasOperand) != 0;
  uint32_t r = 0;
  if (hasOperand) std::memcpy(&r, operand, 4);
  const bool kindInWord = (r & (kVarRefKindImmediate | kVarRefKindInstanceId)) == kVarRefKindImmediate;
  if (VMHandler typed = VM_ChooseArithmeticHandler(word)) return typed;
  if (VM_WordOpcode(word) == kOpPushL && hasOperand) return DoPushLocalFast;
  if (VM_WordOpcode(word) == kOpPush && t1 == kTypeVariable && hasOperand && kindInWord &&
      (r & kVarRefWriteIntent) == 0) {
    const bool noIndex = (r & kVarRefNoIndex) != 0;
    if (noIndex && VM_WordImmediate(word) == kInstArgument) return DoPushArgumentFast;
    if (!noIndex && VM_WordImmediate(word) == kInstLocal) return DoPushLocalElementFast;
    if (noIndex && IsSelfOrOther(VM_WordImmediate(word))) return DoPushSelfMemberCached;
    if (noIndex && (IsMemberKind(VM_WordImmediate(word)) || VM_WordImmediate(word) == kInstLocal)) {
      return DoPushMemberFast;
    }
    if (!noIndex && IsMemberKind(VM_WordImmediate(word))) return DoPushMemberElementFast;
    if (!noIndex && VM_WordImmediate(word) == kInstArgument) return DoPushArgumentElementFast;
    if (noIndex && VM_WordImmediate(word) == kInstStackTarget) return DoPushStackTargetCached;
  }
  // A push with write intent always takes an index from the stack (see DecodeRef).
  if (VM_WordOpcode(word) == kOpPush && t1 == kTypeVariable && hasOperand && kindInWord &&
      (r & kVarRefWriteIntent) != 0) {
    if (VM_WordImmediate(word) == kInstLocal) return DoPushLocalElementRefFast;
    if (IsMemberKind(VM_WordImmediate(word))) return DoPushMemberElementRefFast;
  }
  if (VM_WordOpcode(word) == kOpPushG && hasOperand) return DoPushGlobalFast;
  // The local stores need the kind in the word: one popped from the stack may name any target.
  if (slot == 5 && t1 == kTypeVariable && t2 == kTypeVariable && hasOperand && kindInWord &&
      VM_WordImmediate(word) == kInstLocal) {
    if ((r & (kVarRefNoIndex | kVarRefWriteIntent)) == kVarRefNoIndex) return DoPopLocalPlain;
    if ((r & (kVarRefNoIndex | kVarRefWriteIntent)) == 0) return DoPopLocalElementFast;
    return DoPopLocalFast;
  }
  if (slot == 5 && t1 == kTypeVariable && t2 == kTypeVariable && hasOperand && kindInWord &&
      (r & (kVarRefNoIndex | kVarRefWriteIntent)) == kVarRefNoIndex &&
      VM_WordImmediate(word) == kInstArgument) {
    return DoPopArgumentFast;
  }
  if (slot == 5 && t1 == kTypeVariable && t2 == kTypeVariable && hasOperand && kindInWord &&
      (r & (kVarRefNoIndex | kVarRefWriteIntent)) == kVarRefNoIndex &&
      IsMemberKind(VM_WordImmediate(word))) {
    return IsSelfOrOther(VM_WordImmediate(word)) ? DoPopSelfMemberCached : DoPopMemberFast;
  }
  if (slot == 5 && t1 == kTypeVariable && t2 == kTypeVariable && hasOperand && kindInWord &&
      (r & (kVarRefNoIndex | kVarRefWriteIntent)) == 0 && IsMemberKind(VM_WordImmediate(word))) {
    return DoPopMemberElementFast;
  }
  if (slot == 5 && t1 == kTypeVariable && t2 == kTypeVariable && hasOperand && kindInWord &&
      (r & (kVarRefNoIndex | kVarRefWriteIntent)) == 0 && VM_WordImmediate(word) == kInstArgument) {
    return DoPopArgumentElementFast;
  }
  // pop.i.v: the value lies below the index.
  if (slot == 5 && t1 == kTypeInt32 && t2 == kTypeVariable && hasOperand && kindInWord &&
      (r & (kVarRefNoIndex | kVarRefWriteIntent)) == 0 &&
      (IsMemberKind(VM_WordImmediate(word)) || VM_WordImmediate(word) == kInstLocal)) {
    return DoPopElementValueFirstFast;
  }
  if (slot == 5 && t1 == kTypeVariable && t2 == kTypeVariable && hasOperand && kindInWord &&
      (r & (kVarRefNoIndex | kVarRefWriteIntent)) == kVarRefNoIndex &&
      VM_WordImmediate(word) == kInstStackTarget) {
    return DoPopStackTargetCached;
  }
  if (slot == 5 && t1 == kTypeInt32 && t2 == kTypeVariable && hasOperand && kindInWord &&
      (r & (kVarRefNoIndex | kVarRefWriteIntent)) == kVarRefNoIndex &&
      VM_WordImmediate(word) == kInstStackTarget) {
    return DoPopStackTargetValueFirstCached;
  }
  if (VM_WordOpcode(word) == kOpBreak) {
    if (VMHandler quick = VM_BreakHandler(word)) return quick;
  }
  if (VM_WordOpcode(word) == kOpRet && t1 == kTypeVariable) return DoRetValueFast;
  if (VM_WordOpcode(word) == kOpExit) return DoExitFast;
  if (slot == 7 && VM_WordMode(word) == 0 && t1 == kTypeInt32 && t2 == kTypeVariable) {
    return DoConvIntToVarFast;
  }
  if (slot == 7 && VM_WordMode(word) == 0 && t1 == kTypeString && t2 == kTypeVariable) {
    return DoConvStringToVarFast;
  }
  if (slot == 7 && (word & 0xFFFFu) == 0 && t1 == kTypeBool && t2 == kTypeVariable) {
    return DoConvBoolToVarFast;
  }
  if (VM_WordOpcode(word) == kOpPush && t1 == kTypeString && hasOperand) return DoPushStringFast;
  if (slot == 7 && VM_WordMode(word) == 0 && t1 == kTypeVariable && t2 == kTypeInt32) {
    return DoConvVarToIntFast;
  }
  if (VM_WordOpcode(word) == kOpDup && (word & 0xFFFFu) == 0 &&
      (t1 == kTypeInt32 || t1 == kTypeDouble || t1 == kTypeVariable)) {
    return DoDupOneFast;
  }
  if (slot == 7 && (word & 0xFFFFu) == 0 && t2 == kTypeBool) {
    if (t1 == kTypeInt32) return DoConvIntToBoolFast;
    if (t1 == kTypeVariable) return DoConvVarToBoolFast;
  }
  if (slot == 25 && t1 == kTypeVariable) return DoCallValueFast;
  if (slot == 25 && t1 == kTypeInt32 && hasOperand) {
    int32_t f;
    std::memcpy(&f, operand, 4);
    if (f >= 0 && f < kFunctionIdScriptBase) {
      if (VMHandler inPlace = VM_BuiltinInPlaceHandler(f)) return inPlace;
      if (f < g_BuiltinCount && g_BuiltinFunctions[f].handler == F_NewKXLObject) {
        return DoNewObjectFast;
      }
      if (VM_BuiltinRunsDirectOnStack(f)) return DoCallBuiltinDirect;
      return DoCallBuiltinFast;
    }
    if (f >= kFunctionIdScriptBase && f <= kFunctionIdExtensionBase &&
        f != kFunctionIdScriptOnStack) {
      return DoCallScriptFast;
    }
  }
  return g_VMHandlerTable[slot];
}

// Walks and checks the block; fills 'd' on success.
bool Decode(const uint8_t* code, int32_t size, VMDecodedCode* d, char* error, int errorSize) {
  if (size < 0 || size % 4 != 0) {
    SetError(error, errorSize, "Bytecode: size %d is not a whole number of words%.0d", size, 0);
    return false;
  }
  if (size > 0 && code == nullptr) {
    SetError(error, errorSize, "Bytecode: no code for %d bytes%.0d", size, 0);
    return false;
  }
  const int32_t words = size / 4;
  d->offsetIndex.assign(words + 1, 0);
  std::fill(d->offsetIndex.begin(), d->offsetIndex.begin() + words, -1);
  d->handlers.clear();
  d->handlers.reserve(words + 1);
  std::vector<int32_t> offsets;
  offsets.reserve(words);
  for (int32_t o = 0; o < size;) {
    uint32_t word = ReadWord(code + o);
    uint8_t opcode = VM_WordOpcode(word);
    if (!VM_IsKnownOpcode(opcode)) {
      SetError(error, errorSize, "Bytecode: unknown opcode at offset %d (0x%02x)", o, opcode);
      return false;
    }
    int length = VM_InstructionSize(word);
    if (length > size - o) {
      SetError(error, errorSize, "Bytecode: operand runs past the end of the code (offset %d, size %d)",
               o, size);
      return false;
    }
    d->offsetIndex[o / 4] = static_cast<int32_t>(d->handlers.size());
    offsets.push_back(o);
    VMHandler handler = ChooseHandler(word, code + o + 4);
    if (length + 4 <= size - o) {
      const uint32_t nextWord = ReadWord(code + o + length);
      const uint8_t next = VM_WordOpcode(nextWord);
      // A comparison whose next instruction is a conditional branch runs with it.
      if (next == kOpBt || next == kOpBf) {
        if (VMHandler fused = VM_ChooseCompareBranchHandler(word)) handler = fused;
      }
      // A value pushed or computed just before a return of a whole value returns with it.
      if (next == kOpRet && VM_WordType1(nextWord) == kTypeVariable) {
        if (handler == DoPushArgumentFast) {
          handler = DoReturnArgumentFast;
        } else if (handler == DoPushLocalFast) {
          handler = DoThenReturnValue<DoPushLocalFast>;
        } else if (handler == VM_ChooseArithmeticHandler(word)) {
          if (VMHandler fused = VM_ChooseArithmeticThenReturnHandler(word)) handler = fused;
        }
      }
    }
    d->handlers.push_back(handler);
    if (TouchesLocals(word, code + o + 4)) d->usesLocals = true;
    o += length;
  }
  // Every jump must land on an instruction of this block or at its end.
  for (int32_t o = 0; o < size; o += VM_InstructionSize(ReadWord(code + o))) {
    uint32_t word = ReadWord(code + o);
    if (!IsJump(VM_WordOpcode(word))) continue;
    // The break-out form of popenv (bits 16-23 = 0xF0) never jumps: its low bits hold that
    // marker, not a target.
    if (VM_WordOpcode(word) == kOpPopEnv && ((word >> 16) & 0xFF) == kPopEnvBreakOut) continue;
    int64_t target = static_cast<int64_t>(o) + 4 * static_cast<int64_t>(VM_WordBranchOffset(word));
    if (target < 0 || target > size || (target < size && d->offsetIndex[target / 4] < 0)) {
      SetError(error, errorSize, "Bytecode: branch at offset %d leads outside its code (target %d)",
               o, static_cast<int>(target));
      return false;
    }
  }
  // Register steps, now that every jump is known to land on an instruction.
  VM_BuildRegisterSteps(code, size, offsets, d->handlers, d->regSteps, d->regByInstruction,
                        d->regWaiting, d->regExits, d->regEntryDepths,
                        d->regLeftOutGuards);
  d->instructions.clear();
  d->instructions.reserve(offsets.size() + 1);
  for (size_t i = 0; i < offsets.size(); ++i) {
    d->instructions.push_back({d->handlers[i], ReadWord(code + offsets[i]), offsets[i]});
  }
  d->instructions.push_back({nullptr, 0, size});
  d->accessCaches.assign(offsets.size() + 1, VMAccessCache{});
  for (auto* steps : {&d->regSteps, &d->regExits}) {
    for (VMRegStep& s : *steps) s.cache = &d->accessCaches[static_cast<size_t>(s.access)];
  }
  d->offsetIndex[words] = static_cast<int32_t>(offsets.size());
  d->handlers.push_back(nullptr);
  d->size = size;
  return true;
}

void Attach(VMBuffer* buffer, VMDecodedCode* d) {
  VM_NoteCodeChanged();
  ++d->users;
  buffer->decoded = d;
  buffer->handlers = d->handlers.data();
  buffer->offsetIndex = d->offsetIndex.data();
  buffer->instructionCount = static_cast<int32_t>(d->handlers.size()) - 1;
  buffer->instructions = d->instructions.data();
  // A buffer may run a shorter stretch of the block: it ends at the first instruction that starts
  // at or past its size.
  const auto end = std::lower_bound(
      d->instructions.begin(), d->instructions.end() - 1, buffer->size,
      [](const VMInstruction& in, int32_t size) { return in.offset < size; });
  buffer->endIndex = static_cast<int32_t>(end - d->instructions.begin());
  buffer->usesLocals = d->usesLocals;
  buffer->regSteps = d->regByInstruction.empty() ? nullptr : d->regByInstruction.data();
  buffer->accessCaches = d->accessCaches.data();
}

}  // namespace

uint64_t g_VMCodeGeneration = 1;

VMBuffer::VMBuffer(const uint8_t* bytecode, int32_t sizeBytes, int32_t locals, int32_t args,
                   bool ownsCode)
    : code(const_cast<uint8_t*>(bytecode)),
      size(sizeBytes),
      localsWord(locals),
      argWord(args),
      ownsCode(ownsCode) {}

VMBuffer::~VMBuffer() {
  // A block this buffer frees must not be found in the cache by a later block at its address,
  // even while other buffers still hold its decoded arrays.
  if (ownsCode && code != nullptr) {
    DecodedCache& cache = Cache();
    const uint64_t address = reinterpret_cast<uintptr_t>(code);
    if (cache.Find(address) != nullptr) cache.Remove(address);
  }
  FreeDecoded();
  if (ownsCode) MemoryManager::Free(code);
  code = nullptr;
}

void VMBuffer::FreeDecoded() {
  VM_NoteCodeChanged();
  VMDecodedCode* d = decoded;
  decoded = nullptr;
  handlers = nullptr;
  offsetIndex = nullptr;
  instructionCount = 0;
  instructions = nullptr;
  endIndex = 0;
  usesLocals = true;
  regSteps = nullptr;
  accessCaches = nullptr;
  if (d == nullptr || --d->users > 0) return;
  DecodedCache& cache = Cache();
  DecodedCache::Entry* entry = cache.Find(d->address);
  if (entry != nullptr && entry->value == d) cache.Remove(d->address);
  std::unique_ptr<VMDecodedCode> owned(d);
}

bool VM_PreDecode(VMBuffer* buffer, char* error, int errorSize) {
  if (buffer->handlers != nullptr) return true;
  const uint64_t address = reinterpret_cast<uintptr_t>(buffer->code);
  DecodedCache& cache = Cache();
  DecodedCache::Entry* hit = buffer->code != nullptr ? cache.Find(address) : nullptr;
  // A block decoded for at least this many bytes serves this buffer as it is.
  if (hit != nullptr && hit->value->size >= buffer->size) {
    Attach(buffer, hit->value);
    return true;
  }
  auto d = std::make_unique<VMDecodedCode>();
  d->address = address;
  if (!Decode(buffer->code, buffer->size, d.get(), error, errorSize)) return false;
  // Register the block unless a shorter decode of it is cached already (that one stays).
  if (hit == nullptr && buffer->code != nullptr) cache.Insert(address, d.get());
  Attach(buffer, d.release());
  return true;
}

bool VM_EntryUsesLocals(const VMBuffer* buffer, int32_t start) {
  if (buffer->handlers == nullptr || buffer->offsetIndex == nullptr) return true;
  if (!buffer->usesLocals) return false;
  const int32_t size = buffer->size;
  if (start < 0 || start > size || start % 4 != 0) return true;
  // Walks every instruction control can reach from 'start' in this run: fall-through, branches
  // and with-statement jumps. A try hook's handlers are reached by an exception instead, so code
  // that installs one counts as using locals.
  std::vector<uint8_t> seen(static_cast<size_t>(size / 4 + 1), 0);
  std::vector<int32_t> work{start};
  while (!work.empty()) {
    int32_t o = work.back();
    work.pop_back();
    while (o < size && buffer->offsetIndex[o / 4] >= 0 && seen[o / 4] == 0) {
      seen[o / 4] = 1;
      const uint32_t word = ReadWord(buffer->code + o);
      const uint8_t opcode = VM_WordOpcode(word);
      const uint8_t* operand = buffer->code + o + 4;
      if (TouchesLocals(word, operand)) return true;
      if (VM_WordSlot(word) == 25 && VM_WordType1(word) == kTypeInt32 &&
          (word & kWordHasOperand) != 0) {
        int32_t id;
        std::memcpy(&id, operand, 4);
        const BuiltinFunctionEntry* entry = CodeBuiltinEntry(id);
        if (entry != nullptr && std::strncmp(entry->name, "@@try", 5) == 0) return true;
      }
      if (IsJump(opcode) &&
          !(opcode == kOpPopEnv && ((word >> 16) & 0xFF) == kPopEnvBreakOut)) {
        work.push_back(o + 4 * VM_WordBranchOffset(word));
        if (opcode == kOpB) break;
      }
      if (opcode == kOpRet || opcode == kOpExit) break;
      o += VM_InstructionSize(word);
    }
  }
  return false;
}

void VM_RegStepsEnteredAt(const VMBuffer* buffer, int32_t index, int64_t depth) {
  VMDecodedCode* d = buffer != nullptr ? buffer->decoded : nullptr;
  if (d == nullptr || index < 0 || static_cast<size_t>(index) >= d->regEntryDepths.size() ||
      d->regEntryDepths[static_cast<size_t>(index)] <= depth) {
    return;
  }
  VM_RegStepsKeepGuards(d->regSteps, d->regLeftOutGuards);
  d->regEntryDepths.clear();
  d->regLeftOutGuards.clear();
}

int32_t VM_DecodedCacheCount() { return static_cast<int32_t>(Cache().Count()); }

// ---- VMWriteBuffer ----

VMWriteBuffer::VMWriteBuffer(int32_t capacityBytes) : capacity_(capacityBytes > 0 ? capacityBytes : 16) {
  code = static_cast<uint8_t*>(MemoryManager::Alloc(capacity_, __FILE__, __LINE__, true));
  ownsCode = true;
  if (code == nullptr) capacity_ = 0;
}

void VMWriteBuffer::AppendBytes(const void* bytes, int32_t count) {
  int32_t wanted = size + count;
  int32_t newCapacity = capacity_ > 0 ? capacity_ : 16;
  while (newCapacity < wanted) newCapacity *= 2;
  if (newCapacity != capacity_ || code == nullptr) {
    void* grown = MemoryManager::ReAlloc(code, newCapacity, __FILE__, __LINE__);
    if (grown == nullptr) return;  // the append is dropped; the buffer stays as it was
    code = static_cast<uint8_t*>(grown);
    capacity_ = newCapacity;
  }
  std::memcpy(code + size, bytes, count);
  size = wanted;
}

void VMWriteBuffer::AppendWord(uint32_t word) { AppendBytes(&word, 4); }
void VMWriteBuffer::AppendInt32(int32_t value) { AppendBytes(&value, 4); }
void VMWriteBuffer::AppendFloat(float value) { AppendBytes(&value, 4); }
void VMWriteBuffer::AppendByte(uint8_t value) { AppendWord(value); }
void VMWriteBuffer::AppendDouble(double value) { AppendBytes(&value, 8); }
void VMWriteBuffer::AppendInt64(int64_t value) { AppendBytes(&value, 8); }
