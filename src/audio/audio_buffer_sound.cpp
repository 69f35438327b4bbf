// Buffer sounds and play queues (see the header). Every offset and length a script gives is
// checked against the byte buffer's used bytes before the mixer sees a pointer into it.
#include "audio/audio_buffer_sound.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "audio/al.h"
#include "audio/audio_sound.h"
#include "audio/audio_tick.h"
#include "audio/audio_voice.h"
#include "platform/console.h"
#include "vm/errors.h"

// Turns stretches of script byte buffers into OpenAL buffers, which either stand alone as buffer
// sounds or are strung onto one source as a play queue. Both kinds are cAudio_Sound records in two
// slot tables, and a script id is the table's base plus the slot. Queueing creates a buffer sound
// and attaches it to the queue's voice; the tick later unqueues what has finished, frees those
// sounds and sends an event for each. Creation takes a reference on the byte buffer and freeing
// gives it back, so records must leave the table through Audio_FreeBufferSound.
AudioBufferHooks g_AudioBufferHooks;

namespace {

constexpr int32_t kMinRate = 1000;
constexpr int32_t kMaxRate = 48000;
constexpr int32_t kBufferSoundGrowth = 16;
constexpr int32_t kBufferGrow = 1;

struct BufferSoundTables {
  std::vector<std::unique_ptr<cAudio_Sound>> bufferSounds;
  std::vector<std::unique_ptr<cAudio_Sound>> playQueues;
};

// The tables are built on the first call, so nothing here depends on the order in which other
// globals are initialised.
BufferSoundTables& Tables() {
  static BufferSoundTables tables;
  return tables;
}

// Takes the first empty slot, so the id of a freed sound is handed out again. When all are taken
// the table grows by 'growth' empty slots: 16 full slots with growth 16 become 32, and the new
// record sits in slot 16. Records are held by pointer, so growing does not move them.
int32_t PlaceRecord(std::vector<std::unique_ptr<cAudio_Sound>>* table, int32_t growth) {
  for (size_t i = 0; i < table->size(); ++i) {
    if ((*table)[i] == nullptr) {
      (*table)[i] = std::make_unique<cAudio_Sound>();
      return static_cast<int32_t>(i);
    }
  }
  const size_t slot = table->size();
  table->resize(slot + static_cast<size_t>(growth));
  (*table)[slot] = std::make_unique<cAudio_Sound>();
  return static_cast<int32_t>(slot);
}

cAudio_Sound* Slot(std::vector<std::unique_ptr<cAudio_Sound>>& table, int32_t id, int32_t base) {
  // Subtracting in 64 bits keeps a very negative id from overflowing. Id 100003 with base 100000
  // gives slot 3; the -1 of a failed creation gives a negative slot and so null.
  const int64_t slot = static_cast<int64_t>(id) - base;
  if (slot < 0 || slot >= static_cast<int64_t>(table.size())) return nullptr;
  return table[static_cast<size_t>(slot)].get();
}

int32_t MixerFormat(int32_t format, int32_t channels) {
  // Only audio_stereo gives a two-channel format; audio_3d is played from mono data, like
  // audio_mono.
  const bool stereo = channels == kAudioStereo;
  if (format == kAudioBufferU8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
  return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// Sends one finished or discarded stretch to the script. 'bufferIndex' is the byte buffer's
// handle, or -1 when no buffer sound matched.
void QueuePlaybackEvent(int32_t queueId, int32_t bufferIndex, int32_t shutdown) {
  const AudioMapPair pairs[] = {{"queue_id", nullptr, static_cast<double>(queueId)},
                                {"buffer_id", nullptr, static_cast<double>(bufferIndex)},
                                {"queue_shutdown", nullptr, static_cast<double>(shutdown)}};
  const int32_t map = Audio_CreateMap(pairs, 3);
  if (map >= 0 && g_AudioEventHooks.queueEvent != nullptr) {
    g_AudioEventHooks.queueEvent(map, kAudioPlaybackEventKind);
  }
}

// Drops the record's reference on its byte buffer.
void ReleaseByteBuffer(const cAudio_Sound* s) {
  if (s->bufferIndex < 0 || g_AudioBufferHooks.addRef == nullptr) return;
  AudioByteBuffer b;
  // The buffer is looked up first, so a handle that no longer exists is neither decremented nor
  // reported.
  if (g_AudioBufferHooks.getBuffer == nullptr ||
      !g_AudioBufferHooks.getBuffer(s->bufferIndex, &b)) {
    return;
  }
  if (g_AudioBufferHooks.addRef(s->bufferIndex, -1) < 0) {
    g_pOutputConsole->Output("Decrementing buffer ref count to less than zero\n");
  }
}

}  // namespace

// ---- Buffer sounds ----

int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset,
                                int32_t length, int32_t channels) {
  // The argument checks all come before a slot or a reference is taken, so these early returns
  // have nothing to undo.
  if (format != kAudioBufferU8 && format != kAudioBufferS16) {
    ReportError("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
    return -1;
  }
  AudioByteBuffer b;
  if (g_AudioBufferHooks.getBuffer == nullptr || !g_AudioBufferHooks.getBuffer(buffer, &b)) {
    g_pOutputConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", buffer);
    return -1;
  }
  if (b.type == kBufferGrow) {
    g_pOutputConsole->Output("audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n");
    return -1;
  }
  if (b.used <= 0 || b.data == nullptr) {
    g_pOutputConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n",
                             buffer);
    return -1;
  }
  rate = std::clamp(rate, kMinRate, kMaxRate);
  if (channels != kAudioMono && channels != kAudioStereo && channels != kAudio3D) {
    ReportError(
        "audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
    return -1;
  }
  // Only the start moves; the length stays. Offset -10 with length 100 plays bytes 0 to 99.
  if (offset < 0) offset = 0;
  // A negative length, or a stretch past the used bytes, would point the mixer outside the data.
  if (length < 0 || static_cast<int64_t>(offset) + length > b.used) {
    g_pOutputConsole->Output(
        "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d "
        "length %d",
        offset, length);
    return -1;
  }
  // Length 0 asks for the rest of the buffer: 1000 used bytes and offset 200 give 800.
  if (length == 0) length = b.used - offset;
  if (length == 0) {  // an offset at the very end leaves nothing to play
    g_pOutputConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n",
                             buffer);
    return -1;
  }
  std::vector<std::unique_ptr<cAudio_Sound>>& table = Tables().bufferSounds;
  const int32_t slot = PlaceRecord(&table, kBufferSoundGrowth);
  cAudio_Sound* s = table[static_cast<size_t>(slot)].get();
  // Clears an error left by earlier calls, so the check below reports only on alGenBuffers.
  alGetError();
  uint32_t id = 0;
  alGenBuffers(1, &id);
  if (Audio_CheckALError("Audio_CreateBufferSound(1)") != 0 || id == 0) {
    // Empties the slot for reuse. No reference has been taken yet, so ReleaseByteBuffer must not
    // run on this path.
    table[static_cast<size_t>(slot)].reset();
    return -1;
  }
  s->mixerBuffer = static_cast<int32_t>(id);
  alBufferData(id, MixerFormat(format, channels), b.data + offset, length, rate);
  if (Audio_CheckALError("Audio_CreateBufferSound(2)") != 0) {
    table[static_cast<size_t>(slot)].reset();
    g_pOutputConsole->Output(
        "audio_create_buffer_sound: can't create buffer from this data - please check the "
        "parameters");
    return -1;
  }
  s->channels = channels == kAudioStereo ? 2 : 1;
  const int32_t bytesPerSample = format == kAudioBufferU8 ? 1 : 2;
  s->sampleRate = rate;
  // Seconds are bytes divided by bytes per second: 176400 bytes of 16-bit stereo at 44100 Hz give
  // 176400 / (44100 * 2 * 2) = 1.
  s->length = static_cast<float>(static_cast<double>(length) /
                                 (static_cast<double>(rate) * s->channels * bytesPerSample));
  s->bufferIndex = buffer;
  s->queueFormat = format;
  s->queueChannels = channels;
  // Taken only once nothing can fail any more; Audio_FreeBufferSound gives back exactly this one.
  if (g_AudioBufferHooks.addRef != nullptr) g_AudioBufferHooks.addRef(buffer, 1);
  return kBufferSoundIdBase + slot;
}

cAudio_Sound* Audio_GetBufferSound(int32_t id) {
  return Slot(Tables().bufferSounds, id, kBufferSoundIdBase);
}

// Returns 1 when a sound was freed and 0 for an unknown id. For a queue's stretch the voice
// carries the queue's id, not this one, so the loop leaves the queue's voice playing.
int32_t Audio_FreeBufferSound(int32_t id) {
  cAudio_Sound* s = Audio_GetBufferSound(id);
  if (s == nullptr) return 0;
  // No voice may go on reading the byte buffer's memory once the reference is dropped.
  for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
    CNoise* v = Audio_VoiceAt(i);
    if (v->playing != 0 && v->soundId == id) Audio_StopNoise(v, true);
  }
  ReleaseByteBuffer(s);
  Tables().bufferSounds[static_cast<size_t>(id - kBufferSoundIdBase)].reset();
  return 1;
}

// ---- Play queues ----

cAudio_Sound* Audio_GetPlayQueue(int32_t id) {
  return Slot(Tables().playQueues, id, kPlayQueueIdBase);
}

// Compares the stored pointer with the live voices before reading through it, since it may be
// stale.
CNoise* Audio_PlayQueueVoice(cAudio_Sound* queue, int32_t queueId) {
  if (queue == nullptr || queue->queueVoice == nullptr) return nullptr;
  // The voice table can be rebuilt under the queue; only a voice still in it and still bound to
  // this queue is the queue's.
  for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
    CNoise* v = Audio_VoiceAt(i);
    if (v == queue->queueVoice) {
      if (v->playing != 0 && v->soundId == queueId) return v;
      break;
    }
  }
  // Forgetting the lost voice makes the next Audio_QueueSound take a new one.
  queue->queueVoice = nullptr;
  return nullptr;
}

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels) {
  if (channels != kAudioMono && channels != kAudioStereo && channels != kAudio3D) {
    ReportError(
        "audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
    return -1;
  }
  // The upper limit is applied below where the rate is stored: 500 becomes 1000 and 96000 becomes
  // 48000.
  if (rate < kMinRate) rate = kMinRate;
  if (format != kAudioBufferU8 && format != kAudioBufferS16) {
    ReportError("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
    return -1;
  }
  std::vector<std::unique_ptr<cAudio_Sound>>& table = Tables().playQueues;
  const int32_t slot = PlaceRecord(&table, 1);
  cAudio_Sound* q = table[static_cast<size_t>(slot)].get();
  // A queue has no mixer buffer of its own; its stretches hold them as buffer sounds.
  q->mixerBuffer = -1;
  q->channels = 1;
  q->length = 0.0f;
  q->sampleRate = std::min(rate, kMaxRate);
  q->queueFormat = format;
  // The layout asked for is kept here and passed on with each stretch, while 'channels' above
  // stays 1.
  q->queueChannels = channels;
  q->playQueue = 1;
  const int32_t id = kPlayQueueIdBase + slot;
  g_pOutputConsole->Output("create queue %d\n", id);
  return id;
}

// Makes a buffer sound in the queue's own format, rate and layout, then appends it to the source.
// Returns the voice id, or -1 on failure. It issues no alSourcePlay itself.
int32_t Audio_QueueSound(int32_t queueId, int32_t buffer, int32_t offset, int32_t length) {
  cAudio_Sound* q = Audio_GetPlayQueue(queueId);
  if (q == nullptr) {
    g_pOutputConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
    return -1;
  }
  const int32_t soundId =
      Audio_CreateBufferSound(buffer, q->queueFormat, q->sampleRate, offset, length,
                              q->queueChannels);
  cAudio_Sound* s = Audio_GetBufferSound(soundId);
  if (s == nullptr) {
    g_pOutputConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
    return -1;
  }
  CNoise* v = Audio_PlayQueueVoice(q, queueId);
  if (v == nullptr) {
    v = Audio_AllocQueueNoise(queueId);
    if (v == nullptr) {  // every voice busy at a higher priority: the stretch is not kept
      Audio_FreeBufferSound(soundId);
      return -1;
    }
    const uint32_t source = Audio_NoiseSource(v);
    alSourcef(source, AL_MAX_DISTANCE, kPlainMaxDistance);
    // The queue's gain and pitch are applied here only when a voice is newly taken, not for each
    // stretch.
    alSourcef(source, AL_GAIN, q->gain);
    alSourcef(source, AL_PITCH, q->pitch);
    // A relative source at the origin sits on the listener, so moving the listener does not change
    // how the queue sounds.
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alSourcei(source, AL_DISTANCE_MODEL, 0);
    q->queueVoice = v;
  }
  const uint32_t source = Audio_NoiseSource(v);
  if (s->mixerBuffer != 0) {
    const uint32_t id = static_cast<uint32_t>(s->mixerBuffer);
    alGetError();
    alSourceQueueBuffers(source, 1, &id);
    if (alGetError() != AL_NO_ERROR) {
      g_pOutputConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer %d\n",
                               s->mixerBuffer);
    }
    // A looping source does not count its buffers as processed, so its stretches would never be
    // unqueued and freed.
    alSourcei(source, AL_LOOPING, 0);
  }
  if (alGetError() != AL_NO_ERROR) {
    g_pOutputConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound %d\n",
                             queueId);
  }
  return v->voiceId;
}

void Audio_ProcessQueue(CNoise* voice, int32_t soundId, int32_t shutdown) {
  if (voice == nullptr) return;
  const uint32_t source = Audio_NoiseSource(voice);
  int32_t n = 0;
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &n);
  // Decided once, before the loop: the queue's record must still be in its table here, or no
  // events are sent.
  const bool queue = Audio_GetPlayQueue(soundId) != nullptr;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t id = 0;
    alSourceUnqueueBuffers(source, 1, &id);
    int32_t bufferIndex = -1;
    std::vector<std::unique_ptr<cAudio_Sound>>& table = Tables().bufferSounds;
    for (size_t slot = 0; slot < table.size(); ++slot) {
      // Id 0 is no buffer and must not match a record whose mixerBuffer is 0.
      if (table[slot] != nullptr && id != 0 &&
          table[slot]->mixerBuffer == static_cast<int32_t>(id)) {
        // Copied out first because the next call destroys the record.
        bufferIndex = table[slot]->bufferIndex;
        Audio_FreeBufferSound(kBufferSoundIdBase + static_cast<int32_t>(slot));
        break;
      }
    }
    if (queue) QueuePlaybackEvent(soundId, bufferIndex, shutdown);
  }
}

void Audio_TickPlayQueues() {
  std::vector<std::unique_ptr<cAudio_Sound>>& table = Tables().playQueues;
  for (size_t slot = 0; slot < table.size(); ++slot) {
    const int32_t id = kPlayQueueIdBase + static_cast<int32_t>(slot);
    // An empty slot passes null, which Audio_PlayQueueVoice answers with null.
    CNoise* v = Audio_PlayQueueVoice(table[slot].get(), id);
    if (v != nullptr) Audio_ProcessQueue(v, id, 0);
  }
}

namespace {
// Stops the source so that every stretch it holds counts as processed, then reports and frees
// them all as discarded.
void DiscardQueued(CNoise* v, int32_t queueId) {
  const uint32_t source = Audio_NoiseSource(v);
  // Stopping a source that has never played has no effect and its buffers would not count as
  // processed, so it is played first.
  alSourcePlay(source);
  alSourceStop(source);
  Audio_ProcessQueue(v, queueId, 1);
}
}  // namespace

void Audio_PlayQueueVoiceReleased(CNoise* voice) {
  cAudio_Sound* q = Audio_GetPlayQueue(voice->soundId);
  if (q == nullptr || q->queueVoice != voice) return;
  // Cleared before discarding, so the queue no longer claims a voice that is on its way out.
  q->queueVoice = nullptr;
  DiscardQueued(voice, voice->soundId);
}

int32_t Audio_FreePlayQueue(int32_t queueId) {
  cAudio_Sound* q = Audio_GetPlayQueue(queueId);
  if (q == nullptr) return 0;
  CNoise* v = Audio_PlayQueueVoice(q, queueId);
  if (v != nullptr) {
    // With the link gone, Audio_PlayQueueVoiceReleased returns at once if stopping the voice leads
    // there, and nothing is reported twice.
    q->queueVoice = nullptr;
    DiscardQueued(v, queueId);
    Audio_StopNoise(v, true);
  }
  // Removed last, since Audio_ProcessQueue looks the queue up to decide whether to report.
  Tables().playQueues[static_cast<size_t>(queueId - kPlayQueueIdBase)].reset();
  return 1;
}

void Audio_FreeBufferSounds() {
  BufferSoundTables& t = Tables();
  // Queues go first, so that no lookup finds one while the buffer sounds are freed.
  for (auto& q : t.playQueues) {
    if (q != nullptr) q->queueVoice = nullptr;
  }
  t.playQueues.clear();
  for (size_t slot = 0; slot < t.bufferSounds.size(); ++slot) {
    if (t.bufferSounds[slot] != nullptr) {
      // Goes through the full free rather than a plain clear, to stop voices and return the byte
      // buffer references.
      Audio_FreeBufferSound(kBufferSoundIdBase + static_cast<int32_t>(slot));
    }
  }
  t.bufferSounds.clear();
}
