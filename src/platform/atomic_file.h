// Writes that never leave a half-written file behind: the bytes go to a temporary file beside the
// target, which replaces the target only once every byte reached the disk. A failed or
// interrupted write leaves the previous file as it was.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class AtomicFileWriter {
 public:
  // Opens the temporary file for 'path' (a mapped, UTF-8 path; "\" read as "/"). A target that
  // exists and is not a regular file (a device, a pipe) is written in place: it has no previous
  // contents to keep, and a rename would replace the device itself.
  explicit AtomicFileWriter(const char* path);
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // The stream to write to; null when nothing could be opened.
  FILE* File() const { return m_File; }
  bool Write(const void* data, size_t length);
  // Flushes, syncs and closes the stream, then renames the temporary file over the target. False
  // when any write, the flush, the close or the rename failed: the target is then unchanged.
  bool Commit();
  // Closes and removes the temporary file; the target is unchanged.
  void Abandon();

 private:
  std::string m_Target;
  std::string m_Temporary;  // empty when writing in place
  FILE* m_File = nullptr;
  bool m_Failed = false;
};

// Replaces the whole file at 'path' with 'length' bytes through an AtomicFileWriter.
bool File_WriteAtomic(const char* path, const void* data, size_t length);
