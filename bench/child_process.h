// A child process timed as a whole: wall time from its start to its exit, its CPU time (user and
// system, its threads included) and its peak resident memory, as wait4 reports them.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace bench {

struct ChildRun {
  bool started = false;  // the program was found and run
  bool ok = false;       // and exited with status 0
  int status = 0;        // as wait4 gave it
  double wallMs = 0;
  double cpuMs = 0;
  long peakKiB = 0;
};

// Runs 'args' (args[0] looked up in PATH) with its standard output written to 'outPath' and its
// standard error to 'errPath'.
inline ChildRun RunChild(const std::vector<std::string>& args,
                         const std::string& outPath = "/dev/null",
                         const std::string& errPath = "/dev/null") {
  ChildRun r;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out >= 0) dup2(out, 1);
    if (err >= 0) dup2(err, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  rusage usage{};
  int status = 0;
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  const auto end = std::chrono::steady_clock::now();
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
  r.started = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  r.status = status;
  r.wallMs = std::chrono::duration<double, std::milli>(end - start).count();
  r.cpuMs = ms(usage.ru_utime) + ms(usage.ru_stime);
  r.peakKiB = usage.ru_maxrss;  // kilobytes on Linux
  return r;
}

}  // namespace bench
