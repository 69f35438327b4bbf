// Comparisons with a string operand and switch chains over string constants: texts compared as
// words of their bytes where their headers know their lengths.
#pragma once

#include "vm/steps/bodies_arithmetic.h"

namespace vm_steps {

// The text of a string comparison's operand, or null where it is no string; 'record' gets the
// string's record (null for a constant's text), and 'owned' whether the comparison consumes
// the stack item that holds a reference to it.
KR_STEP_INLINE const char* StringOperandText(const VMRegOperand& o, const uint8_t* sp,
                                            const RValue* slots, const RefString** record,
                                            bool* owned) {
  const RValue* v;
  RefString* r;
  switch (o.source) {
    case VMRegSource::kString:
      *record = nullptr;
      return GameFile_GetString(o.i, nullptr);
    case VMRegSource::kLocal: v = &slots[o.at]; break;
    case VMRegSource::kArgument:
      v = VM_ArgumentAt(o.i);
      if (v == nullptr) return nullptr;
      ClearIndexError();  // as the argument's push does
      break;
    case VMRegSource::kTemp: {
      if (o.type == kTypeString) {
        std::memcpy(&r, sp + o.at, sizeof(r));
      } else if (o.type != kTypeVariable) {
        return nullptr;
      } else {
        uint32_t kind;
        std::memcpy(&kind, sp + o.at + offsetof(RValue, kind), 4);
        if (kind != kKindString) return nullptr;
        std::memcpy(&r, sp + o.at + offsetof(RValue, pRefString), sizeof(r));
      }
      *owned = !o.copy;
      *record = r;
      return r != nullptr && r->text != nullptr ? r->text : "";
    }
    default: return nullptr;
  }
  if (v->kind != kKindString) return nullptr;
  r = v->pRefString;
  *record = r;
  return r != nullptr && r->text != nullptr ? r->text : "";
}

// The bytes of text 't' up to its byte 'length' (below 8) in byte order, zero bytes above them,
// for a text with a header (so up to eight bytes before the text are readable) whose block holds
// that byte.
KR_STEP_INLINE uint64_t TextWordUpTo(const char* t, int32_t length) {
  static_assert(std::endian::native == std::endian::little);
  static_assert(kRefStringHeaderBytes >= 8);
  const int before = 7 - length;  // bytes read before the text
  uint64_t w;
  std::memcpy(&w, t - before, 8);
  return w >> (8 * before);
}

// The bytes of text 't' of 'record' up to its byte 'length' (its terminator there or before it)
// in byte order, zero bytes above them; false where the record's block may hold fewer. A
// record's header lies before its text, so the eight bytes that end with that byte are read at
// once.
KR_STEP_INLINE bool TextBytesUpTo(const char* t, const RefString* record, int32_t length,
                                  uint64_t* out) {
  const RefStringInfo* info = RefString_Info(record);
  if (info == nullptr || info->capacity < length) return false;
  *out = TextWordUpTo(t, length);
  return true;
}

// The truth of a comparison of 'kind' whose strcmp sign is 'c'.
inline int TruthOfSign(int kind, int c) {
  return (TruthMaskOf(kind) >> (c < 0 ? 0 : c > 0 ? 2 : 1)) & 1;
}

// The strcmp sign of two texts' first bytes as TextBytesUpTo gives them, both up to a terminator:
// equal, or ordered by the lowest byte that differs.
KR_STEP_INLINE int OrderOfTextWords(uint64_t a, uint64_t b) {
  const uint64_t diff = a ^ b;
  if (diff == 0) return 0;
  const int shift = std::countr_zero(diff) & ~7;
  return ((a >> shift) & 0xFF) < ((b >> shift) & 0xFF) ? -1 : 1;
}

// The truth of a comparison of truth mask 'mask' between a text 'w' and a constant 'k' of up to
// seven bytes (TextBytesUpTo's form), 'kConstant' saying which side the constant is (as below).
// A step with a string constant has no number form, so its mask is its op's own. The texts are
// equal, or differ first at the lowest byte that differs (a shorter one at its terminator); ==
// and != need not see which way.
template <int kConstant>
KR_STEP_INLINE int TruthOfTextWords(uint64_t w, uint64_t k, uint8_t mask) {
  if (w == k) return (mask >> 1) & 1;
  if ((mask & 5) == 0 || (mask & 5) == 5) return mask & 1;
  const int c = kConstant == 1 ? OrderOfTextWords(w, k) : OrderOfTextWords(k, w);
  return (mask >> (c < 0 ? 0 : 2)) & 1;
}

// CompareStringStep for any operands: constants through the table, texts by strcmp, and the
// references of the stack items it consumes released.
[[gnu::noinline]] int CompareStringsGenerally(const VMRegStep* s, const uint8_t* sp,
                                              const RValue* slots);

// Drops a stack item's reference to 'record': counted down in line for a record a table of
// constants keeps (its own reference keeps the count above 0, as RefString_Release relies on),
// else by RefString_Release.
KR_STEP_INLINE void ReleaseItemRecord(RefString* record) {
  if (RefString_IsConstant(record)) [[likely]] {
    --record->refs;
    return;
  }
  RefString_Release(record);
}

// CompareStringStep's case of a text 't' whose record a stack item holds (a call's result)
// against a string constant ('kConstant' as there): equal without reading the text when the
// record is the constant's own (a kind name typeof gives), else compared as there where the
// constant is short; the item's reference consumed. Anything else goes to
// CompareStringsGenerally.
template <int kConstant>
[[gnu::noinline]] int CompareHeldText(const VMRegStep* s, const uint8_t* sp, const RValue* slots,
                                      const char* t, const RefString* record) {
  const VMRegOperand& constant = kConstant == 1 ? s->right : s->left;
  int truth;
  const RefString* kept = GameFile_KeptStringRecord(constant.i);
  if (kept != nullptr && record == kept) {
    truth = (s->truthMask >> 1) & 1;
  } else {
    uint64_t w;
    if (!TextBytesUpTo(t, record, constant.at, &w)) return CompareStringsGenerally(s, sp, slots);
    uint64_t k;
    std::memcpy(&k, &constant.d, 8);
    truth = TruthOfTextWords<kConstant>(w, k, s->truthMask);
  }
  ReleaseItemRecord(const_cast<RefString*>(record));
  return truth;
}

// A comparison of two strings (VMRegKind::kCompare), byte by byte as the instruction compares
// them: 1 true, 0 false, and the operands' stack items consumed; -1 where either operand is no
// string, with no item consumed, for the instruction's own rules. 'kConstant': 1 the right
// operand is a string constant, 2 the left one, 0 neither. A constant of up to seven bytes is
// compared with the copy of its text the step keeps: here, with no call, against a string no
// stack item holds, by CompareHeldText against one that an item holds; anything else goes on to
// CompareStringsGenerally.
template <int kConstant>
[[gnu::noinline]] int CompareStringStep(const VMRegStep* s, const uint8_t* sp,
                                        const RValue* slots) {
  if constexpr (kConstant != 0) {
    const VMRegOperand& constant = kConstant == 1 ? s->right : s->left;
    const VMRegOperand& other = kConstant == 1 ? s->left : s->right;
    const RefString* record;
    bool owned = false;
    uint64_t w;
    if (constant.access != 0) {
      const char* t = StringOperandText(other, sp, slots, &record, &owned);
      if (t == nullptr) return -1;
      if (!owned && TextBytesUpTo(t, record, constant.at, &w)) {
        uint64_t k;
        std::memcpy(&k, &constant.d, 8);
        return TruthOfTextWords<kConstant>(w, k, s->truthMask);
      }
      if (owned) return CompareHeldText<kConstant>(s, sp, slots, t, record);
    }
  }
  return CompareStringsGenerally(s, sp, slots);
}

// Where a chain of a switch's string cases (see ChooseCaseChain) goes on: the link whose
// comparison decided and whether its branch is taken; a null link where the item is no string
// of a record whose block holds the longest kept constant's bytes, and the head then runs as
// its own step.
struct CaseLink {
  const VMRegStep* step;
  bool taken;
};

// The item of the chain from 's' compared with each link's kept constant in turn by == or !=,
// as CompareStringStep compares them. Each comparison counts a branch, as its own step would; the
// comparisons have no effect, so the branches are counted together once the chain decided, and
// the common path makes no call.
[[gnu::noinline]] CaseLink StringCaseChain(const VMRegStep* s, const uint8_t* sp);

// The strcmp sign of the texts of two string records ("" for none): where both headers know
// their lengths (measured here once), texts of two lengths differ for == and !=, and others
// compare up to the shorter one's terminator.
[[gnu::noinline]] int CompareRecordTexts(int kind, const RefString* l, const RefString* r);

// Two locals holding strings compared as CompareStringsGenerally compares them (by strcmp's
// sign): one record is equal to itself without a look at its text, and two whose headers know
// the same length below eight compare as words of their bytes up to the terminator; others go
// on to CompareRecordTexts. -1 where either holds no string.
KR_STEP_INLINE int CompareStringLocals(const VMRegStep* s, const RValue* slots) {
  const RValue& a = slots[s->left.at];
  const RValue& b = slots[s->right.at];
  if (a.kind != kKindString || b.kind != kKindString) return -1;
  const RefString* l = a.pRefString;
  const RefString* r = b.pRefString;
  if (l == r) return TruthOfSign(s->op, 0);
  const RefStringInfo* li = RefString_Info(l);
  const RefStringInfo* ri = RefString_Info(r);
  // A length the header measured lies within the block.
  if (li != nullptr && ri != nullptr && li->bytes == ri->bytes &&
      static_cast<uint32_t>(li->bytes) < 8) {
    return TruthOfSign(s->op, OrderOfTextWords(TextWordUpTo(l->text, li->bytes),
                                               TextWordUpTo(r->text, li->bytes)));
  }
  return CompareRecordTexts(s->op, l, r);
}

// CompareStringStep of a comparison without a string constant, which has number forms too. Its
// operands' kinds decide its form for the passes after: a step with a number form of its own
// that compared two strings goes straight to the string form from then on, and back to the
// number form the first time its operands hold no strings (that pass runs its instructions).
[[gnu::noinline]] int CompareStringsDeciding(const VMRegStep* s, const uint8_t* sp,
                                             const RValue* slots);

}  // namespace vm_steps
