// The machine identifier read from the system's machine-id file.
#include "platform/machine_id.h"

#include <cctype>
#include <cstdio>
#include <string>

namespace {

constexpr char kNotSupported[] = "NOT SUPPORTED";
constexpr int kIdDigits = 32;

// The first line of the file at 'path', at most 64 bytes; empty when it does not open.
std::string FirstLine(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return std::string();
  char line[65] = {};
  const size_t n = std::fread(line, 1, sizeof(line) - 1, f);
  std::fclose(f);
  return std::string(line, n);
}

}  // namespace

std::string MachineId_FormatGuid(const std::string& text) {
  std::string digits;
  for (char c : text) {
    if (c == '\n' || c == '\r') break;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return kNotSupported;
    digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (digits.size() != kIdDigits) return kNotSupported;
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
         digits.substr(16, 4) + "-" + digits.substr(20);
}

std::string OS_GetMachineGuid() {
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    const std::string guid = MachineId_FormatGuid(FirstLine(path));
    if (guid != kNotSupported) return guid;
  }
  return kNotSupported;
}
