// The texture-page entries a script value may name. Scripts receive a page entry as a pointer
// value; before such a pointer is followed it must be found here, so a stray pointer or a large
// number is refused instead of read. Whoever hands page entries to scripts registers them (the
// TPAG items at load, sprites and fonts made at run time) and unregisters them before they go.
// Main thread only.
#pragma once

struct TexturePageEntry;

void TexturePage_Register(const TexturePageEntry* entry);
void TexturePage_Unregister(const TexturePageEntry* entry);
// The entry at 'p' when it is registered, else null.
TexturePageEntry* TexturePage_Find(const void* p);
// Forgets every entry (a new game image, shut-down).
void TexturePage_ForgetAll();
