// The game test harness: runs the real runner in a child process.
#include "support/game_harness.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/data_file_writer.h"

#ifndef KR_RUNNER_PATH
#error "KR_RUNNER_PATH must name the runner executable"
#endif

namespace test {

namespace {

std::string ReadIfExists(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return "";
  return ReadFile(path);
}

// Runs in the child: redirects the output, sets the environment and starts the runner.
[[noreturn]] void ExecRunner(const std::vector<std::string>& args, const std::string& home,
                             const std::string& outPath, const std::string& errPath,
                             const GameRunOptions& options) {
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0) _exit(127);
  dup2(out, 1);
  dup2(err, 2);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("SDL_VIDEODRIVER", options.videoDriver.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  for (const auto& [name, value] : options.environment) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  if (options.addressSpaceLimitBytes != 0) {
    const rlimit limit{options.addressSpaceLimitBytes, options.addressSpaceLimitBytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

std::string GameRunResult::MissingInOrder(const std::string& text, const std::vector<std::string>& expected) {
  size_t at = 0;
  for (const std::string& e : expected) {
    const size_t found = text.find(e, at);
    if (found == std::string::npos) return e;
    at = found + e.size();
  }
  return "";
}

GameHarness::GameHarness() {
  std::filesystem::create_directories(dir_.File("home"));
}

const char* GameHarness::RunnerPath() { return KR_RUNNER_PATH; }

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
  if (!options.rawArgs.empty()) {
    args.insert(args.end(), options.rawArgs.begin(), options.rawArgs.end());
  } else {
    if (options.passGame) args.insert(args.end(), {"-game", GamePath()});
    args.insert(args.end(), {"-output", logPath});
    if (options.debugOutput) args.insert(args.end(), {"-debugoutput", debugPath});
    args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  }

  GameRunResult result;
  const pid_t pid = fork();
  if (pid == 0) ExecRunner(args, dir_.File("home"), outPath, errPath, options);
  if (pid < 0) {
    result.err = "fork failed";
    return result;
  }
  const auto start = std::chrono::steady_clock::now();
  result.logTextTimesUs.assign(options.timeLogTexts.size(), -1);
  bool acted = false;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > std::chrono::milliseconds(options.timeoutMs)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      result.timedOut = true;
      break;
    }
    if (!options.signalWhenLogHas.empty() && !result.signalSent &&
        ReadIfExists(logPath).find(options.signalWhenLogHas) != std::string::npos) {
      kill(pid, options.signal);
      result.signalSent = true;
    }
    bool timing = false;
    if (!options.timeLogTexts.empty() || (!acted && !options.actWhenLogHas.empty())) {
      const std::string log = ReadIfExists(logPath);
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
        acted = true;
        if (options.action) options.action();
      }
    }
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
  if (std::filesystem::is_directory(save, ec)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(save, ec)) {
      if (!entry.is_regular_file()) continue;
      result.savedFiles[std::filesystem::relative(entry.path(), save).string()] = ReadFile(entry.path().string());
    }
  }
  return result;
}

}  // namespace test
