// Fonts made at run time from TrueType files through FreeType: finding the file (the write
// sandbox, the read sandbox, then the system font folders), the face's metrics and glyph table
// with kerning pairs, and the glyph cache page the glyphs are rendered into on first use. The
// font owns its face, file data, glyph records and page; a construction that fails releases all
// of them before it returns. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

class CFontKX;

// ---- Construction ----
// A font of the TrueType file 'fileName' at 'size' points (96 dots per inch); 'first' below 0
// becomes 0 and 'last' above 255 becomes 255 (the range kerning pairs are looked up in). 'valid'
// is 0 when the file is not found or FreeType refuses it; the reason is on the main console.
std::unique_ptr<CFontKX> Font_CreateFromFile(const char* fileName, float size, bool bold,
                                             bool italic, int32_t first, int32_t last);
// The FreeType part of the construction, for a font whose name, size and range are set.
bool CFontKX_LoadTrueType(CFontKX* font);
// font_add: the new font's index in the font table, or -1.
int32_t Font_AddFromFile(const char* fileName, float size, bool bold, bool italic, int32_t first,
                         int32_t last);

// ---- Page sizing ----
// The page side (the start is font_texture_page_size, read when a font is built) for a face: 'start' halved while the page holds more than four cells of
// (cellWidth x cellHeight) pixels per character code ('codes').
int32_t Font_TrueTypePageSize(int32_t start, int32_t cellWidth, int32_t cellHeight, int32_t codes);
