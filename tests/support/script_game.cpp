/*
 * Turns one assembled text into a loaded set of scripts and runs its code entries. Load registers
 * the script names, assembles twice to settle label offsets, builds and loads the code chunk,
 * installs the strings and then makes one CCode per entry. RunCode executes such an entry and puts
 * the result or the thrown value in a RunOutcome, which owns both. The remaining helpers read text
 * out of those values.
 */
#include "support/script_game.h"

#include <cctype>
#include <map>

#include "value/array.h"
#include "value/object.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/interpreter.h"
#include "vm/scripts.h"

namespace test {
namespace {

// Marks a constructor in the index given to Script_Add: a constructor second in the list gets
// 0x80000002.
constexpr uint32_t kConstructorBit = 0x80000000u;

// Replaces "%name" by the offset of label 'name' (0 on the first pass, when 'labels' is null).
std::string SubstituteLabels(const std::string& text, const std::map<std::string, uint32_t>* labels) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A percent sign not followed by a letter is copied unchanged, so "%5" stays "%5".
    if (text[i] != '%' || i + 1 >= text.size() ||
        !std::isalpha(static_cast<unsigned char>(text[i + 1]))) {
      out += text[i];
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
    uint32_t value = 0;
    if (labels != nullptr) {
      auto it = labels->find(text.substr(i + 1, j - i - 1));
      // On the second pass an unknown label becomes this huge offset instead of failing here.
      value = it != labels->end() ? it->second : 0xFFFFFFF0u;
    }
    out += std::to_string(value);
    // Stops on the name's last character, since the loop's own increment steps past it.
    i = j - 1;
  }
  return out;
}

}  // namespace

// The CCode objects go before the code they were made from is unloaded. The names, chunk and
// strings are members, so they outlive this body.
ScriptGame::~ScriptGame() {
  Script_Free();
  extra_.clear();
  main_.reset();
  Code_Unload();
  StringTableImage::Clear();
}

bool ScriptGame::Fail(const std::string& e) {
  error_ = e;
  return false;
}

bool ScriptGame::Load(const std::vector<ScriptDef>& scripts, const std::string& text,
                      const std::string& mainName) {
  Script_Init();
  for (size_t i = 0; i < scripts.size(); ++i) {
    // A deque does not move its elements when it grows at the end, so the c_str() pointers already
    // handed out stay valid.
    names_.push_back(scripts[i].name);
    const uint32_t index = static_cast<uint32_t>(i + 1) | (scripts[i].constructor ? kConstructorBit : 0);
    Script_Add(names_.back().c_str(), static_cast<int32_t>(index));
  }
  AsmProgram first = Assemble(SubstituteLabels(text, nullptr));
  if (!first.ok()) return Fail(first.error);
  // With a label f at offset 24, "push.i %f" was assembled as "push.i 0" above and becomes "push.i
  // 24" here.
  program_ = Assemble(SubstituteLabels(text, &first.labels));
  if (!program_.ok()) return Fail(program_.error);
  std::vector<CodeEntryDef> entries(1);
  entries[0].name = mainName;
  entries[0].bytecode = program_.bytes;
  for (const ScriptDef& s : scripts) {
    CodeEntryDef e;
    e.name = s.name;
    // Each script hangs off entry 0 and differs from it by its start offset, so it carries no
    // bytecode of its own.
    e.parent = 0;
    e.argWord = s.argc;
    auto label = program_.labels.find(s.label);
    if (label == program_.labels.end()) return Fail("no label " + s.label);
    e.startOffset = label->second;
    entries.push_back(e);
  }
  chunk_ = BuildCodeChunk(entries, true);
  std::string error;
  if (!Code_Load(chunk_.image.data(), chunk_.image.size(), chunk_.payloadOffset, chunk_.payloadSize,
                 true, &error)) {
    return Fail(error);
  }
  strings_ = std::make_unique<StringTableImage>(program_.strings);
  strings_->Install();
  Script_Prepare();
  main_ = std::make_unique<CCode>(0);
  for (size_t i = 0; i < scripts.size(); ++i) {
    // Entry 0 is the main text, hence the shift by one: entry(0) runs code 1.
    extra_.push_back(std::make_unique<CCode>(static_cast<int32_t>(i + 1)));
  }
  return true;
}

int32_t ScriptGame::Id(const char* name) const { return 100000 + Script_FindByName(name); }

RunOutcome::RunOutcome() {
  RValue_SetUndefined(&thrown);
  RValue_SetUndefined(&value);
}

// Both values are copied bitwise, so the source is set to undefined to keep its destructor from
// freeing them again.
RunOutcome::RunOutcome(RunOutcome&& other) noexcept
    : threw(other.threw), thrown(other.thrown), value(other.value) {
  RValue_SetUndefined(&other.thrown);
  RValue_SetUndefined(&other.value);
}

RunOutcome::~RunOutcome() {
  RValue_Free(&thrown);
  RValue_Free(&value);
}

// Frees the earlier results first, so one outcome can serve several runs. Exceptions of other
// types pass through to the caller.
void RunCode(CCode* code, RunOutcome* outcome, CInstance* self, CInstance* other) {
  RValue_Free(&outcome->value);
  RValue_Free(&outcome->thrown);
  outcome->threw = false;
  try {
    VM_RunCode(code, self, other, &outcome->value, nullptr, 0, nullptr);
  } catch (QBKXLException& e) {
    outcome->threw = true;
    outcome->thrown = e.value;
  }
}

RunOutcome RunCode(CCode* code, CInstance* self, CInstance* other) {
  RunOutcome outcome;
  RunCode(code, &outcome, self, other);
  return outcome;
}

std::string StringText(const RValue& v) {
  return v.Kind() == kKindString && v.pRefString != nullptr && v.pRefString->text != nullptr
             ? v.pRefString->text
             : "<not a string>";
}

std::vector<std::string> StackLinesOf(const RValue& raised) {
  std::vector<std::string> lines;
  if (!Exception_IsErrorStruct(&raised)) return lines;
  bool found = false;
  RValue* trace = Object_GetMemberIfExists(raised.pObj, "stacktrace", &found);
  if (!found || trace == nullptr || trace->Kind() != kKindArray) return lines;
  for (int32_t i = 0; i < trace->pArray->length; ++i) {
    // An item that is not a string still adds a placeholder line, which keeps line numbers equal
    // to array indices.
    lines.push_back(StringText(*trace->pArray->Item(i)));
  }
  return lines;
}

}  // namespace test
