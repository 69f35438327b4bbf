// The game test harness: writes a game data file into a fresh temporary folder, runs the real
// runner executable on it ("-game FILE -output LOG") with a time limit, and hands back what a
// player would see: the output log, standard output and error, the exit code, and the files the
// game wrote into its save folder. HOME and the XDG folders point into the temporary folder, and
// SDL uses its off-screen video driver, so no display and no user folder is touched.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace test {

class DataFileWriter;

struct GameRunOptions {
  // Switches after "-game FILE -output LOG".
  std::vector<std::string> extraArgs;
  // Also pass "-debugoutput DEBUGLOG".
  bool debugOutput = false;
  // The run is killed (and reported as timed out) after this long.
  int32_t timeoutMs = 60'000;
  // When not empty: once the output log holds this text, send 'signal' to the runner.
  std::string signalWhenLogHas;
  int signal = SIGTERM;
  // When not empty: once the output log holds this text, 'action' runs once in the harness while
  // the runner goes on (to act on its window from outside, say).
  std::string actWhenLogHas;
  std::function<void()> action;
  // Texts whose first appearance in the output log is timed (GameRunResult::logTextTimesUs). While
  // any is unseen the log is looked at every millisecond.
  std::vector<std::string> timeLogTexts;
  // Pass the game with "-game" (false: the runner chooses, e.g. data.win beside it).
  bool passGame = true;
  // The SDL video driver the runner is started with. "dummy" has no OpenGL: the runner goes on
  // without a GPU device, which keeps start-up short for games that draw nothing. Tests of
  // drawing ask for "offscreen" (OpenGL on Mesa's software rasteriser).
  std::string videoDriver = "dummy";
  // Replaces the whole argument list after the program path when not empty ("-game"/"-output"
  // are then not added).
  std::vector<std::string> rawArgs;
  // Variables set in the runner's environment after the harness's own; an empty value removes
  // the variable.
  std::vector<std::pair<std::string, std::string>> environment;
  // When not 0, the runner's address space is limited to this many bytes (RLIMIT_AS).
  uint64_t addressSpaceLimitBytes = 0;
};

struct GameRunResult {
  int exitCode = -1;          // the exit status; -1 when killed by a signal
  int termSignal = 0;         // the signal that ended the runner, 0 for a normal exit
  bool timedOut = false;      // killed by the harness
  bool signalSent = false;    // the 'signalWhenLogHas' signal was sent
  std::string log;            // the "-output" log
  std::string debugLog;       // the "-debugoutput" log
  std::string out;            // standard output
  std::string err;            // standard error
  std::map<std::string, std::string> savedFiles;  // path below the save folder -> contents
  // Per text of 'timeLogTexts': microseconds from the runner's start until it was seen, -1 never.
  std::vector<int64_t> logTextTimesUs;
  // Which text of 'expected' the log lacks (in order, each after the previous); "" when all are
  // there.
  static std::string MissingInOrder(const std::string& text, const std::vector<std::string>& expected);
};

class GameHarness {
 public:
  GameHarness();
  const std::string& dir() const { return dir_.path(); }
  // The path the game file is written to, and the save folder of a game called 'project'.
  std::string GamePath() const { return dir_.File("game.win"); }
  std::string SaveDirectory(const std::string& project) const;
  // Writes 'writer's file to 'path' (default GamePath()); false when building failed.
  bool Write(DataFileWriter& writer, const std::string& path = "");
  // Writes raw bytes as the game file.
  void WriteBytes(const std::string& bytes, const std::string& path = "");
  // Runs the runner on GamePath() (and reads the save folder of 'project').
  GameRunResult Run(const GameRunOptions& options = {}, const std::string& project = "test_game");

  // The runner executable this build made.
  static const char* RunnerPath();

 private:
  TempDir dir_;
  int32_t runs_ = 0;
};

}  // namespace test
