// System font lookup over the XDG font folders. Folder walks are bounded in depth and skip
// entries that cannot be read, so a broken link or an unreadable folder never stops the search.
#include "draw/system_fonts.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/file_io.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kMaxDepth = 6;  // subfolder levels searched below a font folder

struct SystemFontTable {
  std::vector<std::string> folders;  // empty: the XDG folders
};
SystemFontTable g_SystemFonts;

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : fallback;
}

std::vector<std::string> XdgFontFolders() {
  std::vector<std::string> out;
  const std::string home = EnvOr("HOME", "");
  const std::string dataHome = EnvOr("XDG_DATA_HOME", home.empty() ? "" : home + "/.local/share");
  if (!dataHome.empty()) out.push_back(dataHome + "/fonts");
  if (!home.empty()) out.push_back(home + "/.fonts");
  const std::string dirs = EnvOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  size_t start = 0;
  while (start <= dirs.size()) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    if (end > start) out.push_back(dirs.substr(start, end - start) + "/fonts");
    start = end + 1;
  }
  return out;
}

bool IsFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// 'folder'/'file' when it is a file, else the first file of that name the walk of the folder's
// subfolders meets.
std::string FindBelow(const fs::path& folder, const std::string& file) {
  const fs::path direct = folder / file;
  if (IsFile(direct)) return direct.string();
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it.depth() >= kMaxDepth) it.disable_recursion_pending();
    if (it->path().filename() == file && IsFile(it->path())) return it->path().string();
  }
  return "";
}

std::string FindOne(const std::string& name) {
  const bool hasFolder = name.find('/') != std::string::npos;
  for (const std::string& folder : Font_GetSystemFontFolders()) {
    if (hasFolder) {
      const fs::path p = fs::path(folder) / name;
      if (IsFile(p)) return p.string();
    } else {
      std::string found = FindBelow(folder, name);
      if (!found.empty()) return found;
    }
  }
  return "";
}

}  // namespace

std::string Font_FindSystemFont(const char* name) {
  if (name == nullptr || *name == '\0') return "";
  std::string n(name);
  for (char& c : n) {
    if (c == '\\') c = '/';
  }
  // A name that climbs out of the font folders is not a system font.
  if (n.front() == '/' || n.find("..") != std::string::npos) return "";
  std::string found = FindOne(n);
  if (found.empty()) found = FindOne(n + ".ttf");
  return found;
}

bool Font_SystemFontExists(const char* name) { return !Font_FindSystemFont(name).empty(); }

uint8_t* Font_LoadSystemFont(const char* name, size_t* size) {
  *size = 0;
  const std::string path = Font_FindSystemFont(name);
  if (path.empty()) return nullptr;
  return LoadWholeFile(path.c_str(), size);
}

void Font_SetSystemFontFolders(std::vector<std::string> folders) {
  g_SystemFonts.folders = std::move(folders);
}

std::vector<std::string> Font_GetSystemFontFolders() {
  return g_SystemFonts.folders.empty() ? XdgFontFolders() : g_SystemFonts.folders;
}
