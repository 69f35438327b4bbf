// Starting other programs and opening documents with the desktop's associated program.
#pragma once

// Starts 'program' with 'arguments' (split at blanks outside double quotes; \" is a literal
// quote) in 'workingDirectory' (the current one when null or empty), with the environment and
// handles of this process. The program path is passed whole as argv[0]'s file, never through a
// shell, so blanks and shell characters in it are safe. With 'wait', runs the pump hook
// (g_PlatformHooks) every 50 ms until the program ends. False when the program is null or can't
// be started.
bool ExecuteProgram(const char* program, const char* arguments, const char* workingDirectory,
                    bool wait);

// Opens 'file' with its associated program through "xdg-open", from 'directory' when given.
// True when "xdg-open" started. xdg-open takes no further arguments, so 'parameters' is unused.
bool ShellExecuteOpen(const char* file, const char* parameters, const char* directory);
