// The operating system's built-in variables. This platform is the desktop one (os_type 0), no
// device class and no browser (both -1); its version is the kernel's, read with uname, since
// the system library whose file version other platforms report has no counterpart here.
#include "input/os_variables.h"

#include <sys/utsname.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "host/window.h"
#include "value/builtin_variables.h"

namespace {

// A version part: up to five digits (a kernel's parts are small; longer runs are not a version).
bool ReadPart(const char*& at, const char* end, uint32_t* part) {
  const char* stop = end - at > 5 ? at + 5 : end;
  const auto [next, error] = std::from_chars(at, stop, *part);
  if (error != std::errc() || (next < end && *next >= '0' && *next <= '9')) return false;
  at = next;
  return true;
}

bool GetOsType(CInstance*, int32_t, RValue* result) { return BuiltinVariable_PutReal(result, 0.0); }
bool GetOsDevice(CInstance*, int32_t, RValue* result) {
  return BuiltinVariable_PutReal(result, -1.0);
}
bool GetOsVersion(CInstance*, int32_t, RValue* result) {
  return BuiltinVariable_PutReal(result, OS_GetVersionNumber());
}
bool GetOsBrowser(CInstance*, int32_t, RValue* result) {
  return BuiltinVariable_PutReal(result, -1.0);
}
bool GetBrowserWidth(CInstance*, int32_t, RValue* result) {
  return BuiltinVariable_PutReal(result, Window_GetClientWidth());
}
bool GetBrowserHeight(CInstance*, int32_t, RValue* result) {
  return BuiltinVariable_PutReal(result, Window_GetClientHeight());
}

constexpr BuiltinVariableDef kOSVariables[] = {
    {"os_type", GetOsType, nullptr},
    {"os_device", GetOsDevice, nullptr},
    {"os_version", GetOsVersion, nullptr},
    {"os_browser", GetOsBrowser, nullptr},
    {"browser_width", GetBrowserWidth, nullptr},
    {"browser_height", GetBrowserHeight, nullptr},
};

}  // namespace

void RegisterOSBuiltinVariables() {
  for (const BuiltinVariableDef& row : kOSVariables) {
    AddBuiltinVariable(row.name, row.getter, row.setter);
  }
}

double OS_VersionFromRelease(const char* release) {
  if (release == nullptr) return -1.0;
  const char* at = release;
  const char* end = release + strnlen(release, sizeof(utsname::release));
  uint32_t major = 0;
  uint32_t minor = 0;
  if (!ReadPart(at, end, &major) || at == end || *at != '.') return -1.0;
  ++at;
  if (!ReadPart(at, end, &minor)) return -1.0;
  // Computed in single precision, as the system-version fallback of other platforms is.
  return static_cast<double>(static_cast<float>(major) * 65536.0f + static_cast<float>(minor));
}

double OS_GetVersionNumber() {
  utsname name {};
  if (uname(&name) != 0) return -1.0;
  return OS_VersionFromRelease(name.release);
}
