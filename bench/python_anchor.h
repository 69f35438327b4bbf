// The Python anchor of the benchmarks: runs a python3 program once over an input file and reads
// back the lines it prints, "<name> <seconds> <result>", as the figures to compare with.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace bench {

struct PythonFigure {
  double seconds = 0;
  int64_t result = 0;
};

// Writes 'input' to a temporary file named 'fileName', runs `python3 -c source file` and
// collects its figures by name; empty when python3 is missing or fails.
inline std::map<std::string, PythonFigure> RunPythonFigures(const char* source,
                                                            const char* fileName,
                                                            const std::string& input) {
  std::map<std::string, PythonFigure> out;
  test::TempDir dir;
  const std::string path = dir.File(fileName);
  std::ofstream(path, std::ios::binary) << input;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return out;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execlp("python3", "python3", "-c", source, path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (child <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return out;
  std::istringstream lines(text);
  std::string name;
  PythonFigure f;
  while (lines >> name >> f.seconds >> f.result) out[name] = f;
  return out;
}

}  // namespace bench
