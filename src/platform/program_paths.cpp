// Executable, game and absolute paths, and the command line text.
#include "platform/program_paths.h"

#include <limits.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "platform/path.h"

namespace {

// The bytes the command-line tokenizer splits at: space and the control characters.
bool IsTokenSeparator(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x01 && b <= 0x20;
}

}  // namespace

const std::string& GetExecutablePath() {
  // The static is initialised on the first call, and that result stays for the whole run, even an
  // empty one after a failed read.
  static const std::string path = [] {
    char buffer[PATH_MAX];
    // readlink adds no NUL, so the returned length builds the string; -1 on failure falls through
    // to the empty string.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }();
  return path;
}

std::string GetExecutableDirectory() {
  const std::string& exe = GetExecutablePath();
  size_t slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

std::string GetGameDirectory(const char* gamePath) {
  std::string path = gamePath != nullptr ? gamePath : "";
  size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return "./";
  // For "/game" the cut is 0, so the folder part is empty and the added "/" yields the root.
  return Path_WithSlashes(std::string_view(path).substr(0, cut)) + "/";
}

std::string MakeAbsolutePath(const char* path) {
  return Path_GetFullPath(path != nullptr ? path : "", GetCurrentDirectoryUTF8());
}

std::string CommandLineFromArgs(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i] != nullptr ? argv[i] : "";
    if (i > 0) line += ' ';
    // An empty argument would vanish between the blanks, so it starts out quoted. The arguments
    // run, a b and an empty one give: run "a b" "".
    bool quote = arg[0] == '\0';
    for (const char* c = arg; *c != '\0' && !quote; ++c) quote = IsTokenSeparator(*c);
    if (quote) line += '"';
    line += arg;
    if (quote) line += '"';
  }
  return line;
}
