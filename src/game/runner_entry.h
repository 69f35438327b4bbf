// The program's entry body: the restart loop that runs one game after another in the same process
// (an in-process restart happens when a game names the game to start after it, "-exit").
#pragma once

#include <cstdint>
#include <string>

// Runs the runner over 'commandLine' (program path first, then the switches; see
// runner_command_line.h) and returns the process exit code.
int32_t RunnerMain(const std::string& commandLine);

// The default game file: "data.win" in 'executableDirectory' (with its trailing "/"), when that
// file opens for reading; "" otherwise.
std::string Runner_DefaultGamePath(const std::string& executableDirectory);
