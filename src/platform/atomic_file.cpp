// The temporary file is made with mkstemp in the target's own folder (a rename is atomic only
// within one file system) and given the permissions a plain fopen would have given it.
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/path.h"

namespace {

// umask can only be read by setting it, so it is zeroed and put back at once; a mask of 022 gives
// 0644.
mode_t CreationMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(const char* path) {
  if (path == nullptr || *path == '\0') return;
  m_Target = Path_WithSlashes(path);
  struct stat st {};
  if (stat(m_Target.c_str(), &st) == 0) {
    // m_File stays null for a directory, so Write and Commit return false.
    if (S_ISDIR(st.st_mode)) return;
    if (!S_ISREG(st.st_mode)) {
      m_File = fopen(m_Target.c_str(), "wb");
      return;
    }
  }
  std::vector<char> name(m_Target.begin(), m_Target.end());
  for (char c : std::string_view(".tmp-XXXXXX")) name.push_back(c);
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return;
  m_Temporary = name.data();
  // mkstemp creates the file as 0600, and the rename would carry that over to the target.
  fchmod(fd, CreationMode());
  m_File = fdopen(fd, "wb");
  if (m_File == nullptr) {
    close(fd);
    unlink(m_Temporary.c_str());
    m_Temporary.clear();
  }
}

AtomicFileWriter::~AtomicFileWriter() { Abandon(); }

bool AtomicFileWriter::Write(const void* data, size_t length) {
  if (m_File == nullptr) return false;
  // Returns ahead of the null check, so empty data may be null; an earlier failure still shows.
  if (length == 0) return !m_Failed;
  if (data == nullptr || fwrite(data, 1, length, m_File) != length) m_Failed = true;
  return !m_Failed;
}

bool AtomicFileWriter::Commit() {
  if (m_File == nullptr) return false;
  // ferror also catches failed writes made directly through File(), which never set m_Failed.
  bool ok = !m_Failed && fflush(m_File) == 0 && !ferror(m_File);
  // The bytes must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete contents.
  if (ok && !m_Temporary.empty() && fsync(fileno(m_File)) != 0) ok = false;
  if (fclose(m_File) != 0) ok = false;
  m_File = nullptr;
  if (m_Temporary.empty()) return ok;
  if (ok && rename(m_Temporary.c_str(), m_Target.c_str()) != 0) ok = false;
  if (!ok) unlink(m_Temporary.c_str());
  m_Temporary.clear();
  return ok;
}

void AtomicFileWriter::Abandon() {
  if (m_File != nullptr) fclose(m_File);
  m_File = nullptr;
  if (!m_Temporary.empty()) unlink(m_Temporary.c_str());
  m_Temporary.clear();
}

bool File_WriteAtomic(const char* path, const void* data, size_t length) {
  AtomicFileWriter writer(path);
  // When Write fails, Commit is skipped and the destructor removes the temporary file.
  return writer.Write(data, length) && writer.Commit();
}
