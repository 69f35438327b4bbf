// Text and binary file slots and their built-ins. Each kind has 32 slots; scripts use 1 to 31.
// A slot owns its handle; closing a slot opened for writing writes the file through the handle
// layer, which replaces the previous file only once the new one is whole.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "data/file_builtins.h"
#include "data/file_builtins_internal.h"
#include "data/file_handle.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/sandbox.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

// Gives scripts numbered access to files held whole in memory. An open function picks a free slot,
// maps the script's name to a path, gets a handle from LoadSaveFOpen or LoadSaveFFromBytes and
// returns the slot number. Later calls pass that number back, and TextIn or BinIn check it before
// the handle's buffer and position are used. Written bytes stay in memory until CloseHandle runs,
// through a close call, a rewrite or File_CloseAll. The slot arrays and their state arrays are
// shared by these functions and must change together.
constexpr int32_t kSlots = 32;
// A text slot works in one direction: the read functions refuse a slot in the writing state and
// the write functions refuse one in the reading state.
constexpr int32_t kTextClosed = 0;
constexpr int32_t kTextReading = 1;
constexpr int32_t kTextWriting = 2;
constexpr int32_t kBinRead = 0;
constexpr int32_t kBinWrite = 1;
constexpr int32_t kBinUpdate = 2;

// The slot owns 'file' through a plain pointer, so dropping or overwriting it without CloseHandle
// would leak the handle and lose its unwritten text.
struct TextSlot {
  std::string path;
  LoadSaveF* file = nullptr;
};
struct BinSlot {
  std::string path;
  std::string target;  // the write-mapped name: where a rewrite or an update writes
  int32_t mode = kBinRead;
  LoadSaveF* file = nullptr;
};

// A slot counts as free by its state entry alone, not by its pointer. Index 0 exists but is never
// handed out, so a script's slot number indexes the arrays directly.
TextSlot g_textFiles[kSlots];
int32_t g_textState[kSlots] = {};
BinSlot g_binFiles[kSlots];
uint8_t g_binOpen[kSlots] = {};

// Writes and frees a handle, saying so on the console when the write failed.
void CloseHandle(LoadSaveF*& f) {
  // Null is accepted, so callers may close a slot without testing it first.
  if (f == nullptr) return;
  // LoadSaveFClose frees the handle even when the write fails, so the name for the message has to
  // be copied beforehand.
  const std::string name = f->writeOnClose ? f->name : std::string();
  if (!LoadSaveFClose(f)) g_pRuntimeConsole->Output("File: failed to write '%s'\n", name.c_str());
  // 'f' refers to the slot's own pointer; clearing it keeps a second close from freeing the handle
  // again.
  f = nullptr;
}

// Returns the lowest free slot without reserving it. The caller marks it taken only once a handle
// exists, so a failed open leaves it free.
int32_t FreeTextSlot() {
  for (int32_t i = 1; i < kSlots; ++i) {
    if (g_textState[i] == kTextClosed) return i;
  }
  ReportErrorText("Cannot open another file (maximum exceeded).");
  return -1;
}
// Binary slots are counted apart from text slots: a text file and a binary file can both be number
// 1 at the same time.
int32_t FreeBinSlot() {
  for (int32_t i = 1; i < kSlots; ++i) {
    if (g_binOpen[i] == 0) return i;
  }
  ReportErrorText("Cannot open another file (maximum exceeded).");
  return -1;
}

// The text slot of argument 0 when it is in 'state', else null after the state's message.
LoadSaveF* TextIn(int32_t argc, RValue* args, int32_t state) {
  const int32_t h = ArgGetInt32(argc, args, 0);
  // The range tests come first so that a number such as 0, -1 or 32 is refused before it indexes
  // an array.
  if (h >= 1 && h < kSlots && g_textState[h] == state && g_textFiles[h].file != nullptr) {
    return g_textFiles[h].file;
  }
  ReportErrorText(state == kTextReading ? "File is not opened for reading."
                                        : "File not opened for writing.");
  return nullptr;
}
// Checks only that the slot is open. The mode is left to the callers, since position, size and
// seek work in each mode.
BinSlot* BinIn(int32_t argc, RValue* args) {
  const int32_t h = ArgGetInt32(argc, args, 0);
  if (h >= 1 && h < kSlots && g_binOpen[h] != 0 && g_binFiles[h].file != nullptr) {
    return &g_binFiles[h];
  }
  ReportErrorText("File is not opened.");
  return nullptr;
}

void SetText(RValue& result, const std::string& text) { RValueSetRefString(&result, text.c_str()); }

// ---- Text files ----

void F_FileTextOpenRead(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The failure value is stored first, so each early return below leaves -1 for the script.
  RValue_SetReal(&result, -1);
  const char* name = ArgGetString(argc, args, 0);
  const int32_t slot = FreeTextSlot();
  if (slot < 0) return;
  const std::string path = File_PathForReading(name);
  if (path.empty()) {
    g_pRuntimeConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
    return;
  }
  // "t" makes the handle start at position 3 when a UTF-8 byte-order mark leads the text. With "r"
  // alone nothing is written back at close.
  LoadSaveF* f = LoadSaveFOpen(path.c_str(), "rt");
  if (f == nullptr) {
    g_pRuntimeConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
    return;
  }
  g_textFiles[slot] = {path, f};
  g_textState[slot] = kTextReading;
  RValue_SetReal(&result, slot);
}

// Opens the write-mapped 'name' for writing; 'append' keeps the text found in the save area,
// or else among the game's files, and writes on at its end.
void OpenTextForWriting(RValue& result, int32_t argc, RValue* args, bool append) {
  RValue_SetReal(&result, -1);
  const char* name = ArgGetString(argc, args, 0);
  const int32_t slot = FreeTextSlot();
  if (slot < 0) return;
  const std::string path = File_MapWrite(name);
  if (path.empty()) {
    g_pRuntimeConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
    return;
  }
  // The folders are made at open, but the file itself isn't touched until the handle is closed.
  File_CreateParentDirectories(path.c_str());
  LoadSaveF* f = nullptr;
  // A copy in the save area wins; the game's own file is used only while no such copy exists.
  if (append && !FileExistsWrite(name) && FileExistsRead(name)) {
    // A shipped file is copied into the save area: its text is the start of the new one.
    const std::string shipped = File_MapRead(name);
    f = LoadSaveFOpen(shipped.c_str(), "a+");
    // LoadSaveFOpen named the handle after the shipped file. Without this change the close would
    // write there instead of into the save area.
    if (f != nullptr) f->name = path;
  }
  // "a+" reads what is there and starts at its end, or starts empty when the file is missing. "w"
  // starts empty without reading.
  if (f == nullptr) f = LoadSaveFOpen(path.c_str(), append ? "a+" : "w");
  if (f == nullptr) {
    g_pRuntimeConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
    return;
  }
  g_textFiles[slot] = {path, f};
  g_textState[slot] = kTextWriting;
  RValue_SetReal(&result, slot);
}

void F_FileTextOpenWrite(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  OpenTextForWriting(result, argc, args, false);
}
void F_FileTextOpenAppend(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  OpenTextForWriting(result, argc, args, true);
}

void F_FileTextOpenFromString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  const int32_t slot = FreeTextSlot();
  if (slot < 0) return;
  const RValue* text = ArgGet(argc, args, 0);
  if (text->Kind() != kKindString) {
    g_pRuntimeConsole->Output("ERROR!!! :: wrong type for filename\n");
    return;
  }
  const char* bytes = ArgGetString(argc, args, 0);
  // The handle holds its own copy of the bytes and has no name, so closing it writes nothing. A
  // leading byte-order mark is kept here, unlike in a file opened for reading.
  LoadSaveF* f = LoadSaveFFromBytes(bytes, std::strlen(bytes));
  g_textFiles[slot] = {"FileFromString", f};
  g_textState[slot] = kTextReading;
  RValue_SetReal(&result, slot);
}

void F_FileTextClose(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t h = ArgGetInt32(argc, args, 0);
  if (h < 1 || h >= kSlots) {
    ReportErrorText("Trying to close text file that has not been opened.");
    return;
  }
  // Closing a slot in range that is already closed passes quietly; only a number out of range is
  // reported.
  if (g_textState[h] == kTextReading || g_textState[h] == kTextWriting) {
    g_textFiles[h].path.clear();
    CloseHandle(g_textFiles[h].file);
  }
  g_textState[h] = kTextClosed;
}

// Stops before the line ending and doesn't consume it. With "ab\r\ncd" the first call returns "ab"
// and leaves position 2; another call returns "" until file_text_readln moves on to position 4.
void F_FileTextReadString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  LoadSaveF* f = TextIn(argc, args, kTextReading);
  if (f == nullptr) return SetText(result, "");
  const size_t start = static_cast<size_t>(f->position);
  size_t end = start;
  while (end < f->buffer.size() && f->buffer[end] != '\r' && f->buffer[end] != '\n') ++end;
  File_SetText(&result, reinterpret_cast<const char*>(f->buffer.data() + start), end - start);
  // The position passes the whole span even when File_SetText cut the text at a zero byte, so the
  // rest of that line isn't returned later.
  f->position = static_cast<int32_t>(end);
}

void F_FileTextReadReal(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0);
  LoadSaveF* f = TextIn(argc, args, kTextReading);
  if (f == nullptr) return;
  double value = 0;
  // Line endings count as white space here, so the number may stand on a later line. From "\r\n
  // 12.5abc" it reads 12.5 and stops at position 7, on the "a".
  LoadSaveFReadReal(f, &value);
  RValue_SetReal(&result, value);
}

void F_FileTextReadln(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  LoadSaveF* f = TextIn(argc, args, kTextReading);
  // The end test also guards the buffer index below, which needs at least one byte left.
  if (f == nullptr || LoadSaveFEof(f)) return SetText(result, "");
  const size_t start = static_cast<size_t>(f->position);
  const void* lf = std::memchr(&f->buffer[start], '\n', f->buffer.size() - start);
  // The + 1 keeps the LF in the result: "ab\r\ncd" gives the four bytes "ab\r\n". A lone CR
  // doesn't end a line here, though it stops file_text_read_string.
  const size_t end = lf != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - f->buffer.data()) + 1
                                   : f->buffer.size();
  File_SetText(&result, reinterpret_cast<const char*>(f->buffer.data() + start), end - start);
  f->position = static_cast<int32_t>(end);
}

void F_FileTextEof(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  LoadSaveF* f = TextIn(argc, args, kTextReading);
  // A slot that can't be read counts as being at its end, so a script looping until the end
  // doesn't run on.
  RValue_SetBool(&result, f == nullptr || LoadSaveFEof(f));
}

void F_FileTextEoln(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  LoadSaveF* f = TextIn(argc, args, kTextReading);
  RValue_SetBool(&result, f == nullptr || LoadSaveFEoln(f));
}

void F_FileTextWriteString(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  LoadSaveF* f = TextIn(argc, args, kTextWriting);
  if (f != nullptr) LoadSaveFPuts(f, ArgGetString(argc, args, 1));
}

void F_FileTextWriteReal(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  LoadSaveF* f = TextIn(argc, args, kTextWriting);
  if (f == nullptr) return;
  char text[64];
  // "%g" keeps six significant digits, so 1234567 becomes "1.23457e+06 ". The trailing space
  // separates numbers written one after another, so file_text_read_real can tell them apart.
  std::snprintf(text, sizeof text, "%g ", ArgGetReal(argc, args, 1));
  LoadSaveFPuts(f, text);
}

void F_FileTextWriteln(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  LoadSaveF* f = TextIn(argc, args, kTextWriting);
  if (f != nullptr) LoadSaveFWrite("\r\n", 1, 2, f);
}

// ---- Binary files ----

void F_FileBinOpen(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  const char* name = ArgGetString(argc, args, 0);
  const int32_t mode = ArgGetInt32(argc, args, 1);
  const int32_t slot = FreeBinSlot();
  if (slot < 0) return;
  BinSlot& s = g_binFiles[slot];
  CloseHandle(s.file);
  std::string path = File_PathForReading(name);
  // A name with no readable path falls back to the save area, which lets the writing modes create
  // a new file.
  if (path.empty()) path = File_MapWrite(name);
  s.path = path;
  // Writing always goes to the save area: a shipped file opened for update is written there.
  s.target = File_MapWrite(name);
  const std::string& target = s.target;
  LoadSaveF* f = nullptr;
  if (mode == kBinRead) {
    f = LoadSaveFOpen(path.c_str(), "rb");
  } else if (!target.empty()) {
    File_CreateParentDirectories(target.c_str());
    // "wb" starts empty. "rw" loads the bytes found at 'path', starts at position 0 and is still
    // written at close, because LoadSaveFOpen looks for the "w" anywhere in the mode.
    f = LoadSaveFOpen(path.c_str(), mode == kBinWrite ? "wb" : "rw");
    if (f != nullptr) f->name = target;
  }
  if (f == nullptr) {
    g_pRuntimeConsole->Output("Error opening binary file %s\n", name);
    return;
  }
  s.file = f;
  // Modes other than 0 and 1 are stored as update, matching the "rw" open above: mode 5 behaves as
  // 2.
  s.mode = mode == kBinRead || mode == kBinWrite ? mode : kBinUpdate;
  g_binOpen[slot] = 1;
  RValue_SetReal(&result, slot);
}

void F_FileBinRewrite(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t h = ArgGetInt32(argc, args, 0);
  if (h < 1 || h >= kSlots || g_binOpen[h] == 0 || g_binFiles[h].file == nullptr) {
    ReportErrorText("Trying to rewrite unopened file.");
    return;
  }
  BinSlot& s = g_binFiles[h];
  // A slot opened for writing has its old bytes written out here, before the empty handle replaces
  // it; a slot opened for reading is only freed.
  CloseHandle(s.file);
  // The new file goes to the save area, also for a slot opened to read a shipped file.
  s.file = s.target.empty() ? LoadSaveFFromBytes(nullptr, 0) : LoadSaveFOpen(s.target.c_str(), "wb+");
  // From here on file_bin_read_byte refuses the slot, even if it was opened for reading or update.
  s.mode = kBinWrite;
}

void F_FileBinClose(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t h = ArgGetInt32(argc, args, 0);
  // Unlike file_text_close, closing a binary slot twice is reported as an error.
  if (h < 1 || h >= kSlots || g_binOpen[h] == 0) {
    ReportErrorText("Trying to close unopened file.");
    return;
  }
  CloseHandle(g_binFiles[h].file);
  g_binFiles[h].path.clear();
  g_binFiles[h].target.clear();
  g_binOpen[h] = 0;
}

void F_FileBinPosition(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0);
  if (BinSlot* s = BinIn(argc, args)) RValue_SetReal(&result, LoadSaveFTell(s->file));
}

void F_FileBinSize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0);
  // This is the size in memory, including bytes not yet written to disk.
  if (BinSlot* s = BinIn(argc, args)) RValue_SetReal(&result, LoadSaveFSize(s->file));
}

void F_FileBinSeek(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The position may go past the end without changing the size. With 4 bytes, seeking to 10 and
  // writing one byte makes the size 11, with bytes 4 to 9 zero.
  if (BinSlot* s = BinIn(argc, args)) LoadSaveFSeek(s->file, ArgGetInt64(argc, args, 1), 0);
}

void F_FileBinReadByte(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0);
  BinSlot* s = BinIn(argc, args);
  if (s == nullptr) return;
  uint8_t byte = 0;
  // The mode is tested first, so a refused read doesn't move the position. At or past the end
  // LoadSaveFRead returns 0, and the result stays 0 after the error.
  if (s->mode == kBinWrite || LoadSaveFRead(&byte, 1, 1, s->file) != 1) {
    ReportErrorText("Error reading byte.");
    return;
  }
  RValue_SetReal(&result, byte);
}

void F_FileBinWriteByte(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  BinSlot* s = BinIn(argc, args);
  if (s == nullptr || s->mode == kBinRead) return;
  // Only the low eight bits are kept: 300 is written as 44 and -1 as 255.
  const uint8_t byte = static_cast<uint8_t>(ArgGetInt64(argc, args, 1) & 0xFF);
  LoadSaveFWrite(&byte, 1, 1, s->file);
}

// The number in each row matches how many arguments its function reads, so the two should change
// together.
constexpr BuiltinDef kSlotBuiltins[] = {
    {"file_text_open_read", F_FileTextOpenRead, 1},
    {"file_text_open_write", F_FileTextOpenWrite, 1},
    {"file_text_open_append", F_FileTextOpenAppend, 1},
    {"file_text_open_from_string", F_FileTextOpenFromString, 1},
    {"file_text_close", F_FileTextClose, 1},
    {"file_text_read_string", F_FileTextReadString, 1},
    {"file_text_read_real", F_FileTextReadReal, 1},
    {"file_text_readln", F_FileTextReadln, 1},
    {"file_text_eof", F_FileTextEof, 1},
    {"file_text_eoln", F_FileTextEoln, 1},
    {"file_text_write_string", F_FileTextWriteString, 2},
    {"file_text_write_real", F_FileTextWriteReal, 2},
    {"file_text_writeln", F_FileTextWriteln, 1},
    {"file_bin_open", F_FileBinOpen, 2},
    {"file_bin_rewrite", F_FileBinRewrite, 1},
    {"file_bin_close", F_FileBinClose, 1},
    {"file_bin_position", F_FileBinPosition, 1},
    {"file_bin_size", F_FileBinSize, 1},
    {"file_bin_seek", F_FileBinSeek, 2},
    {"file_bin_read_byte", F_FileBinReadByte, 1},
    {"file_bin_write_byte", F_FileBinWriteByte, 2},
};

}  // namespace

// Leaves each slot free for reuse. Binary slots opened for writing are written out as well, and
// empty slots pass through because CloseHandle accepts null.
void File_CloseAll() {
  for (int32_t i = 0; i < kSlots; ++i) {
    // Text files left open are written too: a game that ends without closing loses nothing.
    CloseHandle(g_textFiles[i].file);
    g_textFiles[i].path.clear();
    g_textState[i] = kTextClosed;
    CloseHandle(g_binFiles[i].file);
    g_binFiles[i].path.clear();
    g_binFiles[i].target.clear();
    g_binOpen[i] = 0;
  }
}

// The count comes from the table itself, so a new row needs no other change here.
void FileSlots_RegisterBuiltins() { CodeRegisterBuiltins(kSlotBuiltins, std::size(kSlotBuiltins)); }
