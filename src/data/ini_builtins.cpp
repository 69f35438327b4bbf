// The INI built-ins over one current IniFile. Every write-back goes through SaveWholeFile, which
// writes a temporary file beside the target and renames it over, so a failed write leaves the
// previous file whole; the failure is reported on the console and the file stays marked changed,
// so the next flush tries again.
#include "data/ini_builtins.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/ini_file.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

// The one current INI file; null when none is open.
std::unique_ptr<IniFile> g_IniCurrent;

constexpr char kReadUndefined[] = "Trying to read from undefined INI file";
constexpr char kWriteUndefined[] = "Trying to write to undefined INI file";
constexpr char kChangeUndefined[] = "Trying to change undefined INI file";

// Says on the console that the last flush of 'ini' could not write its file.
void ReportFailedWrite(const IniFile& ini) {
  if (ini.WriteFailed()) {
    g_pRuntimeConsole->Output("INI: Failed to write file '%s'\n", ini.FileName().c_str());
  }
}

// Flushes the current file (when one is open) and destroys it; the text the flush built.
std::string FlushAndClose() {
  if (!g_IniCurrent) return std::string();
  std::string text = g_IniCurrent->Flush();
  ReportFailedWrite(*g_IniCurrent);
  g_IniCurrent.reset();
  return text;
}

void SetReal(RValue& result, double d) { RValue_SetReal(&result, d); }

// The current file for a built-in, or null after reporting 'message'.
IniFile* Current(const char* message) {
  if (!g_IniCurrent) ReportErrorText(message);
  return g_IniCurrent.get();
}

void F_IniOpen(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* name = ArgGetString(argc, args, 0);
  if (name == nullptr || name[0] == '\0') return;
  const std::string copy = name;  // the flush may reuse the argument scratch area
  FlushAndClose();
  g_IniCurrent = std::make_unique<IniFile>(copy.c_str(), false);
}

void F_IniOpenFromString(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::string text = ArgGetString(argc, args, 0);
  FlushAndClose();
  g_IniCurrent = std::make_unique<IniFile>();
  g_IniCurrent->OpenFromString(text.c_str());
}

void F_IniClose(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  const std::string text = FlushAndClose();
  RValueSetRefString(&result, text.c_str());
}

void F_IniReadString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IniFile* ini = Current(kReadUndefined);
  if (ini == nullptr) return;
  const std::string section = ArgGetString(argc, args, 0);
  const std::string key = ArgGetString(argc, args, 1);
  const IniKey* found = ini->FindKey(section.c_str(), key.c_str());
  RValueSetRefString(&result, found != nullptr ? found->value.c_str() : ArgGetString(argc, args, 2));
}

void F_IniReadReal(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double fallback = ArgGetReal(argc, args, 2);
  IniFile* ini = Current(kReadUndefined);
  if (ini == nullptr) {
    SetReal(result, fallback);
    return;
  }
  const std::string section = ArgGetString(argc, args, 0);
  const IniKey* found = ini->FindKey(section.c_str(), ArgGetString(argc, args, 1));
  SetReal(result, found != nullptr ? std::atof(found->value.c_str()) : fallback);
}

// Stores 'value' and reports a failed write of the flush a "SYSTEM_COMMAND" write may start.
void Write(IniFile* ini, const std::string& section, const std::string& key,
           const std::string& value) {
  ini->WriteString(section.c_str(), key.c_str(), value.c_str());
  ReportFailedWrite(*ini);
}

void F_IniWriteString(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IniFile* ini = Current(kWriteUndefined);
  if (ini == nullptr) return;
  const std::string section = ArgGetString(argc, args, 0);
  const std::string key = ArgGetString(argc, args, 1);
  Write(ini, section, key, ArgGetString(argc, args, 2));
}

// The value is stored with six decimals, 1 as "1.000000". snprintf's "%f" follows the C locale,
// which the runner never changes, so the decimal point is always ".".
void F_IniWriteReal(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IniFile* ini = Current(kWriteUndefined);
  if (ini == nullptr) return;
  const std::string section = ArgGetString(argc, args, 0);
  const std::string key = ArgGetString(argc, args, 1);
  const double value = ArgGetReal(argc, args, 2);
  const int length = std::snprintf(nullptr, 0, "%f", value);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  std::snprintf(text.data(), text.size() + 1, "%f", value);
  Write(ini, section, key, text);
}

void F_IniKeyExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IniFile* ini = Current(kReadUndefined);
  if (ini == nullptr) return;
  const std::string section = ArgGetString(argc, args, 0);
  SetReal(result, ini->FindKey(section.c_str(), ArgGetString(argc, args, 1)) != nullptr ? 1 : 0);
}

void F_IniSectionExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IniFile* ini = Current(kReadUndefined);
  if (ini == nullptr) return;
  SetReal(result, ini->FindSection(ArgGetString(argc, args, 0)) != nullptr ? 1 : 0);
}

void F_IniKeyDelete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IniFile* ini = Current(kChangeUndefined);
  if (ini == nullptr) return;
  const std::string section = ArgGetString(argc, args, 0);
  ini->DeleteKey(section.c_str(), ArgGetString(argc, args, 1));
}

void F_IniSectionDelete(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IniFile* ini = Current(kChangeUndefined);
  if (ini == nullptr) return;
  ini->DeleteSection(ArgGetString(argc, args, 0));
}

constexpr BuiltinDef kIniBuiltins[] = {
    {"ini_open", F_IniOpen, 1},
    {"ini_open_from_string", F_IniOpenFromString, 1},
    {"ini_close", F_IniClose, 0},
    {"ini_read_string", F_IniReadString, 3},
    {"ini_read_real", F_IniReadReal, 3},
    {"ini_write_string", F_IniWriteString, 3},
    {"ini_write_real", F_IniWriteReal, 3},
    {"ini_key_exists", F_IniKeyExists, 2},
    {"ini_section_exists", F_IniSectionExists, 1},
    {"ini_key_delete", F_IniKeyDelete, 2},
    {"ini_section_delete", F_IniSectionDelete, 1},
};

}  // namespace

void Ini_RegisterBuiltins() { CodeRegisterBuiltins(kIniBuiltins, std::size(kIniBuiltins)); }

void Ini_CloseWithoutFlush() { g_IniCurrent.reset(); }
