// The "@" file move over one directory.
#include "host/unflatten.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

constexpr size_t kMaxNameBytes = 2048;  // longer names are left where they are

// Checks the pieces between "@" signs as the path parts they will become: "a@..@b" is refused,
// while "a@..b" passes because "..b" is an ordinary name.
bool HasEscapingPart(const std::string& name) {
  size_t start = 0;
  for (;;) {
    size_t end = name.find('@', start);
    std::string part = name.substr(start, end == std::string::npos ? end : end - start);
    if (part == "." || part == "..") return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

bool ShouldMove(int dirFd, const char* name) {
  // The count stops at the limit, so a result equal to it means the name is too long.
  size_t length = strnlen(name, kMaxNameBytes);
  if (length == 0 || length >= kMaxNameBytes || name[0] == '.') return false;
  std::string text(name, length);
  if (text.find('@') == std::string::npos || HasEscapingPart(text)) return false;
  // Symbolic links are examined themselves rather than followed, so a link to a regular file isn't
  // moved.
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) != 0;
}

// Renames without replacing an existing target.
void RenameNoReplace(int dirFd, const char* from, const char* to) {
  // Only EINVAL, the answer of a file system lacking the flag, goes on to the check by hand; other
  // failures, such as an existing target, leave the file alone.
  if (renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0 || errno != EINVAL) return;
  struct stat st;
  if (fstatat(dirFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) return;  // file systems without the flag
  renameat(dirFd, from, dirFd, to);
}

// For "levels@one@map" this creates "levels", then "levels/one", and renames to "levels/one/map".
// The temporary null byte ends the C string at the folder being made; a folder that already exists
// just makes mkdirat fail, which is ignored.
void MoveOne(int dirFd, const std::string& name) {
  std::string target = name;
  for (size_t at = target.find('@'); at != std::string::npos; at = target.find('@', at + 1)) {
    target[at] = '\0';
    mkdirat(dirFd, target.c_str(), 0777);
    target[at] = '/';
  }
  RenameNoReplace(dirFd, name.c_str(), target.c_str());
}

}  // namespace

void UnflattenAtFiles(const char* directory) {
  if (directory == nullptr || directory[0] == '\0') return;
  DIR* dir = opendir(directory);
  if (dir == nullptr) return;
  int dirFd = dirfd(dir);
  // Names are collected first: the folders created on the way must not disturb the listing.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    if (ShouldMove(dirFd, entry->d_name)) names.emplace_back(entry->d_name);
  }
  for (const std::string& name : names) MoveOne(dirFd, name);
  // dirFd belongs to dir, so closing has to wait until the moves are done.
  closedir(dir);
}
