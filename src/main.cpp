// The runner executable: joins the arguments into one command line and runs the restart loop.
#include "game/runner_command_line.h"
#include "game/runner_entry.h"

int main(int argc, char** argv) { return RunnerMain(CommandLine_Join(argc, argv)); }
