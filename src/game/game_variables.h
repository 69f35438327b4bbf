// The game-level built-in variables: the game's names, id and directories, debug_mode,
// the frame statistics and the map indices of the running asynchronous event. Registering them
// also hands over the rows of the lower layers' owners (script environment, input, score and
// the running event).
#pragma once

#include <cstdint>
#include <string>

// The folder of the game data file with its trailing separator, "" when the path has none.
extern std::string g_WorkingDirectory;
// Map indices of the asynchronous event being run (async_load, event_data, iap_data); -1
// outside one.
extern int32_t g_AsyncLoadMap;
extern int32_t g_AsyncEventDataMap;
extern int32_t g_AsyncIapDataMap;

// Makes g_WorkingDirectory from the game file's path: the text up to and including its last "/"
// (without one, its last "\"); empty when there is neither or it is the first character. A
// non-empty directory is announced on the debug console.
void Game_SetWorkingDirectory(const char* gamePath);
// Gives the table this module's getters and setters, and those of the owners below; done at
// start-up.
void Game_RegisterVariables();
