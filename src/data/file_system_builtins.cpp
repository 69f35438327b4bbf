// File and directory built-ins over the sandbox: existence, delete, rename, copy, directories,
// the file search with its attribute filter, attributes, file-name pieces and environment
// variables. Attributes on this system: read-only 1 when the owner may not write, hidden 2 for a
// name starting with ".", directory 16, archive 32 for every regular file; system 4 never.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "data/file_builtins.h"
#include "data/file_builtins_internal.h"
#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "platform/memory_manager.h"
#include "platform/path.h"
#include "platform/sandbox.h"
#include "value/ref_string.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

// Script calls enter through the F_ functions, which read their arguments, turn a script's name
// into real paths and leave the answer in the result value. Rename, copy targets and directory
// changes go through the write mapping; the directory, attribute and search look-ups try the write
// mapping first and then the read mapping. An empty mapped path counts as a failure or a miss.
// Only the search keeps state between calls: file_find_first fills g_fileFind, file_find_next
// walks it and file_find_close empties it.
constexpr int32_t kAttrReadOnly = 0x01;
constexpr int32_t kAttrHidden = 0x02;
constexpr int32_t kAttrDirectory = 0x10;
constexpr int32_t kAttrArchive = 0x20;
// 0x37 is 1 + 2 + 4 + 16 + 32, so the system bit lies inside the mask although nothing here sets
// it.
constexpr int32_t kAttrMask = 0x37;

// The search list of file_find_first/_next.
struct FileFindState {
  std::vector<std::string> names;
  // Index of the name the following file_find_next returns, not of the one last returned.
  size_t next = 0;
  // Set only once a search has found at least one name; file_find_next gives "" without it.
  bool active = false;
};
// There is one search at a time: a new file_find_first drops whatever is left of the previous
// list.
FileFindState g_fileFind;

// The attribute bits of the entry at 'path' named 'name'; -1 when it doesn't exist.
int32_t AttributesOf(const std::string& path, const char* name) {
  // stat follows symbolic links, so a link shows its target's attributes, and a link whose target
  // is gone counts as not existing.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return -1;
  int32_t a = 0;
  if (S_ISDIR(st.st_mode)) a |= kAttrDirectory;
  if (S_ISREG(st.st_mode)) a |= kAttrArchive;
  if ((st.st_mode & S_IWUSR) == 0) a |= kAttrReadOnly;
  // "." and ".." start with a dot but are not hidden entries. A null name skips the test.
  if (name != nullptr && name[0] == '.' && !IsDotOrDotDot(name)) a |= kAttrHidden;
  return a & kAttrMask;
}

// Keeps the list free of duplicates: a name present in both searched places is returned once, at
// the position where it was first added. The comparison is exact, so names differing in case both
// stay.
void FileFind_AddName(FileFindState* list, const char* name) {
  if (IsDotOrDotDot(name)) return;
  for (const std::string& n : list->names) {
    if (n == name) return;
  }
  list->names.emplace_back(name);
}

// Lists the entries of the mask's folder whose names match the mask's last part and pass the
// attribute filter. "*.*" matches every name, as "*" does.
void File_FindCollectOne(FileFindState* list, const std::string& mask, int32_t filter) {
  if (mask.empty()) return;
  const size_t slash = mask.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string(".") : mask.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
  if (pattern == "*.*") pattern = "*";
  // A mask that ends in a slash names no entries, so it finds nothing.
  if (pattern.empty()) return;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> found;
  while (const dirent* e = readdir(d)) {
    // With no flags, "*" also matches names with a leading dot, so "." and ".." get this far and
    // are dropped by FileFind_AddName. The name is copied because a later readdir may overwrite
    // the entry.
    if (fnmatch(pattern.c_str(), e->d_name, 0) == 0) found.emplace_back(e->d_name);
  }
  closedir(d);
  // Directory order is the file system's; sorted names make a search repeatable.
  std::sort(found.begin(), found.end());
  for (const std::string& name : found) {
    const int32_t a = AttributesOf(dir + name, name.c_str());
    // The entry may have vanished since it was listed, or be a link without a target.
    if (a < 0) continue;
    // A directory needs bit 16 in the filter. Other entries pass when the filter has no bit
    // besides 16, or shares one with them. A hidden regular file is 32 + 2 = 34: filters 0, 2, 16
    // and 18 take it, filter 1 doesn't unless the file is read-only too.
    const bool taken = (a & kAttrDirectory) != 0 ? (filter & kAttrDirectory) != 0
                                                 : (filter & ~kAttrDirectory) == 0 || (a & filter) != 0;
    if (taken) FileFind_AddName(list, name.c_str());
  }
}

void SetText(RValue& result, const std::string& text) { RValueSetRefString(&result, text.c_str()); }

void F_FileExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* name = ArgGetString(argc, args, 0);
  RValue_SetBool(&result, FileExistsRead(name) || FileExistsWrite(name));
}

void F_FileDelete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetBool(&result, File_DeleteWrite(ArgGetString(argc, args, 0)));
}

void F_FileRename(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Set first, so each early return below reports failure.
  RValue_SetBool(&result, false);
  const std::string oldName = ArgGetString(argc, args, 0);
  const std::string newName = ArgGetString(argc, args, 1);
  // The old name must exist on the write side; a file found only through the read mapping can't be
  // renamed.
  if (!FileExistsWrite(oldName.c_str())) return;
  const std::string from = File_MapWrite(oldName.c_str());
  const std::string to = File_MapWrite(newName.c_str());
  if (from.empty() || to.empty()) return;
  RValue_SetBool(&result, RenameFileUTF8(from.c_str(), to.c_str()) == 0);
}

void F_FileCopy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The answer is -1 for any failure and 0 for success, so a script must not treat it as a
  // boolean.
  RValue_SetReal(&result, -1);
  const std::string source = ArgGetString(argc, args, 0);
  const std::string destination = ArgGetString(argc, args, 1);
  std::string from = File_PathForReading(source.c_str());
  size_t size = 0;
  // Without a mapped path the script's own name goes to LoadFileRead instead. Either way the block
  // belongs to this function and must be freed here.
  uint8_t* block = from.empty() ? LoadFileRead(source.c_str(), &size) : LoadWholeFile(from.c_str(), &size);
  if (block == nullptr) {
    g_pRuntimeConsole->Output("Unable to open source file %s\n", source.c_str());
    return;
  }
  const std::string to = File_MapWrite(destination.c_str());
  bool written = false;
  if (!to.empty()) {
    // The target's folders are made first, so a copy into a folder that doesn't exist yet can
    // work.
    File_CreateParentDirectories(to.c_str());
    written = File_WriteAtomic(to.c_str(), block, size);
  }
  // Freed before the outcome is checked, so the failure return below doesn't leak the block.
  MemoryManager::Free(block);
  if (!written) {
    g_pRuntimeConsole->Output("Unable to open destination file %s\n", destination.c_str());
    return;
  }
  RValue_SetReal(&result, 0);
}

void F_DirectoryExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* name = ArgGetString(argc, args, 0);
  const std::string write = File_MapWrite(name);
  bool found = !write.empty() && DirectoryExists(write.c_str());
  if (!found) {
    const std::string read = File_MapRead(name);
    found = !read.empty() && DirectoryExists(read.c_str());
  }
  RValue_SetBool(&result, found);
}

void F_DirectoryCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::string path = File_MapWrite(ArgGetString(argc, args, 0));
  RValue_SetBool(&result, !path.empty() && CreateDirectoryTree(path.c_str()));
}

void F_DirectoryDestroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::string path = File_MapWrite(ArgGetString(argc, args, 0));
  // Removes the whole tree, not just an empty folder, and gives the script no result. The
  // empty-path test keeps a name that didn't map away from the delete.
  if (!path.empty()) DeleteDirectoryTree(path.c_str());
}

void F_FileFindFirst(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Cleared before anything is read, so a search that finds nothing also ends the previous one.
  g_fileFind = FileFindState{};
  const char* mask = ArgGetString(argc, args, 0);
  const int32_t filter = ArgGetInt32(argc, args, 1);
  // Names from the write side come first. Each call sorts only its own names, so the joined list
  // isn't sorted as a whole: "b" and "d", then "a" and "b", gives b, d, a.
  File_FindCollectOne(&g_fileFind, File_MapWrite(mask), filter);
  File_FindCollectOne(&g_fileFind, File_MapRead(mask), filter);
  if (g_fileFind.names.empty()) return SetText(result, "");
  g_fileFind.active = true;
  // Name 0 is returned right here, so the next call starts at 1.
  g_fileFind.next = 1;
  SetText(result, g_fileFind.names[0]);
}

void F_FileFindNext(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Once the list is used up, further calls keep returning "" until a new search starts.
  if (!g_fileFind.active || g_fileFind.next >= g_fileFind.names.size()) return SetText(result, "");
  SetText(result, g_fileFind.names[g_fileFind.next++]);
}

void F_FileFindClose(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  if (g_fileFind.active) g_fileFind = FileFindState{};
}

// The attributes of the name in the save area, else among the game's files; 0 when in neither.
int32_t File_GetAttributes(const char* name) {
  // The hidden bit is judged by the last piece of the script's name, whichever place the entry is
  // found in.
  const std::string leaf = FilenameName(name);
  const std::string write = File_MapWrite(name);
  // -1 means "not here" and starts the second look-up; 0 couldn't serve, as an existing entry that
  // is neither file nor directory may have no bits set.
  int32_t a = write.empty() ? -1 : AttributesOf(write, leaf.c_str());
  if (a < 0) {
    const std::string read = File_MapRead(name);
    a = read.empty() ? -1 : AttributesOf(read, leaf.c_str());
  }
  return a < 0 ? 0 : a;
}

void F_FileAttributes(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The result is the shared bits, not a boolean: a hidden regular file (34) asked for 2 gives 2,
  // a visible one (32) gives 0.
  RValue_SetReal(&result, File_GetAttributes(ArgGetString(argc, args, 0)) & ArgGetInt32(argc, args, 1));
}

// ---- File-name pieces ----

bool EndsWithSeparator(const std::string& s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

// The folder part of a name without a separator: the mapped path's folder, by the save-area-first
// rule; "" when the name is in neither place.
std::string MappedFolder(const char* name) {
  const std::string path = File_PathForReading(name);
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

void F_FilenameName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetText(result, FilenameName(ArgGetString(argc, args, 0)));
}

void F_FilenamePath(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Checked before the text is read, so a value of another kind is reported and gives "".
  if (ArgGet(argc, args, 0)->Kind() != kKindString) {
    ReportErrorText("null string passed to filename_path");
    return SetText(result, "");
  }
  const std::string path = ArgGetString(argc, args, 0);
  if (path.empty()) return SetText(result, "");
  const size_t cut = path.find_last_of("/\\");
  // The separator stays, as it was written: "a/b.txt" gives "a/". A bare "b.txt" takes the mapped
  // folder, which comes without one, hence the next line.
  std::string out = cut != std::string::npos ? path.substr(0, cut + 1) : MappedFolder(path.c_str());
  if (!out.empty() && !EndsWithSeparator(out)) out += '/';
  SetText(result, out);
}

void F_FilenameDir(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (ArgGet(argc, args, 0)->Kind() != kKindString) {
    ReportErrorText("null string passed to filename_dir");
    return SetText(result, "");
  }
  const std::string path = ArgGetString(argc, args, 0);
  const size_t cut = path.find_last_of("/\\");
  std::string out = cut != std::string::npos ? path.substr(0, cut) : MappedFolder(path.c_str());
  // Doubled separators leave one behind: "a//b.txt" is cut to "a/" and then to "a". The size test
  // keeps a lone "/" whole.
  if (out.size() > 1 && EndsWithSeparator(out)) out.pop_back();
  SetText(result, out);
}

void F_FilenameDrive(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetText(result, FilenameDrive(ArgGetString(argc, args, 0)));
}

void F_FilenameExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetText(result, FilenameExt(ArgGetString(argc, args, 0)));
}

void F_FilenameChangeExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Unlike filename_path and filename_dir, this gives "" without reporting an error.
  if (ArgGet(argc, args, 0)->Kind() != kKindString) return SetText(result, "");
  const std::string path = ArgGetString(argc, args, 0);
  const std::string ext = ArgGetString(argc, args, 1);
  const size_t dot = path.rfind('.');
  if (dot != std::string::npos) return SetText(result, path.substr(0, dot) + ext);
  // Only a name without a dot gets here: "a" with "png" or ".png" becomes "a.png", and with "" it
  // stays "a".
  SetText(result, !ext.empty() && ext[0] != '.' ? path + "." + ext : path + ext);
}

void F_EnvironmentGetVariable(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // An unset variable and one set to nothing both read as "".
  SetText(result, GetEnvironmentVariableUTF8(ArgGetString(argc, args, 0)).value_or(""));
}

// The number beside each handler equals the count of arguments it reads; keep the two in step.
constexpr BuiltinDef kFileSystemBuiltins[] = {
    {"file_exists", F_FileExists, 1},
    {"file_delete", F_FileDelete, 1},
    {"file_rename", F_FileRename, 2},
    {"file_copy", F_FileCopy, 2},
    {"directory_exists", F_DirectoryExists, 1},
    {"directory_create", F_DirectoryCreate, 1},
    {"directory_destroy", F_DirectoryDestroy, 1},
    {"file_find_first", F_FileFindFirst, 2},
    {"file_find_next", F_FileFindNext, 0},
    {"file_find_close", F_FileFindClose, 0},
    {"file_attributes", F_FileAttributes, 2},
    {"filename_name", F_FilenameName, 1},
    {"filename_path", F_FilenamePath, 1},
    {"filename_dir", F_FilenameDir, 1},
    {"filename_drive", F_FilenameDrive, 1},
    {"filename_ext", F_FilenameExt, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2},
    {"environment_get_variable", F_EnvironmentGetVariable, 1},
};

}  // namespace

// Stores text as a string value, cut at its first NUL: length 5 over "ab", NUL, "cd" stores "ab".
// Null text or length 0 stores "". 'value' must already hold a valid value, since it is released,
// and 'text' must not point into that value's string, because the release comes before the copy.
void File_SetText(RValue* value, const char* text, size_t length) {
  static const char kEmpty[] = "";
  if (text == nullptr || length == 0) {
    text = kEmpty;
    length = 0;
  } else if (const void* nul = std::memchr(text, 0, length)) {
    length = static_cast<size_t>(static_cast<const char*>(nul) - text);
  }
  RValue_Release(value);
  value->kind = kKindString;
  value->pRefString = RefString_CreateText(text, static_cast<int32_t>(length));
}

void FileSystem_RegisterBuiltins() {
  CodeRegisterBuiltins(kFileSystemBuiltins, std::size(kFileSystemBuiltins));
}

void File_RegisterBuiltins() {
  FileSlots_RegisterBuiltins();
  FileSystem_RegisterBuiltins();
  Csv_RegisterBuiltins();
}
