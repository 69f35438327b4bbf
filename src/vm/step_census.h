// The register steps' forms as data, and the census of the forms run: for each row of the forms'
// table (src/vm/steps/step_forms.h), its name, family, the shape of code it covers and whether
// it can decline; and, in a build with the CMake option KR_STEP_CENSUS on, how many times steps
// of it were entered and declined. Without the option the counters are compiled out and read 0.
// A decline is a hand-over of a step to general code: its own form's declined path or slow
// path, a specialised form going on to the step's own form (counted against the specialised
// row), and a step run one instruction at a time because the run ends inside it, lacks a local
// it names or lacks room. Arithmetic, a comparison, a conversion, or a with's entry or end, going
// on to the general step of its kind counts only where that step hands over in turn.
#pragma once

#include <cstdint>

// ---- The forms' table ----
int VM_StepFormCount();                     // the number of rows
const char* VM_StepFormName(int row);       // "BinaryFast"; null for no such row
const char* VM_StepFormFamily(int row);     // "arithmetic"; null for no such row
const char* VM_StepFormShape(int row);      // the code it covers, in the listing syntax
bool VM_StepFormDeclines(int row);          // whether its own guard can hand the step over
int VM_StepFormLabels(int row);             // the dispatch labels it occupies (0: no such row)
int VM_StepFormFirstLabel(int row);         // the first of them, the form number of its steps
int VM_StepFormLabelCount();                // the dispatch labels of all rows
int VM_StepFormRowOfLabel(int label);       // the row a form number belongs to; -1 for none
int VM_StepFamilyCount();                   // the number of known families
const char* VM_StepFamilyName(int family);  // "control", "arithmetic", ...; null for none

// ---- The census (KR_STEP_CENSUS) ----
bool VM_StepCensusEnabled();               // whether the counters are compiled in
uint64_t VM_StepCensusEntries(int row);    // steps of the row that started its code
uint64_t VM_StepCensusDeclines(int row);   // steps of the row handed over to general code
uint64_t VM_StepCensusSteps();             // entries of every row: the steps run
void VM_StepCensusReset();                 // every count back to 0
