// libFuzzer entry point, differential: the input steers the step program generator
// (tests/support/step_program_generator.h) to a well-formed program, which runs three times
// through the decoded handlers with their register steps and three times through the debug loop
// (the general handlers one by one), alternating, from equal states. Any difference in what the
// runs leave (result, raised error, locals, arguments, globals, members, branch count, stack
// cells) prints the listing and both outcomes and stops the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "game/runner_startup.h"
#include "platform/console.h"
#include "support/step_diff_runner.h"
#include "support/step_program_generator.h"

namespace {

DummyConsole g_quiet;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Runner_InstallHooks();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_pDebugConsole = &g_quiet;
  g_pRuntimeConsole = &g_quiet;
  g_pOutputConsole = &g_quiet;
  const std::string text = test::GenerateStepProgram(data, size);
  std::string report;
  if (test::CheckStepProgram(text, 3, &report) == test::StepDiffVerdict::kDiffer) {
    std::fprintf(stderr, "register steps and general handlers differ\n%s", report.c_str());
    __builtin_trap();
  }
  return 0;
}
