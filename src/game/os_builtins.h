// The operating-system, device and display queries (os_get_language, os_get_info, os_is_paused,
// display_*, device_*), URL opening, the clipboard, window services and the application-surface
// switches.
#pragma once

#include <string>

void OS_RegisterBuiltins();

// The per-frame pause update, after the input update: a waiting pause request makes the pause
// state true for exactly this step; the step after it, false again.
void PauseEvent_Update();
// The pause state os_is_paused reports.
bool OS_IsPaused();

// The language code for a POSIX locale name ("de_DE.UTF-8" gives "de"); "--" for a language the
// table doesn't know. "C" and "POSIX" count as English.
std::string OS_LanguageCodeForLocale(const char* locale);
// The country of a POSIX locale name ("de_AT.UTF-8" gives "AT"); "" when it names none.
std::string OS_RegionCodeForLocale(const char* locale);
// The user's locale name: the first non-empty of LC_ALL, LC_MESSAGES and LANG; "C" for none.
std::string OS_UserLocale();

// The URL handed to the browser: backslashes become '/', and one slash is taken from every pair
// that stands at the start or is not preceded by ':' until none is left.
std::string OS_CollapseUrlSlashes(const std::string& url);
