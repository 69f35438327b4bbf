// The forms' table read as data (vm/step_census.h), and the census counters' one table.
#include "vm/step_census.h"

#include <array>

#include "vm/steps/step_forms.h"

namespace vm_steps {
namespace {

// The families a row may name, the order the report prints them in.
constexpr const char* kStepFamilies[] = {"control", "checks",  "stack",   "conversions",
                                         "arithmetic", "compare", "strings", "elements",
                                         "members", "updates", "calls",   "with"};

// The family is kept as text, so matching a row to an entry of kStepFamilies takes a string
// comparison.
struct StepFormInfo {
  const char* name;
  const char* family;
  const char* shape;
  bool declines;
};

// Rows stand in the order KR_STEP_FORMS lists them, and the labels and list arguments are dropped
// here.
constexpr StepFormInfo kStepFormInfo[] = {
#define KR_STEP_FORM_INFO(name, family, labels, list, shape, declines) \
  {#name, #family, shape, declines},
    KR_STEP_FORMS(KR_STEP_FORM_INFO)
#undef KR_STEP_FORM_INFO
};
// IsRow tests against kStepFormRowCount, so equal sizes keep every row it accepts inside this
// table.
static_assert(std::size(kStepFormInfo) == kStepFormRowCount);

bool IsRow(int row) { return row >= 0 && row < kStepFormRowCount; }

}  // namespace
}  // namespace vm_steps

using namespace vm_steps;

int VM_StepFormCount() { return kStepFormRowCount; }

const char* VM_StepFormName(int row) { return IsRow(row) ? kStepFormInfo[row].name : nullptr; }

const char* VM_StepFormFamily(int row) {
  return IsRow(row) ? kStepFormInfo[row].family : nullptr;
}

const char* VM_StepFormShape(int row) { return IsRow(row) ? kStepFormInfo[row].shape : nullptr; }

bool VM_StepFormDeclines(int row) { return IsRow(row) && kStepFormInfo[row].declines; }

int VM_StepFormLabels(int row) { return IsRow(row) ? kStepFormLabels[row] : 0; }

// An unknown row gives -1, since 0 is itself a valid label.
int VM_StepFormFirstLabel(int row) { return IsRow(row) ? FirstLabelOf(row) : -1; }

int VM_StepFormLabelCount() { return kStepFormLabelCount; }

// The -1 for a label out of range can be passed on: the row queries reject it through IsRow.
int VM_StepFormRowOfLabel(int label) {
  if (label < 0 || label >= kStepFormLabelCount) return -1;
  return kStepFormRowOfLabel[static_cast<size_t>(label)];
}

int VM_StepFamilyCount() { return static_cast<int>(std::size(kStepFamilies)); }

// With twelve families, 0 to 11 give a name and 12 gives null.
const char* VM_StepFamilyName(int family) {
  return family >= 0 && family < VM_StepFamilyCount() ? kStepFamilies[family] : nullptr;
}

#ifdef KR_STEP_CENSUS
namespace vm_steps {
StepCensusTable g_StepCensus = {};

// The form is a label, used as an index unchecked, so it must be below kStepFormLabelCount. Labels
// of one row add to the same counter.
void StepCensus_Enter(uint16_t form) { ++g_StepCensus.entries[kStepFormRowOfLabel[form]]; }

void StepCensus_Decline(uint16_t form) { ++g_StepCensus.declines[kStepFormRowOfLabel[form]]; }
}  // namespace vm_steps

bool VM_StepCensusEnabled() { return true; }

uint64_t VM_StepCensusEntries(int row) { return IsRow(row) ? g_StepCensus.entries[row] : 0; }

uint64_t VM_StepCensusDeclines(int row) { return IsRow(row) ? g_StepCensus.declines[row] : 0; }

uint64_t VM_StepCensusSteps() { return g_StepCensus.steps; }

// Clears entries, declines and steps together, so their ratios stay meaningful.
void VM_StepCensusReset() { g_StepCensus = {}; }
#else
// Without KR_STEP_CENSUS the counts below read 0, and this answer tells that apart from a census
// that counted nothing.
bool VM_StepCensusEnabled() { return false; }

uint64_t VM_StepCensusEntries(int) { return 0; }

uint64_t VM_StepCensusDeclines(int) { return 0; }

uint64_t VM_StepCensusSteps() { return 0; }

void VM_StepCensusReset() {}
#endif
