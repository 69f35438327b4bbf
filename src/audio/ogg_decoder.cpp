// Whole-sound Ogg Vorbis decoding over memory.
#include "audio/ogg_decoder.h"

#include <tremor/ivorbisfile.h>

#include <algorithm>
#include <cstring>

#include "audio/al.h"
#include "audio/audio_sound.h"
#include "platform/console.h"
#include "platform/memory_manager.h"

namespace {

constexpr int64_t kMaxDecodedBytes = 0x7FFFFFFF;  // the mixer's byte counts are signed 32-bit
// The first block is 1 MiB, or the whole sound when that is smaller.
constexpr int64_t kFirstBlockBytes = 1 << 20;
constexpr int kReadBytes = 4096;
constexpr int32_t kMaxErrorsInRow = 16;

const char* SoundLabel(const cAudio_Sound* sound) {
  return sound->name.has_value() ? sound->name->c_str() : "<unnamed>";
}

// The seek callback goes through a lambda because ogg_int64_t and int64_t may be different types,
// and a function pointer must match exactly.
ov_callbacks MemoryCallbacks() {
  ov_callbacks callbacks;
  callbacks.read_func = OggMemory_Read;
  callbacks.seek_func = [](void* source, ogg_int64_t offset, int whence) {
    return OggMemory_Seek(source, offset, whence);
  };
  callbacks.close_func = OggMemory_Close;
  callbacks.tell_func = OggMemory_Tell;
  return callbacks;
}

// An opened decoder over the sound's bytes, cleared when it goes out of scope.
class OggMemoryFile {
 public:
  // The source is filled before the open, since opening already reads the headers through it. The
  // decoder keeps the address of source_, so the object must stay where it is, hence no copying.
  explicit OggMemoryFile(const cAudio_Sound* sound) {
    source_.data = sound->compressedData;
    source_.length = sound->compressedLength;
    result_ = ov_open_callbacks(&source_, &file_, nullptr, 0, MemoryCallbacks());
  }
  ~OggMemoryFile() {
    // A failed open has already cleaned up after itself, so only an opened file is cleared.
    if (result_ == 0) ov_clear(&file_);
  }
  OggMemoryFile(const OggMemoryFile&) = delete;
  OggMemoryFile& operator=(const OggMemoryFile&) = delete;
  int result() const { return result_; }
  OggVorbis_File* file() { return &file_; }

 private:
  OggMemorySource source_;
  OggVorbis_File file_{};
  int result_ = -1;
};

// Grows the decode block towards 'limit' bytes; false when no larger block can be had.
bool GrowBlock(uint8_t** block, int64_t* capacity, int64_t limit) {
  // Doubles the block but stops at the limit: for 3,000,000 bytes the capacities are 1,048,576,
  // then 2,097,152, then 3,000,000. The caller asks only while capacity is below the limit, so
  // each call really grows it.
  const int64_t next = std::min(limit, std::max(kFirstBlockBytes, *capacity * 2));
  void* grown = MemoryManager::ReAlloc(*block, static_cast<uint64_t>(next), __FILE__, __LINE__);
  // On failure the old block and capacity are left as they were, and the caller still has to free
  // the block.
  if (grown == nullptr) return false;
  *block = static_cast<uint8_t*>(grown);
  *capacity = next;
  return true;
}

}  // namespace

// Copies at most what is left and returns the number of bytes, which equals fread's item count
// when size is 1. At the end it returns 0.
size_t OggMemory_Read(void* buffer, size_t size, size_t count, void* source) {
  auto* s = static_cast<OggMemorySource*>(source);
  const uint64_t left = s->length - std::min(s->position, s->length);
  // size × count is taken in 64 bits; a product past what is left reads only what is left.
  const uint64_t asked = (count != 0 && size > UINT64_MAX / count) ? UINT64_MAX : size * count;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(asked, left));
  if (n > 0) std::memcpy(buffer, s->data + s->position, n);
  s->position += n;
  return n;
}

// Whence follows fseek: 0 from the start, 1 from the current position, 2 from the end. With 100
// bytes, whence 2 and offset -10 lands on 90; position 100 is still valid, while 101 fails and
// leaves the position at 100.
int OggMemory_Seek(void* source, int64_t offset, int whence) {
  auto* s = static_cast<OggMemorySource*>(source);
  int64_t target = 0;
  switch (whence) {
    case 0: target = offset; break;
    case 1: target = static_cast<int64_t>(s->position) + offset; break;
    case 2: target = static_cast<int64_t>(s->length) + offset; break;
    default: return -1;
  }
  // A position past the end, or before the start (taken as unsigned), clamps to the end.
  if (target < 0 || static_cast<uint64_t>(target) > s->length) {
    s->position = s->length;
    return -1;
  }
  s->position = static_cast<uint32_t>(target);
  return 0;
}

// The bytes belong to the sound, so closing frees nothing.
int OggMemory_Close(void*) { return 0; }

long OggMemory_Tell(void* source) {
  return static_cast<long>(static_cast<OggMemorySource*>(source)->position);
}

// Opens the data, checks its format, decodes it all into one growing block, then hands that block
// to a new mixer buffer. Each failure path frees what it has and returns 0.
uint32_t DecompressOgg(cAudio_Sound* sound) {
  if (sound->compressedData == nullptr || sound->compressedLength == 0) return 0;
  const char* label = SoundLabel(sound);
  g_pDebugConsole->Output("Decoding ogg %s ...\n", label);
  OggMemoryFile ogg(sound);
  if (ogg.result() != 0) {
    g_pOutputConsole->Output("Error %d opening ogg stream for %s\n", ogg.result(), label);
    return 0;
  }
  // The info belongs to the open decoder and is read until the end of this function, so ogg must
  // outlive those uses.
  const vorbis_info* info = ov_info(ogg.file(), -1);
  const int64_t frames = ov_pcm_total(ogg.file(), -1);
  if (info == nullptr || info->channels < 1 || info->channels > 2 || frames < 0) {
    g_pOutputConsole->Output("Error %d opening ogg stream for %s\n",
                             frames < 0 ? static_cast<int32_t>(frames) : OV_EIMPL, label);
    return 0;
  }
  // Samples are 16-bit, so a mono frame takes 2 bytes and a stereo frame 4: 44,100 stereo frames
  // need 176,400 bytes.
  const int64_t expected = frames * (info->channels == 1 ? 2 : 4);
  if (expected > kMaxDecodedBytes) {
    g_pOutputConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n",
                             static_cast<int32_t>(std::min<int64_t>(expected, INT32_MAX)), label);
    return 0;
  }
  // The block grows as PCM arrives, up to the length the stream claims: a stream whose last
  // page claims more frames than it holds costs no more memory than it decodes to.
  uint8_t* block = nullptr;
  int64_t capacity = 0;
  int64_t filled = 0;
  int32_t errorsInRow = 0;
  while (filled < expected) {
    if (filled == capacity && !GrowBlock(&block, &capacity, expected)) {
      g_pOutputConsole->Output("ERROR: failed to allocate buffer of %d bytes for sound %s\n",
                               static_cast<int32_t>(expected), label);
      MemoryManager::Free(block);
      return 0;
    }
    // Never asks for more than the free room in the block. The decoder may return less, so the
    // loop goes on from whatever arrived.
    const int ask = static_cast<int>(std::min<int64_t>(kReadBytes, capacity - filled));
    int bitstream = 0;
    const long got = ov_read(ogg.file(), reinterpret_cast<char*>(block + filled), ask, &bitstream);
    if (got < 0) {
      g_pOutputConsole->Output("ov_read error: %d\n", static_cast<int32_t>(got));
      // A damaged packet is skipped; data that fails again and again ends the decode.
      if (++errorsInRow >= kMaxErrorsInRow) break;
      continue;
    }
    // Any successful read restarts the count, so scattered damage does not end the decode.
    errorsInRow = 0;
    if (got == 0) break;
    filled += got;
  }
  // A size mismatch is only reported; what did decode is still played.
  if (filled != expected) {
    g_pOutputConsole->Output("Ogg unexpected decompressed size: %d (expected: %d)\n",
                             static_cast<int32_t>(filled), static_cast<int32_t>(expected));
  }
  const int32_t frameBytes = info->channels == 1 ? 2 : 4;
  // Drops a partial last frame: 4,098 stereo bytes become 4,096.
  filled -= filled % frameBytes;
  uint32_t buffer = 0;
  alGenBuffers(1, &buffer);
  // A stream with no frames skips the loop and ends here, with no block ever allocated.
  if (buffer == 0 || filled == 0) {
    if (buffer != 0) alDeleteBuffers(1, &buffer);
    alGetError();
    MemoryManager::Free(block);
    return 0;
  }
  alBufferData(buffer, info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block,
               static_cast<int32_t>(filled), static_cast<int32_t>(info->rate));
  if (Audio_CheckALError("DecompressOgg: alBufferData") != AL_NO_ERROR) {
    // The buffer does not own the block yet, so both are released separately.
    alDeleteBuffers(1, &buffer);
    alGetError();
    MemoryManager::Free(block);
    return 0;
  }
  // From here the block goes with the buffer and must not be freed by this function or its
  // callers.
  alMarkBufferOwned(buffer);
  return buffer;
}

bool Ogg_ReadMemoryStreamInfo(cAudio_Sound* sound) {
  if (sound->compressedData == nullptr || sound->compressedLength == 0) return false;
  OggMemoryFile ogg(sound);
  if (ogg.result() != 0) return false;
  const vorbis_info* info = ov_info(ogg.file(), -1);
  if (info == nullptr || info->rate <= 0) return false;
  const int64_t frames = ov_pcm_total(ogg.file(), -1);
  // When the length is unknown this holds the decoder's negative error code, and the length in
  // seconds below becomes 0. Otherwise 66,150 frames at 44,100 Hz give 1.5 seconds.
  sound->frameCount = frames;
  sound->sampleRate = static_cast<int32_t>(info->rate);
  sound->channels = info->channels;
  sound->length = frames == OV_EINVAL ? 0.0f
                                      : static_cast<float>(static_cast<double>(frames) / info->rate);
  return true;
}
