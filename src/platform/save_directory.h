// The per-user save directory of the running game: $XDG_DATA_HOME (default ~/.local/share), or
// $XDG_CONFIG_HOME (default ~/.config) for games with information flag 0x2000, then the project
// name, each followed by "/". Computed once per game and cached; a restart resets it. Main thread
// only.
#pragma once

#include <cstdint>
#include <string>

// The header's information flag that selects the configuration folder.
constexpr uint32_t kInfoFlagSaveInConfig = 0x2000;

// The folder save directories are made in: $XDG_CONFIG_HOME (default ~/.config) when 'infoFlags'
// holds kInfoFlagSaveInConfig, else $XDG_DATA_HOME (default ~/.local/share). A variable counts only
// when it holds an absolute path; "" when neither it nor $HOME is known.
std::string SaveDirectory_BaseFolder(uint32_t infoFlags);
// Names the game whose directory GetSaveDirectory gives, and forgets the cached one (telling
// g_PlatformHooks.saveDirectoryChanged "").
void SaveDirectory_SetProject(const char* projectName, uint32_t infoFlags);
// Forgets the project and the cached directory (for a restart).
void SaveDirectory_Reset();
// The save prefix with its trailing "/", or "" when the project name is empty or no base folder
// is known. A path separator in the project name becomes "_", so the prefix stays one folder
// below the base. The first computation writes "SavePrePend = %s\n" to the debug console and
// hands the directory to g_PlatformHooks.saveDirectoryChanged (the crash reports).
const std::string& GetSaveDirectory();
