// Path text: splitting a path into drive, folder, name and extension, lexical full paths
// and the byte-wise text helpers; every helper accepts "/" and "\" and returns "/".
#include "platform/path.h"

#include <cstring>
#include <vector>

#include "platform/memory_manager.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Index of the last separator in 'path', or npos.
size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

// The parameter is unsigned so that bytes of 128 and above don't turn negative, where char is
// signed, and pass the test.
bool IsTrimmed(unsigned char c) { return c <= 32; }

}  // namespace

std::string Path_WithSlashes(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::string Path_GetFullPath(std::string_view path, std::string_view currentDirectory) {
  std::string joined;
  // A leading separator marks the path as absolute. Anything else, "C:/x" included, is appended to
  // the current directory; the extra "/" does no harm because empty parts are skipped below.
  if (path.empty() || !IsSeparator(path.front())) {
    joined.assign(currentDirectory);
    joined += '/';
  }
  joined += path;
  // This has to come before the split, which looks for "/" alone. The parts are views into
  // 'joined', so it must not change again until 'full' is built.
  joined = Path_WithSlashes(joined);

  std::vector<std::string_view> parts;
  std::string_view rest(joined);
  while (!rest.empty()) {
    size_t cut = rest.find('/');
    std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root there is nothing to pop and the ".." is dropped: "../../../c" from "/a/b"
      // gives "/c".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }

  std::string full;
  for (std::string_view part : parts) {
    full += '/';
    full += part;
  }
  // The test reads 'path', not 'joined', which ends in "/" for an empty path too. From "/a/b",
  // "../c/" gives "/a/c/", an empty path gives "/a/b", and ".." twice gives "/".
  if (full.empty() || (!path.empty() && IsSeparator(path.back()))) full += '/';
  return full;
}

std::string FilenameDrive(const char* path) {
  if (path == nullptr) return {};
  unsigned char first = static_cast<unsigned char>(path[0]);
  // Setting bit 0x20 folds upper case to lower. An empty text fails here, so path[1] is not read
  // past its NUL.
  bool letter = (first | 0x20) >= 'a' && (first | 0x20) <= 'z';
  if (letter && path[1] == ':') return std::string(path, 2);
  return {};
}

std::string FilenameName(const char* path) {
  if (path == nullptr) return {};
  std::string_view p(path);
  size_t cut = LastSeparator(p);
  return std::string(cut == std::string_view::npos ? p : p.substr(cut + 1));
}

std::string FilenameExt(const char* path) {
  if (path == nullptr) return {};
  std::string_view p(path);
  size_t dot = p.rfind('.');
  if (dot == std::string_view::npos) return {};
  // The tail can contain separators when the last dot is in a folder name: "v1.2\run" gives
  // ".2/run".
  return Path_WithSlashes(p.substr(dot));
}

std::string FilenamePath(const char* path, bool keepSeparator) {
  if (path == nullptr) return {};
  std::string_view p(path);
  size_t cut = LastSeparator(p);
  if (cut == std::string_view::npos) return {};
  // For "/x" the cut is 0, giving "/" with the separator and "" without it.
  return Path_WithSlashes(p.substr(0, keepSeparator ? cut + 1 : cut));
}

std::string Path_WithTrailingSeparator(std::string_view directory) {
  std::string text(directory);
  if (!text.empty() && !IsSeparator(text.back())) text += '/';
  return text;
}

void RemoveTrailingBackslash(char* path) {
  if (path == nullptr) return;
  size_t n = strlen(path);
  // The length test keeps a lone "/" from becoming an empty text.
  if (n >= 2 && IsSeparator(path[n - 1])) path[n - 1] = '\0';
}

bool IsBackslashAt(const char* text, int32_t i) {
  if (text == nullptr || i <= 0) return false;
  size_t n = strlen(text);
  return static_cast<size_t>(i) < n && IsSeparator(text[i]);
}

bool IsDotOrDotDot(const char* name) {
  return name != nullptr && (strcmp(name, ".") == 0 || strcmp(name, "..") == 0);
}

std::u16string WideFromAnsiCopy(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  // Going through unsigned char makes byte 0xE9 the unit 0x00E9; a signed char would extend to
  // 0xFFE9.
  for (const char* p = text; *p != '\0'; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return out;
}

std::string AnsiFromWideCopy(const char16_t* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char16_t* p = text; *p != 0; ++p) out += static_cast<char>(*p & 0xFF);
  return out;
}

// Only bytes 0 to 32 are trimmed: bytes of 128 and above belong to UTF-8 sequences and stay, so
// a name ending in a non-ASCII letter keeps it.
void SetTrimmedString(char** variable, const char* text) {
  // The old block goes first, so 'text' must not point into it.
  MemoryManager::Free(*variable);
  *variable = nullptr;
  if (text == nullptr) return;
  size_t begin = 0;
  size_t end = strlen(text);
  while (begin < end && IsTrimmed(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && IsTrimmed(static_cast<unsigned char>(text[end - 1]))) --end;
  // "  ab " gives begin 2, end 4 and n 2. A text of blanks gives n 0 and still stores an allocated
  // empty string, not null.
  size_t n = end - begin;
  char* copy = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
  if (copy == nullptr) return;
  memcpy(copy, text + begin, n);
  copy[n] = '\0';
  *variable = copy;
}
