// The program's entry body: the restart loop that runs one game after another in the same process
// (an in-process restart happens when a game names the game to start after it, "-exit").
#pragma once

#include <cstdint>
#include <string>

// Runs the runner over 'commandLine' (program path first, then the switches; see
// runner_command_line.h) and returns the process exit code.
int32_t RunnerMain(const std::string& commandLine);

// Ends the process with 'code' after RunnerMain: standard output and every other C stream are
// flushed (the game's files, its INI and the logs were written and closed by the shut-down), the
// step census is written in a build that counts steps and the leak check runs in a sanitized
// one; then the process ends without the static destructors and the libraries' exit code, which
// only freed memory the system takes back anyway, while the collector's thread still ran.
[[noreturn]] void Runner_Exit(int32_t code);

// The default game file: "data.win" in 'executableDirectory' (with its trailing "/"), when that
// file opens for reading; "" otherwise.
std::string Runner_DefaultGamePath(const std::string& executableDirectory);
