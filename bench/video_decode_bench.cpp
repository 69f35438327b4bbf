// Video frames at 1280 x 720: the time per frame of the player's frame path (decode, libswscale to
// packed YUY2, then our YUY2 to RGBA conversion into the frame buffer) against plain libavcodec
// decoding of the same file in the same run, the anchor ("anchor_ms_per_frame"); "ours_over_anchor"
// above 1 means the frame path costs more than decoding alone. The file (120 frames of changing
// colours and a moving bar, MPEG-4) is written at start by the test support writer.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "audio/video_player_internal.h"
#include "support/temp_dir.h"
#include "support/video_writer.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 120;

const std::string& VideoPath() {
  static test::TempDir dir;
  static const std::string path = [] {
    test::SolidVideo video;
    video.width = kWidth;
    video.height = kHeight;
    video.framesPerSecond = 30;
    for (int i = 0; i < kFrames; ++i) video.colours.push_back(0x102030u * static_cast<uint32_t>(i));
    const std::string p = dir.File("bench.mp4");
    test::WriteSolidColourVideo(p, video);
    return p;
  }();
  return path;
}

// Decodes every frame; with 'convert', each also goes to YUY2 and on to RGBA as the player does.
// The frames decoded.
int DecodeAll(bool convert) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, VideoPath().c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* decoder = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  AVCodecContext* codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
  codec->thread_count = 1;
  avcodec_open2(codec, decoder, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  SwsContext* scaler = nullptr;
  std::vector<uint8_t> yuy2(static_cast<size_t>(kWidth) * kHeight * 2);
  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  int frames = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(codec, frame) == 0) {
      ++frames;
      if (!convert) continue;
      scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                    static_cast<AVPixelFormat>(frame->format), kWidth, kHeight,
                                    AV_PIX_FMT_YUYV422, SWS_BILINEAR, nullptr, nullptr, nullptr);
      uint8_t* planes[4] = {yuy2.data(), nullptr, nullptr, nullptr};
      int lines[4] = {kWidth * 2, 0, 0, 0};
      sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, lines);
      Video_ConvertYUY2(yuy2.data(), static_cast<int64_t>(yuy2.size()), kWidth * 2, kWidth,
                        kHeight, rgba.data());
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
    drain();
  }
  avcodec_send_packet(codec, nullptr);
  drain();
  benchmark::DoNotOptimize(rgba.data());
  sws_freeContext(scaler);
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&codec);
  avformat_close_input(&format);
  return frames;
}

double MsPerFrame(bool convert) {
  const auto start = std::chrono::steady_clock::now();
  const int frames = DecodeAll(convert);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return frames > 0 ? ms / frames : 0.0;
}

void BM_VideoFramePath720p(benchmark::State& state) {
  VideoPath();
  double best = 1e9;
  for (auto _ : state) best = std::min(best, MsPerFrame(true));
  double anchor = 1e9;
  for (int i = 0; i < 3; ++i) anchor = std::min(anchor, MsPerFrame(false));
  state.counters["ms_per_frame"] = best;
  state.counters["anchor_ms_per_frame"] = anchor;
  state.counters["ours_over_anchor"] = anchor > 0 ? best / anchor : 0.0;
}
BENCHMARK(BM_VideoFramePath720p)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
