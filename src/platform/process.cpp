// Starting other programs through posix_spawn, waiting for them while the pump hook keeps the
// window live, and opening documents through "xdg-open".
#include "platform/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/path.h"
#include "platform/platform_hooks.h"
#include "platform/timing.h"

extern char** environ;

namespace {

constexpr int64_t kWaitPollUs = 50'000;

// Splits an argument text the way a command line is read: blanks and tabs separate arguments,
// double quotes group blanks into one argument and are dropped, and \" stands for a quote.
std::vector<std::string> SplitArguments(const char* text) {
  std::vector<std::string> args;
  if (text == nullptr) return args;
  const char* p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    std::string arg;
    bool quoted = false;
    for (; *p != '\0' && (quoted || (*p != ' ' && *p != '\t')); ++p) {
      if (p[0] == '\\' && p[1] == '"') {
        arg += '"';
        ++p;
      } else if (*p == '"') {
        quoted = !quoted;
      } else {
        arg += *p;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// Owns a posix_spawn_file_actions_t for one spawn.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Starts 'file' (searched on PATH when it has no "/") with 'args' as argv; false when it can't.
bool Spawn(const std::string& file, const std::vector<std::string>& args,
           const char* workingDirectory, pid_t* pid) {
  SpawnActions actions;
  std::string dir;
  if (workingDirectory != nullptr && workingDirectory[0] != '\0') {
    dir = Path_WithSlashes(workingDirectory);
    if (posix_spawn_file_actions_addchdir_np(actions.get(), dir.c_str()) != 0) return false;
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return posix_spawnp(pid, file.c_str(), actions.get(), nullptr, argv.data(), environ) == 0;
}

// Collects the child's exit in the background so a program nobody waits for leaves no zombie.
void ReapInBackground(pid_t pid) {
  std::thread([pid] {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Waits for the child, keeping the window responsive.
void WaitPumping(pid_t pid) {
  for (;;) {
    pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    Platform_PumpMessages();
    Timing_Sleep(kWaitPollUs, false);
  }
}

}  // namespace

bool ExecuteProgram(const char* program, const char* arguments, const char* workingDirectory,
                    bool wait) {
  if (program == nullptr || program[0] == '\0') return false;
  std::string file = Path_WithSlashes(program);
  std::vector<std::string> args = SplitArguments(arguments);
  args.insert(args.begin(), file);
  pid_t pid = 0;
  if (!Spawn(file, args, workingDirectory, &pid)) return false;
  if (wait) {
    WaitPumping(pid);
  } else {
    ReapInBackground(pid);
  }
  return true;
}

bool ShellExecuteOpen(const char* file, const char* parameters, const char* directory) {
  if (file == nullptr) return false;
  pid_t pid = 0;
  if (!Spawn("xdg-open", {"xdg-open", Path_WithSlashes(file)}, directory, &pid)) return false;
  ReapInBackground(pid);
  return true;
}
