// The Ogg streaming channels, their decoder threads and the manager's main-thread service.
#include "audio/ogg_stream.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "audio/al.h"
#include "audio/audio_sound.h"
#include "audio/audio_sync_group.h"
#include "audio/ogg_stream_table.h"
#include "audio/audio_voice.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/mutex.h"
#include "platform/sandbox.h"
#include "platform/thread.h"
#include "platform/timing.h"

// Plays Ogg sounds by decoding them piece by piece on a few worker threads. The main thread leaves
// command bits and a pending sound on a channel under its record's mutex; the next Pass takes
// them, opens the decoder, queues two buffers on the source and refills each as it is used up.
// When a channel ends, Pass clears its active flag, and Update watches that flag to release the
// voice. Channel numbers equal voice source indices: the remainder by the thread count picks the
// thread, the quotient the slot within it. A record without a thread gets its passes from the main
// thread instead.
COggAudio g_OggAudio;

namespace {

// Wraps that produced no PCM in a row before a looping fill gives up (a stream with no audio).
constexpr int32_t kMaxEmptyWraps = 2;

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

const char* SoundLabel(const cAudio_Sound* sound) {
  return sound != nullptr && sound->name.has_value() ? sound->name->c_str() : "<unnamed>";
}

}  // namespace

// The path a file-streamed sound is read from, resolved through the read sandbox once.
const char* Ogg_ResolvePath(cAudio_Sound* sound) {
  // Only a success is remembered; a missing file is looked for again on the next call.
  // SOggChannel::Open reads just the stored path, so this has to run before a file-streamed sound
  // is opened.
  if (sound->resolvedPath.has_value()) return sound->resolvedPath->c_str();
  if (!sound->name.has_value()) return nullptr;
  char path[1024];
  if (!FileExistsRead(sound->name->c_str())) return nullptr;
  if (SandboxPathForRead(path, sizeof(path), sound->name->c_str()) != 0 || path[0] == '\0') {
    return nullptr;
  }
  sound->resolvedPath = std::string(path);
  return sound->resolvedPath->c_str();
}

namespace {

// Runs passes until one reports that it quit. Each sleep covers only what the pass left of
// kOggPollMs, so passes start at an even pace, and a pass that took longer is followed at once by
// the next.
uint32_t ThreadMain(Thread* thread) {
  auto* record = static_cast<SOggThread*>(thread->m_pArgument);
  for (;;) {
    const int64_t start = Timing_Time();
    if (COggAudio::Pass(record)) break;
    const int64_t elapsedMs = (Timing_Time() - start) / 1000;
    if (elapsedMs < kOggPollMs) Thread_Sleep(static_cast<uint32_t>(kOggPollMs - elapsedMs));
  }
  return 0;
}

// The text is passed as an argument and not as the format, so a percent sign in a sound's name
// prints as it is.
void FlushErrors(OggErrorText* errors, int32_t index) {
  if (errors->pending == 0) return;
  g_pOutputConsole->Output("ThreadIndex:(%d): %s", index, errors->text);
  errors->text[0] = '\0';
  errors->pending = 0;
}

}  // namespace

// Appends one formatted message to the text that FlushErrors later prints. A message is cut at 255
// characters, then again at the room left, so a full buffer loses new text and keeps the old. A
// null target drops the message.
void Ogg_Report(OggErrorText* out, const char* format, ...) {
  if (out == nullptr) return;
  char line[256];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  const size_t used = strnlen(out->text, sizeof(out->text));
  const size_t room = sizeof(out->text) - 1 - used;
  const size_t n = std::min(room, strlen(line));
  std::memcpy(out->text + used, line, n);
  out->text[used + n] = '\0';
  out->pending = 1;
}

// ---- SOggChannel ----

SOggChannel::~SOggChannel() { CloseDecoder(); }

// A non-null info is the mark that vf is open, which makes a second call harmless. For a file
// stream ov_clear also closes the file.
void SOggChannel::CloseDecoder() {
  if (info != nullptr) ov_clear(&vf);
  info = nullptr;
}

// Leaves the channel opened with info set, or idle with info null and the reason reported. It
// neither seeks nor touches the source; StartOpened does that.
bool SOggChannel::Open(cAudio_Sound* s) {
  CloseDecoder();
  state = kOggOpening;
  int result = 0;
  if (s->streamedFromFile != 0) {
    const char* path = s->resolvedPath.has_value() ? s->resolvedPath->c_str() : nullptr;
    FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
      Ogg_Report(report, "Could not open Ogg file %s\n", path != nullptr ? path : SoundLabel(s));
      state = kOggIdle;
      return false;
    }
    result = ov_open(file, &vf, nullptr, 0);
    if (result != 0) {
      // The decoder takes over the file only when the open succeeds, so after a failure it is
      // still ours to close.
      std::fclose(file);
      Ogg_Report(report, "ov_open error %d\n", result);
      state = kOggIdle;
      return false;
    }
  } else {
    // The decoder keeps a pointer to this member, so the channel must not move while it is open.
    // Null data gets length 0, which makes the open fail instead of reading through null.
    memory.data = s->compressedData;
    memory.length = s->compressedData != nullptr ? s->compressedLength : 0;
    memory.position = 0;
    result = ov_open_callbacks(&memory, &vf, nullptr, 0, MemoryCallbacks());
    if (result != 0) {
      Ogg_Report(report, "ov_open_callbacks error %d\n", result);
      state = kOggIdle;
      return false;
    }
  }
  vorbis_info* vi = ov_info(&vf, -1);
  if (vi == nullptr || vi->channels < 1 || vi->channels > kOggMaxChannels ||
      vi->rate < kOggMinRate || vi->rate > kOggMaxRate) {
    Ogg_Report(report, "Ogg stream %s refused: %d channels at %ld Hz\n", SoundLabel(s),
               vi != nullptr ? vi->channels : 0, vi != nullptr ? vi->rate : 0L);
    // Cleared directly, because info is still null here and CloseDecoder would do nothing.
    ov_clear(&vf);
    state = kOggIdle;
    return false;
  }
  info = vi;
  // One half for each of the two buffers. A channel that is opened again keeps its block.
  if (block.size() != 2 * static_cast<size_t>(kOggHalfBytes)) block.assign(2 * kOggHalfBytes, 0);
  const ogg_int64_t total = ov_pcm_total(&vf, -1);
  // An unknown or zero length becomes INT64_MAX, which switches off the check for a stream that
  // ended early in DecodeHalf.
  lengthFrames = total > 0 ? total : INT64_MAX;
  state = kOggOpened;
  return true;
}

// Decodes up to kOggHalfBytes into one half of the block, then switches halves, so the PCM handed
// out last time stays intact while the next piece is decoded. Returns the byte count, less than a
// half at the end of a stream that does not loop.
int32_t SOggChannel::DecodeHalf(bool looping, const uint8_t** out) {
  uint8_t* dest = block.data() + static_cast<size_t>(half) * kOggHalfBytes;
  int32_t got = 0;
  int32_t emptyWraps = 0;
  int32_t sinceWrap = 0;
  while (got < kOggHalfBytes) {
    int bitstream = 0;
    const long n = ov_read(&vf, reinterpret_cast<char*>(dest + got), kOggHalfBytes - got,
                           &bitstream);
    // An error discards what this half had gathered and returns 0, which callers treat as the end
    // of the stream. The output pointer is not set in that case.
    if (n < 0) {
      Ogg_Report(report, "ov_read error: %ld\n", n);
      half ^= 1;
      return 0;
    }
    if (n == 0) {
      // Compares where decoding stopped with the length the stream claims: ending at frame 900 of
      // 1,000 stops the sound even if it loops.
      const ogg_int64_t at = ov_pcm_tell(&vf);
      if (lengthFrames != INT64_MAX && at >= 0 && at < lengthFrames) {
        Ogg_Report(report, "Ogg stream %s ended early at frame %lld of %lld\n", SoundLabel(sound),
                   static_cast<long long>(at), static_cast<long long>(lengthFrames));
        break;  // a file cut short: what is left of it is not there to loop over
      }
      if (!looping) break;
      // One empty wrap is normal: the previous half may have ended exactly on the last frame, so
      // this one starts with a read of 0. A second one means the stream yields nothing, and going
      // on would never end. A short sound may wrap many times in one half, since each of those
      // wraps brought PCM.
      if (sinceWrap == 0 && ++emptyWraps >= kMaxEmptyWraps) break;
      sinceWrap = 0;
      const int err = ov_raw_seek(&vf, 0);
      if (err != 0) {
        Ogg_Report(report, "ov_raw_seek error %d\n", err);
        break;
      }
      continue;
    }
    got += static_cast<int32_t>(n);
    sinceWrap += static_cast<int32_t>(n);
  }
  // A frame is whole in every half: a stream cut inside a frame loses the partial frame.
  got -= got % (2 * Channels());
  *out = dest;
  half ^= 1;
  return got;
}

// When nothing was decoded the buffer is left untouched and 0 comes back, so the caller must not
// queue it.
int32_t SOggChannel::FillBuffer(uint32_t buffer, bool looping) {
  const uint8_t* pcm = nullptr;
  const int32_t got = DecodeHalf(looping, &pcm);
  if (got <= 0) return 0;
  const int32_t format = Channels() == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  alBufferData(buffer, format, pcm, got, Rate());
  return got;
}

// The source is stopped first, because only then do all its queued buffers count as processed and
// can be taken off. A channel without a source, as in Ogg_ReadStreamInfo, just closes its decoder.
// The active flag is left to the caller, since it needs the mutex.
void SOggChannel::Close() {
  if (source != 0) {
    alSourceStop(source);
    AudioSource_UnqueueProcessed(source);
    alSourcei(source, AL_BUFFER, 0);
  }
  CloseDecoder();
  state = kOggIdle;
  played = 0;
}

// ---- The pass ----

namespace {

// Clearing active is how the main thread learns that the channel has finished. voiceToo is passed
// as true only when a sound has played out; the voice is then marked as not playing here as well.
void ClearActive(SOggThread* record, SOggChannel* c, bool voiceToo) {
  MutexLock lock(*record->mutex);
  c->active = 0;
  if (voiceToo && c->voice != nullptr) c->voice->playing = 0;
}

// Fills both buffers and starts the source; false (channel closed, inactive) when nothing
// decoded. 'paused' leaves the source paused at the new place.
bool Prime(SOggThread* record, SOggChannel* c, bool paused) {
  // Looping is read from the state, so callers set the state before they call this.
  const bool looping = c->state == kOggPlayingLooped;
  c->half = 0;
  if (c->FillBuffer(c->buffers[0], looping) <= 0) {
    c->Close();
    ClearActive(record, c, false);
    return false;
  }
  // A sound that fits into the first buffer leaves the second empty, and only one is queued.
  const int32_t queued = c->FillBuffer(c->buffers[1], looping) > 0 ? 2 : 1;
  alSourceQueueBuffers(c->source, queued, c->buffers);
  alSetPlayListenerMask(static_cast<int32_t>(c->listenerMask));
  alSourcePlay(c->source);
  alSourcef(c->source, AL_SAMPLE_OFFSET, 0.0f);  // a stopped source may keep its old offset
  // The source is started before it is paused because pausing has no effect on one that is not
  // playing. ResumeChannel then finds it in AL_PAUSED.
  if (paused) alSourcePause(c->source);
  return true;
}

// Takes a channel from opened to playing: state, source settings, start position, then the first
// buffers. The seek has to come before Prime, which decodes from wherever the decoder stands.
void StartOpened(SOggThread* record, SOggChannel* c, bool paused) {
  c->state = c->loop != 0 ? kOggPlayingLooped : kOggPlayingOnce;
  c->played = 0;
  // A source that still has a single buffer attached would refuse queued ones.
  alSourcei(c->source, AL_BUFFER, 0);
  if (const int32_t err = alGetError()) Ogg_Report(c->report, "AL Error %x detaching buffer", err);
  // Looping is done in DecodeHalf by going back to the start of the stream. A source that looped
  // by itself would never report its buffers as processed, so they would never be refilled.
  alSourcei(c->source, AL_LOOPING, 0);
  if (const int32_t err = alGetError()) {
    Ogg_Report(c->report, "AL Error %x set looping to false", err);
  }
  if (c->startMs > 0) ov_time_seek(&c->vf, c->startMs);
  Prime(record, c, paused);
}

}  // namespace

// Does one round of work for all channels of a record: take the commands, carry them out, refill
// used buffers and deal with stopped sources. Returns true only after a quit, with every channel
// closed.
bool COggAudio::Pass(SOggThread* record) {
  const size_t n = record->channels.size();
  bool quit = false;
  {
    // Commands are copied and cleared together under the mutex, and the slow decoding runs without
    // it. A command that arrives during the pass waits for the next one.
    MutexLock lock(*record->mutex);
    for (size_t i = 0; i < n; ++i) {
      SOggChannel* c = record->channels[i].get();
      record->snapshot[i] = c->command;
      if (c->command != 0) {
        c->sound = c->pendingSound;
        c->voice = c->pendingVoice;
        // The clamp keeps the milliseconds within 32 bits: 2,000,000 seconds become 2,000,000,000,
        // below the limit of 2,147,483,647. A request for 12.5 seconds becomes 12,500.
        c->positionMs = static_cast<int32_t>(std::clamp(c->requestedSeconds, 0.0f, 2.0e6f) * 1000);
      }
      c->command = 0;
    }
    quit = record->quit != 0;
  }
  if (quit) {
    for (size_t i = 0; i < n; ++i) {
      SOggChannel* c = record->channels[i].get();
      if (c->state != kOggIdle) c->Close();
      MutexLock lock(*record->mutex);
      c->active = 0;
    }
    return true;
  }
  for (size_t i = 0; i < n; ++i) {
    SOggChannel* c = record->channels[i].get();
    const uint8_t s = record->snapshot[i];
    if (c->state == kOggOpening) continue;
    if (c->state == kOggOpened) StartOpened(record, c, false);
    if ((s & kOggCmdPlay) != 0 || s == kOggCmdStop) {
      // A play also closes what the channel was doing, but leaves active set, because PlaySound
      // has already set it for the new sound.
      if (c->state != kOggIdle) c->Close();
      if (s == kOggCmdStop) ClearActive(record, c, false);
    }
    if ((s & kOggCmdPlay) != 0) {
      c->startMs = (s & kOggCmdSeek) != 0 ? c->positionMs : 0;
      c->loop = (s & kOggCmdLoop) != 0 ? 1 : 0;
      if (c->sound == nullptr || !c->Open(c->sound)) {
        c->state = kOggIdle;
        // With active cleared, the next Update releases the voice of a sound that could not be
        // opened.
        ClearActive(record, c, false);
        continue;
      }
      StartOpened(record, c, (s & kOggCmdPaused) != 0);
    } else if ((s & kOggCmdSeek) != 0 && c->state != kOggIdle) {
      // Read before the stop below, which would erase it; Prime uses it to leave a paused sound
      // paused at its new place.
      const bool paused = AudioSource_State(c->source) == AL_PAUSED;
      alSourceStop(c->source);
      // Both buffers must be off the queue before Prime fills and queues them again.
      AudioSource_UnqueueProcessed(c->source);
      c->played = 0;
      // The decoder may have reached the end while the last buffers were still playing. Seeking
      // gives it something to decode again, so the channel returns to its playing state.
      if (c->state == kOggDecodedToEnd) c->state = c->loop != 0 ? kOggPlayingLooped : kOggPlayingOnce;
      const int err = ov_time_seek(&c->vf, c->positionMs);
      if (err != 0) Ogg_Report(c->report, "ov_time_seek error %d\n", err);
      c->startMs = c->positionMs;
      Prime(record, c, paused);
    }
    if (c->state == kOggIdle) continue;
    int32_t processed = 0;
    alGetSourcei(c->source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t b = 0; b < processed; ++b) {
      uint32_t id = 0;
      alSourceUnqueueBuffers(c->source, 1, &id);
      if (id == 0) break;
      ++c->played;
      // Once the decoder has finished, used buffers are only taken off and the remaining ones play
      // out.
      if (c->state == kOggDecodedToEnd) continue;
      if (c->FillBuffer(id, c->state == kOggPlayingLooped) > 0) {
        alSourceQueueBuffers(c->source, 1, &id);
      } else {
        // The other buffer may still be playing, so the channel is not closed until its source
        // stops.
        c->state = kOggDecodedToEnd;
      }
    }
    // A stopped source means the end only if the decoder has finished too.
    if (AudioSource_State(c->source) == AL_STOPPED) {
      if (c->state == kOggDecodedToEnd) {
        c->Close();
        ClearActive(record, c, true);
      } else {
        // The source ran dry before the decoder caught up: start it again, unless the main
        // thread has stopped the voice since the pass began.
        bool stopWaiting = false;
        {
          MutexLock lock(*record->mutex);
          stopWaiting = c->command == kOggCmdStop;
        }
        if (!stopWaiting) {
          alSetPlayListenerMask(static_cast<int32_t>(c->listenerMask));
          alSourcePlay(c->source);
        }
      }
    }
  }
  return false;
}

// ---- COggAudio ----

COggAudio::~COggAudio() {
  // Each thread works on its record until it quits, so all of them are joined before the records
  // are destroyed.
  for (auto& record : threads_) {
    if (record->thread == nullptr) continue;
    {
      MutexLock lock(*record->mutex);
      record->quit = 1;
    }
    record->thread->Join();
    record->thread.reset();
  }
}

// Only sets up records; threads, mutexes and buffers come with the first use in StartThread. The
// channel count is rounded down so that every thread gets the same number: 10 sources on 4 threads
// give 8 channels.
void COggAudio::Init(int32_t threads, int32_t sources) {
  Shutdown();
  threadCount_ = std::max(1, threads);
  channelTotal_ = std::max(0, sources - sources % threadCount_);
  threads_.clear();
  for (int32_t k = 0; k < threadCount_; ++k) {
    auto record = std::make_unique<SOggThread>();
    record->firstChannel = k;
    threads_.push_back(std::move(record));
  }
}

// Creates the record's channels and starts its thread once; later calls return at once. False
// means there are no channels to serve, or fewer sources than they need.
bool COggAudio::StartThread(int32_t k) {
  SOggThread* record = threads_[static_cast<size_t>(k)].get();
  if (record->started != 0) return true;
  const int32_t perThread = channelTotal_ / threadCount_;
  if (perThread <= 0) return false;
  // Tests the highest channel this thread would own: thread 1 of 4 with 2 channels each owns 1 and
  // 5, so at least 6 sources must exist.
  if (k + threadCount_ * (perThread - 1) >= static_cast<int32_t>(g_AudioEngine.sourceIds.size())) {
    return false;
  }
  record->channels.clear();
  for (int32_t s = 0; s < perThread; ++s) {
    auto c = std::make_unique<SOggChannel>();
    c->index = k + s * threadCount_;
    Audio_CheckALError("SOggChannel before alGenBuffers");
    alGenBuffers(2, c->buffers);
    Audio_CheckALError("SOggChannel alGenBuffers");
    c->buffersCreated = 1;
    c->source = g_AudioEngine.sourceIds[static_cast<size_t>(c->index)];
    c->block.assign(2 * kOggHalfBytes, 0);
    // The records are held by pointer, so this address stays valid while the channel lives.
    c->report = &record->errors;
    record->channels.push_back(std::move(c));
  }
  record->snapshot.assign(static_cast<size_t>(perThread), 0);
  // The channels, snapshot and mutex must all be ready before the thread starts, because its first
  // pass uses them straight away.
  record->mutex = std::make_unique<Mutex>("OggMutex");
  record->quit = 0;
  if (threadsOff_) {
    record->mainThreadPolling = 1;
  } else {
    record->thread = std::make_unique<Thread>();
    record->thread->m_pMutex = record->mutex.get();
  }
  if (!threadsOff_ && !record->thread->Start(ThreadMain, record, "OggThread", 2)) {
    g_pOutputConsole->Output("Error %d creating ogg thread, swapping to main thread polling\n",
                             record->thread->m_lastError);
    record->thread.reset();
    record->mainThreadPolling = 1;
  }
  // Set for polled records as well: it says that the channels and mutex exist, not that a thread
  // runs.
  record->started = 1;
  return true;
}

SOggThread* COggAudio::RecordFor(int32_t channel) {
  if (channel < 0 || channel >= channelTotal_ || threadCount_ <= 0) return nullptr;
  const int32_t k = channel % threadCount_;
  if (!StartThread(k)) return nullptr;
  return threads_[static_cast<size_t>(k)].get();
}

// Unlike RecordFor, this never starts a thread; a channel whose record has not started gives null.
SOggChannel* COggAudio::FindChannel(int32_t channel) {
  if (channel < 0 || channel >= channelTotal_ || threadCount_ <= 0) return nullptr;
  SOggThread* record = threads_[static_cast<size_t>(channel % threadCount_)].get();
  if (record->started == 0) return nullptr;
  return record->channels[static_cast<size_t>(channel / threadCount_)].get();
}

// Only leaves a request; the decoder is opened in the next pass. Returns the channel's slot within
// its thread, not the channel number, or -1 when the file or the record is not available.
int32_t COggAudio::PlaySound(cAudio_Sound* sound, CNoise* voice) {
  if (sound->streamedFromFile != 0 && Ogg_ResolvePath(sound) == nullptr) {
    g_pOutputConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n",
                             SoundLabel(sound));
    return -1;
  }
  const int32_t index = voice->sourceIndex;
  SOggThread* record = RecordFor(index);
  if (record == nullptr) return -1;
  SOggChannel* c = record->channels[static_cast<size_t>(index / threadCount_)].get();
  {
    MutexLock lock(*record->mutex);
    // Assigned and not added, so a play replaces any command still waiting, such as a stop.
    c->command = sound->startPosition > 0.0f ? kOggCmdPlay | kOggCmdSeek : kOggCmdPlay;
    if (voice->loop != 0) c->command |= kOggCmdLoop;
    c->listenerMask = voice->listenerMask;
    c->requestedSeconds = sound->startPosition;
    c->pendingSound = sound;
    c->pendingVoice = voice;
    // Set here and not by the worker, or Update could see an inactive channel and release the
    // voice before its play is picked up.
    c->active = 1;
    c->played = 0;
  }
  const char* name = sound->name.has_value() ? sound->name->c_str() : "";
  alSetBufferName(c->buffers[0], name);
  alSetBufferName(c->buffers[1], name);
  return index / threadCount_;
}

// A source that is already playing is paused directly. Otherwise the play may still be waiting,
// and the pause is added to it so that the sound starts paused.
void COggAudio::PauseChannel(int32_t channel) {
  SOggThread* record = RecordFor(channel);
  if (record == nullptr) return;
  SOggChannel* c = record->channels[static_cast<size_t>(channel / threadCount_)].get();
  const int32_t state = AudioSource_State(c->source);
  if (state == AL_PLAYING) {
    alSourcePause(c->source);
  } else if (state != AL_PAUSED) {
    MutexLock lock(*record->mutex);
    if ((c->command & kOggCmdPlay) != 0) c->command |= kOggCmdPaused;
  }
}

void COggAudio::ResumeChannel(int32_t channel, const CNoise* voice) {
  SOggThread* record = RecordFor(channel);
  if (record == nullptr) return;
  SOggChannel* c = record->channels[static_cast<size_t>(channel / threadCount_)].get();
  const int32_t state = AudioSource_State(c->source);
  if (state == AL_PAUSED) {
    alSetPlayListenerMask(static_cast<int32_t>(voice != nullptr ? voice->listenerMask : 1));
    alSourcePlay(c->source);
  } else if (state != AL_PLAYING) {
    // The sound has not started yet, so resuming takes back the pause that PauseChannel added to
    // the waiting play.
    MutexLock lock(*record->mutex);
    if ((c->command & kOggCmdPlay) != 0) c->command &= static_cast<uint8_t>(~kOggCmdPaused);
  }
}

void COggAudio::SetChannelPosition(int32_t channel, float seconds) {
  SOggThread* record = RecordFor(channel);
  if (record == nullptr) return;
  SOggChannel* c = record->channels[static_cast<size_t>(channel / threadCount_)].get();
  MutexLock lock(*record->mutex);
  // Added to the waiting command, so a seek right after a play sets where that play starts.
  c->command |= kOggCmdSeek;
  c->requestedSeconds = seconds;
}

void COggAudio::StopChannel(int32_t channel) {
  SOggThread* record = RecordFor(channel);
  if (record == nullptr) return;
  SOggChannel* c = record->channels[static_cast<size_t>(channel / threadCount_)].get();
  MutexLock lock(*record->mutex);
  // Replaces whatever was waiting, so a play that has not begun never starts. The channel stays
  // active until a pass has closed it.
  c->command = kOggCmdStop;
}

// Main-thread service: prints the workers' messages, runs the due passes of polled records, then
// releases the voices whose channels have ended.
void COggAudio::Update() {
  for (auto& owned : threads_) {
    SOggThread* record = owned.get();
    if (record->started == 0) continue;
    MutexLock lock(*record->mutex);
    FlushErrors(&record->errors, record->firstChannel);
    if (record->mainThreadPolling != 0) {
      const int64_t nowMs = Timing_Time() / 1000;
      if (nowMs - record->lastPoll >= kOggPollMs) {
        record->lastPoll = nowMs;
        // The mutex is already held here and Pass locks it again, so this depends on a mutex that
        // its own thread can lock twice.
        Pass(record);
      }
    }
  }
  const int32_t voices = Audio_VoiceCount();
  for (int32_t i = 0; i < channelTotal_ && i < voices; ++i) {
    SOggThread* record = threads_[static_cast<size_t>(i % threadCount_)].get();
    if (record->started == 0) continue;
    CNoise* v = Audio_VoiceAt(i);
    if (v == nullptr || v->playing == 0 || v->ogg == 0) continue;
    int8_t active = 0;
    {
      MutexLock lock(*record->mutex);
      // The mutex is held just for this read, and the voice is released without it.
      active = record->channels[static_cast<size_t>(i / threadCount_)]->active;
    }
    if (active == 0) Audio_ReleaseNoise(v);
  }
  Audio_FreeDestroyedStreams();
  OggSync_Update(true);
}

// Ends each record in a fixed order: stop its passes, print its last messages, close the channels,
// then delete their buffers, which cannot be deleted while a source still holds them. The mutex
// goes last. Records that were never started have no mutex and are skipped.
void COggAudio::Shutdown() {
  for (auto& owned : threads_) {
    SOggThread* record = owned.get();
    if (record->mutex == nullptr) continue;
    if (record->thread != nullptr) {
      {
        MutexLock lock(*record->mutex);
        record->quit = 1;
      }
      record->thread->Join();
      record->thread.reset();
    } else {
      record->quit = 1;
      Pass(record);  // a record polled on the main thread closes its channels here
    }
    FlushErrors(&record->errors, record->firstChannel);
    for (auto& c : record->channels) {
      c->Close();
      if (c->buffersCreated != 0) alDeleteBuffers(2, c->buffers);
    }
    record->channels.clear();
    record->snapshot.clear();
    record->mutex.reset();
    record->started = 0;
  }
  threads_.clear();
  threadCount_ = 0;
  channelTotal_ = 0;
  OggSync_DestroyAll();
}

// Runs the polled records at once, whatever time has passed since their last poll. Records with
// their own thread are left alone.
void COggAudio::PollNow() {
  for (auto& record : threads_) {
    if (record->started == 0 || record->mainThreadPolling == 0) continue;
    MutexLock lock(*record->mutex);
    Pass(record.get());
  }
  OggSync_Update(true);
}

void COggAudio::Reset() {
  // Copied first because Shutdown sets both to 0. The channel count is already a multiple of the
  // thread count, so Init keeps it unchanged.
  const int32_t threads = threadCount_;
  const int32_t channels = channelTotal_;
  Shutdown();
  if (threads > 0) Init(threads, channels);
}

bool COggAudio::SoundInUse(const cAudio_Sound* sound) {
  for (auto& record : threads_) {
    if (record->started == 0) continue;
    MutexLock lock(*record->mutex);
    for (const auto& c : record->channels) {
      // The pending sound counts too: a play that no pass has taken yet will still read that
      // sound.
      if (c->active != 0 && (c->sound == sound || c->pendingSound == sound)) return true;
    }
  }
  return false;
}

bool COggAudio::ChannelBusy(int32_t channel) {
  SOggChannel* c = FindChannel(channel);
  if (c == nullptr) return false;
  SOggThread* record = threads_[static_cast<size_t>(channel % threadCount_)].get();
  MutexLock lock(*record->mutex);
  // A waiting command also counts as busy, since the next pass will act on it.
  return c->active != 0 || c->command != 0;
}

int32_t COggAudio::RunningThreads() const {
  int32_t n = 0;
  for (const auto& record : threads_) {
    if (record->thread != nullptr && record->thread->m_running.load()) ++n;
  }
  return n;
}

bool Ogg_ReadStreamInfo(cAudio_Sound* sound) {
  if (sound->streamedFromFile != 0 && Ogg_ResolvePath(sound) == nullptr) {
    g_pOutputConsole->Output("can't find file for %s at %s\n", SoundLabel(sound),
                             SoundLabel(sound));
    return false;
  }
  // A temporary channel is used just to open and check the stream, so a sound is accepted here
  // under the same channel and rate limits as in playback. Its destructor closes the decoder.
  SOggChannel local;
  if (!local.Open(sound)) return false;
  // Asked from the decoder again because lengthFrames replaces an unknown length with INT64_MAX,
  // while here the error code itself is needed to set the length to 0.
  const ogg_int64_t total = ov_pcm_total(&local.vf, -1);
  sound->sampleRate = local.Rate();
  sound->channels = local.Channels();
  sound->frameCount = total;
  sound->length = total == OV_EINVAL ? 0.0f
                                     : static_cast<float>(total) / static_cast<float>(local.Rate());
  return true;
}
