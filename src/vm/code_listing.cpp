// The code listing. Columns are padded by a counter that starts at 11 and grows by 2 per
// instruction byte and per type suffix, so the names line up at 36 and the operands at 46.
#include "vm/code_listing.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/instructions.h"
#include "vm/string_table.h"
#include "vm/vm_buffer.h"

namespace {

// Both columns count the padding counter, not printed characters: the prefix before the bytes is
// 22 characters long while the counter starts at 11. A 4-byte instruction reaches 11 + 8 = 19 and
// gets 17 spaces; a 12-byte one reaches 35 and still gets one.
constexpr int32_t kNameColumn = 36;
constexpr int32_t kOperandColumn = 46;
// A call operand from 0 up to just below this is looked up as a built-in; from here on it is
// listed as a plain number.
constexpr int32_t kFirstScriptId = 100000;
// Bit 29 of the word is bit 5 of the opcode byte, the one VM_DumpCode tests as 0x20 when it leaves
// out the type suffixes.
constexpr uint32_t kBranch = 1u << 29;

void Pad(std::string* line, int32_t* counter, int32_t column) {
  while (*counter < column) {
    line->push_back(' ');
    ++*counter;
  }
}

template <class T>
T ReadAt(const uint8_t* p) {
  // Copied rather than read through a cast pointer, because operands follow 4-byte words and an
  // 8-byte value may not be aligned.
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Text past 511 characters is cut, so a long string operand is listed without its end and its
  // closing quote.
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string OperandText(uint32_t word, const uint8_t* operand, int32_t type) {
  const uint8_t opcode = static_cast<uint8_t>(word >> 24);
  const int16_t immediate = static_cast<int16_t>(word & 0xFFFF);
  switch (type) {
    case 0:
      return Format("%f", ReadAt<double>(operand));
    case 1:
      return Format("%f", static_cast<double>(ReadAt<float>(operand)));
    case 2: {
      const int32_t v = ReadAt<int32_t>(operand);
      // A number with no built-in behind it leaves 'name' null and falls through to the plain
      // number below.
      if (opcode == kOpCall && v >= 0 && v < kFirstScriptId) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        int32_t argc = 0;
        CodeGetBuiltinInfo(v, &name, &handler, &argc);
        if (name != nullptr) return name;
      }
      return Format("%d", v);
    }
    case 3:
      return Format("%lld", static_cast<long long>(ReadAt<int64_t>(operand)));
    case 4:
      return ReadAt<int32_t>(operand) == 1 ? "true" : "false";
    case 5: {
      const uint32_t v = ReadAt<uint32_t>(operand);
      // Bit 29 has to be set for the operand to be shown as a variable; the id is then the low 27
      // bits. For example 0xA0000005 gives id 5.
      if ((v & (1u << 29)) == 0) return "$unknown$";
      const char* name = VariableNameById(static_cast<int32_t>(v & 0x7FFFFFF));
      return Format("$%s$", name != nullptr ? name : "");
    }
    case 6: {
      int32_t length = 0;
      const char* text = GameFile_GetString(ReadAt<int32_t>(operand), &length);
      return Format("\"%s\"", text != nullptr ? text : "");
    }
    case 15:
      // This type's value sits in the low 16 bits of the instruction word itself and is signed, so
      // 0xFFFF is listed as -1.
      return Format("%d", immediate);
    default:
      return "";  // 7 names a watch expression's own strings, which a code entry has none of
  }
}

}  // namespace

const char* InstructionName(uint8_t opcode, int16_t immediate) {
  switch (opcode) {
    case 0x05: return "popv";
    case 0x07: return "conv";
    case 0x08: return "mul";
    case 0x09: return "div";
    case 0x0A: return "rem";
    case 0x0B: return "mod";
    case 0x0C: return "add";
    case 0x0D: return "sub";
    case 0x0E: return "and";
    case 0x0F: return "or";
    case 0x10: return "xor";
    case 0x11: return "neg";
    case 0x12: return "not";
    case 0x13: return "shl";
    case 0x14: return "shr";
    case 0x15: return "set";
    case 0x45: return "pop";
    case 0x80: return "pushv";
    case 0x84: return "push.i";
    case 0x86: return "dup";
    case 0x99:
    case 0xD9: return "call";
    case 0x9C: return "ret";
    case 0x9D: return "exit";
    case 0x9E: return "popz";
    case 0xB6: return "b";
    case 0xB7: return "bt";
    case 0xB8: return "bf";
    case 0xBA: return "pushenv";
    case 0xBB: return "popenv";
    case 0xC0: return "push";
    case 0xC1: return "push.l";
    case 0xC2: return "push.g";
    case 0xC3: return "push.b";
    case 0xFF:
      switch (immediate) {
        case -1: return "chkindex";
        case -2: return "pushaf";
        case -3: return "popaf";
        case -4: return "pushac";
        case -5: return "setowner";
        case -6: return "isstaticok";
        case -7: return "setstatic";
        case -8: return "savearef";
        case -9: return "restorearef";
        default: return "break";
      }
    default: return "unknown";
  }
}

const char* TypeSuffix(int32_t type) {
  switch (type) {
    case 0: return ".d";
    case 1: return ".f";
    case 2: return ".i";
    case 3: return ".l";
    case 4: return ".b";
    case 5: return ".v";
    case 6: return ".s";
    case 7: return ".ds";
    case 8: return ".~";
    case 9: return ".u";
    case 15: return ".e";
    default: return "";
  }
}

void VM_DumpCode(const VMBuffer* code, tagIConsole* console) {
  if (code == nullptr || code->code == nullptr || console == nullptr) return;
  // The loop needs a whole word to be left, so one to three stray bytes at the end are not listed.
  for (int32_t o = 0; o + 4 <= code->size;) {
    const uint8_t* at = code->code + o;
    const uint32_t word = ReadAt<uint32_t>(at);
    const uint8_t opcode = static_cast<uint8_t>(word >> 24);
    const int32_t t1 = static_cast<int32_t>((word >> 16) & 0xF);
    const int32_t t2 = static_cast<int32_t>((word >> 20) & 0xF);
    const int16_t immediate = static_cast<int16_t>(word & 0xFFFF);
    int32_t operandBytes = (word & kWordHasOperand) != 0 ? OperandSizeOfType(t1) : 0;
    // With 8 bytes of code and an 8-byte operand at offset 0, only 4 bytes follow the word: the
    // operand counts as 0 bytes, the line shows the word alone and the listing stops after it.
    const bool operandFits = operandBytes <= code->size - o - 4;
    if (!operandFits) operandBytes = 0;

    std::string line = Format("[%08x] %08x : ", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at)),
                              static_cast<uint32_t>(o));
    int32_t counter = 11;
    for (int32_t i = 0; i < 4 + operandBytes; ++i) {
      // Bytes are shown in memory order, so on a little-endian machine the opcode is the fourth
      // pair of digits, not the first.
      line += Format("%02x", at[i]);
      counter += 2;
    }
    Pad(&line, &counter, kNameColumn);
    const char* name = InstructionName(opcode, immediate);
    line += name;
    counter += static_cast<int32_t>(std::strlen(name));
    // Opcodes with bit 5 set (the branches, pushenv, popenv and break) get no type suffix.
    if ((opcode & 0x20) == 0) {
      line += TypeSuffix(t1);
      counter += 2;
      // A clear top bit marks the opcodes that work on two types: 0x0C with type nibbles 2 and 5
      // is listed as "add.i.v", while 0xC0 shows its first type only.
      if ((opcode & 0x80) == 0) {
        line += TypeSuffix(t2);
        counter += 2;
      }
    }
    Pad(&line, &counter, kOperandColumn);
    // The order of these tests matters: push.i takes its value from the word itself, and a word
    // with both the operand and the branch bit is listed by its operand.
    if (opcode == kOpPushI) {
      line += Format("%d", immediate);
    } else if ((word & kWordHasOperand) != 0) {
      if (operandFits) line += OperandText(word, at + 4, t1);
    } else if ((word & kBranch) != 0) {
      // The branch distance is counted in 4-byte words from the branch itself: at offset 0x20 a
      // distance of -3 gives 0x14.
      line += Format("0x%08x", static_cast<uint32_t>(o + VM_WordBranchOffset(word) * 4));
    }
    line += "\n";
    // The line goes through "%s" because a string operand may hold percent signs of its own.
    console->Output("%s", line.c_str());
    if (!operandFits) break;  // the rest of the code is the cut operand
    o += 4 + operandBytes;
  }
}
