// Argument accessors: how a built-in reads its arguments. Each accepts every kind that has an
// obvious reading, converts it, and otherwise reports the one wrong-type message
// "%s argument %d incorrect type (%s) expecting a ..." naming the running built-in, the 1-based
// position and the kind received, then gives its default. Every accessor takes the call's
// argument count: a position at or past 'argc' reads as undefined, never past the arguments.
// Also here: the single-value conversions (no position), the kind names, the typed reader of
// bytecode operands and the per-call scratch text area.
// Main thread only.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// ---- Argument accessors: (argc, args, index), index from 0 ----
// The numeric and text accessors are inline for the common kinds (a real or int32 argument, a
// string's own text) and leave every other case to their *Slow form: the same conversions and
// the same error texts.
// The argument at 'index', or a shared undefined value when 'index' is outside 0 .. argc-1.
const RValue* ArgGet(int32_t argc, const RValue* args, int32_t index);
bool ArgGetBoolSlow(int32_t argc, const RValue* args, int32_t index);         // default false
float ArgGetFloatSlow(int32_t argc, const RValue* args, int32_t index);       // default 0
int32_t ArgGetInt32Slow(int32_t argc, const RValue* args, int32_t index);     // default 0
int64_t ArgGetInt64Slow(int32_t argc, const RValue* args, int32_t index);     // default 0
void* ArgGetPointer(int32_t argc, const RValue* args, int32_t index);         // default null
int64_t ArgGetPointerOrNumber(int32_t argc, const RValue* args, int32_t index);  // default -1
double ArgGetRealSlow(int32_t argc, const RValue* args, int32_t index);       // default 0
const char* ArgGetStringSlow(int32_t argc, const RValue* args, int32_t index);  // default ""
uint32_t ArgGetUInt32Slow(int32_t argc, const RValue* args, int32_t index);   // default 0

// The argument at 'index' when it lies inside the call's arguments, else null (the slow forms
// then read undefined).
inline const RValue* ArgInRange(int32_t argc, const RValue* args, int32_t index) {
  return (index >= 0 && index < argc) ? &args[index] : nullptr;
}

// Reals above 0.5, int32 above 0, bools not 0; other kinds converted or reported.
inline bool ArgGetBool(int32_t argc, const RValue* args, int32_t index) {
  if (const RValue* v = ArgInRange(argc, args, index)) [[likely]] {
    const uint32_t kind = v->Kind();
    if (kind == kKindReal) return v->val > 0.5;
    if (kind == kKindInt32) return v->v32 > 0;
  }
  return ArgGetBoolSlow(argc, args, index);
}
// Reals and int32 converted to float.
inline float ArgGetFloat(int32_t argc, const RValue* args, int32_t index) {
  if (const RValue* v = ArgInRange(argc, args, index)) [[likely]] {
    const uint32_t kind = v->Kind();
    if (kind == kKindReal) return static_cast<float>(v->val);
    if (kind == kKindInt32) return static_cast<float>(v->v32);
  }
  return ArgGetFloatSlow(argc, args, index);
}
// Reals truncated (to 64 bits, low 32 bits kept; NaN and reals beyond int64 give 0).
inline int32_t ArgGetInt32(int32_t argc, const RValue* args, int32_t index) {
  if (const RValue* v = ArgInRange(argc, args, index)) [[likely]] {
    const uint32_t kind = v->Kind();
    // Inside the int32 range the truncation is the plain conversion; NaN fails both tests.
    if (kind == kKindReal && v->val > -2147483649.0 && v->val < 2147483648.0) {
      return static_cast<int32_t>(v->val);
    }
    if (kind == kKindInt32) return v->v32;
  }
  return ArgGetInt32Slow(argc, args, index);
}
// Reals truncated (NaN and reals beyond the range give the minimum).
inline int64_t ArgGetInt64(int32_t argc, const RValue* args, int32_t index) {
  if (const RValue* v = ArgInRange(argc, args, index)) [[likely]] {
    const uint32_t kind = v->Kind();
    if (kind == kKindReal && v->val >= -9223372036854775808.0 && v->val < 9223372036854775808.0) {
      return static_cast<int64_t>(v->val);
    }
    if (kind == kKindInt32) return v->v32;
  }
  return ArgGetInt64Slow(argc, args, index);
}
// Reals as they are, int32, int64, bools and refs converted.
inline double ArgGetReal(int32_t argc, const RValue* args, int32_t index) {
  if (const RValue* v = ArgInRange(argc, args, index)) [[likely]] {
    const uint32_t kind = v->Kind();
    if (kind == kKindReal) return v->val;
    if (kind == kKindInt32) return static_cast<double>(v->v32);
  }
  return ArgGetRealSlow(argc, args, index);
}
// A string's own text, or the text form of a number, struct, int, bool or ref copied into the
// scratch area (valid until the next ScratchTextReset). A null string reads "".
inline const char* ArgGetString(int32_t argc, const RValue* args, int32_t index) {
  if (const RValue* v = ArgInRange(argc, args, index)) [[likely]] {
    if (v->Kind() == kKindString && v->pRefString != nullptr && v->pRefString->text != nullptr) {
      return v->pRefString->text;
    }
  }
  return ArgGetStringSlow(argc, args, index);
}
// Reals truncated to 32 bits (negative ones through int32), int32 reinterpreted.
inline uint32_t ArgGetUInt32(int32_t argc, const RValue* args, int32_t index) {
  if (const RValue* v = ArgInRange(argc, args, index)) [[likely]] {
    const uint32_t kind = v->Kind();
    // Inside the int32 range both of the slow form's truncations are the plain conversion.
    if (kind == kKindReal && v->val > -2147483649.0 && v->val < 2147483648.0) {
      return static_cast<uint32_t>(static_cast<int32_t>(v->val));
    }
    if (kind == kKindInt32) return static_cast<uint32_t>(v->v32);
  }
  return ArgGetUInt32Slow(argc, args, index);
}

// ---- Single-value conversions (errors through ReportError; defaults after a failure) ----
bool RValueToBool(const RValue* value);
// Reals outside the int32 range give -2147483648.
int32_t RValueToInt32(const RValue* value);
int64_t RValueToInt64(const RValue* value);
double RValueToReal(const RValue* value);
// Pointer-sized integer; text is read as hexadecimal.
int64_t RValueToPointer(const RValue* value);
// Hash of a value for keyed containers: reals truncated, strings their CRC-32, arrays the low
// bits of their item block's address, undefined 1.
uint32_t RValueToHash(const RValue* value);
// "number", "string", "array", ..., "method" for a callable struct, "unknown" for other kinds.
const char* RValueKindName(const RValue* value);

// ---- Typed bytecode operands ----
// Reads one value stored in the interpreter's typed form of 'dataType' at 'read' into 'out'
// (no reference is added) and returns the address after it. Types 7, 8 and unknown types read
// nothing and leave 'out' unchanged; type 9 reads nothing and gives undefined.
const uint8_t* VM_ReadTypedValue(RValue* out, int32_t dataType, const uint8_t* read);

// ---- Scratch text area ----
// ScratchTextAlloc and ScratchTextReset (value/value_services.h) are the process-wide area that
// ArgGetString copies text into; the interpreter resets it after every built-in call, at the end
// of every code run and once per frame. ScratchText is its implementation: a chain of blocks
// that never move, so text handed out stays valid until the next reset however much is added.
class ScratchText {
 public:
  ScratchText() = default;
  ScratchText(const ScratchText&) = delete;
  ScratchText& operator=(const ScratchText&) = delete;
  ~ScratchText();

  // 'n' bytes (16-byte aligned), valid until Reset; null only when memory runs out or n < 0.
  void* Alloc(int32_t n);
  // Makes every byte handed out reusable. Blocks added since the last reset are merged into one
  // block large enough for all of them, so a steady workload settles on a single block. Nothing
  // to do (inline) when nothing was handed out since the last reset: most built-ins take none.
  void Reset() {
    if (used_) ResetBlocks();
  }
  // Whether something was handed out since the last reset (Reset has work to do).
  bool InUse() const { return used_; }
  // Bytes the area can hand out before it must grow (tests and statistics).
  int64_t Capacity() const;

 private:
  struct Block;
  static Block* NewBlock(int64_t capacity);
  void ResetBlocks();

  Block* head_ = nullptr;      // current block; older blocks of this round follow through 'next'
  int64_t roundBytes_ = 0;     // capacity of every block of this round
  bool used_ = false;          // something was handed out since the last reset
};
// The process-wide area behind ScratchTextAlloc and ScratchTextReset.
extern ScratchText g_ScratchText;
