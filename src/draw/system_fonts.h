// The system font folders that font_add searches after the two sandboxes: the user's and the
// system's font folders of the XDG base directories ($XDG_DATA_HOME/fonts, ~/.fonts, then each of
// $XDG_DATA_DIRS/fonts, by default /usr/local/share/fonts and /usr/share/fonts), each with its
// subfolders. A name is first looked for as given, then with ".ttf" appended. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The path of the system font file 'name' names ("" when there is none): a name with a folder
// part is taken below each font folder as it is; a bare file name is matched against the files
// of each font folder and its subfolders. Both forms try "name", then "name.ttf".
std::string Font_FindSystemFont(const char* name);
// True when Font_FindSystemFont finds a file.
bool Font_SystemFontExists(const char* name);
// The whole file (MemoryManager block, released with MemoryManager::Free), or null when it is
// not found or does not open; 'size' receives its bytes.
uint8_t* Font_LoadSystemFont(const char* name, size_t* size);

// The folders searched, in order; an empty list restores the XDG folders (tests set their own).
void Font_SetSystemFontFolders(std::vector<std::string> folders);
std::vector<std::string> Font_GetSystemFontFolders();
