// Ogg Vorbis streaming: every playing voice of a compressed sound is fed by one decoding channel
// that decodes 16 KB blocks of 16-bit PCM into two mixer buffers queued on the voice's source,
// refilling each as the mixer finishes it. The channels belong to four decoder threads
// ("OggThread") that poll them every 16 ms; channel i belongs to thread i mod 4 and plays on
// mixer source i. COggAudio is the one manager: the engine (main thread) hands it commands under
// each thread's "OggMutex"; decoding and mixer calls run outside the lock. The mixer plays the
// halves of a channel's PCM block by reference, so a half is written only after its buffer has
// been unqueued. Thread messages are kept in the record's text and printed by the main thread.
#pragma once

#include <tremor/ivorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/ogg_decoder.h"
#include "platform/mutex.h"
#include "platform/thread.h"

struct CNoise;
struct cAudio_Sound;

constexpr int32_t kOggThreadCount = 4;
constexpr int32_t kOggHalfBytes = 16384;  // one mixer buffer's PCM
constexpr int32_t kOggPollMs = 16;
constexpr int32_t kOggErrorTextBytes = 2048;
// Streams outside these bounds are refused: the mixer's step and a frame's bytes assume them.
constexpr int32_t kOggMaxChannels = 2;
constexpr int32_t kOggMinRate = 1000;
constexpr int32_t kOggMaxRate = 192000;

// Channel commands (main thread writes, the owner's pass reads and clears).
constexpr uint8_t kOggCmdPlay = 0x01;
constexpr uint8_t kOggCmdLoop = 0x02;
constexpr uint8_t kOggCmdPaused = 0x04;
constexpr uint8_t kOggCmdStop = 0x08;
constexpr uint8_t kOggCmdSeek = 0x10;

// Channel states.
constexpr int32_t kOggIdle = 0;
constexpr int32_t kOggOpening = 1;
constexpr int32_t kOggOpened = 2;
constexpr int32_t kOggPlayingOnce = 3;
constexpr int32_t kOggPlayingLooped = 4;
constexpr int32_t kOggDecodedToEnd = 5;

// Messages of a decoder thread, printed by the main thread with "ThreadIndex:(%d): ".
struct OggErrorText {
  char text[kOggErrorTextBytes] = {};
  int8_t pending = 0;
};

// One decoding channel. Not movable: the decoder holds a pointer to its memory source.
struct SOggChannel {
  OggVorbis_File vf{};
  vorbis_info* info = nullptr;  // once opened
  std::vector<uint8_t> block;   // two halves of kOggHalfBytes
  int32_t half = 0;             // the half the next fill writes
  uint32_t buffers[2] = {0, 0};
  uint32_t source = 0;  // mixer source id, 0 in sync groups
  int32_t index = -1;   // global channel index, -1 in sync groups
  cAudio_Sound* sound = nullptr;
  CNoise* voice = nullptr;
  OggMemorySource memory;
  int32_t state = kOggIdle;
  int8_t loop = 0;
  int32_t startMs = 0;
  int8_t buffersCreated = 0;
  int8_t active = 0;
  uint8_t command = 0;
  cAudio_Sound* pendingSound = nullptr;
  CNoise* pendingVoice = nullptr;
  uint32_t listenerMask = 1;
  uint32_t played = 0;  // buffers played since the last start or seek
  int32_t positionMs = 0;
  float requestedSeconds = 0.0f;
  float previousGain = 1.0f;
  int64_t positionFrames = 0;
  int64_t lengthFrames = INT64_MAX;
  OggErrorText* report = nullptr;  // where its messages go; null: nowhere

  SOggChannel() = default;
  SOggChannel(const SOggChannel&) = delete;
  SOggChannel& operator=(const SOggChannel&) = delete;
  ~SOggChannel();

  // Opens the sound: a file stream from its resolved path, else its in-memory data. Success
  // gives state 2; a failure (with a message) leaves state 0. Streams outside the channel and
  // rate bounds are refused.
  bool Open(cAudio_Sound* s);
  // Decodes up to one half into 'buffer' (looping wraps to the start); the byte count, 0 or less
  // at the end or on an error.
  int32_t FillBuffer(uint32_t buffer, bool looping);
  // Decodes up to one half into the current half without handing it to the mixer (toggles the
  // half); the byte count, 0 at the end or on an error.
  int32_t DecodeHalf(bool looping, const uint8_t** out);
  // Stops the source, unqueues its buffers, closes the decoder; state 0, played 0.
  void Close();
  void CloseDecoder();
  bool DecoderOpen() const { return info != nullptr; }
  int32_t Channels() const { return info != nullptr ? info->channels : 1; }
  int32_t Rate() const { return info != nullptr ? static_cast<int32_t>(info->rate) : 44100; }
};

// Appends one formatted message to 'out' (under the caller's lock).
void Ogg_Report(OggErrorText* out, const char* format, ...);

struct SOggThread {
  int64_t lastPoll = 0;
  OggErrorText errors;
  int8_t quit = 0;
  int8_t started = 0;
  int8_t mainThreadPolling = 0;
  std::vector<std::unique_ptr<SOggChannel>> channels;
  int32_t firstChannel = 0;
  std::vector<uint8_t> snapshot;
  std::unique_ptr<Mutex> mutex;
  std::unique_ptr<Thread> thread;  // null when not started or polled on the main thread
};

class COggAudio {
 public:
  COggAudio() = default;
  // A run that ends without Shutdown still joins its decoder threads before their records go.
  ~COggAudio();
  COggAudio(const COggAudio&) = delete;
  COggAudio& operator=(const COggAudio&) = delete;
  // Keeps T threads and C = n - n mod T channels; threads start on first use.
  void Init(int32_t threads, int32_t sources);
  // Starts the sound on the voice's channel: the channel's slot in its thread, -1 when refused.
  int32_t PlaySound(cAudio_Sound* sound, CNoise* voice);
  void PauseChannel(int32_t channel);
  void ResumeChannel(int32_t channel, const CNoise* voice);
  void SetChannelPosition(int32_t channel, float seconds);
  void StopChannel(int32_t channel);
  // The channel of a voice, or null when its thread has not started.
  SOggChannel* FindChannel(int32_t channel);
  // Main-thread service, once per frame: prints thread messages, runs the passes of records
  // polled on the main thread, and ends the voices whose streams have ended.
  void Update();
  // Ends every decoder thread (joined) and frees the channels.
  void Shutdown();
  // Shutdown, keeping the thread and channel counts (threads start again on use): for when the
  // voices or sounds the channels point at go.
  void Reset();
  // True while an active channel has the sound as its current or pending sound.
  bool SoundInUse(const cAudio_Sound* sound);
  // True while the channel still streams or has a command waiting: its source is not free.
  bool ChannelBusy(int32_t channel);
  // Decoder threads running now (for tests and the shut-down check).
  int32_t RunningThreads() const;
  int32_t ChannelTotal() const { return channelTotal_; }
  // Records started while this is on are polled on the main thread (as when a thread cannot
  // be created): offline rendering and tests step them with PollNow.
  void SetThreadsOff(bool off) { threadsOff_ = off; }
  // One pass of every started record polled on the main thread, whatever the clock says.
  void PollNow();
  int32_t ThreadCount() const { return threadCount_; }
  bool ThreadsOff() const { return threadsOff_; }

  // One pass of a record (the thread body, or the main thread when polling); true when it
  // handled a quit request (every channel closed).
  static bool Pass(SOggThread* record);

 private:
  bool StartThread(int32_t k);
  SOggThread* RecordFor(int32_t channel);
  std::vector<std::unique_ptr<SOggThread>> threads_;
  int32_t threadCount_ = 0;
  int32_t channelTotal_ = 0;
  bool threadsOff_ = false;
};

extern COggAudio g_OggAudio;

// The resolved path of a file-streamed sound (through the read sandbox, kept on the sound), or
// null when the file is not there.
const char* Ogg_ResolvePath(cAudio_Sound* sound);
// Fills a sound's duration, rate, channels and frame count from its file or data; false when it
// does not open.
bool Ogg_ReadStreamInfo(cAudio_Sound* sound);
