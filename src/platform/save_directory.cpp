// The save-directory prefix from the XDG base folders and the project name.
#include "platform/save_directory.h"

#include <optional>

#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/platform_hooks.h"

namespace {

// Works out the running game's save prefix on demand. Setting a project only stores its name and
// flags and empties the cache; the first query after that builds the path, caches it and reports
// it to the hook. These three variables carry the state between calls without a lock.
std::string g_project;
uint32_t g_infoFlags = 0;
// Empty means not computed; a failed lookup leaves it empty, so the next query tries again.
std::string g_prefix;

// $<variable> when it holds an absolute path, else $HOME/<fallback>; "" when neither is known.
std::string BaseFolderOf(const char* variable, const char* fallback) {
  std::optional<std::string> value = GetEnvironmentVariableUTF8(variable);
  if (value && !value->empty() && (*value)[0] == '/') return *value;
  std::optional<std::string> home = GetEnvironmentVariableUTF8("HOME");
  if (!home || home->empty()) return {};
  std::string base = *home;
  if (base.back() != '/') base += '/';
  return base + fallback;
}

// The project name as one folder name: separators become "_", and "." or ".." can't climb.
std::string FolderName(const std::string& project) {
  std::string name = project;
  for (char& c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  // Only the whole name counts: ".." becomes "__", while "../x" is already the harmless single
  // component ".._x".
  if (name == "." || name == "..") name.assign(name.size(), '_');
  return name;
}

}  // namespace

std::string SaveDirectory_BaseFolder(uint32_t infoFlags) {
  return (infoFlags & kInfoFlagSaveInConfig) != 0 ? BaseFolderOf("XDG_CONFIG_HOME", ".config")
                                                  : BaseFolderOf("XDG_DATA_HOME", ".local/share");
}

void SaveDirectory_SetProject(const char* projectName, uint32_t infoFlags) {
  g_project = projectName != nullptr ? projectName : "";
  g_infoFlags = infoFlags;
  g_prefix.clear();
  if (g_PlatformHooks.saveDirectoryChanged != nullptr) g_PlatformHooks.saveDirectoryChanged("");
}

void SaveDirectory_Reset() { SaveDirectory_SetProject(nullptr, 0); }

// The reference is to the cache itself, so a later SaveDirectory_SetProject changes what the
// caller sees; copy it to keep it.
const std::string& GetSaveDirectory() {
  if (!g_prefix.empty() || g_project.empty()) return g_prefix;
  std::string base = SaveDirectory_BaseFolder(g_infoFlags);
  if (base.empty()) return g_prefix;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // "/data//" ends as "/data/", while a bare "/" gets no second slash.
  if (base != "/") base += '/';
  g_prefix = base + FolderName(g_project) + "/";
  g_pDebugConsole->Output("SavePrePend = %s\n", g_prefix.c_str());
  if (g_PlatformHooks.saveDirectoryChanged != nullptr) {
    g_PlatformHooks.saveDirectoryChanged(g_prefix.c_str());
  }
  return g_prefix;
}
