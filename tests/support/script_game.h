// A game of scripts made from one assembled text, loaded through the real CODE loader and script
// list: entry 0 runs the text from its start; entry i + 1 is script i, sharing the bytecode from
// its label. "%label" in the text becomes the label's byte offset (push.i operands keep their
// size, so a first pass with 0 gives the offsets).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support/assembler.h"
#include "value/rvalue.h"
#include "vm/code.h"

class CInstance;

namespace test {

struct ScriptDef {
  std::string name;
  std::string label;   // where the script starts in the program
  uint16_t argc = 0;   // declared argument count
  bool constructor = false;
};

class ScriptGame {
 public:
  ScriptGame() = default;
  ScriptGame(const ScriptGame&) = delete;
  ScriptGame& operator=(const ScriptGame&) = delete;
  ~ScriptGame();

  // Scripts are listed before assembling so calls resolve by name. False with error() set when
  // the text does not assemble, a label is missing or the loader refuses the entries.
  bool Load(const std::vector<ScriptDef>& scripts, const std::string& text,
            const std::string& mainName = "main");

  CCode* main() { return main_.get(); }
  // A code entry that starts at script i's label (for nested runs from native code).
  CCode* entry(size_t i) { return extra_[i].get(); }
  const std::string& error() const { return error_; }
  // The function id of a script.
  int32_t Id(const char* name) const;

 private:
  bool Fail(const std::string& e);

  std::deque<std::string> names_;
  AsmProgram program_;
  CodeChunkImage chunk_;
  std::unique_ptr<StringTableImage> strings_;
  std::unique_ptr<CCode> main_;
  std::vector<std::unique_ptr<CCode>> extra_;
  std::string error_;
};

// What running a code entry gave: its result, or the value it threw. Both are freed with it.
struct RunOutcome {
  bool threw = false;
  RValue thrown{};
  RValue value{};

  RunOutcome();
  RunOutcome(RunOutcome&& other) noexcept;
  RunOutcome(const RunOutcome&) = delete;
  RunOutcome& operator=(const RunOutcome&) = delete;
  ~RunOutcome();
};

// Runs 'code' with 'self' and 'other', catching a script exception into the outcome.
void RunCode(CCode* code, RunOutcome* outcome, CInstance* self = nullptr, CInstance* other = nullptr);
RunOutcome RunCode(CCode* code, CInstance* self = nullptr, CInstance* other = nullptr);

// The text of a string value, else "<not a string>".
std::string StringText(const RValue& v);
// The lines of a raised error struct's "stacktrace" member; none for anything else.
std::vector<std::string> StackLinesOf(const RValue& raised);

}  // namespace test
