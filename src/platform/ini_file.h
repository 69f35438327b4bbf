// IniFile: one INI file held in memory as a list of sections, each a list of key/value pairs,
// read from text by a small scanner and written back as text.
//
// Both the scanner and WriteString put new records at the front of their list, so in memory the
// sections, and the keys of each section, stand in the reverse of their file order, and a file
// that is loaded and written back comes out reversed. Files written by the runner depend on this
// order, so it is kept. Names match exactly (case-sensitive, byte by byte).
//
// Scanner rules: blanks are tab, CR, LF, space, "#" and ";"; "#" and ";" start a comment that runs
// to the line end. Text before the first "[" is ignored. A key line is "key = value": the key loses
// its trailing blanks; a value in double quotes or apostrophes keeps everything up to the closing
// quote, an unquoted value ends at "#", ";" or the line end and loses trailing spaces and tabs.
// A line without "=", or whose "=" has nothing after it on that line, defines nothing. A "[" with
// no closing "]" ends the parse. Written values are not escaped: a value holding its own quote
// character or a line end does not read back unchanged.
//
// Look-ups go through a hash index beside each list (section names in the file, key names in
// each section), so a read costs the same in a file of ten keys or ten thousand. Where a name
// appears twice, the index holds the record nearest the front of its list: the one a walk of the
// list would find first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct IniKey {
  std::unique_ptr<IniKey> next;
  std::string name;
  std::string value;
};

struct IniSection {
  IniSection() = default;
  IniSection(const IniSection&) = delete;
  IniSection& operator=(const IniSection&) = delete;
  ~IniSection();  // frees the key list iteratively, so a huge section can't exhaust the stack

  std::unique_ptr<IniSection> next;
  std::unique_ptr<IniKey> keys;
  std::string name;
  // Key name (viewing the record's own name, which never changes) to the first record so named.
  std::unordered_map<std::string_view, IniKey*> index;
};

class IniFile {
 public:
  // An empty, nameless file.
  IniFile();
  // Loads and parses the named file: from the save area when it exists there, else through the
  // game's read sandbox. A file that cannot be loaded gives a file without sections that keeps its
  // name. With 'load' clear the text is still loaded, by the parse.
  IniFile(const char* fileName, bool load);
  ~IniFile();
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Frees every record and the name; the file is empty and unchanged afterwards.
  void InitEmpty();
  // Parses a copy of 'text' (null reads as empty) into the file. Returns Parse's result.
  bool OpenFromString(const char* text);
  // Parses the loaded text, loading the named file first when no text is loaded. False when the
  // file cannot be loaded.
  bool Parse();

  IniSection* FindSection(const char* section);
  IniKey* FindKey(const char* section, const char* key);
  // The stored value, or 'defaultValue' when the key does not exist.
  const char* ReadString(const char* section, const char* key, const char* defaultValue);
  int32_t ReadInt(const char* section, const char* key, int32_t defaultValue);      // atoi
  float ReadReal(const char* section, const char* key, float defaultValue);         // atof

  // Stores 'value' (null stores "") under the key, creating the section and key at the front of
  // their lists when missing. Every call marks the file changed. Section "SYSTEM_COMMAND" stores
  // nothing: key "INI_FILE_FLUSH" with value "NOW" flushes the file at once. False only for a null
  // section or key name.
  bool WriteString(const char* section, const char* key, const char* value);
  // Remove a key, or a section with all its keys; false, with nothing changed, when not found.
  bool DeleteKey(const char* section, const char* key);
  bool DeleteSection(const char* section);

  // The whole file as text in list order: "[" name "]" CR LF per section, then key "=" '"' value
  // '"' CR LF per key. When the file is changed and named, the text is written as the whole file
  // through the save area; the changed mark is cleared only when that write succeeds, so a failed
  // write is retried by the next flush.
  std::string Flush();
  // True when the last flush tried to write the file and the write failed (the file on disk is
  // then the previous one, whole).
  bool WriteFailed() const { return m_writeFailed; }
  // The file's name; empty for a file made from a text.
  const std::string& FileName() const { return m_fileName; }

 private:
  bool LoadText();
  int64_t FlushLength() const;
  bool IsBlank() const;
  std::string TextBetween(int32_t start, int32_t end) const;
  void SkipBlanksAndComments();
  void SkipToLineEnd();
  std::unique_ptr<IniSection> ReadSectionHeader();
  std::unique_ptr<IniKey> ReadKeyLine();
  IniSection* PushSection(std::unique_ptr<IniSection> section);
  static IniKey* PushKey(IniSection* section, std::unique_ptr<IniKey> key);
  void FreeSections();

  std::string m_fileName;  // empty for a file made from a text
  int32_t m_textSize = 0;
  std::unique_ptr<IniSection> m_sections;
  std::unordered_map<std::string_view, IniSection*> m_sectionIndex;  // as IniSection::index
  int32_t m_position = 0;
  std::string m_text;       // the text being parsed; emptied afterwards
  bool m_textLoaded = false;
  int32_t m_lineCounter = 0;  // line feeds crossed while skipping
  bool m_changed = false;
  bool m_writeFailed = false;
};
