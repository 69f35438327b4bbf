// The differential check of the register steps: a program runs through the decoded handlers
// (with their steps) and through the debug loop, which fetches each opcode's general handler,
// from fresh equal states, and everything a program can be seen to do is compared: the result
// (kind, flags, payload or text), whether it raised and the text, every local and argument,
// the globals, self's members and the struct's (held by global gs), the branches counted and
// the stack pool's cells in use afterwards. The fuzzer and the replaying test share it.
#pragma once

#include <string>

namespace test {

enum class StepDiffVerdict {
  kSame,     // every run matched its twin
  kSkipped,  // the assembler or the loader refused the text
  kDiffer,   // a pair of runs differed: the report holds the listing and both outcomes
};

// Makes the world the programs run in (the interpreter's with 16 locals, the instance
// variables, the language built-ins, one instance of object 3 in the current room as self and
// other), runs 'text' 'repeats' times each way, alternating and decoded first, each run from the
// same state, and takes the world down again. On kDiffer 'report' receives the run, the first
// line that differs, the listing and both outcomes; on kSkipped the assembler's or loader's
// error. 'completed' (when given) says whether the last run ended without raising. Main thread
// only; nothing else may hold the interpreter's world meanwhile.
//
// A run that raises leaves what its value stack held unreleased (the unwind does not know the
// types of the items on it), so under the leak checker the references it strands would be
// reported. With 'exemptRaisingRuns' the runs are first made outside leak checking; a program
// none of whose runs raised is then checked again, from a fresh copy of its code, with the leak
// checker watching, so the runs of every program that does not raise stay checked.
StepDiffVerdict CheckStepProgram(const std::string& text, int repeats, std::string* report,
                                 bool* completed = nullptr, bool exemptRaisingRuns = false);

}  // namespace test
