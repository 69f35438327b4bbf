// Bytecode buffers and the pre-decoder with its shared cache.
#include "vm/vm_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/memory_manager.h"
#include "platform/robin_hood_map.h"
#include "vm/instructions.h"

// The decoded form of one bytecode block, shared by the buffers over that block. 'users' counts
// the buffers holding it; the last one frees it and takes it out of the cache.
struct VMDecodedCode {
  uint64_t address = 0;                // the block's address (the cache key)
  int32_t size = 0;                    // bytes decoded
  int32_t users = 0;
  std::vector<VMHandler> handlers;     // one per instruction, then null
  std::vector<int32_t> offsetIndex;    // size / 4 + 1 entries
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

// The handler for the instruction 'word' with operand at 'operand' (see VM_PreDecode).
VMHandler ChooseHandler(uint32_t word, const uint8_t* operand) {
  int slot = VM_WordSlot(word);
  int t1 = VM_WordType1(word);
  int t2 = VM_WordType2(word);
  bool hasOperand = (word & kWordHasOperand) != 0;
  if (slot == 5 && t1 == kTypeVariable && t2 == kTypeVariable && hasOperand &&
      VM_WordImmediate(word) == kInstLocal) {
    return DoPopLocalFast;
  }
  if (slot == 7 && VM_WordMode(word) == 0 && t1 == kTypeInt32 && t2 == kTypeVariable) {
    return DoConvIntToVarFast;
  }
  if (slot == 25 && t1 == kTypeInt32 && hasOperand) {
    int32_t f;
    std::memcpy(&f, operand, 4);
    if (f >= 0 && f < kFunctionIdScriptBase) return DoCallBuiltinFast;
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
    d->handlers.push_back(ChooseHandler(word, code + o + 4));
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
  d->handlers.push_back(nullptr);
  d->size = size;
  return true;
}

void Attach(VMBuffer* buffer, VMDecodedCode* d) {
  ++d->users;
  buffer->decoded = d;
  buffer->handlers = d->handlers.data();
  buffer->offsetIndex = d->offsetIndex.data();
  buffer->instructionCount = static_cast<int32_t>(d->handlers.size()) - 1;
}

}  // namespace

VMBuffer::VMBuffer(const uint8_t* bytecode, int32_t sizeBytes, int32_t locals, int32_t args,
                   bool ownsCode)
    : size(sizeBytes),
      localsWord(locals),
      argWord(args),
      code(const_cast<uint8_t*>(bytecode)),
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
  VMDecodedCode* d = decoded;
  decoded = nullptr;
  handlers = nullptr;
  offsetIndex = nullptr;
  instructionCount = 0;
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
