// The sync-group table, the group threads and their mixing.
#include "audio/audio_sync_group.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/al.h"
#include "audio/audio_sound.h"
#include "audio/audio_voice.h"
#include "platform/console.h"
#include "platform/timing.h"

namespace {

// The table; a run that ends without the audio shut-down still joins the group threads before
// their records go.
struct GroupTable {
  std::vector<std::unique_ptr<SOggSyncGroup>> groups;
  ~GroupTable() {
    for (auto& g : groups) {
      if (g == nullptr || g->thread == nullptr) continue;
      {
        // The inner scope releases the mutex before Join. The thread's pass takes the same mutex
        // to read quit, so holding it during the wait would deadlock.
        MutexLock lock(*g->mutex);
        g->quit = 1;
      }
      g->thread->Join();
      g->thread.reset();
    }
  }
};

// The static is built on the first call and destroyed at process exit. A slot may be null, because
// a destroyed group leaves its place empty so that the other ids stay valid.
std::vector<std::unique_ptr<SOggSyncGroup>>& Table() {
  static GroupTable table;
  return table.groups;
}

// active is cleared under the mutex because OggSync_AddSound sets it from the main thread. The
// idle state keeps the stop and quit paths from closing the member a second time.
void CloseMember(SOggSyncGroup* g, SOggChannel* m) {
  m->CloseDecoder();
  m->state = kOggIdle;
  m->played = 0;
  MutexLock lock(*g->mutex);
  m->active = 0;
}

// The smaller of the largest member position and the largest member length.
void UpdatePositionAndPlaying(SOggSyncGroup* g) {
  MutexLock lock(*g->mutex);
  int64_t position = 0, length = 0;
  bool any = false;
  for (int32_t i = 0; i < g->inUse; ++i) {
    const SOggChannel* m = g->members[static_cast<size_t>(i)].get();
    position = std::max(position, m->positionFrames);
    // INT64_MAX is no real length; counting it would lift the cap on the position below.
    if (m->lengthFrames != INT64_MAX) length = std::max(length, m->lengthFrames);
    any = any || m->active != 0;
  }
  // Positions 9000 and 12288 with lengths 10000 and 12000 give 12000. With no usable length the
  // position goes uncapped.
  g->position = length > 0 ? std::min(position, length) : position;
  // Every member has ended: the group stops itself once the source has played what is queued.
  g->draining = any ? 0 : 1;
  if (any) g->playing = 1;
}

// True once a draining group's source has nothing left to play.
bool Drained(SOggSyncGroup* g, int32_t state) {
  if (g->draining == 0 || g->playingMembers == 0) return false;
  // A stopped or never played source has nothing to wait for. Otherwise the queue must be used up:
  // 1 of 2 buffers processed is not drained, 2 of 2 is.
  if (state == AL_STOPPED || state == AL_INITIAL) return true;
  int32_t queued = 0, processed = 0;
  alGetSourcei(g->source, AL_BUFFERS_QUEUED, &queued);
  alGetSourcei(g->source, AL_BUFFERS_PROCESSED, &processed);
  return processed >= queued;
}

// One block of a member decoded into its half and mixed into the group's current half.
int32_t MixBlock(SOggSyncGroup* g, SOggChannel* m) {
  const uint8_t* pcm = nullptr;
  const bool looping = m->state == kOggPlayingLooped;
  uint8_t* dest = m->block.data() + static_cast<size_t>(m->half) * kOggHalfBytes;
  int32_t got = 0;
  int32_t lastWrap = -1;
  // ov_read may return less than asked for, so the loop reads on until the 16,384-byte half is
  // full, the stream ends or an error comes.
  while (got < kOggHalfBytes) {
    int bitstream = 0;
    const long n = ov_read(&m->vf, reinterpret_cast<char*>(dest + got), kOggHalfBytes - got,
                           &bitstream);
    // An error drops what this block has gathered, and the 0 makes the caller close the member.
    if (n < 0) {
      Ogg_Report(&g->errors, "ov_read error: %ld\n", n);
      m->half ^= 1;
      return 0;
    }
    if (n == 0) {
      // Only a stream that reached its whole length wraps; one cut short, or one whose wrap
      // gave nothing, ends here.
      if (!looping || m->lengthFrames == INT64_MAX || m->lengthFrames <= 0) break;
      const ogg_int64_t at = ov_pcm_tell(&m->vf);
      // With a length of 44100, a tell of 44100 wraps to 0, while 30000 ends the member. An
      // unchanged got means nothing was read since the last wrap; breaking there prevents an
      // endless loop.
      if (at <= 0 || at % m->lengthFrames != 0 || got == lastWrap) break;
      lastWrap = got;
      const int err = ov_pcm_seek(&m->vf, at % m->lengthFrames);
      if (err != 0) {
        Ogg_Report(&g->errors, "ov_pcm_seek error %d\n", err);
        break;
      }
      continue;
    }
    got += static_cast<int32_t>(n);
  }
  // Keeps whole frames only: a stereo frame is 4 bytes, so 16382 bytes become 16380.
  got -= got % (2 * m->Channels());
  pcm = dest;
  if (got <= 0) {
    m->half ^= 1;
    return 0;
  }
  const float present = m->sound != nullptr ? m->sound->gain : 1.0f;
  // The ramp starts at the gain the previous block ended on, so a changed sound gain spreads over
  // one block instead of jumping.
  OggSync_MixSamples(g->Half(g->half), reinterpret_cast<const int16_t*>(pcm), got, m->previousGain,
                     present);
  m->previousGain = present;
  m->positionFrames += got / (2 * m->Channels());
  // Follows the decoder round the loop: with a length of 10000, position 8192 plus a 4096-frame
  // block makes 12288, stored as 2288.
  if (looping && m->lengthFrames != INT64_MAX && m->lengthFrames > 0) {
    m->positionFrames %= m->lengthFrames;
  }
  m->half ^= 1;
  return got;
}

// The caller must have cleared the current half, because mixing adds to what is there.
void DecodeBlocks(SOggSyncGroup* g) {
  for (int32_t i = 0; i < g->playingMembers; ++i) {
    SOggChannel* m = g->members[static_cast<size_t>(i)].get();
    if (m->active == 0 || !m->DecoderOpen()) continue;
    ++m->played;
    const ogg_int64_t tell = ov_pcm_tell(&m->vf);
    // Puts the decoder back on the counted position. A looped block that ends exactly on the last
    // frame leaves tell at the length and positionFrames at 0, and this seek then does the wrap.
    if (tell != m->positionFrames && m->lengthFrames >= m->positionFrames) {
      ov_pcm_seek(&m->vf, m->positionFrames);
    }
    // A short last block still returns its bytes and is heard; the member closes on the next call,
    // when nothing more can be read.
    if (MixBlock(g, m) <= 0) m->state = kOggDecodedToEnd;
    if (m->state == kOggDecodedToEnd) CloseMember(g, m);
  }
  UpdatePositionAndPlaying(g);
}

// Rebuilds the whole queue, so the caller must have unqueued both buffers. Half 0 is queued before
// half 1, and half returns to 0 because that buffer will finish first.
void Refill(SOggSyncGroup* g) {
  std::memset(g->mix.data(), 0, g->mix.size() * sizeof(int16_t));
  g->half = 0;
  DecodeBlocks(g);
  alBufferData(g->buffers[0], g->format, g->Half(0), kOggHalfBytes, g->rate);
  g->half = 1;
  DecodeBlocks(g);
  alBufferData(g->buffers[1], g->format, g->Half(1), kOggHalfBytes, g->rate);
  alSourceQueueBuffers(g->source, 2, g->buffers);
  g->half = 0;
}

// The pass's own time is taken off the poll interval, so passes start about kOggPollMs apart; one
// that runs longer is followed at once by the next.
uint32_t GroupThreadMain(Thread* thread) {
  auto* g = static_cast<SOggSyncGroup*>(thread->m_pArgument);
  for (;;) {
    const int64_t start = Timing_Time();
    if (OggSync_Pass(g)) break;
    const int64_t elapsedMs = (Timing_Time() - start) / 1000;
    if (elapsedMs < kOggPollMs) Thread_Sleep(static_cast<uint32_t>(kOggPollMs - elapsedMs));
  }
  return 0;
}

void Flush(SOggSyncGroup* g) {
  if (g->errors.pending == 0) return;
  g_pOutputConsole->Output("ThreadIndex:(%d): %s", g->slot, g->errors.text);
  g->errors.text[0] = '\0';
  g->errors.pending = 0;
}

// Ends the group's thread (or its last main-thread pass) and frees its mixer objects.
void Release(SOggSyncGroup* g) {
  if (g->mutex != nullptr) {
    {
      MutexLock lock(*g->mutex);
      g->quit = 1;
    }
    if (g->thread != nullptr) {
      // The pass uses the source, the buffers and the members, so the thread must be over before
      // they are freed.
      g->thread->Join();
      g->thread.reset();
    } else if (g->started != 0) {
      // A polled group has no thread to notice quit, so the final pass runs here to stop the
      // source and close the decoders.
      OggSync_Pass(g);
    }
    Flush(g);
  }
  if (g->source != 0) {
    // A buffer still attached to a source cannot be deleted, so the source is emptied and deleted
    // before the two buffers.
    alSourceStop(g->source);
    AudioSource_UnqueueProcessed(g->source);
    alSourcei(g->source, AL_BUFFER, 0);
    alDeleteSources(1, &g->source);
  }
  alDeleteBuffers(2, g->buffers);
  g->members.clear();
  // Without a mutex the group no longer exists for OggSync_Find.
  g->mutex.reset();
}

}  // namespace

// The gain moves per sample and stops one step short of 'to', where the next block begins. Over
// 16384 bytes k is 8192, so from 0 to 1 the gain at sample 4096 is 0.5: an input of 1000 over an
// output of 200 gives 700. A sum of 50000 is held at 32767. With no bytes the loop never runs, so
// k is not divided by.
void OggSync_MixSamples(int16_t* out, const int16_t* in, int32_t bytes, float from, float to) {
  const int32_t k = bytes / 2;
  for (int32_t i = 0; i < k; ++i) {
    const float g = from + (to - from) * static_cast<float>(i) / static_cast<float>(k);
    const float v = std::trunc(static_cast<float>(in[i]) * g + static_cast<float>(out[i]));
    out[i] = static_cast<int16_t>(std::clamp(v, -32767.0f, 32767.0f));
  }
}

// Works in a fixed order: take the requests, end if failed or quit, start, stop, restart a dry
// source, refill finished buffers, then pause or resume. The source state is read once, so later
// steps judge by how the pass began.
bool OggSync_Pass(SOggSyncGroup* g) {
  bool stop = false, play = false, pause = false, resume = false, failed = false, quit = false;
  {
    MutexLock lock(*g->mutex);
    stop = g->stopRequest != 0;
    play = g->playRequest != 0;
    pause = g->pauseRequest != 0;
    resume = g->resumeRequest != 0;
    // Copying and clearing under one lock hands a request to a single pass; repeated calls between
    // two passes count as one.
    g->stopRequest = g->playRequest = g->pauseRequest = g->resumeRequest = 0;
    failed = g->failed != 0;
    quit = g->quit != 0;
    for (int32_t i = 0; i < g->inUse; ++i) {
      SOggChannel* m = g->members[static_cast<size_t>(i)].get();
      // Decoding and mixing read sound without the mutex, so the main thread writes pendingSound
      // and the pass takes it over here.
      m->sound = m->pendingSound;
      m->command = 0;
    }
  }
  if (failed || quit) {
    alSourceStop(g->source);
    AudioSource_UnqueueProcessed(g->source);
    for (int32_t i = 0; i < g->inUse; ++i) {
      SOggChannel* m = g->members[static_cast<size_t>(i)].get();
      if (m->state != kOggIdle) CloseMember(g, m);
    }
    UpdatePositionAndPlaying(g);
    return true;
  }
  const int32_t state = AudioSource_State(g->source);
  if (play) {
    if (state == AL_PLAYING) {
      Ogg_Report(&g->errors, "OggSyncThread already playing, ignoring new play request\n");
      return false;
    }
    std::memset(g->mix.data(), 0, g->mix.size() * sizeof(int16_t));
    int32_t n = 0;
    {
      MutexLock lock(*g->mutex);
      for (int32_t i = 0; i < g->inUse; ++i) {
        SOggChannel* m = g->members[static_cast<size_t>(i)].get();
        // n ends one past the last slot that has a sound; empty slots below it are skipped when
        // opening.
        if (m->sound != nullptr) n = i + 1;
        m->positionFrames = 0;
      }
      g->position = 0;
    }
    g->half = 0;
    for (int32_t i = 0; i < n; ++i) {
      SOggChannel* m = g->members[static_cast<size_t>(i)].get();
      if (m->sound == nullptr) continue;
      // With the ramp starting at the present gain, the first block does not fade in.
      m->previousGain = m->sound->gain;
      if (!m->Open(m->sound)) {
        Ogg_Report(&g->errors, "failed to open stream file!\n");
        MutexLock lock(*g->mutex);
        // The next pass sees failed, closes the members already opened and ends the group.
        g->failed = 1;
        return false;
      }
      {
        MutexLock lock(*g->mutex);
        m->active = 1;
      }
      m->state = g->loop != 0 ? kOggPlayingLooped : kOggPlayingOnce;
      m->played = 0;
      m->half = 0;
      if (MixBlock(g, m) <= 0) CloseMember(g, m);
    }
    g->playingMembers = n;
    const SOggChannel* first = g->members[0].get();
    // Layout and rate come from member 0 alone. Mixing adds sample to sample without conversion,
    // so the other members need to match it.
    g->format = first->Channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
    g->rate = first->Rate();
    UpdatePositionAndPlaying(g);
    // A queued buffer cannot be given new data, so the source has to let go of both first.
    alSourceStop(g->source);
    AudioSource_UnqueueProcessed(g->source);
    alBufferData(g->buffers[0], g->format, g->Half(0), kOggHalfBytes, g->rate);
    // The opening loop has mixed half 0; half 1 is decoded now so that playback starts with two
    // blocks queued.
    g->half = 1;
    DecodeBlocks(g);
    alBufferData(g->buffers[1], g->format, g->Half(1), kOggHalfBytes, g->rate);
    alSourceQueueBuffers(g->source, 2, g->buffers);
    alSourcePlay(g->source);
    alSourcef(g->source, AL_GAIN, 1.0f);
    g->half = 0;
    return false;
  }
  if (Drained(g, state)) stop = true;
  if (stop) {
    alSourceStop(g->source);
    AudioSource_UnqueueProcessed(g->source);
    for (int32_t i = 0; i < g->playingMembers; ++i) {
      SOggChannel* m = g->members[static_cast<size_t>(i)].get();
      if (m->state != kOggIdle) CloseMember(g, m);
    }
    g->playingMembers = 0;
    MutexLock lock(*g->mutex);
    g->playing = 0;
    g->draining = 0;
  } else if (g->playingMembers > 0 && state == AL_STOPPED) {
    AudioSource_UnqueueProcessed(g->source);
    Refill(g);  // the source ran dry while members remain
    alSourcePlay(g->source);
    ++g->fails;
  }
  if (state == AL_PLAYING && !stop) {
    int32_t processed = 0;
    alGetSourcei(g->source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t b = 0; b < processed; ++b) {
      uint32_t id = 0;
      alSourceUnqueueBuffers(g->source, 1, &id);
      if (id == 0) break;
      if (g->draining != 0) continue;  // nothing left to decode: the queue runs out
      std::memset(g->Half(g->half), 0, kOggHalfBytes);
      DecodeBlocks(g);
      alBufferData(id, g->format, g->Half(g->half), kOggHalfBytes, g->rate);
      g->half ^= 1;
      alSourceQueueBuffers(g->source, 1, &id);
    }
  }
  if (pause && state == AL_PLAYING) alSourcePause(g->source);
  if (resume && state == AL_PAUSED) alSourcePlay(g->source);
  return false;
}

// The id is the lowest empty slot, so the id of a destroyed group is used again.
int32_t OggSync_Create(bool loop, int32_t memberCapacity, bool threadsOff) {
  auto& table = Table();
  auto owned = std::make_unique<SOggSyncGroup>();
  SOggSyncGroup* g = owned.get();
  g->loop = loop ? 1 : 0;
  size_t slot = 0;
  while (slot < table.size() && table[slot] != nullptr) ++slot;
  if (slot == table.size()) table.emplace_back();
  table[slot] = std::move(owned);
  g->slot = static_cast<int32_t>(slot);
  // At least one member must exist, because a pass reads member 0 when it starts playing.
  g->capacity = std::max(1, memberCapacity);
  g->mix.assign(static_cast<size_t>(kOggHalfBytes), 0);  // two halves of 8,192 samples
  alGenSources(1, &g->source);
  alSourcef(g->source, AL_GAIN, 0.0f);
  alSourcei(g->source, AL_SOURCE_FLAT, 1);
  alGenBuffers(2, g->buffers);
  // All members are made before the thread starts, so the vector does not grow while a pass is
  // indexing it.
  for (int32_t i = 0; i < g->capacity; ++i) {
    auto m = std::make_unique<SOggChannel>();
    m->block.assign(2 * kOggHalfBytes, 0);
    m->report = &g->errors;
    g->members.push_back(std::move(m));
  }
  // The mutex has to exist before the thread, whose first pass locks it.
  g->mutex = std::make_unique<Mutex>("OggMutex");
  if (threadsOff) {
    g->mainThreadPolling = 1;
  } else {
    g->thread = std::make_unique<Thread>();
    g->thread->m_pMutex = g->mutex.get();
    if (!g->thread->Start(GroupThreadMain, g, "Ogg Sync Thread", 0)) {
      g_pOutputConsole->Output("Error %d creating ogg thread\n", g->thread->m_lastError);
      g->thread.reset();
      // The record stays in its slot without a mutex, so OggSync_Find answers null for the id
      // returned here.
      Release(g);
      return g->slot;
    }
  }
  g->started = 1;
  return g->slot;
}

SOggSyncGroup* OggSync_Find(int32_t id) {
  auto& table = Table();
  if (id < 0 || static_cast<size_t>(id) >= table.size()) return nullptr;
  SOggSyncGroup* g = table[static_cast<size_t>(id)].get();
  return g != nullptr && g->mutex != nullptr ? g : nullptr;
}

// Members are only appended, and the pass opens their decoders when it handles a play request. A
// sound added during playback is therefore first heard after a later start.
int32_t OggSync_AddSound(int32_t id, cAudio_Sound* sound) {
  SOggSyncGroup* g = OggSync_Find(id);
  if (g == nullptr) return 0;
  if (g->inUse >= g->capacity) {
    g_pOutputConsole->Output("Too many sounds added to sync group, not adding this one.\n");
    return -1;
  }
  const int32_t slot = g->inUse;
  MutexLock lock(*g->mutex);
  SOggChannel* m = g->members[static_cast<size_t>(slot)].get();
  ++g->inUse;
  m->active = 1;
  m->command = kOggCmdPlay;
  m->requestedSeconds = 0.0f;
  m->played = 0;
  m->pendingSound = sound;
  return slot;
}

// playing is set here, not by the pass, so OggSync_IsPlaying answers true at once. A group without
// members ignores the call.
void OggSync_Start(int32_t id) {
  SOggSyncGroup* g = OggSync_Find(id);
  if (g == nullptr) return;
  MutexLock lock(*g->mutex);
  if (g->inUse > 0) {
    g->playRequest = 1;
    g->playing = 1;
  }
}

void OggSync_Stop(int32_t id) {
  SOggSyncGroup* g = OggSync_Find(id);
  if (g == nullptr) return;
  MutexLock lock(*g->mutex);
  g->stopRequest = 1;
  g->playing = 0;
}

// playing is left alone, so a paused group still counts as playing.
void OggSync_Pause(int32_t id) {
  SOggSyncGroup* g = OggSync_Find(id);
  if (g == nullptr) return;
  MutexLock lock(*g->mutex);
  g->pauseRequest = 1;
}

void OggSync_Resume(int32_t id) {
  SOggSyncGroup* g = OggSync_Find(id);
  if (g == nullptr) return;
  MutexLock lock(*g->mutex);
  g->resumeRequest = 1;
}

bool OggSync_IsPlaying(int32_t id) {
  SOggSyncGroup* g = OggSync_Find(id);
  if (g == nullptr) return false;
  MutexLock lock(*g->mutex);
  return g->playing != 0;
}

// Adds the source's sample offset to the group position: 44100 frames plus an offset of 22050 at
// 44100 Hz is 1.5 seconds. The rate is that of the first member's sound, read from its stream if
// not yet known.
float OggSync_Position(int32_t id) {
  SOggSyncGroup* g = OggSync_Find(id);
  if (g == nullptr) return -1.0f;
  int64_t position = 0;
  cAudio_Sound* first = nullptr;
  {
    MutexLock lock(*g->mutex);
    position = g->position;
    first = g->inUse > 0 ? g->members[0]->pendingSound : nullptr;
  }
  int32_t offset = 0;
  alGetSourcei(g->source, AL_SAMPLE_OFFSET, &offset);
  if (first == nullptr) return static_cast<float>(position + offset) / 44100.0f;
  if (first->sampleRate <= 0) Ogg_ReadStreamInfo(first);
  const int32_t rate = first->sampleRate > 0 ? first->sampleRate : 44100;
  return static_cast<float>(position + offset) / static_cast<float>(rate);
}

// Looks in the table itself, not through OggSync_Find, so that a group whose mutex is gone can be
// removed too.
void OggSync_Destroy(int32_t id) {
  auto& table = Table();
  if (id < 0 || static_cast<size_t>(id) >= table.size() || table[static_cast<size_t>(id)] == nullptr) {
    return;
  }
  Release(table[static_cast<size_t>(id)].get());
  table[static_cast<size_t>(id)].reset();
}

int32_t OggSync_SlotsInUse() {
  int32_t n = 0;
  for (const auto& g : Table()) n += g != nullptr ? 1 : 0;
  return n;
}

void OggSync_Update(bool force) {
  auto& table = Table();
  for (size_t i = 0; i < table.size(); ++i) {
    SOggSyncGroup* g = table[i].get();
    if (g == nullptr) continue;
    bool failed = g->mutex == nullptr;
    if (!failed) {
      MutexLock lock(*g->mutex);
      Flush(g);
      if (g->mainThreadPolling != 0 && g->failed == 0 && force) OggSync_Pass(g);
      failed = g->failed != 0;
    }
    // Done after the lock's scope has closed, because Release destroys the mutex.
    if (failed) OggSync_Destroy(static_cast<int32_t>(i));
  }
}

// Compares pendingSound, so a sound counts from the moment it is added, before a pass has seen it,
// and still counts once the group has stopped.
bool OggSync_UsesSound(const cAudio_Sound* sound) {
  for (const auto& g : Table()) {
    if (g == nullptr || g->mutex == nullptr) continue;
    MutexLock lock(*g->mutex);
    for (int32_t i = 0; i < g->inUse; ++i) {
      if (g->members[static_cast<size_t>(i)]->pendingSound == sound) return true;
    }
  }
  return false;
}

// Clearing the table makes ids start from 0 again.
void OggSync_DestroyAll() {
  auto& table = Table();
  for (size_t i = 0; i < table.size(); ++i) OggSync_Destroy(static_cast<int32_t>(i));
  table.clear();
}

int32_t OggSync_RunningThreads() {
  int32_t n = 0;
  for (const auto& g : Table()) {
    if (g != nullptr && g->thread != nullptr && g->thread->m_running.load()) ++n;
  }
  return n;
}
