// The few process and path helpers the restart loop needs: where the executable lives, absolute
// game paths, the game's directory and save directory, and the scheduler resolution.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

// The executable's directory with a trailing "/" ("" when it cannot be read).
std::string Runner_ExecutableDirectory();
// 'path' made absolute against the current directory, "." and ".." segments removed lexically
// (symbolic links are not resolved); "\" becomes "/".
std::string Runner_AbsolutePath(const std::string& path);
// The game file's directory: up to its last "/" (else "\"), with a trailing "/"; "" without one.
std::string Runner_GameDirectory(const std::string& gamePath);
// The save directory: $XDG_DATA_HOME (default $HOME/.local/share), or with 'configFolder'
// $XDG_CONFIG_HOME (default $HOME/.config), then the project name, each followed by "/".
// "" for an empty project name or when no base folder is known.
std::string Runner_SaveDirectory(const std::string& projectName, bool configFolder);

// The timer resolution the runner keeps in force, in milliseconds. Linux timers need no
// resolution request, so the setting only records the period (clamped to 1..1,000,000), prints
// the same lines as a real change would, and lowers the precise-sleep margin to it while in force.
// A period of 0 or less only releases the one in force.
void Runner_SetSchedulerResolution(int32_t period);
// The period in force, or -1.
int32_t Runner_GetSchedulerResolution();
