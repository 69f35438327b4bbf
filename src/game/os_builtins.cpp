// The operating-system, device and display queries, URL opening, the clipboard, window services
// and the application-surface switches. The language comes from the POSIX locale through the
// table of primary language numbers the games expect (so "km" answers "kh", and a language
// missing from it "--"); the display reports the logical 96 dots per inch, which keeps gesture
// distances the same on every screen; URLs go to the desktop's opener, "xdg-open".
#include "game/os_builtins.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "data/ds_handles.h"
#include "data/game_image.h"
#include "draw/surfaces.h"
#include "host/gpu_device.h"
#include "host/pause_event.h"
#include "host/window.h"
#include "input/platform_hooks.h"
#include "platform/file_io.h"
#include "platform/machine_id.h"
#include "platform/timing.h"
#include "render/display.h"
#include "room/room_draw.h"
#include "room/window_views.h"
#include "value/array.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

// Backs the script functions that ask about the machine or act on it. Each F_ function reads its
// arguments through the ArgGet helpers, and most write an answer into result; the table near the
// end binds script names to them, and OS_RegisterBuiltins must run before scripts can use them.
// Locale answers start at OS_UserLocale, are cut down to a code, then go from code to number and
// back to the table's spelling. The one piece of mutable state kept here is the pause flag, set
// once per frame by PauseEvent_Update; GUI and application-surface settings are written straight
// into globals shared with the drawing code.
extern char** environ;

namespace {

constexpr double kDotsPerInch = 96.0;
// Bounds the working directory that Absolute can read. A longer one makes getcwd fail, and the
// path is then used as it was given.
constexpr size_t kPathBytes = 2048;
constexpr size_t kMachineIdChars = 2047;

// One code and number pair, used by both tables. Codes must be written in lower case, because the
// locale's language is lowered before the exact comparison in LanguageId.
struct LanguageRow {
  const char* code;
  int32_t id;
};

// Searched in order, the first equal number winning (the second 0x2E and 0x03 rows are never
// reached).
constexpr LanguageRow kLanguages[] = {
    {"af", 0x36},  {"sq", 0x1C},  {"gsw", 0x84}, {"am", 0x5E},  {"ar", 0x01},  {"hy", 0x2B},
    {"as", 0x4D},  {"az", 0x2C},  {"ba", 0x6D},  {"eu", 0x2D},  {"be", 0x23},  {"bn", 0x45},
    {"br", 0x7E},  {"bg", 0x02},  {"ku", 0x92},  {"chr", 0x5C}, {"ca", 0x03},  {"zh", 0x04},
    {"co", 0x83},  {"hr", 0x1A},  {"cs", 0x05},  {"da", 0x06},  {"prs", 0x8C}, {"dv", 0x65},
    {"nl", 0x13},  {"en", 0x09},  {"et", 0x25},  {"fo", 0x38},  {"fil", 0x64}, {"fi", 0x0B},
    {"fr", 0x0C},  {"fy", 0x62},  {"gl", 0x56},  {"ka", 0x37},  {"de", 0x07},  {"el", 0x08},
    {"kl", 0x6F},  {"gu", 0x47},  {"ha", 0x68},  {"haw", 0x75}, {"he", 0x0D},  {"hi", 0x39},
    {"hu", 0x0E},  {"is", 0x0F},  {"ig", 0x70},  {"id", 0x21},  {"iu", 0x5D},  {"ga", 0x3C},
    {"xh", 0x34},  {"zu", 0x35},  {"it", 0x10},  {"ja", 0x11},  {"kn", 0x4B},  {"kk", 0x3F},
    {"kh", 0x53},  {"qut", 0x86}, {"rw", 0x87},  {"kok", 0x57}, {"ko", 0x12},  {"ky", 0x40},
    {"lo", 0x54},  {"lv", 0x26},  {"lt", 0x27},  {"dsb", 0x2E}, {"lb", 0x6E},  {"mk", 0x2F},
    {"ms", 0x3E},  {"ml", 0x4C},  {"mt", 0x3A},  {"mi", 0x81},  {"arn", 0x7A}, {"mr", 0x4E},
    {"moh", 0x7C}, {"mn", 0x50},  {"ne", 0x61},  {"no", 0x14},  {"oc", 0x82},  {"or", 0x48},
    {"ps", 0x63},  {"pl", 0x15},  {"pt", 0x16},  {"ff", 0x67},  {"pa", 0x46},  {"quz", 0x6B},
    {"ro", 0x18},  {"rm", 0x17},  {"ru", 0x19},  {"sah", 0x85}, {"smn", 0x3B}, {"sa", 0x4F},
    {"nso", 0x6C}, {"tn", 0x32},  {"si", 0x5B},  {"sk", 0x1B},  {"sl", 0x24},  {"es", 0x0A},
    {"sw", 0x41},  {"sv", 0x1D},  {"syr", 0x5A}, {"tg", 0x28},  {"tzm", 0x5F}, {"ta", 0x49},
    {"tt", 0x44},  {"te", 0x4A},  {"th", 0x1E},  {"bo", 0x51},  {"ti", 0x73},  {"tr", 0x1F},
    {"tk", 0x42},  {"uk", 0x22},  {"hsb", 0x2E}, {"ur", 0x20},  {"ug", 0x80},  {"uz", 0x43},
    {"ca", 0x03},  {"vi", 0x2A},  {"cy", 0x52},  {"wo", 0x88},  {"ii", 0x78},  {"yo", 0x6A},
};
// Catches a row dropped or added by accident. The duplicate rows count towards the 120, so
// removing one as useless also breaks the build.
static_assert(std::size(kLanguages) == 120);

// POSIX language codes whose primary language number is not found by their own code in the
// table: other spellings of a listed language, and languages sharing a listed number.
constexpr LanguageRow kPosixAliases[] = {
    {"km", 0x53},  {"nb", 0x14},  {"nn", 0x14}, {"tl", 0x64}, {"iw", 0x0D}, {"in", 0x21},
    {"sr", 0x1A},  {"bs", 0x1A},  {"ckb", 0x92}, {"se", 0x3B}, {"sma", 0x3B}, {"smj", 0x3B},
    {"sms", 0x3B}, {"fa", 0x29},  {"ji", 0x3D}, {"yi", 0x3D}, {"ff", 0x67},
};

// The primary language number of a POSIX language code; -1 when unknown.
int32_t LanguageId(const std::string& code) {
  // Aliases are tried first, and the number found here is turned back into a code by
  // LanguageCodeForId. For example "nb" gives 0x14, which comes back as "no", and "iw" gives 0x0D,
  // which comes back as "he".
  for (const LanguageRow& row : kPosixAliases) {
    if (code == row.code) return row.id;
  }
  for (const LanguageRow& row : kLanguages) {
    if (code == row.code) return row.id;
  }
  // No row holds -1, so passing this on to LanguageCodeForId ends in "--" without a separate
  // check.
  return -1;
}

std::string LanguageCodeForId(int32_t id) {
  for (const LanguageRow& row : kLanguages) {
    if (row.id == id) return row.code;
  }
  return "--";
}

// ---- Pause state ----

struct PauseState {
  bool paused = false;
};
// Written by PauseEvent_Update alone, so the answer stays the same for every script that asks
// between two updates.
PauseState g_PauseState;

// ---- Results ----

void SetReal(RValue& result, double d) { RValue_SetReal(&result, d); }
void SetText(RValue& result, const std::string& text) { RValueSetRefString(&result, text.c_str()); }
// Fills the three fields by hand, clearing flags so that nothing from an earlier value stays
// behind. A null pointer is stored as it is, so a script may receive a null handle.
void SetPointer(RValue& result, void* pointer) {
  result.ptr = pointer;
  result.flags = 0;
  result.kind = kKindPtr;
}

// ---- OS queries ----

void F_OsGetLanguage(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetText(result, OS_LanguageCodeForLocale(OS_UserLocale().c_str()));
}

void F_OsGetRegion(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetText(result, OS_RegionCodeForLocale(OS_UserLocale().c_str()));
}

void F_OsGetConfig(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetText(result, g_GameFile.header.configName);
}

// A new map: the renderer's description and adapter numbers (not known here: 0), the machine
// id as "udid" when there is one, and "is64bit". The caller owns the map.
void F_OsGetInfo(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Both the device and its description may be null, for instance before a device exists; either
  // case gives an empty text.
  const char* description =
      GR_D3D_Device != nullptr && GR_D3D_Device->Description() != nullptr
          ? GR_D3D_Device->Description()
          : "";
  const std::string id = OS_GetMachineGuid();
  // OS_GetMachineGuid reports a missing id through this exact text, so the comparison has to match
  // it letter for letter.
  const bool hasId = id != "NOT SUPPORTED";
  // Built even without an id, because udid.c_str() is passed to the call below in both cases. The
  // count of 9 or 10 covers the triples of key, number and text, so a new key must go before
  // "udid" and raise both numbers.
  const std::string udid = hasId ? id.substr(0, kMachineIdChars) : "";
  // The last triple, "udid", is read only when there is a machine id.
  const int32_t map = DsMap_CreateWithPairs(
      hasId ? 10 : 9, "video_adapter_description", 0.0, description, "video_adapter_vendorid",
      0.0, nullptr, "video_adapter_deviceid", 0.0, nullptr, "video_adapter_subsysid", 0.0,
      nullptr, "video_adapter_revision", 0.0, nullptr, "video_adapter_dedicatedvideomemory", 0.0,
      nullptr, "video_adapter_dedicatedsystemmemory", 0.0, nullptr,
      "video_adapter_sharedsystemmemory", 0.0, nullptr, "is64bit", 1.0, nullptr, "udid", 0.0,
      udid.c_str());
  SetReal(result, map);
}

// True when an interface other than the loopback one is up with an address.
bool InternetConnected() {
  ifaddrs* list = nullptr;
  // On failure there is no list to release, so returning here skips freeifaddrs.
  if (getifaddrs(&list) != 0) return false;
  bool connected = false;
  // The loop stops through its condition instead of a return, so the list is released on the one
  // path after it.
  for (const ifaddrs* a = list; a != nullptr && !connected; a = a->ifa_next) {
    // An interface may be listed without an address, so the null test must come before sa_family
    // is read below.
    if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_UP) == 0 ||
        (a->ifa_flags & IFF_LOOPBACK) != 0) {
      continue;
    }
    // Entries of other families, such as link-layer ones, leave the flag false and the search goes
    // on. Nothing is sent over the network: the answer says that an address is configured, not
    // that a remote host can be reached.
    connected = a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6;
  }
  freeifaddrs(list);
  return connected;
}

void F_OsIsNetworkConnected(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The argument is optional and counts as 0 when left out. It is only checked for the range 0 to
  // 2; the three accepted values all lead to the same test, while 3 is reported and answered with
  // false.
  const int32_t attempt = argc > 0 ? ArgGetInt32(argc, args, 0) : 0;
  if (attempt < 0 || attempt > 2) {
    ReportError("os_is_network_connected called with unsupported attempt_connection parameter "
                "(%d)\n",
                attempt);
    RValue_SetBool(&result, false);
    return;
  }
  RValue_SetBool(&result, InternetConnected());
}

void F_OsIsPaused(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(result, g_PauseState.paused ? 1.0 : 0.0);
}

void F_GetTimer(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(result, static_cast<double>(Timing_Time()));
}

void F_CodeIsCompiled(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(result, 0.0);
}

void F_MinusOne(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetReal(result, -1.0); }
// Tilt and the on-screen keypad: nothing on a desktop sets them.
void F_Zero(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetReal(result, 0.0); }

// ---- Display ----

void F_DisplayGetDpi(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(result, kDotsPerInch);
}

void F_DisplayGetGuiWidth(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // A negative width means that no size was set, and the application surface's width stands in.
  // F_DisplaySetGuiMaximise stores -1 for this reason; a width of 0 counts as set.
  const int32_t w = g_DisplayGuiSettings.width;
  SetReal(result, w >= 0 ? w : Surface_AppWidth);
}

void F_DisplayGetGuiHeight(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Tested apart from the width, so a script can fix one side and let the other follow the
  // surface: after a size of (-1, 360) the height is 360 and the width is the surface's.
  const int32_t h = g_DisplayGuiSettings.height;
  SetReal(result, h >= 0 ? h : Surface_AppHeight);
}

// Both setters call this before applying their own values, so a scale or offset from an earlier
// call can't leak into the new mode.
void ResetGuiScaling(DisplayGuiSettings& s) {
  s.maximiseOffsetX = kGuiOffsetUnset;
  s.maximiseOffsetY = kGuiOffsetUnset;
  s.maximiseScaleX = 1.0f;
  s.maximiseScaleY = 1.0f;
}

void F_DisplaySetGuiSize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DisplayGuiSettings& s = g_DisplayGuiSettings;
  s.width = ArgGetInt32(argc, args, 0);
  s.height = ArgGetInt32(argc, args, 1);
  // An explicit size and the maximised mode exclude each other; whichever setter ran last decides.
  s.maximise = false;
  ResetGuiScaling(s);
  SetReal(result, 0.0);
}

// Every argument optional: x scale, y scale, x offset, y offset; (-1, -1) keeps the defaults.
void F_DisplaySetGuiMaximise(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DisplayGuiSettings& s = g_DisplayGuiSettings;
  s.maximise = true;
  // Must come before the optional arguments are read, as it would otherwise overwrite them. Any
  // argument left out keeps the value set here.
  ResetGuiScaling(s);
  s.width = -1;
  s.height = -1;
  // Tested only for exactly two arguments, and after the mode and size are already stored, so (-1,
  // -1) still switches to maximised with scales of 1 and unset offsets.
  if (argc == 2 && ArgGetReal(argc, args, 0) == -1.0 && ArgGetReal(argc, args, 1) == -1.0) return;
  if (argc > 0) s.maximiseScaleX = static_cast<float>(ArgGetReal(argc, args, 0));
  if (argc > 1) s.maximiseScaleY = static_cast<float>(ArgGetReal(argc, args, 1));
  if (argc > 2) s.maximiseOffsetX = static_cast<float>(ArgGetReal(argc, args, 2));
  if (argc > 3) s.maximiseOffsetY = static_cast<float>(ArgGetReal(argc, args, 3));
}

void F_DeviceMouseRawX(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Both coordinates are fetched and one is kept. They start at 0 so that the result is defined
  // even if the call leaves them untouched.
  int32_t x = 0;
  int32_t y = 0;
  Window_GetDeviceMouse(ArgGetInt32(argc, args, 0), &x, &y);
  SetReal(result, x);
}

void F_DeviceMouseRawY(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  int32_t x = 0;
  int32_t y = 0;
  Window_GetDeviceMouse(ArgGetInt32(argc, args, 0), &x, &y);
  SetReal(result, y);
}

// ---- URLs ----

// Hands the URL to "xdg-open" through a shell that starts it in the background, so the game
// never waits for the browser; 1 when the opener cannot be started.
int32_t OpenURL(const std::string& given) {
  // Done here so that web addresses and the "file:/" form built by UrlOpen are both normalised
  // before the opener sees them.
  const std::string url = OS_CollapseUrlSlashes(given);
  // The first line ends the shell with 127 when the opener isn't on the search path. Otherwise the
  // opener runs in the background and the shell ends with 0 whatever the opener does later, so
  // only a missing opener shows up as a failure. The URL arrives as the quoted "$1" and is not
  // parsed as script text: "a?b=1&c=2" stays one argument.
  static const char kScript[] =
      "command -v xdg-open >/dev/null 2>&1 || exit 127\n"
      "xdg-open \"$1\" </dev/null >/dev/null 2>&1 &\n";
  // The argument vector needs pointers to non-const char, so the literals are copied into local
  // arrays that live until the spawn has returned.
  char shell[] = "/bin/sh";
  char dashC[] = "-c";
  char script[sizeof kScript];
  memcpy(script, kScript, sizeof kScript);
  // After "-c" and the script, the next word becomes "$0". Without this filler the URL would land
  // there and "$1" would be empty.
  char name[] = "sh";
  std::string urlCopy = url;
  char* argv[] = {shell, dashC, script, name, urlCopy.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns an error number directly, with 0 for success, so errno isn't consulted.
  if (posix_spawn(&pid, shell, nullptr, nullptr, argv, environ) != 0) {
    DebugConsolePrintf("OpenURL: ShellExecute failed.");
    return 1;
  }
  int status = 0;
  // Waits for the shell, not for the opener it left in the background, so this is short. It also
  // collects the child, which would otherwise remain as a zombie process; a wait interrupted by a
  // signal is repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    DebugConsolePrintf("OpenURL: ShellExecute failed.");
    return 1;
  }
  return 0;
}

bool StartsWithFileScheme(const char* text) {
  static const char kScheme[] = "file:/";
  for (size_t i = 0; i < sizeof kScheme - 1; ++i) {
    if (text[i] == '\0' ||
        std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) {
      return false;
    }
  }
  return true;
}

// An absolute path: relative roots are taken from the current directory.
std::string Absolute(const char* path) {
  if (path[0] == '/') return path;
  char cwd[kPathBytes];
  // Without a readable working directory the path stays relative, which the caller allows for when
  // it builds the URL.
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  std::string out = cwd;
  // Avoids a doubled slash when the working directory is the root: "/" and "a.txt" give "/a.txt".
  if (out.empty() || out.back() != '/') out += '/';
  return out + path;
}

double UrlOpen(const char* text) {
  const char* colon = strchr(text, ':');
  // No colon means there is no scheme. A colon in second place, as in "C:\a.txt", is taken as a
  // drive letter, so that text is looked up as a file too.
  if (colon == nullptr || colon == text + 1) {
    const std::string path = File_PathForReading(text);
    if (path.empty()) {
      ReportError("Protocol missing from URL. Should start with http, https, mailto etc or "
                  "reference a saved or included file.");
      return 0.0;
    }
    const std::string full = Absolute(path.c_str());
    // The leading slash of the path is dropped because the prefix already ends in one:
    // "/home/u/a.html" becomes "file:/home/u/a.html". A path that stayed relative keeps its first
    // character.
    return OpenURL("file:/" + full.substr(full[0] == '/' ? 1 : 0));
  }
  // Scripts can't pass a file URL themselves. Local files reach the opener only through the lookup
  // above, which has to find them first.
  if (StartsWithFileScheme(text)) {
    ReportError("file URI protocol not support.");
    return 0.0;
  }
  return OpenURL(text);
}

void F_UrlOpen(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Set first so that the error returns below leave a defined result.
  SetReal(result, 0.0);
  if (argc != 1) {
    ReportError("Illegal argument count");
    return;
  }
  if (args[0].Kind() != kKindString) {
    ReportError("Illegal argument type");
    return;
  }
  SetReal(result, UrlOpen(ArgGetString(argc, args, 0)));
}

// The target and options are ignored: the URL alone is opened.
void F_UrlOpenExt(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  // Passes on a count of 1 whatever was given, because F_UrlOpen rejects any other count. With no
  // arguments the count stays 0 and that error is reported.
  F_UrlOpen(result, self, other, argc > 0 ? 1 : 0, args);
}

void F_UrlGetDomain(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetText(result, "localhost");
}

// ---- Clipboard ----

void F_ClipboardHasText(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(result, SDL_HasClipboardText() == SDL_TRUE ? 1.0 : 0.0);
}

void F_ClipboardGetText(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  char* text = SDL_HasClipboardText() == SDL_TRUE ? SDL_GetClipboardText() : nullptr;
  SetText(result, text != nullptr ? text : "");
  // SDL hands over ownership of the text, so it is released here, after SetText has read it; a
  // null pointer is allowed.
  SDL_free(text);
}

void F_ClipboardSetText(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SDL_SetClipboardText(ArgGetString(argc, args, 0));
}

// ---- Window ----

void F_WindowHandle(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetPointer(result, g_MainWindow);
}

void F_WindowDevice(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetPointer(result, GR_D3D_Device);
}

void F_WindowHasFocus(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Evaluated from left to right, so the platform call is made only with a window and a hook
  // present. If either is missing the answer is 0.
  const bool focus = g_MainWindow != nullptr && g_WindowSystemCalls.hasFocus != nullptr &&
                     g_WindowSystemCalls.hasFocus(g_MainWindow);
  SetReal(result, focus ? 1.0 : 0.0);
}

// ---- Application surface ----

void F_ApplicationSurfaceEnable(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ApplicationSurfaceState& a = g_ApplicationSurface;
  // The size is remembered only while the surface is still enabled, and before the flag changes.
  // Disabling it twice therefore keeps the size saved by the first call.
  if (a.enabled) {
    a.requestedWidth = Surface_AppWidth;
    a.requestedHeight = Surface_AppHeight;
  }
  a.enabled = ArgGetReal(argc, args, 0) > 0.5;
}

void F_ApplicationSurfaceIsEnabled(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(result, g_ApplicationSurface.enabled ? 1.0 : 0.0);
}

void F_ApplicationSurfaceDrawEnable(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_ApplicationSurface.autoDraw = ArgGetReal(argc, args, 0) > 0.5;
}

void F_ApplicationGetPosition(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  int32_t rect[4] = {0, 0, 0, 0};
  Window_GetAppSurfaceRect(&rect[0], &rect[1], &rect[2], &rect[3]);
  RefDynamicArrayOfRValue* array = ArrayCreate();
  // The result takes the array before it is resized, so a failed Resize still returns a valid
  // array value rather than an unset one.
  result.pArray = array;
  result.flags = 0;
  result.kind = kKindArray;
  if (!array->Resize(4)) return;
  for (int32_t i = 0; i < 4; ++i) RValue_SetReal(array->Item(i), rect[i]);
}

// Several names may share a function. Functions with optional arguments test argc themselves and
// don't lean on the number in the row: os_is_network_connected is listed with 0 yet reads an
// argument when one is passed.
constexpr BuiltinDef kOSBuiltins[] = {
    {"Quibo_OpenURL", F_UrlOpen, 1},
    {"Quibo_OpenURL_ext", F_UrlOpenExt, 2},
    {"Quibo_OpenURL_full", F_UrlOpenExt, 3},
    {"url_open", F_UrlOpen, 1},
    {"url_open_ext", F_UrlOpenExt, 2},
    {"url_open_full", F_UrlOpenExt, 3},
    {"url_get_domain", F_UrlGetDomain, 1},
    {"Quibo_GetTimer", F_GetTimer, 0},
    {"Quibo_GetDevice", F_MinusOne, 0},
    {"Quibo_GetConfig", F_OsGetConfig, 0},
    {"get_timer", F_GetTimer, 0},
    {"os_get_config", F_OsGetConfig, 0},
    {"os_get_info", F_OsGetInfo, 0},
    {"os_get_language", F_OsGetLanguage, 0},
    {"os_get_region", F_OsGetRegion, 0},
    {"code_is_compiled", F_CodeIsCompiled, 0},
    {"display_get_dpi_x", F_DisplayGetDpi, 0},
    {"display_get_dpi_y", F_DisplayGetDpi, 0},
    {"display_set_gui_size", F_DisplaySetGuiSize, 2},
    {"display_get_gui_width", F_DisplayGetGuiWidth, 0},
    {"display_get_gui_height", F_DisplayGetGuiHeight, 0},
    {"display_set_gui_maximise", F_DisplaySetGuiMaximise, 2},
    {"display_set_gui_maximize", F_DisplaySetGuiMaximise, 2},
    {"Quibo_MouseXRaw", F_DeviceMouseRawX, 1},
    {"Quibo_MouseYRaw", F_DeviceMouseRawY, 1},
    {"Quibo_GetTiltX", F_Zero, 0},
    {"Quibo_GetTiltY", F_Zero, 0},
    {"Quibo_GetTiltZ", F_Zero, 0},
    {"Quibo_IsKeypadOpen", F_Zero, 0},
    {"device_mouse_raw_x", F_DeviceMouseRawX, 1},
    {"device_mouse_raw_y", F_DeviceMouseRawY, 1},
    {"device_get_tilt_x", F_Zero, 0},
    {"device_get_tilt_y", F_Zero, 0},
    {"device_get_tilt_z", F_Zero, 0},
    {"device_is_keypad_open", F_Zero, 0},
    {"os_is_paused", F_OsIsPaused, 0},
    {"window_has_focus", F_WindowHasFocus, 0},
    {"os_is_network_connected", F_OsIsNetworkConnected, 0},
    {"application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1},
    {"application_get_position", F_ApplicationGetPosition, 0},
    {"application_surface_enable", F_ApplicationSurfaceEnable, 1},
    {"application_surface_is_enabled", F_ApplicationSurfaceIsEnabled, 0},
    {"clipboard_has_text", F_ClipboardHasText, 0},
    {"clipboard_get_text", F_ClipboardGetText, 0},
    {"clipboard_set_text", F_ClipboardSetText, 1},
    {"window_handle", F_WindowHandle, 0},
    {"window_device", F_WindowDevice, 0},
};

}  // namespace

void OS_RegisterBuiltins() { CodeRegisterBuiltins(kOSBuiltins, std::size(kOSBuiltins)); }

void PauseEvent_Update() {
  // Runs before the request is tested, so a request the hook raises is noticed in the same frame.
  Platform_PauseHook();
  if (PauseEvent_TakeRequest()) {
    DebugConsolePrintf("Pause event has been registered for this frame\n");
    g_PauseState.paused = true;
  } else if (g_PauseState.paused) {
    DebugConsolePrintf("Pause event has been unregistered\n");
    g_PauseState.paused = false;
  }
}

bool OS_IsPaused() { return g_PauseState.paused; }

std::string OS_UserLocale() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    // A variable that is set but empty counts as unset and the next one is tried, as POSIX
    // prescribes for locale variables.
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

std::string OS_LanguageCodeForLocale(const char* locale) {
  std::string language;
  // Stops at territory, encoding or modifier, so "pt_BR.UTF-8" is cut to "pt". An empty locale
  // gives an empty code, which matches no row and ends as "--".
  for (const char* c = locale; *c != '\0' && *c != '_' && *c != '.' && *c != '@' && *c != '-';
       ++c) {
    language += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  }
  // Tested after cutting and lowering, so "C.UTF-8" and "POSIX" are caught as well. Neither is in
  // the tables, and both would otherwise come out as "--".
  if (language == "c" || language == "posix") return "en";
  return LanguageCodeForId(LanguageId(language));
}

std::string OS_RegionCodeForLocale(const char* locale) {
  const char* under = strchr(locale, '_');
  if (under == nullptr) return "";
  std::string region;
  // Keeps the letters' case and stops at encoding or modifier: "sr_RS@latin" gives "RS".
  for (const char* c = under + 1; *c != '\0' && *c != '.' && *c != '@'; ++c) region += *c;
  return region;
}

std::string OS_CollapseUrlSlashes(const std::string& url) {
  std::string out = url;
  // Backslashes are changed first so that mixed pairs such as "\/" are also seen as double slashes
  // below.
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  for (size_t i = 0; i + 1 < out.size();) {
    if (out[i] == '/' && out[i + 1] == '/' && (i == 0 || out[i - 1] != ':')) {
      out.erase(i + 1, 1);
    } else {
      ++i;
    }
  }
  return out;
}
