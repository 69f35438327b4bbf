// File-system helpers over UTF-8 paths ("\" read as "/"): existence tests, directory creation
// and recursive deletion, renaming, the current directory, environment variables and the temp
// directory with its unique names. Failures show in the result only.
#include "platform/file_system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/path.h"
#include "platform/random.h"

namespace {

std::mutex g_tempMutex;
std::string g_tempDirectory = "/tmp";

// The path as the system should see it: "\" read as "/".
std::string SystemPath(const char* path) { return Path_WithSlashes(path); }

// mkdir that also accepts a directory already in place.
bool MakeDirectory(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return true;
  return errno == EEXIST && DirectoryExists(path.c_str());
}

// Lists a directory's entry names without "." and "..", which are skipped by name: the order
// readdir gives is arbitrary, so no position can be assumed to hold them.
bool ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return false;
  errno = 0;
  while (dirent* e = readdir(d)) {
    if (!IsDotOrDotDot(e->d_name)) names->emplace_back(e->d_name);
    errno = 0;
  }
  bool ok = errno == 0;
  closedir(d);
  return ok;
}

// Gives the owner full access to a directory it has to empty; a read-only folder would
// otherwise keep its entries.
void MakeDirectoryWritable(const std::string& dir, const struct stat& st) {
  if ((st.st_mode & S_IRWXU) != S_IRWXU) chmod(dir.c_str(), (st.st_mode & 07777) | S_IRWXU);
}

// Deletes the contents of 'dir' (known to be a real directory, not a link), then 'dir'.
// The names are read first and deleted afterwards, so deleting never disturbs the listing.
bool DeleteTree(const std::string& dir, const struct stat& dirStat) {
  MakeDirectoryWritable(dir, dirStat);
  std::vector<std::string> names;
  if (!ListDirectory(dir, &names)) return false;
  for (const std::string& name : names) {
    std::string full = dir + "/" + name;
    struct stat st {};
    if (lstat(full.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      if (!DeleteTree(full, st)) return false;
      continue;
    }
    if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) {
      chmod(full.c_str(), (st.st_mode & 07777) | S_IWUSR);
    }
    if (unlink(full.c_str()) != 0) return false;
  }
  return rmdir(dir.c_str()) == 0;
}

}  // namespace

std::string TempDirectory_Init() {
  std::string dir = "/tmp";
  for (const char* name : {"TMPDIR", "TEMP", "TMP"}) {
    const char* value = getenv(name);
    if (value != nullptr && value[0] != '\0') {
      dir = value;
      break;
    }
  }
  std::lock_guard<std::mutex> lock(g_tempMutex);
  g_tempDirectory = dir;
  return dir;
}

bool SetTempDirectory(const char* path) {
  std::lock_guard<std::mutex> lock(g_tempMutex);
  g_tempDirectory = path != nullptr ? path : "";
  return true;
}

std::string GetTempDirectory() {
  std::lock_guard<std::mutex> lock(g_tempMutex);
  return g_tempDirectory;
}

std::string MakeUniqueTempFilename(const char* suffix) {
  std::string dir = GetTempDirectory();
  std::string tail = suffix != nullptr ? suffix : "";
  for (;;) {
    std::string name = dir + "/a" + std::to_string(Random_Int(100000)) + tail;
    if (!FileExists(name.c_str())) return name;
  }
}

bool FileExists(const char* path) {
  if (path == nullptr) return false;
  struct stat st {};
  if (stat(SystemPath(path).c_str(), &st) != 0) return false;
  return !S_ISDIR(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode);
}

bool DirectoryExists(const char* path) {
  if (path == nullptr) return false;
  struct stat st {};
  return stat(SystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectoryUTF8(const char* path) {
  if (path == nullptr) return false;
  return mkdir(SystemPath(path).c_str(), 0777) == 0;
}

// Creates each missing folder from the top down. A path without a separator is one folder
// relative to the current directory and is created like any other.
bool CreateDirectoryTree(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  std::string p = SystemPath(path);
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p == "/" || DirectoryExists(p.c_str())) return true;
  for (size_t cut = p.find('/', 1); cut != std::string::npos; cut = p.find('/', cut + 1)) {
    std::string prefix = p.substr(0, cut);
    if (!DirectoryExists(prefix.c_str()) && !MakeDirectory(prefix)) return false;
  }
  return MakeDirectory(p);
}

bool DeleteDirectoryTree(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  std::string p = SystemPath(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st {};
  if (lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return DeleteTree(p, st);
}

int32_t RenameFileUTF8(const char* oldPath, const char* newPath) {
  if (oldPath == nullptr || newPath == nullptr) return -1;
  return rename(SystemPath(oldPath).c_str(), SystemPath(newPath).c_str());
}

std::string GetCurrentDirectoryUTF8() {
  std::vector<char> buffer(256);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

std::optional<std::string> GetEnvironmentVariableUTF8(const char* name) {
  if (name == nullptr) return std::nullopt;
  const char* value = getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void SupportFileM_Shutdown() {}
