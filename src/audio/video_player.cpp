// The video player over libavformat, libavcodec, libswscale and libswresample. The session
// (demuxer, decoders and its thread) plays like a media session: commands (start at a position or
// from where it is, pause, close) go to its thread, which answers each with a session event that
// moves the player's state; a presentation clock in 100-ns units paces the frames. The file's
// sound is decoded on the same thread, converted to 16-bit stereo at 48 kHz and queued, a few
// buffers ahead, on a mixer source that starts, pauses and restarts with the clock; the source's
// gain is the volume service.
#include "audio/video_player.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "audio/al.h"
#include "audio/al_internal.h"
#include "audio/ffmpeg_calls.h"
#include "audio/video_player_internal.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"

VideoHooks g_VideoHooks;

namespace {

constexpr int32_t kDefaultWidth = 1280;
constexpr int32_t kDefaultHeight = 720;
// Frames larger than this on either side are refused at open: no real video needs more, and a
// hostile header would otherwise size the frame buffers.
constexpr int32_t kMaxFrameSide = 8192;
constexpr int64_t kTicksPerSecond = 10000000;  // 100-ns units

Mutex* g_VideoMutex = nullptr;  // "VIDEOMutex": the frame buffer and its size

Mutex& VideoMutex() { return *Mutex::Init(&g_VideoMutex, "VIDEOMutex"); }

// The sound as queued: 16-bit stereo at the mixer's usual rate, in buffers of about 85 ms, at most
// kAudioBuffers of them queued (about 680 ms ahead of the mixer).
constexpr int32_t kAudioRate = 48000;
constexpr int32_t kAudioChannels = 2;
constexpr size_t kAudioChunkFrames = 4096;
constexpr int32_t kAudioBuffers = 8;
// Decoded sound waiting for a free buffer is held up to this many frames; older frames are
// dropped, so a mixer that does not consume (no output device) can't grow it without bound.
constexpr size_t kAudioMaxPendingFrames = kAudioRate * 2;
// How often the session thread looks at the queue while it waits for a frame's time.
constexpr auto kAudioServicePeriod = std::chrono::milliseconds(10);
// Picture packets held while reading ahead for the sound (a file whose sound lies far from its
// pictures gets no further lead than this).
constexpr size_t kMaxHeldVideoPackets = 128;

enum class CommandKind { kStart, kPause, kClose };

struct Command {
  CommandKind kind;
  int64_t position;  // kStart: 100-ns units, -1 to continue from the current position
};

// The demuxer, decoder and thread of one open video.
struct VideoSession {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  int32_t videoStream = -1;
  AVRational timeBase{1, 1};
  int64_t frameLength = 0;  // 100-ns units, for frames that carry no duration
  std::vector<uint8_t> yuy2;  // one converted frame

  // The sound: its decoder and converter, and the mixer source with its buffers (none when the
  // file has no sound, no decoder takes it or no mixer context exists). A buffer's samples live
  // in its slot's vector, which is only refilled once the source has given the buffer back.
  int32_t audioStream = -1;
  AVCodecContext* audioCodec = nullptr;
  AVFrame* audioFrame = nullptr;
  SwrContext* resampler = nullptr;
  bool monoSource = false;  // converted to mono, then each sample doubled into both channels
  uint32_t source = 0;
  float gain = 1.0f;  // the volume last set on the source
  uint32_t buffers[kAudioBuffers] = {};
  std::vector<int16_t> slots[kAudioBuffers];
  std::vector<int32_t> freeSlots;  // indices of buffers not queued
  std::vector<int16_t> pending;    // converted frames waiting for a buffer
  bool audioDrained = false;       // the audio decoder was flushed at the end of the file
  // Picture packets read ahead of the video decoder while the sound is read ahead of the clock.
  std::deque<AVPacket*> videoPackets;
  bool readEnded = false;   // the demuxer reached the end of the file
  bool readFailed = false;  // the demuxer failed

  std::thread thread;
  std::mutex lock;  // guards the commands and the clock
  std::condition_variable wake;
  std::deque<Command> commands;
  bool running = false;
  int64_t clockBase = 0;  // clock time when last started or paused
  std::chrono::steady_clock::time_point startedAt;

  ~VideoSession() {
    ReleaseAudio();
    for (AVPacket* held : videoPackets) av_packet_free(&held);
    swr_free(&resampler);
    av_frame_free(&audioFrame);
    avcodec_free_context(&audioCodec);
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }

  int64_t ClockLocked() const {
    if (!running) return clockBase;
    const auto elapsed = std::chrono::steady_clock::now() - startedAt;
    return clockBase + std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100;
  }

  // Stops the source and gives back every buffer before deleting them, so no buffer goes while
  // queued; the slots' samples are freed with the session, after the mixer has let them go.
  void ReleaseAudio() {
    if (source == 0) return;
    alSourceStop(source);
    int32_t queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    uint32_t ids[kAudioBuffers] = {};
    if (queued > 0 && queued <= kAudioBuffers) alSourceUnqueueBuffers(source, queued, ids);
    alDeleteSources(1, &source);
    alDeleteBuffers(kAudioBuffers, buffers);
    source = 0;
  }

  void Post(Command command) {
    {
      std::lock_guard<std::mutex> hold(lock);
      commands.push_back(command);
    }
    wake.notify_all();
  }
};

struct VideoPlayer {
  std::unique_ptr<VideoSession> session;
  std::atomic<int32_t> state{0};
  uint64_t duration = 0;  // 100-ns units
  std::atomic<bool> loop{false};
  double appliedVolume = -1.0;
  double requestedVolume = 1.0;
  int32_t frameWidth = kDefaultWidth;
  int32_t frameHeight = kDefaultHeight;
  int32_t stride = 0;  // bytes per YUY2 row
  std::atomic<int32_t> lastStatus{0};
  std::atomic<int64_t> lastStart{-2};
  // The frame callback's part: it exists from an open until the session is released.
  bool hasCallback = false;
  uint8_t* frameBuffer = nullptr;  // MemoryManager block, under "VIDEOMutex"
  int32_t frameSize = 0;
};

std::unique_ptr<VideoPlayer> g_Player;

void FreeFrameBuffer(VideoPlayer& player) {
  MutexLock hold(VideoMutex());
  qb_free(player.frameBuffer);
  player.frameBuffer = nullptr;
  player.frameSize = 0;
}

void ReleasePlayer() {
  if (g_Player == nullptr) return;
  FreeFrameBuffer(*g_Player);
  g_Player.reset();
  g_pDebugConsole->Output("Video player being freed\n");
}

void PostType(const char* type) {
  if (g_VideoHooks.queueTypeEvent != nullptr) g_VideoHooks.queueTypeEvent(type, kVideoEventKind);
}

void SessionStart(VideoPlayer& player, int64_t position) {
  player.lastStart = position;
  if (player.session != nullptr) player.session->Post({CommandKind::kStart, position});
}

// Converts a decoded frame to YUY2 and from there into the frame buffer (the frame callback).
void ProcessFrame(VideoPlayer& player, VideoSession& session) {
  AVFrame* frame = session.frame;
  const int32_t width = player.frameWidth;
  const int32_t height = player.frameHeight;
  session.scaler = sws_getCachedContext(session.scaler, frame->width, frame->height,
                                        static_cast<AVPixelFormat>(frame->format), width, height,
                                        AV_PIX_FMT_YUYV422, SWS_BILINEAR, nullptr, nullptr,
                                        nullptr);
  if (session.scaler == nullptr) return;
  const size_t sampleBytes = static_cast<size_t>(player.stride) * static_cast<size_t>(height);
  session.yuy2.resize(sampleBytes);
  uint8_t* planes[4] = {session.yuy2.data(), nullptr, nullptr, nullptr};
  int lines[4] = {player.stride, 0, 0, 0};
  if (sws_scale(session.scaler, frame->data, frame->linesize, 0, frame->height, planes, lines) <=
      0) {
    return;
  }
  MutexLock hold(VideoMutex());
  const int32_t size = width * height * 4;
  if (size != player.frameSize) {
    qb_free(player.frameBuffer);
    player.frameBuffer = static_cast<uint8_t*>(qb_calloc(sampleBytes * 2, 1));
    player.frameSize = player.frameBuffer != nullptr ? size : 0;
    if (player.frameBuffer == nullptr) return;
  }
  Video_ConvertYUY2(session.yuy2.data(), static_cast<int64_t>(sampleBytes), player.stride, width,
                    height, player.frameBuffer);
}

// ---- The sound (session thread) ----

// Appends a decoded audio frame, converted, to the pending frames; a null frame takes out what
// the converter still holds.
void ConvertAudio(VideoSession& session, const AVFrame* frame) {
  const int samples = frame != nullptr ? frame->nb_samples : 0;
  // A frame longer than the pending limit is from a hostile file: it is skipped, not sized.
  if (samples < 0 || static_cast<size_t>(samples) > kAudioMaxPendingFrames) return;
  if (frame != nullptr && samples == 0) return;
  const int capacity = swr_get_out_samples(session.resampler, samples);
  if (capacity <= 0) return;
  const size_t at = session.pending.size();
  session.pending.resize(at + static_cast<size_t>(capacity) * kAudioChannels);
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(session.pending.data() + at)};
  const int converted =
      swr_convert(session.resampler, out, capacity,
                  frame != nullptr ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                  samples);
  const size_t frames = static_cast<size_t>(std::max(converted, 0));
  if (session.monoSource) {
    // In place from the back: frame i moves from at + i to at + 2i and at + 2i + 1.
    int16_t* samples = session.pending.data() + at;
    for (size_t i = frames; i-- > 0;) {
      samples[2 * i + 1] = samples[i];
      samples[2 * i] = samples[i];
    }
  }
  session.pending.resize(at + frames * kAudioChannels);
  const size_t limit = kAudioMaxPendingFrames * kAudioChannels;
  if (session.pending.size() > limit) {
    session.pending.erase(session.pending.begin(),
                          session.pending.end() - static_cast<std::ptrdiff_t>(limit));
  }
}

// Hands one audio packet (null: the end of the file) to the audio decoder and converts what it
// gives back. A packet the decoder refuses is skipped: the picture goes on without it.
void DecodeAudio(VideoSession& session, const AVPacket* packet) {
  if (avcodec_send_packet(session.audioCodec, packet) < 0) return;
  while (avcodec_receive_frame(session.audioCodec, session.audioFrame) == 0) {
    ConvertAudio(session, session.audioFrame);
    av_frame_unref(session.audioFrame);
  }
  if (packet == nullptr) ConvertAudio(session, nullptr);
}

// Takes back the buffers the mixer has played, fills free ones with pending frames (a whole
// chunk, or what is left once the file's sound has ended) and keeps the source playing while the
// clock runs.
void ServiceAudio(VideoSession& session, bool running) {
  if (session.source == 0) return;
  int32_t processed = 0;
  alGetSourcei(session.source, AL_BUFFERS_PROCESSED, &processed);
  processed = std::clamp(processed, 0, kAudioBuffers);
  if (processed > 0) {
    uint32_t ids[kAudioBuffers] = {};
    alSourceUnqueueBuffers(session.source, processed, ids);
    for (int32_t i = 0; i < processed; ++i) {
      for (int32_t slot = 0; slot < kAudioBuffers; ++slot) {
        if (session.buffers[slot] == ids[i]) session.freeSlots.push_back(slot);
      }
    }
  }
  const size_t chunk = kAudioChunkFrames * kAudioChannels;
  size_t used = 0;
  while (!session.freeSlots.empty()) {
    const size_t left = session.pending.size() - used;
    if (left == 0 || (left < chunk && !session.audioDrained)) break;
    const size_t take = std::min(left, chunk);
    const int32_t slot = session.freeSlots.back();
    session.freeSlots.pop_back();
    std::vector<int16_t>& samples = session.slots[slot];
    samples.assign(session.pending.begin() + static_cast<std::ptrdiff_t>(used),
                   session.pending.begin() + static_cast<std::ptrdiff_t>(used + take));
    used += take;
    alBufferData(session.buffers[slot], AL_FORMAT_STEREO16, samples.data(),
                 static_cast<int32_t>(samples.size() * sizeof(int16_t)), kAudioRate);
    alSourceQueueBuffers(session.source, 1, &session.buffers[slot]);
  }
  session.pending.erase(session.pending.begin(),
                        session.pending.begin() + static_cast<std::ptrdiff_t>(used));
  int32_t queued = 0;
  int32_t state = 0;
  alGetSourcei(session.source, AL_BUFFERS_QUEUED, &queued);
  alGetSourcei(session.source, AL_SOURCE_STATE, &state);
  if (running && queued > 0 && state != AL_PLAYING) alSourcePlay(session.source);
}

// A seek: everything queued or pending belongs to the old position.
void FlushAudio(VideoSession& session) {
  if (session.source == 0) return;
  session.pending.clear();
  alSourceStop(session.source);
  ServiceAudio(session, false);  // takes back every buffer the stop released
  alSourcei(session.source, AL_BUFFER, 0);  // the next buffer plays from its first frame
  session.audioDrained = false;
  avcodec_flush_buffers(session.audioCodec);
  swr_close(session.resampler);
  swr_init(session.resampler);
}

// Reads the next packet of the file: sound goes to its decoder, a picture packet waits in the
// session's queue for the video decoder, anything else is dropped. The end of the file drains the
// sound's decoder.
void ReadPacket(VideoSession& session) {
  const int read = av_read_frame(session.format, session.packet);
  if (read == AVERROR_EOF) {
    session.readEnded = true;
    if (session.source != 0 && !session.audioDrained) {
      DecodeAudio(session, nullptr);
      session.audioDrained = true;
    }
    return;
  }
  if (read < 0) {
    session.readFailed = true;
    return;
  }
  if (session.source != 0 && session.packet->stream_index == session.audioStream) {
    DecodeAudio(session, session.packet);
  } else if (session.packet->stream_index == session.videoStream) {
    AVPacket* kept = av_packet_alloc();
    if (kept == nullptr) {
      session.readFailed = true;
    } else {
      av_packet_move_ref(kept, session.packet);
      session.videoPackets.push_back(kept);
    }
  }
  av_packet_unref(session.packet);
}

// Reads ahead of the picture until the sound has a full queue and a chunk more waiting, so the
// mixer never runs dry between two frames; bounded by the picture packets it may hold.
void ReadAhead(VideoSession& session) {
  if (session.source == 0) return;
  int32_t queued = 0;
  alGetSourcei(session.source, AL_BUFFERS_QUEUED, &queued);
  const size_t wanted = (static_cast<size_t>(kAudioBuffers) + 1) * kAudioChunkFrames;
  while (!session.readEnded && !session.readFailed &&
         session.videoPackets.size() < kMaxHeldVideoPackets &&
         static_cast<size_t>(std::max(queued, 0)) * kAudioChunkFrames +
                 session.pending.size() / kAudioChannels <
             wanted) {
    ReadPacket(session);
  }
}

void DropHeldPackets(VideoSession& session) {
  for (AVPacket* packet : session.videoPackets) av_packet_free(&packet);
  session.videoPackets.clear();
  session.readEnded = false;
  session.readFailed = false;
}

void SeekSession(VideoSession& session, int64_t position) {
  const int64_t target = av_rescale_q(position, AVRational{1, static_cast<int>(kTicksPerSecond)},
                                      session.timeBase);
  av_seek_frame(session.format, session.videoStream, target, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(session.codec);
  DropHeldPackets(session);
  FlushAudio(session);
}

// Decodes the next frame into session.frame: 1 for a frame, 0 at the end, -1 on an error.
int32_t DecodeNext(VideoSession& session) {
  for (;;) {
    const int received = avcodec_receive_frame(session.codec, session.frame);
    if (received == 0) return 1;
    if (received == AVERROR_EOF) return 0;
    if (received != AVERROR(EAGAIN)) return -1;
    if (!session.videoPackets.empty()) {
      AVPacket* packet = session.videoPackets.front();
      session.videoPackets.pop_front();
      const int sent = avcodec_send_packet(session.codec, packet);
      av_packet_free(&packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) return -1;
      continue;
    }
    if (session.readFailed) return -1;
    if (session.readEnded) {
      if (avcodec_send_packet(session.codec, nullptr) < 0) return 0;
      continue;
    }
    ReadPacket(session);
  }
}

// The session thread: carries out commands, decodes and paces the frames by their presentation
// times, and reports the end of the presentation once the clock passes its end.
void SessionThread(VideoPlayer* player, VideoSession* session) {
  bool framePending = false;  // session.frame holds a decoded frame waiting for its time
  int64_t frameTime = 0;
  bool ended = false;          // the decoder has no more frames
  bool failed = false;         // a decode error: frames stop, commands still run
  bool endReported = false;
  int64_t endTime = static_cast<int64_t>(player->duration);
  for (;;) {
    Command command{};
    bool haveCommand = false;
    bool serviceDue = false;
    {
      std::unique_lock<std::mutex> hold(session->lock);
      for (;;) {
        if (!session->commands.empty()) {
          command = session->commands.front();
          session->commands.pop_front();
          haveCommand = true;
          break;
        }
        if (!session->running || failed || endReported) {
          session->wake.wait(hold);
          continue;
        }
        const int64_t now = session->ClockLocked();
        int64_t due = 0;
        if (framePending) {
          due = frameTime;
        } else if (ended) {
          due = endTime;
        } else {
          break;  // decode the next frame
        }
        if (now >= due) break;
        auto wait = std::chrono::nanoseconds((due - now) * 100);
        if (session->source != 0 && wait > kAudioServicePeriod) {
          if (session->wake.wait_for(hold, kAudioServicePeriod) == std::cv_status::timeout) {
            serviceDue = true;
            break;
          }
          continue;
        }
        session->wake.wait_for(hold, wait);
      }
    }
    if (serviceDue) {
      ReadAhead(*session);
      ServiceAudio(*session, true);
      continue;
    }
    if (haveCommand) {
      switch (command.kind) {
        case CommandKind::kStart: {
          if (command.position >= 0) {
            SeekSession(*session, command.position);
            framePending = false;
            ended = false;
            failed = false;
            endReported = false;
          }
          {
            std::lock_guard<std::mutex> hold(session->lock);
            if (command.position >= 0) session->clockBase = command.position;
            session->running = true;
            session->startedAt = std::chrono::steady_clock::now();
          }
          ReadAhead(*session);
          ServiceAudio(*session, true);
          VideoPlayer_Invoke(kVideoEventStarted, 0);
          break;
        }
        case CommandKind::kPause: {
          {
            std::lock_guard<std::mutex> hold(session->lock);
            session->clockBase = session->ClockLocked();
            session->running = false;
          }
          if (session->source != 0) alSourcePause(session->source);
          VideoPlayer_Invoke(kVideoEventPaused, 0);
          break;
        }
        case CommandKind::kClose: {
          {
            std::lock_guard<std::mutex> hold(session->lock);
            session->clockBase = session->ClockLocked();
            session->running = false;
          }
          if (session->source != 0) alSourceStop(session->source);
          VideoPlayer_Invoke(kVideoEventClosed, 0);
          return;
        }
      }
      continue;
    }
    if (framePending) {
      ProcessFrame(*player, *session);
      framePending = false;
      ReadAhead(*session);
      ServiceAudio(*session, true);
      continue;
    }
    if (ended) {
      endReported = true;
      VideoPlayer_Invoke(kVideoEventEndOfPresentation, 0);
      continue;
    }
    const int32_t decoded = DecodeNext(*session);
    if (decoded < 0) {
      failed = true;
      VideoPlayer_Invoke(kVideoEventError, kVideoStatusFailed);
    } else if (decoded == 0) {
      ended = true;
    } else {
      const int64_t pts = session->frame->best_effort_timestamp;
      frameTime = pts == AV_NOPTS_VALUE
                      ? 0
                      : av_rescale_q(pts, session->timeBase,
                                     AVRational{1, static_cast<int>(kTicksPerSecond)});
      int64_t length = av_rescale_q(session->frame->pkt_duration, session->timeBase,
                                    AVRational{1, static_cast<int>(kTicksPerSecond)});
      if (length <= 0) length = session->frameLength;
      const int64_t frameEnd = frameTime + length;
      endTime = std::max(endTime, frameEnd);
      framePending = true;
    }
    ReadAhead(*session);
    ServiceAudio(*session, true);
  }
}

// Opens the file's best audio stream, when it has one that decodes, onto a new mixer source. A
// sound that can't be played leaves the picture to play alone.
void OpenAudio(VideoSession& session) {
  if (alcGetCurrentContext() == nullptr) return;
  const int best = av_find_best_stream(session.format, AVMEDIA_TYPE_AUDIO, -1,
                                       session.videoStream, nullptr, 0);
  if (best < 0) return;
  const AVCodecParameters* parameters = session.format->streams[best]->codecpar;
  // A rate or a channel count no real file has is refused before the converter sizes anything.
  if (parameters->sample_rate <= 0 || parameters->sample_rate > 768000 ||
      parameters->ch_layout.nb_channels <= 0 || parameters->ch_layout.nb_channels > 64) {
    return;
  }
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  if (decoder == nullptr) return;
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  if (codec == nullptr) return;
  session.audioCodec = codec;
  if (avcodec_parameters_to_context(codec, parameters) < 0) return;
  codec->thread_count = 1;
  if (avcodec_open2(codec, decoder, nullptr) < 0) return;
  session.audioFrame = av_frame_alloc();
  if (session.audioFrame == nullptr) return;
  // Mono is converted as mono and then doubled: the converter's own upmix would lower it by 3 dB.
  session.monoSource = codec->ch_layout.nb_channels == 1;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
  if (swr_alloc_set_opts2(&session.resampler, session.monoSource ? &mono : &stereo, AV_SAMPLE_FMT_S16, kAudioRate,
                          &codec->ch_layout, codec->sample_fmt, codec->sample_rate, 0,
                          nullptr) < 0 ||
      swr_init(session.resampler) < 0) {
    return;
  }
  alGenSources(1, &session.source);
  if (session.source == 0) return;
  alGenBuffers(kAudioBuffers, session.buffers);
  for (int32_t slot = 0; slot < kAudioBuffers; ++slot) {
    if (session.buffers[slot] == 0) {
      session.ReleaseAudio();
      return;
    }
    session.freeSlots.push_back(kAudioBuffers - 1 - slot);
  }
  // Heard as it is, as a system sound renderer would play it: neither panned nor attenuated.
  alSourcei(session.source, AL_SOURCE_FLAT, 1);
  alSourcei(session.source, AL_SOURCE_RELATIVE, 1);
  alSource3f(session.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSourcef(session.source, AL_GAIN, 1.0f);
  session.audioStream = best;
}

// Opens the file into a session; null, with nothing left open, when the file can't be played.
std::unique_ptr<VideoSession> OpenSession(VideoPlayer& player, const char* path) {
  if (Ffmpeg_Calls() == nullptr) return nullptr;
  av_log_set_level(AV_LOG_FATAL);  // a bad file is answered by the open's result, not chatter
  auto session = std::make_unique<VideoSession>();
  // The path names a local file, whatever it looks like: "name:rest" is not taken for a network
  // or pipe protocol, and nothing the file holds (a playlist) can reach beyond local files.
  const std::string url = std::string("file:") + path;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const int opened = avformat_open_input(&session->format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return nullptr;
  if (avformat_find_stream_info(session->format, nullptr) < 0) return nullptr;
  const int best =
      av_find_best_stream(session->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (best < 0) return nullptr;
  AVStream* stream = session->format->streams[best];
  const AVCodecParameters* parameters = stream->codecpar;
  if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > kMaxFrameSide ||
      parameters->height > kMaxFrameSide) {
    return nullptr;
  }
  const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
  if (decoder == nullptr) return nullptr;
  session->codec = avcodec_alloc_context3(decoder);
  if (session->codec == nullptr) return nullptr;
  if (avcodec_parameters_to_context(session->codec, parameters) < 0) return nullptr;
  session->codec->thread_count = 1;
  if (avcodec_open2(session->codec, decoder, nullptr) < 0) return nullptr;
  session->frame = av_frame_alloc();
  session->packet = av_packet_alloc();
  if (session->frame == nullptr || session->packet == nullptr) return nullptr;
  session->videoStream = best;
  session->timeBase = stream->time_base;
  if (session->timeBase.num <= 0 || session->timeBase.den <= 0) return nullptr;
  // The last frame stays on screen for one frame's time even when its packet gives no length.
  AVRational rate = stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) {
    session->frameLength =
        std::min<int64_t>(av_rescale_q(1, av_inv_q(rate), AVRational{1, 10000000}), kTicksPerSecond);
  }

  const int64_t duration = session->format->duration;
  player.duration = duration > 0 ? static_cast<uint64_t>(duration) * 10u : 0u;
  player.frameWidth = parameters->width;
  player.frameHeight = parameters->height;
  int32_t strideWidth = parameters->width;
  if (parameters->codec_id == AV_CODEC_ID_H264) strideWidth = (strideWidth + 15) & ~15;
  player.stride = 2 * strideWidth;
  OpenAudio(*session);
  return session;
}

// Joins the session thread after asking it to close, then frees the session.
void EndSession(VideoPlayer& player) {
  if (player.session == nullptr) return;
  if (player.session->thread.joinable()) {
    player.session->Post({CommandKind::kClose, 0});
    player.session->thread.join();
  }
  player.session.reset();
}

// Sets the sound's gain to the requested volume (single precision, held to the channel volume's
// range 0 ... 1; NaN is silence); false when there is no sound to set.
bool ApplyVolume(VideoPlayer& player) {
  if (player.session == nullptr || player.session->source == 0) return false;
  const double v = player.requestedVolume;
  const float gain = v >= 0.0 ? static_cast<float>(std::min(v, 1.0)) : 0.0f;
  alSourcef(player.session->source, AL_GAIN, gain);
  player.session->gain = gain;
  return true;
}

}  // namespace

void Video_ConvertYUY2(const uint8_t* source, int64_t sourceBytes, int32_t stride, int32_t width,
                       int32_t height, uint8_t* dest) {
  auto clamp = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  uint8_t* out = dest;
  for (int32_t row = 0; row < height; ++row) {
    const int64_t rowStart = static_cast<int64_t>(row) * stride;
    for (int32_t pair = 0; pair < width / 2; ++pair) {
      const int64_t at = rowStart + static_cast<int64_t>(pair) * 4;
      if (sourceBytes - at < 4) return;
      const uint8_t* p = source + at;
      const int32_t d = p[1] - 128;
      const int32_t e = p[3] - 128;
      for (int32_t y : {p[0], p[2]}) {
        const int32_t c = y - 16;
        out[0] = clamp((298 * c + 409 * e + 128) / 256);
        out[1] = clamp((298 * c - 100 * d - 208 * e + 128) / 256);
        out[2] = clamp((298 * c + 516 * d + 128) / 256);
        out[3] = 255;
        out += 4;
      }
    }
    // An odd width leaves its last pixel of each row as it was.
    out += (width % 2) * 4;
  }
}

int32_t VideoPlayer_State() { return g_Player != nullptr ? g_Player->state.load() : -1; }

void VideoPlayer_Invoke(int32_t eventType, int32_t status) {
  VideoPlayer* player = g_Player.get();
  if (player == nullptr) return;
  player->lastStatus = status;
  // Once a close is asked for, only the session's closing moves the state on, so a start or a
  // pause that was still queued can't undo the request.
  const int32_t state = player->state;
  if ((state == kVideoStateCloseRequested || state == kVideoStateClosing) &&
      eventType != kVideoEventClosed) {
    return;
  }
  if (status < 0) {
    player->state = kVideoStateCloseRequested;
    return;
  }
  switch (eventType) {
    case kVideoEventError:
    case kVideoEventSinkInvalidated:
      player->state = kVideoStateCloseRequested;
      break;
    case kVideoEventStarted:
      player->state = kVideoStatePlaying;
      PostType("video_start");
      break;
    case kVideoEventPaused:
      player->state = kVideoStatePaused;
      break;
    case kVideoEventStopped:
      player->state = kVideoStateStopped;
      break;
    case kVideoEventClosed:
      player->state = kVideoStateSessionClosed;
      break;
    case kVideoEventEndOfPresentation:
      if (player->loop) {
        SessionStart(*player, 0);
      } else {
        player->state = kVideoStateCloseRequested;
      }
      break;
    default:
      break;
  }
}

void VideoPlayer_CreateIdleForTest(int32_t state) {
  if (g_Player == nullptr) g_Player = std::make_unique<VideoPlayer>();
  g_Player->state = state;
}

int64_t VideoPlayer_LastStartPosition() {
  return g_Player != nullptr ? g_Player->lastStart.load() : -2;
}

void Video_Open(const char* path) {
  if (g_Player == nullptr) {
    g_Player = std::make_unique<VideoPlayer>();
  } else if (g_Player->state != kVideoStateReleased) {
    g_pDebugConsole->Output("Please close video player before attempting to play a new one\n");
    return;
  }
  VideoPlayer& player = *g_Player;
  player.appliedVolume = -1.0;
  player.requestedVolume = 1.0;
  std::unique_ptr<VideoSession> session =
      path != nullptr ? OpenSession(player, path) : nullptr;
  if (session == nullptr) {
    ReleasePlayer();
    return;
  }
  player.hasCallback = true;
  player.session = std::move(session);
  player.state = kVideoStateOpened;
  VideoSession* raw = player.session.get();
  SessionStart(player, -1);
  raw->thread = std::thread(SessionThread, &player, raw);
}

void Video_Close() {
  if (g_Player != nullptr && g_Player->session != nullptr) {
    g_Player->state = kVideoStateCloseRequested;
  }
}

void Video_Pause() {
  if (g_Player != nullptr && g_Player->session != nullptr) {
    g_Player->session->Post({CommandKind::kPause, 0});
  }
}

void Video_Resume() {
  if (g_Player != nullptr && g_Player->session != nullptr) SessionStart(*g_Player, -1);
}

void Video_SeekTo(double milliseconds) {
  if (g_Player == nullptr || g_Player->session == nullptr) return;
  if (!(milliseconds >= 0.0)) milliseconds = 0.0;  // NaN and negative positions start at 0
  milliseconds = std::min(milliseconds, 9.0e11);
  SessionStart(*g_Player, static_cast<int64_t>(milliseconds * 10000.0));
}

void Video_EnableLoop(bool on) {
  if (g_Player != nullptr) g_Player->loop = on;
}

void Video_SetVolume(double volume) {
  if (g_Player == nullptr || volume == g_Player->appliedVolume) return;
  g_Player->requestedVolume = volume;
  // Without a sound the value stays pending: the next update tries again.
  if (ApplyVolume(*g_Player)) g_Player->appliedVolume = volume;
}

double Video_GetVolume() {
  if (g_Player == nullptr || g_Player->session == nullptr || g_Player->session->source == 0) {
    return 1.0;
  }
  return g_Player->session->gain;
}

double Video_GetDuration() {
  return g_Player != nullptr ? static_cast<double>(g_Player->duration) / 10000.0 : 0.0;
}

double Video_GetPosition() {
  if (g_Player == nullptr || g_Player->session == nullptr) return 0.0;
  VideoSession& session = *g_Player->session;
  std::lock_guard<std::mutex> hold(session.lock);
  return static_cast<double>(session.ClockLocked()) / 10000.0;
}

int32_t Video_GetStatus() {
  if (g_Player == nullptr) return 0;
  switch (g_Player->state.load()) {
    case kVideoStateOpened:
      return 1;
    case kVideoStatePlaying:
      return 2;
    case kVideoStatePaused:
      return 3;
    default:
      return 0;
  }
}

bool Video_IsLooping() { return g_Player != nullptr && g_Player->loop; }

void Video_Update() {
  if (g_Player == nullptr) return;
  VideoPlayer& player = *g_Player;
  if (player.requestedVolume != player.appliedVolume && ApplyVolume(player)) {
    player.appliedVolume = player.requestedVolume;
  }
  if (player.state == kVideoStateCloseRequested && player.session != nullptr) {
    player.state = kVideoStateClosing;
    player.session->Post({CommandKind::kClose, 0});
  }
  if (player.state == kVideoStateSessionClosed) {
    player.state = kVideoStateReleased;
    EndSession(player);
    FreeFrameBuffer(player);
    player.hasCallback = false;
    PostType("video_end");
  }
}

double Video_IsClosed() {
  if (g_Player == nullptr || g_Player->state == kVideoStateReleased) return -1.0;
  return 0.0;
}

bool Video_CopyFrame(uint8_t* dest, int32_t width, int32_t height) {
  if (g_Player == nullptr || !g_Player->hasCallback || dest == nullptr) return false;
  MutexLock hold(VideoMutex());
  const int64_t wanted = static_cast<int64_t>(std::max(width, 0)) * std::max(height, 0) * 4;
  const int64_t bytes = std::min<int64_t>(wanted, g_Player->frameSize);
  if (bytes > 0) std::memcpy(dest, g_Player->frameBuffer, static_cast<size_t>(bytes));
  return true;
}

bool Video_GetFrameSize(int32_t* width, int32_t* height) {
  if (g_Player == nullptr) return false;
  *width = g_Player->frameWidth;
  *height = g_Player->frameHeight;
  return true;
}

void Video_Shutdown() {
  if (g_Player == nullptr) return;
  EndSession(*g_Player);
  ReleasePlayer();
}

std::vector<int16_t> VideoPlayer_QueuedAudioForTest() {
  std::vector<int16_t> samples;
  if (g_Player == nullptr || g_Player->session == nullptr || g_Player->session->source == 0) {
    return samples;
  }
  ALContextLock lock;
  if (lock.context() == nullptr) return samples;
  for (const ALsource* s = lock.context()->activeHead; s != nullptr; s = s->next) {
    if (s->id != g_Player->session->source) continue;
    for (const ALbuffer* b = s->queueHead; b != nullptr; b = b->queueNext) {
      if (b->format != AL_FORMAT_STEREO16 || b->frequency != kAudioRate) continue;
      const auto* data = static_cast<const int16_t*>(b->data);
      samples.insert(samples.end(), data, data + b->size / sizeof(int16_t));
    }
  }
  return samples;
}

uint32_t VideoPlayer_AudioSourceForTest() {
  if (g_Player == nullptr || g_Player->session == nullptr) return 0;
  return g_Player->session->source;
}
