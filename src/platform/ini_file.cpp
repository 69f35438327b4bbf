// IniFile: the scanner that reads INI text into sections of key/value records, the look-ups and
// writes on them, and the text form written back through the sandbox.
#include "platform/ini_file.h"

#include <cstdlib>
#include <cstring>

#include "platform/file_io.h"
#include "platform/memory_manager.h"

namespace {

constexpr char kSystemCommandSection[] = "SYSTEM_COMMAND";
constexpr char kFlushKey[] = "INI_FILE_FLUSH";
constexpr char kFlushValue[] = "NOW";

// Destroys a singly linked chain one node at a time: each node's 'next' is taken before the node
// goes, so no destructor recurses down the chain.
template <typename Node>
void FreeChain(std::unique_ptr<Node>& head) {
  while (head) head = std::move(head->next);
}

bool IsBlankChar(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';';
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// After the first record named 'name' left its list, the index entry (which views the removed
// record's name) goes to the next record of that name after the removed one, if any: none can
// stand before it.
template <typename Node>
void ReindexAfterRemoval(std::unordered_map<std::string_view, Node*>& index,
                         const std::string& name, Node* after) {
  index.erase(std::string_view(name));
  for (Node* n = after; n != nullptr; n = n->next.get()) {
    if (n->name == name) {
      index.emplace(std::string_view(n->name), n);
      return;
    }
  }
}

}  // namespace

IniSection::~IniSection() { FreeChain(keys); }

IniFile::IniFile() = default;

IniFile::IniFile(const char* fileName, bool load) {
  if (fileName != nullptr) m_fileName = fileName;
  if (load) LoadText();
  Parse();
}

IniFile::~IniFile() { FreeSections(); }

void IniFile::FreeSections() {
  m_sectionIndex.clear();
  FreeChain(m_sections);
}

// Puts the record at the front of the list; as the first of its name it takes the index entry.
IniSection* IniFile::PushSection(std::unique_ptr<IniSection> section) {
  section->next = std::move(m_sections);
  m_sections = std::move(section);
  IniSection* s = m_sections.get();
  m_sectionIndex.insert_or_assign(std::string_view(s->name), s);
  return s;
}

IniKey* IniFile::PushKey(IniSection* section, std::unique_ptr<IniKey> key) {
  key->next = std::move(section->keys);
  section->keys = std::move(key);
  IniKey* k = section->keys.get();
  section->index.insert_or_assign(std::string_view(k->name), k);
  return k;
}

void IniFile::InitEmpty() {
  FreeSections();
  m_fileName.clear();
  m_textSize = 0;
  m_position = 0;
  m_text.clear();
  m_textLoaded = false;
  m_lineCounter = 0;
  m_changed = false;
}

// The whole file, from the save area when it exists there, else through the read sandbox.
bool IniFile::LoadText() {
  if (m_fileName.empty()) return false;
  const char* name = m_fileName.c_str();
  size_t size = 0;
  uint8_t* block = FileExistsWrite(name) ? LoadFileWrite(name, &size) : LoadFileRead(name, &size);
  if (block == nullptr) return false;
  bool fits = size <= static_cast<size_t>(INT32_MAX);
  if (fits) m_text.assign(reinterpret_cast<const char*>(block), size);
  MemoryManager::Free(block);
  if (!fits) return false;
  m_textSize = static_cast<int32_t>(size);
  m_textLoaded = true;
  return true;
}

bool IniFile::OpenFromString(const char* text) {
  m_text = text != nullptr ? text : "";
  if (m_text.size() > static_cast<size_t>(INT32_MAX)) {
    m_text.clear();
    return false;
  }
  m_textSize = static_cast<int32_t>(m_text.size());
  m_textLoaded = true;
  return Parse();
}

bool IniFile::Parse() {
  if (!m_textLoaded && !LoadText()) return false;
  m_textSize = static_cast<int32_t>(m_text.size());
  m_position = 0;
  m_lineCounter = 0;
  if (m_textSize > 2 && m_text[0] == '\xEF' && m_text[1] == '\xBB') {
    m_position = m_text[2] == '\xBF' ? 3 : 0;  // UTF-8 byte-order mark
  }

  IniSection* current = nullptr;
  if (std::unique_ptr<IniSection> first = ReadSectionHeader()) {
    current = PushSection(std::move(first));
  }
  while (m_position < m_textSize) {
    int32_t start = m_position;
    if (std::unique_ptr<IniKey> key = ReadKeyLine()) {
      if (current != nullptr) PushKey(current, std::move(key));
    } else if (m_position < m_textSize && m_text[m_position] == '[') {
      std::unique_ptr<IniSection> section = ReadSectionHeader();
      if (!section) break;  // a "[" without "]" ends the parse
      current = PushSection(std::move(section));
    } else if (m_position == start) {
      ++m_position;  // never stall: every turn consumes at least one byte
    }
  }

  m_text.clear();
  m_text.shrink_to_fit();
  m_textLoaded = false;
  return true;
}

bool IniFile::IsBlank() const {
  return m_position < m_textSize && IsBlankChar(m_text[m_position]);
}

std::string IniFile::TextBetween(int32_t start, int32_t end) const {
  return m_text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

// Moves to the next CR or LF (or the end of the text) without stepping over it.
void IniFile::SkipToLineEnd() {
  while (m_position < m_textSize && !IsLineEnd(m_text[m_position])) ++m_position;
}

void IniFile::SkipBlanksAndComments() {
  while (IsBlank()) {
    char c = m_text[m_position];
    if (c == '#' || c == ';') {
      SkipToLineEnd();
      ++m_lineCounter;
      if (m_position < m_textSize && m_text[m_position] == '\r') ++m_position;
      if (m_position < m_textSize && m_text[m_position] == '\n') ++m_position;
    } else {
      if (c == '\n') ++m_lineCounter;
      ++m_position;
    }
  }
}

std::unique_ptr<IniSection> IniFile::ReadSectionHeader() {
  SkipBlanksAndComments();
  while (m_position < m_textSize && m_text[m_position] != '[') ++m_position;
  if (m_position >= m_textSize) return nullptr;
  int32_t nameStart = ++m_position;
  while (m_position < m_textSize && m_text[m_position] != ']') ++m_position;
  if (m_position >= m_textSize) return nullptr;
  auto section = std::make_unique<IniSection>();
  section->name = TextBetween(nameStart, m_position);
  ++m_position;
  return section;
}

// Reads "key = value" from the current line. A line without "=" is passed over up to its end
// (the next skip steps over the line end), so it cannot take the following line's value.
std::unique_ptr<IniKey> IniFile::ReadKeyLine() {
  SkipBlanksAndComments();
  if (m_position >= m_textSize || m_text[m_position] == '[') return nullptr;

  int32_t keyStart = m_position;
  int32_t blankRun = -1;  // start of the blanks just before the "="
  while (m_position < m_textSize && m_text[m_position] != '=') {
    char c = m_text[m_position];
    if (IsLineEnd(c)) return nullptr;
    if (IsBlankChar(c)) {
      if (blankRun < 0) blankRun = m_position;
    } else {
      blankRun = -1;
    }
    ++m_position;
  }
  if (m_position >= m_textSize) return nullptr;
  int32_t keyEnd = blankRun >= 0 ? blankRun : m_position;

  ++m_position;  // "="
  int32_t line = m_lineCounter;
  SkipBlanksAndComments();
  if (m_lineCounter != line) return nullptr;  // nothing after "=" on its line

  int32_t valueStart = m_position;
  int32_t valueEnd;
  char quote = m_position < m_textSize ? m_text[m_position] : '\0';
  if (quote == '"' || quote == '\'') {
    valueStart = ++m_position;
    while (m_position < m_textSize && m_text[m_position] != quote &&
           !IsLineEnd(m_text[m_position])) {
      ++m_position;
    }
    valueEnd = m_position;
    if (m_position < m_textSize && m_text[m_position] == quote) SkipToLineEnd();
  } else {
    while (m_position < m_textSize) {
      char c = m_text[m_position];
      if (c == '#' || c == ';' || IsLineEnd(c)) break;
      ++m_position;
    }
    valueEnd = m_position;
    while (valueEnd > valueStart &&
           (m_text[valueEnd - 1] == ' ' || m_text[valueEnd - 1] == '\t')) {
      --valueEnd;
    }
  }

  auto key = std::make_unique<IniKey>();
  key->name = TextBetween(keyStart, keyEnd);
  key->value = TextBetween(valueStart, valueEnd);
  return key;
}

IniSection* IniFile::FindSection(const char* section) {
  if (section == nullptr) return nullptr;
  const auto it = m_sectionIndex.find(std::string_view(section));
  return it != m_sectionIndex.end() ? it->second : nullptr;
}

IniKey* IniFile::FindKey(const char* section, const char* key) {
  IniSection* s = FindSection(section);
  if (s == nullptr || key == nullptr) return nullptr;
  const auto it = s->index.find(std::string_view(key));
  return it != s->index.end() ? it->second : nullptr;
}

const char* IniFile::ReadString(const char* section, const char* key, const char* defaultValue) {
  IniKey* k = FindKey(section, key);
  return k != nullptr ? k->value.c_str() : defaultValue;
}

int32_t IniFile::ReadInt(const char* section, const char* key, int32_t defaultValue) {
  IniKey* k = FindKey(section, key);
  return k != nullptr ? std::atoi(k->value.c_str()) : defaultValue;
}

float IniFile::ReadReal(const char* section, const char* key, float defaultValue) {
  IniKey* k = FindKey(section, key);
  return k != nullptr ? static_cast<float>(std::atof(k->value.c_str())) : defaultValue;
}

bool IniFile::WriteString(const char* section, const char* key, const char* value) {
  m_changed = true;
  if (section != nullptr && std::strcmp(section, kSystemCommandSection) == 0) {
    if (key != nullptr && value != nullptr && std::strcmp(key, kFlushKey) == 0 &&
        std::strcmp(value, kFlushValue) == 0) {
      Flush();
    }
    return true;
  }
  if (section == nullptr || key == nullptr) return false;

  IniKey* k = FindKey(section, key);
  if (k == nullptr) {
    IniSection* s = FindSection(section);
    if (s == nullptr) {
      auto fresh = std::make_unique<IniSection>();
      fresh->name = section;
      s = PushSection(std::move(fresh));
    }
    auto fresh = std::make_unique<IniKey>();
    fresh->name = key;
    k = PushKey(s, std::move(fresh));
  }
  k->value = value != nullptr ? value : "";
  return true;
}

bool IniFile::DeleteKey(const char* section, const char* key) {
  IniSection* s = FindSection(section);
  if (s == nullptr || key == nullptr) return false;
  for (std::unique_ptr<IniKey>* link = &s->keys; *link; link = &(*link)->next) {
    if ((*link)->name == key) {
      std::unique_ptr<IniKey> gone = std::move(*link);
      *link = std::move(gone->next);
      ReindexAfterRemoval(s->index, gone->name, link->get());
      m_changed = true;
      return true;
    }
  }
  return false;
}

bool IniFile::DeleteSection(const char* section) {
  if (section == nullptr) return false;
  for (std::unique_ptr<IniSection>* link = &m_sections; *link; link = &(*link)->next) {
    if ((*link)->name == section) {
      std::unique_ptr<IniSection> gone = std::move(*link);
      *link = std::move(gone->next);
      ReindexAfterRemoval(m_sectionIndex, gone->name, link->get());
      m_changed = true;
      return true;
    }
  }
  return false;
}

// Section: "[" "]" CR LF; key: "=" two quotes CR LF.
int64_t IniFile::FlushLength() const {
  int64_t length = 0;
  for (const IniSection* s = m_sections.get(); s != nullptr; s = s->next.get()) {
    length += static_cast<int64_t>(s->name.size()) + 4;
    for (const IniKey* k = s->keys.get(); k != nullptr; k = k->next.get()) {
      length += static_cast<int64_t>(k->name.size() + k->value.size()) + 5;
    }
  }
  return length;
}

std::string IniFile::Flush() {
  std::string text;
  text.reserve(static_cast<size_t>(FlushLength()));
  for (const IniSection* s = m_sections.get(); s != nullptr; s = s->next.get()) {
    text += '[';
    text += s->name;
    text += "]\r\n";
    for (const IniKey* k = s->keys.get(); k != nullptr; k = k->next.get()) {
      text += k->name;
      text += "=\"";
      text += k->value;
      text += "\"\r\n";
    }
  }
  // SaveWholeFile maps the name into the save area, creates the parent folders there and writes
  // through a temporary file, so a failed write leaves the previous file whole.
  m_writeFailed = false;
  if (m_changed && !m_fileName.empty()) {
    if (SaveWholeFile(m_fileName.c_str(), text.data(), text.size())) {
      m_changed = false;
    } else {
      m_writeFailed = true;
    }
  }
  return text;
}
