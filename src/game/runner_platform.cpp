// Process and path helpers of the restart loop.
#include "game/runner_platform.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/timing.h"

namespace {

// Device range of the emulated timer, in milliseconds.
constexpr int32_t kSchedulerMinimumMs = 1;
constexpr int32_t kSchedulerMaximumMs = 1'000'000;

bool g_resolutionInForce = false;
int32_t g_resolutionMs = 0;
// The margin that was in force before the current period lowered it; releasing the period puts it
// back.
int32_t g_savedSleepMargin = 10;

std::string EnvOr(const char* name, const std::string& fallback) {
  // A variable that is set but empty counts as unset, so the fallback applies to it too.
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

}  // namespace

std::string Runner_ExecutableDirectory() {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), PATH_MAX);
  if (n <= 0) return "";
  // readlink writes no terminator, so the string is built from the returned length.
  const std::string path(buffer.data(), static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Runner_AbsolutePath(const std::string& path) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p.empty() || p.front() != '/') p = GetCurrentDirectoryUTF8() + "/" + p;
  // Segments act as a stack: "/a/./b/../c.win" pushes a and b, pops b, then pushes c.win, giving
  // "/a/c.win". A ".." with nothing left to pop is dropped, so the path cannot climb above "/".
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= p.size()) {
    size_t end = p.find('/', at);
    if (end == std::string::npos) end = p.size();
    const std::string part = p.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    // At the last segment end equals the size, so this moves past it and ends the loop.
    at = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string Runner_GameDirectory(const std::string& gamePath) {
  size_t cut = gamePath.rfind('/');
  // A backslash counts as the separator only when the path has no "/" at all; any left in the
  // directory part are converted below.
  if (cut == std::string::npos) cut = gamePath.rfind('\\');
  if (cut == std::string::npos) return "";
  std::string dir = gamePath.substr(0, cut);
  std::replace(dir.begin(), dir.end(), '\\', '/');
  return dir + "/";
}

std::string Runner_SaveDirectory(const std::string& projectName, bool configFolder) {
  if (projectName.empty()) return "";
  const std::string home = EnvOr("HOME", "");
  const std::string base = configFolder
                               ? EnvOr("XDG_CONFIG_HOME", home.empty() ? "" : home + "/.config")
                               : EnvOr("XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share");
  // Reached with neither the XDG variable nor HOME set; without this the result would be a folder
  // directly under the root.
  if (base.empty()) return "";
  return base + "/" + projectName + "/";
}

void Runner_SetSchedulerResolution(int32_t period) {
  // The old period is released before the margin is read again, or the lowered value would be
  // saved as the original. With a margin of 10, period 1 lowers it to 1; a following period 4
  // first restores 10, saves that and sets 4.
  if (g_resolutionInForce) {
    g_pRuntimeConsole->Output("Unsetting previous scheduler resolution of %d\n", g_resolutionMs);
    g_resolutionInForce = false;
    Timing_SetSleepMargin(g_savedSleepMargin);
  }
  if (period <= 0) return;
  const int32_t p = std::max(std::min(period, kSchedulerMaximumMs), kSchedulerMinimumMs);
  g_resolutionMs = p;
  g_resolutionInForce = true;
  g_pRuntimeConsole->Output("Setting scheduler resolution to %d\n", p);
  g_savedSleepMargin = Timing_GetSleepMargin();
  // Taking the smaller value means a long period never raises the margin.
  Timing_SetSleepMargin(std::min(g_savedSleepMargin, p));
}

int32_t Runner_GetSchedulerResolution() { return g_resolutionInForce ? g_resolutionMs : -1; }
