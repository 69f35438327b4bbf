// Well-formed programs for the differential test of the register steps: input bytes steer a
// generator over the assembler's text form, which tracks the declared type of every stack item so
// that each block leaves the stack balanced. Programs read and write locals, arguments, globals,
// members of self and of a struct, elements of a one- and a two-dimensional array, call built-ins
// and a few scripts of their own (kStepScripts), and mix kinds
// (int32, int64, real, bool, string, undefined, unset, NaN, zero divisors) so that the steps'
// guards both hold and fail. Every loop counts a local of its own up to a small bound, so every
// program ends. The same bytes always give the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace test {

// Names the programs use. Locals have fixed slots (StepProgramLocalSlot), so a listing reads the
// same in every report and the runner can compare slot by slot.
inline constexpr const char* kStepLocals[] = {"l0", "l1", "l2", "l3", "l4", "l5",
                                             "la", "lg", "lp", "c0", "c1", "c2"};
inline constexpr int kStepLocalCount = 12;
inline constexpr const char* kStepGlobals[] = {"g0", "g1", "g2", "gs"};  // gs: keeps the struct
inline constexpr const char* kStepMembers[] = {"m0", "m1", "m2", "x", "y"};
inline constexpr int kStepArgumentCount = 3;

// Scripts the programs call, which the runner defines after each program's text: whole name,
// declared argument count, arguments a call gives (fewer than declared: the rest are padded),
// body. A call over an int32 item gets its arguments off a value's alignment.
struct StepScript {
  const char* name;
  int argc;
  int given;
  const char* body;
};
inline constexpr StepScript kStepScripts[] = {
    {"kxl_Script_sid", 1, 1, "push.v argument.argument0\nret.v\n"},
    {"kxl_Script_sadd", 2, 2,
     "push.v argument.argument0\npush.v argument.argument1\nadd.v.v\nret.v\n"},
    {"kxl_Script_slocal", 1, 1,
     "push.v argument.argument0\npop.v.v local.l0\npushlocal.v local.l0\nret.v\n"},
    {"kxl_Script_spad", 2, 1, "push.v argument.argument0\nret.v\n"},
};

// Slot of local 'name' of kStepLocals, or -1.
int StepProgramLocalSlot(const std::string& name);

struct StepGeneratorOptions {
  int maxStatements = 14;  // top-level statements of the body
  int maxDepth = 3;        // nesting of expressions and of blocks
  // Whether a branch's condition may hold a conditional expression (c ? a : b), so that the
  // branch tests a value made at the expression's join (the arm that jumps to the join, then a
  // branch taken after it, once counted one branch short in the register steps).
  bool branchOnConditionalJoin = true;
};

// The program text 'size' bytes at 'data' give: a prologue that seeds every local, global, member
// and array from the bytes, the body, and a closing ret.v of one more expression.
std::string GenerateStepProgram(const uint8_t* data, size_t size,
                                const StepGeneratorOptions& options = {});

}  // namespace test
