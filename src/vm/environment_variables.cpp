// Getters and setters of the environment built-in variables: the millisecond clock, the date
// and time (local or UTC by the date setting), the temp and program directories (each ending in
// a separator), and the application surface, anti-aliasing mask, font page size and cursor
// sprite. None depends on the instance it is read through.
#include "vm/environment_variables.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <string>

#include "host/window.h"
#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/program_paths.h"
#include "platform/timing.h"
#include "value/builtin_variables.h"
#include "vm/arguments.h"
#include "vm/method_calls.h"

int32_t Font_TexturePageSize = 1024;
int32_t g_CursorSprite = -1;

namespace {

constexpr auto Put = &BuiltinVariable_PutReal;
bool PutString(RValue* r, const std::string& text) {
  return BuiltinVariable_PutString(r, text.c_str());
}

// ---- Clock and date ----
bool GetCurrentTime(CInstance*, int32_t, RValue* r) {
  return Put(r, static_cast<double>(Timing_Time() / 1000));
}
// A field of the current time, broken down in local time or UTC by the date setting.
template <int std::tm::*Field, int Offset>
bool GetDateField(CInstance*, int32_t, RValue* r) {
  return Put(r, Date_CurrentTime().*Field + Offset);
}

// ---- Directories ----
bool GetTempDirectoryVariable(CInstance*, int32_t, RValue* r) {
  return PutString(r, Path_WithTrailingSeparator(GetTempDirectory()));
}
bool GetProgramDirectory(CInstance*, int32_t, RValue* r) {
  return PutString(r, Path_WithTrailingSeparator(FilenamePath(GetExecutablePath().c_str(), true)));
}

// ---- Display, font and cursor ----
bool GetApplicationSurface(CInstance*, int32_t, RValue* r) {
  return Put(r, Graphics_ApplicationSurface);
}
bool GetDisplayAA(CInstance*, int32_t, RValue* r) { return Put(r, Display_AACapabilities); }
bool GetFontTexturePageSize(CInstance*, int32_t, RValue* r) {
  r->v64 = Font_TexturePageSize;
  r->flags = 0;
  r->kind = kKindInt64;
  return true;
}
bool SetFontTexturePageSize(CInstance*, int32_t, RValue* v) {
  Font_TexturePageSize = ArgGetInt32(1, v, 0);
  return true;
}
bool GetCursorSprite(CInstance*, int32_t, RValue* r) { return Put(r, g_CursorSprite); }
// Rounded to the nearest integer, ties to even; NaN and values outside the int32 range give -1.
bool SetCursorSprite(CInstance*, int32_t, RValue* v) {
  const double d = std::nearbyint(RValueToReal(v));
  const bool inRange = d >= static_cast<double>(INT32_MIN) && d <= static_cast<double>(INT32_MAX);
  g_CursorSprite = inRange ? static_cast<int32_t>(d) : -1;
  return true;
}

constexpr BuiltinVariableDef kVariables[] = {
    {"temp_directory", GetTempDirectoryVariable, nullptr},
    {"program_directory", GetProgramDirectory, nullptr},
    {"cursor_sprite", GetCursorSprite, SetCursorSprite},
    {"current_time", GetCurrentTime, nullptr},
    {"current_year", GetDateField<&std::tm::tm_year, 1900>, nullptr},
    {"current_month", GetDateField<&std::tm::tm_mon, 1>, nullptr},
    {"current_day", GetDateField<&std::tm::tm_mday, 0>, nullptr},
    {"current_weekday", GetDateField<&std::tm::tm_wday, 0>, nullptr},
    {"current_hour", GetDateField<&std::tm::tm_hour, 0>, nullptr},
    {"current_minute", GetDateField<&std::tm::tm_min, 0>, nullptr},
    {"current_second", GetDateField<&std::tm::tm_sec, 0>, nullptr},
    {"application_surface", GetApplicationSurface, nullptr},
    {"display_aa", GetDisplayAA, nullptr},
    {"font_texture_page_size", GetFontTexturePageSize, SetFontTexturePageSize},
};

}  // namespace

void Environment_RegisterVariables() {
  BuiltinVariables_AddAccessors(kVariables, static_cast<int32_t>(std::size(kVariables)));
}
