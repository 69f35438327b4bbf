// The runner executable: joins the arguments into one command line and runs the restart loop.
#include "game/runner_entry.h"
#include "platform/program_paths.h"

int main(int argc, char** argv) { return RunnerMain(CommandLineFromArgs(argc, argv)); }
