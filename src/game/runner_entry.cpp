// The restart loop.
#include "game/runner_entry.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <SDL.h>

#include "game/main_loop.h"
#include "game/run_flow.h"
#include "game/runner_command_line.h"
#include "game/runner_platform.h"
#include "game/runner_startup.h"
#include "host/crash_handler.h"
#include "host/message_pump.h"
#include "host/process_state.h"
#include "host/quit_signals.h"
#include "platform/console.h"
#include "platform/thread.h"
#include "vm/errors.h"
#include "vm/exceptions.h"

namespace {

// The main loop: one frame, then the window messages, while the running flag is set.
void RunMainLoop() {
  try {
    while (g_RunningFlag) {
      std::memcpy(g_CurrentInputBlock, g_PendingInputBlock, kInputBlockBytes);
      Run_MainLoop();
      PumpMessages();
      if (g_HeadlessFlag) break;
    }
  } catch (QBKXLException& e) {
    HandleUncaughtException(&e.value);
  }
}

// Ends the game when the loop stopped it; a script exception goes to the uncaught handler.
void EndGame() {
  try {
    Run_EndGame();
  } catch (QBKXLException& e) {
    HandleUncaughtException(&e.value);
  }
}

}  // namespace

std::string Runner_DefaultGamePath(const std::string& executableDirectory) {
  const std::string path = executableDirectory + "data.win";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  std::fclose(f);
  return path;
}

int32_t RunnerMain(const std::string& commandLine) {
  g_ExitCode = 0;
  RecordMainThread();
  Thread_MarkMainThread();
  QuitSignals_Install();
  g_CommandLine = commandLine;
  do {
    g_RestartRequested = false;
    const std::string defaultGame = Runner_DefaultGamePath(Runner_ExecutableDirectory());
    if (!defaultGame.empty()) g_RunnerFlags.gamePath = defaultGame;
    if (!CommandLineParse(g_CommandLine.c_str())) return 1;
    if (g_RunnerFlags.crashHandling) {
      CrashHandler_Install(g_RunnerFlags.dumpDirectory.empty() ? nullptr : g_RunnerFlags.dumpDirectory.c_str(),
                           g_RunnerFlags.fullDump);
    }
    if (!g_RunnerFlags.gamePath.empty()) g_RunnerFlags.gamePath = Runner_AbsolutePath(g_RunnerFlags.gamePath);
    if (!RunnerEarlyInit()) return 0;
    Runner_SetSchedulerResolution(1);
    RunnerInit();
    if (!g_HeadlessFlag) RunMainLoop();
    if (!g_RunningFlag) EndGame();
    RunnerFinish();
    PostQuitToMainWindow();
    RunnerShutdown();
    // The quit was addressed to the window that shut-down destroyed: it must not end the game
    // of the next pass.
    SDL_FlushEvent(SDL_QUIT);
    RunnerRestartArgs();
    Run_FreeGlobals();
  } while (g_RestartRequested);
  Runner_SetSchedulerResolution(0);
  return g_ExitCode;
}
