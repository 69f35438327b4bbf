// The language table of the LANG chunk.
#include "game/language.h"

#include "game/data_file.h"
#include "platform/console.h"
#include "platform/memory_manager.h"

// Builds one global table from the chunk: arrays the table owns, filled with pointers to text it
// does not own. A load drops the previous table first, checks the size of the whole layout against
// the chunk, then reads the words strictly in file order. A half-built table is handed to the
// global before it is freed, so one routine cleans up after success and failure alike.
LanguageTable g_Language;

namespace {

template <typename T>
T* AllocArray(uint64_t count) {
  return static_cast<T*>(MemoryManager::Alloc(sizeof(T) * count, __FILE__, __LINE__, true));
}

// The text at 'offset', null for 0; false for an offset that names no text inside the image.
bool TextAt(uint32_t offset, const char** out) {
  *out = GameFile_StringAt(offset);
  return offset == 0 || *out != nullptr;
}

}  // namespace

bool Language_Load(const GameChunk& chunk) {
  Language_Free();
  ChunkReader r(chunk.Payload(), chunk.payloadSize);
  r.U32();
  const int32_t languages = r.I32();
  const int32_t entries = r.I32();
  if (r.Failed() || languages <= 0 || entries <= 0) return true;
  const uint64_t n = static_cast<uint64_t>(languages);
  const uint64_t m = static_cast<uint64_t>(entries);
  // The words needed are m ids plus a name, a region and m translations per language: 2 languages
  // with 3 entries take 3 + 2 * (2 + 3) = 13 words, or 52 bytes.
  if (!r.Fits(m + n * (2 + m), 4) || (n != 0 && (2 + m) > UINT64_MAX / 4 / n)) {
    g_pRuntimeConsole->Output("Language: LANG tables run past their chunk (%d languages, %d entries)\n",
                              languages, entries);
    return false;
  }
  LanguageTable t;
  t.languageCount = languages;
  t.entryCount = entries;
  t.entryNames = AllocArray<const char*>(m);
  t.languages = AllocArray<LanguageRecord>(n);
  bool ok = t.entryNames != nullptr && t.languages != nullptr;
  for (uint64_t j = 0; ok && j < m; ++j) ok = TextAt(r.U32(), &t.entryNames[j]);
  for (uint64_t i = 0; ok && i < n; ++i) {
    LanguageRecord& l = t.languages[i];
    ok = TextAt(r.U32(), &l.name) && TextAt(r.U32(), &l.region);
    l.translations = ok ? AllocArray<const char*>(m) : nullptr;
    ok = ok && l.translations != nullptr;
    for (uint64_t j = 0; ok && j < m; ++j) ok = TextAt(r.U32(), &l.translations[j]);
  }
  g_Language = t;
  if (!ok) {
    Language_Free();
    g_pRuntimeConsole->Output("Language: a LANG text lies outside the file\n");
    return false;
  }
  g_Language.current = 0;
  return true;
}

void Language_Free() {
  LanguageTable& t = g_Language;
  // If allocating the languages failed, languageCount is already set, so the loop must not run on
  // the null array.
  if (t.languages != nullptr) {
    for (int32_t i = 0; i < t.languageCount; ++i) MemoryManager::Free(t.languages[i].translations);
  }
  MemoryManager::Free(t.languages);
  MemoryManager::Free(t.entryNames);
  t = LanguageTable{};
}
