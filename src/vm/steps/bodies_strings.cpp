// The out-of-line string comparisons and the string case chain.
#include "vm/steps/bodies_strings.h"

namespace vm_steps {

// Decides the string comparisons that the header's inline paths leave over, and runs switch chains
// over short string constants. A comparison answers 1 or 0, or -1 where an operand is no string
// and the instruction's own rules must decide. Texts are compared by their bytes at once where the
// records' headers allow it, else by strcmp. CompareStringsDeciding also rewrites the step's form,
// so what one pass finds steers the later ones.
[[gnu::noinline]] int CompareStringsGenerally(const VMRegStep* s, const uint8_t* sp,
                                              const RValue* slots) {
  const RefString* rightRecord;
  const RefString* leftRecord;
  bool rightOwned = false;
  bool leftOwned = false;
  const char* r = StringOperandText(s->right, sp, slots, &rightRecord, &rightOwned);
  if (r == nullptr) return -1;
  // Both operands are resolved before either reference is dropped, so a -1 here leaves the stack
  // items unconsumed.
  const char* l = StringOperandText(s->left, sp, slots, &leftRecord, &leftOwned);
  if (l == nullptr) return -1;
  const int c = std::strcmp(l, r);
  // The texts lie in their records, so the references go only after strcmp has read them.
  if (rightOwned) RefString_Release(const_cast<RefString*>(rightRecord));
  if (leftOwned) RefString_Release(const_cast<RefString*>(leftRecord));
  return TruthOfSign(s->op, c);
}

// Counts 'n' branches one by one (the pump may fall due among them) and gives back 'link'.
[[gnu::noinline]] CaseLink CountCaseBranches(int32_t n, CaseLink link) {
  for (; n > 0; --n) VM_CountBranch();
  return link;
}

[[gnu::noinline]] CaseLink StringCaseChain(const VMRegStep* s, const uint8_t* sp) {
  uint32_t kind;
  std::memcpy(&kind, sp + s->left.at + offsetof(RValue, kind), 4);
  if (kind != kKindString) return {nullptr, false};
  const RefString* record;
  std::memcpy(&record, sp + s->left.at + offsetof(RValue, pRefString), sizeof(record));
  const RefStringInfo* info = RefString_Info(record);
  if (info == nullptr || info->capacity < 7) return {nullptr, false};  // kept texts: 7 bytes
  CaseLink link{s, false};
  int32_t n = 1;
  for (;; ++n) {
    uint64_t k;
    std::memcpy(&k, &link.step->right.d, 8);
    // == or !=: the texts are equal or not, so the word of the text decides.
    const bool equal = TextWordUpTo(record->text, link.step->right.at) == k;
    // Bit 1 of the mask answers for equal texts; bit 0 can stand for all unequal ones, as == and
    // != ignore which text is lower.
    const int truth = (link.step->truthMask >> (equal ? 1 : 0)) & 1;
    link.taken = truth == (link.step->tail == VMRegTail::kBranchTrue ? 1 : 0);
    if (link.taken || !link.step->caseChainNext) break;
    link.step = link.step->next;
  }
  // Strictly greater, so the countdown stays above zero: a chain decided at its third link with 3
  // branches left is counted one by one.
  if (g_VMBranchesLeft > n) [[likely]] {
    g_VMBranchesLeft -= n;
    return link;
  }
  return CountCaseBranches(n, link);
}

[[gnu::noinline]] int CompareRecordTexts(int kind, const RefString* l, const RefString* r) {
  if (RefString_Info(l) == nullptr || RefString_Info(r) == nullptr) {
    return TruthOfSign(kind, std::strcmp(l != nullptr && l->text != nullptr ? l->text : "",
                                          r != nullptr && r->text != nullptr ? r->text : ""));
  }
  const int32_t lb = RefString_TextBytes(l);
  const int32_t rb = RefString_TextBytes(r);
  if (lb != rb && (kind == kCmpEqual || kind == kCmpNotEqual)) return kind == kCmpNotEqual;
  const auto shorter = static_cast<size_t>(std::min(lb, rb));
  // The extra byte takes in the shorter text's terminator: "ab" against "abc" compares 3 bytes and
  // is settled by 0 against 'c'.
  return TruthOfSign(kind, std::memcmp(l->text, r->text, shorter + 1));
}

[[gnu::noinline]] int CompareStringsDeciding(const VMRegStep* s, const uint8_t* sp,
                                             const RValue* slots) {
  int answer;
  if (s->left.source == VMRegSource::kLocal && s->right.source == VMRegSource::kLocal) {
    answer = CompareStringLocals(s, slots);
    if (answer >= 0 && s->form == kFormCompareString) return answer;  // decided before
  } else {
    answer = CompareStringStep<0>(s, sp, slots);
  }
  // A step that checks something first keeps its form.
  auto* step = const_cast<VMRegStep*>(s);  // the steps live in their buffer's own list
  if (answer >= 0) {
    const bool numberForm = s->form == kFormCompare ||
                            (s->form >= kFormCompareFast && s->form < kFormLatch);
    if (numberForm && s->form == s->inner) step->form = kFormCompareString;
  } else if (s->form == kFormCompareString && s->inner != kFormCompareString) {
    // A step whose inner form is itself the string form has no number form to go back to, so it
    // stays.
    step->form = s->inner;
  }
  return answer;
}

}  // namespace vm_steps
