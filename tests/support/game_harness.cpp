// The game test harness: runs the real runner in a child process.
#include "support/game_harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/data_file_writer.h"

// Starts the runner with its output sent to numbered files, watches it by polling its log, and
// gathers what it left behind. Run builds the arguments and environment, picks one of two ways to
// start the child, then loops until the child exits or the time limit kills it; inside the loop,
// texts appearing in the log can trigger a signal, a callback or a time stamp. The output files
// are separate for each run, but the home folder is shared by the runs of one harness, so saved
// files carry over.
extern char** environ;

#ifndef KR_RUNNER_PATH
#error "KR_RUNNER_PATH must name the runner executable"
#endif

namespace test {

namespace {

// A missing file reads as empty text, since the polling loop looks for the log before the runner
// may have created it.
std::string ReadIfExists(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return "";
  return ReadFile(path);
}

// The runner's environment: the harness's own with the test's folders and drivers set, then the
// test's variables (an empty value removes one), as "NAME=value" texts.
std::vector<std::string> RunnerEnvironment(const std::string& home, const GameRunOptions& options) {
  std::vector<std::pair<std::string, std::string>> set = {
      {"HOME", home},
      {"XDG_DATA_HOME", home + "/.local/share"},
      {"XDG_CONFIG_HOME", home + "/.config"},
      {"SDL_VIDEODRIVER", options.videoDriver},
      {"SDL_AUDIODRIVER", "dummy"}};
  // Appended last so the test's variables win: each name removes earlier entries of that name,
  // including the defaults above.
  set.insert(set.end(), options.environment.begin(), options.environment.end());
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  for (const auto& [name, value] : set) {
    // The "=" keeps the match to whole names: "HOME=" does not remove "HOME_DIR=x".
    const std::string prefix = name + "=";
    std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (!value.empty()) env.push_back(prefix + value);
  }
  return env;
}

// Builds the null-terminated array that argv and envp need. The pointers lead into texts, which
// must outlive the result and stay unchanged.
std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& t : texts) pointers.push_back(const_cast<char*>(t.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the runner with posix_spawn, which does not copy the test process's page tables (a
// sanitized test process maps terabytes of shadow memory; fork copied its tables for every run).
// -1 with 'error' set when it could not be started.
pid_t SpawnRunner(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& outPath, const std::string& errPath, std::string* error) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  pid_t pid = -1;
  // posix_spawn returns the error number itself rather than setting errno, so strerror is given
  // the result.
  const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    *error = std::string("could not start the runner: ") + std::strerror(failed);
    return -1;
  }
  return pid;
}

// Starts the runner under an address-space limit, which posix_spawn cannot set: a forked child
// redirects the output, sets the limit and executes the runner (127: it could not).
pid_t ForkRunnerWithLimit(const std::vector<std::string>& args, const std::vector<std::string>& env,
                          const std::string& outPath, const std::string& errPath, uint64_t limitBytes,
                          std::string* error) {
  // Built before the fork so that the child allocates nothing: after forking a process with
  // several threads, only async-signal-safe calls are allowed until exec.
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit skips the exit handlers and stdio buffers inherited from the test process.
    if (out < 0 || err < 0) _exit(127);
    dup2(out, 1);
    dup2(err, 2);
    // The limit survives exec. Setting the hard limit too keeps an unprivileged runner from
    // raising it again.
    const rlimit limit{limitBytes, limitBytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // Only a failed fork is reported here; a failed exec shows up later as exit code 127.
  if (pid < 0) *error = "fork failed";
  return pid;
}

}  // namespace

// Returns the first expected text not found after the previous match, or "" when all are found.
// For the text "a b", {"a", "b"} gives "" but {"b", "a"} gives "a".
std::string GameRunResult::MissingInOrder(const std::string& text, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& e : expected) {
    const size_t found = text.find(e, at);
    if (found == std::string::npos) return e;
    // Going past the whole match means two equal expected texts need two separate occurrences.
    at = found + e.size();
  }
  return "";
}

GameHarness::GameHarness() {
  std::filesystem::create_directories(dir_.File("home"));
}

const char* GameHarness::RunnerPath() { return KR_RUNNER_PATH; }

// Must agree with the XDG_DATA_HOME that RunnerEnvironment sets; a test that overrides that
// variable moves the saves elsewhere.
std::string GameHarness::SaveDirectory(const std::string& project) const {
  return dir_.File("home/.local/share/" + project);
}

bool GameHarness::Write(DataFileWriter& writer, const std::string& path) {
  return writer.WriteFile(path.empty() ? GamePath() : path);
}

void GameHarness::WriteBytes(const std::string& bytes, const std::string& path) {
  WriteFile(path.empty() ? GamePath() : path, bytes);
}

GameRunResult GameHarness::Run(const GameRunOptions& options, const std::string& project) {
  const std::string n = std::to_string(++runs_);
  const std::string logPath = dir_.File("output" + n + ".log");
  const std::string debugPath = dir_.File("debug" + n + ".log");
  const std::string outPath = dir_.File("stdout" + n + ".txt");
  const std::string errPath = dir_.File("stderr" + n + ".txt");

  std::vector<std::string> args = {RunnerPath()};
  // rawArgs replaces the whole command line, so -game, -output and -debugoutput are not added
  // either.
  if (!options.rawArgs.empty()) {
    args.insert(args.end(), options.rawArgs.begin(), options.rawArgs.end());
  } else {
    if (options.passGame) args.insert(args.end(), {"-game", GamePath()});
    args.insert(args.end(), {"-output", logPath});
    if (options.debugOutput) args.insert(args.end(), {"-debugoutput", debugPath});
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  }

  GameRunResult result;
  const std::vector<std::string> env = RunnerEnvironment(dir_.File("home"), options);
  const pid_t pid = options.addressSpaceLimitBytes != 0
                        ? ForkRunnerWithLimit(args, env, outPath, errPath,
                                              options.addressSpaceLimitBytes, &result.err)
                        : SpawnRunner(args, env, outPath, errPath, &result.err);
  // The reason is already in result.err.
  if (pid < 0) return result;
  const auto start = std::chrono::steady_clock::now();
  // Parallel to timeLogTexts; -1 means not seen by any poll.
  result.logTextTimesUs.assign(options.timeLogTexts.size(), -1);
  bool acted = false;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > std::chrono::milliseconds(options.timeoutMs)) {
      kill(pid, SIGKILL);
      // Blocks until the killed child is reaped, which leaves no zombie and fills status for the
      // decoding below.
      waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    // signalSent limits this to one signal; the loop then goes on waiting for the exit, still
    // under the time limit.
    if (!options.signalWhenLogHas.empty() && !result.signalSent &&
        ReadIfExists(logPath).find(options.signalWhenLogHas) != std::string::npos) {
      kill(pid, options.signal);
      result.signalSent = true;
    }
    bool timing = false;
    if (!options.timeLogTexts.empty() || (!acted && !options.actWhenLogHas.empty())) {
      const std::string log = ReadIfExists(logPath);
      // Taken after the log was read, so a recorded time is when the text was noticed, not when it
      // was written.
      const int64_t sinceStart = std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now() - start).count();
      for (size_t i = 0; i < options.timeLogTexts.size(); ++i) {
        if (result.logTextTimesUs[i] >= 0) continue;
        if (log.find(options.timeLogTexts[i]) != std::string::npos) {
          result.logTextTimesUs[i] = sinceStart;
        } else {
          timing = true;
        }
      }
      if (!acted && !options.actWhenLogHas.empty() &&
          log.find(options.actWhenLogHas) != std::string::npos) {
        // Set before the call so the action runs at most once. It runs on this thread, so its
        // duration counts towards the time limit.
        acted = true;
        if (options.action) options.action();
      }
    }
    // Polls every 1 ms while a timed text is still missing, for finer times, and every 10 ms
    // otherwise.
    std::this_thread::sleep_for(std::chrono::milliseconds(timing ? 1 : 10));
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  result.log = ReadIfExists(logPath);
  result.debugLog = ReadIfExists(debugPath);
  result.out = ReadIfExists(outPath);
  result.err = ReadIfExists(errPath);

  const std::string save = SaveDirectory(project);
  std::error_code ec;
  // A run that saved nothing may have no such folder; savedFiles then stays empty.
  if (std::filesystem::is_directory(save, ec)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(save, ec)) {
      if (!entry.is_regular_file()) continue;
      // Keyed by the path below the save folder, such as "sub/a.ini".
      result.savedFiles[std::filesystem::relative(entry.path(), save).string()] = ReadFile(entry.path().string());
    }
  }
  return result;
}

}  // namespace test
