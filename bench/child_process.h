// A child process timed as a whole: wall time from its start to its exit, its CPU time (user and
// system, its threads included) and its peak resident memory, as wait4 reports them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// Runs 'argv' with its standard output and error on a pipe, reading it as it comes: the output
// in *out, and the microseconds from the start at which each text of 'texts' was first seen in
// *seenUs (-1 when never). Killed after 'timeoutMs'. The exit status, -1 when it did not exit.
inline int RunTimed(const std::vector<std::string>& argv, const std::vector<std::string>& texts,
                    int32_t timeoutMs, std::string* out, std::vector<int64_t>* seenUs) {
  seenUs->assign(texts.size(), -1);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  const auto start = std::chrono::steady_clock::now();
  auto sinceStartUs = [&] {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now() - start).count();
  };
  bool killed = false;
  char buffer[4096];
  for (;;) {
    const int64_t left = timeoutMs - sinceStartUs() / 1000;
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p = {.fd = fds[0], .events = POLLIN, .revents = 0};
    if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000))) <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    const int64_t now = sinceStartUs();
    out->append(buffer, static_cast<size_t>(n));
    for (size_t i = 0; i < texts.size(); ++i) {
      if ((*seenUs)[i] < 0 && out->find(texts[i]) != std::string::npos) (*seenUs)[i] = now;
    }
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace bench
