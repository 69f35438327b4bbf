// The restart loop.
#include "game/runner_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL.h>

#if defined(__SANITIZE_ADDRESS__)
#define KR_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KR_LEAK_CHECK_AT_EXIT 1
#endif
#endif
#ifndef KR_LEAK_CHECK_AT_EXIT
#define KR_LEAK_CHECK_AT_EXIT 0
#endif
#if KR_LEAK_CHECK_AT_EXIT
#include <sanitizer/lsan_interface.h>
#endif

#include "game/main_loop.h"
#include "game/run_flow.h"
#include "game/runner_command_line.h"
#include "game/runner_startup.h"
#include "host/crash_handler.h"
#include "host/message_pump.h"
#include "host/platform_init.h"
#include "host/process_state.h"
#include "host/scheduler_resolution.h"
#include "host/unflatten.h"
#include "platform/program_paths.h"
#include "platform/thread.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/step_census.h"

namespace {

// The main loop: one frame, then the window messages, while the running flag is set.
void RunMainLoop() {
  while (g_RunningFlag) {
    CopyPendingInputBlock();
    Run_MainLoop();
    PumpMessages();
    if (g_HeadlessFlag) break;
  }
}

// The script part of a crash report, called from the fatal-signal handler: the interpreter's call
// stack, then the code that was running. Only reads the interpreter's frame chain, which the
// interpreter keeps anyway, so running scripts pays nothing for it.
void WriteCrashScriptStack(int fd) {
  CallstackWriteSignalSafe(fd);
  const VMFrame* frame = VM_CurrentFrame;
  if (frame != nullptr && VM_FrameName(frame) != nullptr) {
    CrashHandler_WriteText(fd, "Failing function is\n");
    CrashHandler_WriteText(fd, VM_FrameName(frame));
    CrashHandler_WriteText(fd, "\n");
  }
}

// A build with the step census appends its counts, at exit, to the file KR_STEP_CENSUS_FILE
// names: a line "steps <n>", then one line "<form> <entries> <declines>" per form, written at
// once so that runners ending side by side do not mix their lines.
void WriteStepCensus() {
  const char* path = std::getenv("KR_STEP_CENSUS_FILE");
  if (path == nullptr || *path == '\0') return;
  std::string text = "steps\t" + std::to_string(VM_StepCensusSteps()) + "\n";
  for (int row = 0; row < VM_StepFormCount(); ++row) {
    text += std::string(VM_StepFormName(row)) + "\t" + std::to_string(VM_StepCensusEntries(row)) +
            "\t" + std::to_string(VM_StepCensusDeclines(row)) + "\n";
  }
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const ssize_t written = write(fd, text.data(), text.size());
  (void)written;
  close(fd);
}

}  // namespace

[[noreturn]] void Runner_Exit(int32_t code) {
  std::fflush(nullptr);
  if (VM_StepCensusEnabled()) WriteStepCensus();
#if KR_LEAK_CHECK_AT_EXIT
  // What the globals hold is still theirs here, as it was when the check ran after them.
  __lsan_do_leak_check();
#endif
  _exit(code);
}

std::string Runner_DefaultGamePath(const std::string& executableDirectory) {
  const std::string path = executableDirectory + "data.win";
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  std::fclose(f);
  return path;
}

int32_t RunnerMain(const std::string& commandLine) {
  g_ExitCode = 0;
  if (VM_StepCensusEnabled()) std::atexit(WriteStepCensus);
  RecordMainThread();
  Thread_MarkMainThread();
  g_CrashStackWriter = WriteCrashScriptStack;
  g_CommandLine = commandLine;
  do {
    g_RestartRequested = false;
    const std::string defaultGame = Runner_DefaultGamePath(GetExecutableDirectory());
    if (!defaultGame.empty()) g_RunnerFlags.gamePath = defaultGame;
    if (!CommandLineParse(g_CommandLine.c_str())) return 1;
    if (g_RunnerFlags.crashHandling) {
      CrashHandler_Install(g_RunnerFlags.dumpDirectory.empty() ? nullptr : g_RunnerFlags.dumpDirectory.c_str(),
                           g_RunnerFlags.fullDump);
    }
    if (!g_RunnerFlags.gamePath.empty()) {
      g_RunnerFlags.gamePath = MakeAbsolutePath(g_RunnerFlags.gamePath.c_str());
      // "@"-flattened files are the game's own, beside its data file: never touch the folder the
      // runner happened to be started from, where such names belong to the user.
      UnflattenAtFiles(GetGameDirectory(g_RunnerFlags.gamePath.c_str()).c_str());
    }
    if (!RunnerEarlyInit()) return 0;
    SetSchedulerResolution(static_cast<int32_t>(kSchedulerMinPeriodMs));
    RunnerInit();
    if (!g_HeadlessFlag) Runner_Guarded(RunMainLoop);
    if (!g_RunningFlag) Runner_Guarded(Run_EndGame);
    RunnerFinish();
    PostQuitToMainWindow();
    RunnerShutdown();
    // The quit was addressed to the window that shut-down destroyed: it must not end the game
    // of the next pass.
    SDL_FlushEvent(SDL_QUIT);
    RunnerRestartArgs();
    Run_FreeGlobals();
  } while (g_RestartRequested);
  ReleaseSchedulerResolution();
  return g_ExitCode;
}
