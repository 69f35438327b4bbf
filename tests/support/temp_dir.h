// A fresh directory under the system temp folder, removed with everything in it on destruction.
#pragma once

#include <string>
#include <vector>

namespace test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole-file helpers for assertions.
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// Makes each of 'paths' under 'root': one ending in '/' as a folder, any other as an empty file
// with the folders above it.
void MakeTree(const std::string& root, const std::vector<std::string>& paths);

}  // namespace test
