// The runner executable: joins the arguments into one command line, runs the restart loop and
// ends the process with its exit code.
#include "game/runner_entry.h"
#include "platform/program_paths.h"

int main(int argc, char** argv) { Runner_Exit(RunnerMain(CommandLineFromArgs(argc, argv))); }
