// The set of registered texture-page entries.
#include "sprite/texture_pages.h"

#include <unordered_set>

namespace {

// Compares addresses only, so looking up a stray pointer never reads through it.
std::unordered_set<const void*> g_pages;

}  // namespace

void TexturePage_Register(const TexturePageEntry* entry) {
  if (entry != nullptr) g_pages.insert(entry);
}

// Erasing null or an unregistered entry does nothing.
void TexturePage_Unregister(const TexturePageEntry* entry) { g_pages.erase(entry); }

TexturePageEntry* TexturePage_Find(const void* p) {
  if (p == nullptr || g_pages.count(p) == 0) return nullptr;
  // Every stored address came from a TexturePageEntry pointer, so the cast restores its type.
  return static_cast<TexturePageEntry*>(const_cast<void*>(p));
}

void TexturePage_ForgetAll() { g_pages.clear(); }
