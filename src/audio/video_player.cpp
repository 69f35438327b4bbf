// The video player over libavformat, libavcodec and libswscale. The session (demuxer, decoder and
// its thread) plays like a media session: commands (start at a position or from where it is,
// pause, close) go to its thread, which answers each with a session event that moves the
// player's state; a presentation clock in 100-ns units paces the frames.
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
#include <libswscale/swscale.h>
}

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

  std::thread thread;
  std::mutex lock;  // guards the commands and the clock
  std::condition_variable wake;
  std::deque<Command> commands;
  bool running = false;
  int64_t clockBase = 0;  // clock time when last started or paused
  std::chrono::steady_clock::time_point startedAt;

  ~VideoSession() {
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

void SeekSession(VideoSession& session, int64_t position) {
  const int64_t target = av_rescale_q(position, AVRational{1, static_cast<int>(kTicksPerSecond)},
                                      session.timeBase);
  av_seek_frame(session.format, session.videoStream, target, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(session.codec);
}

// Decodes the next frame into session.frame: 1 for a frame, 0 at the end, -1 on an error.
int32_t DecodeNext(VideoSession& session) {
  for (;;) {
    const int received = avcodec_receive_frame(session.codec, session.frame);
    if (received == 0) return 1;
    if (received == AVERROR_EOF) return 0;
    if (received != AVERROR(EAGAIN)) return -1;
    const int read = av_read_frame(session.format, session.packet);
    if (read == AVERROR_EOF) {
      if (avcodec_send_packet(session.codec, nullptr) < 0) return 0;
      continue;
    }
    if (read < 0) return -1;
    if (session.packet->stream_index != session.videoStream) {
      av_packet_unref(session.packet);
      continue;
    }
    const int sent = avcodec_send_packet(session.codec, session.packet);
    av_packet_unref(session.packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return -1;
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
        session->wake.wait_for(hold, std::chrono::nanoseconds((due - now) * 100));
      }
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
          VideoPlayer_Invoke(kVideoEventStarted, 0);
          break;
        }
        case CommandKind::kPause: {
          {
            std::lock_guard<std::mutex> hold(session->lock);
            session->clockBase = session->ClockLocked();
            session->running = false;
          }
          VideoPlayer_Invoke(kVideoEventPaused, 0);
          break;
        }
        case CommandKind::kClose: {
          {
            std::lock_guard<std::mutex> hold(session->lock);
            session->clockBase = session->ClockLocked();
            session->running = false;
          }
          VideoPlayer_Invoke(kVideoEventClosed, 0);
          return;
        }
      }
      continue;
    }
    if (framePending) {
      ProcessFrame(*player, *session);
      framePending = false;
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
  }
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
  // The decoded sound is not played, so no stream volume answers: the value stays pending.
  g_Player->requestedVolume = volume;
}

double Video_GetVolume() { return 1.0; }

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
