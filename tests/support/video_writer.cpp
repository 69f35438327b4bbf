// Solid-colour test videos over libavformat and libavcodec's MPEG-4 encoder at its finest
// quantiser, so a decoded colour lands within a few steps of the one written.
#include "support/video_writer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace test {
namespace {

// Limited-range BT.601, the inverse of the player's YUY2 conversion.
void RgbToYuv(uint32_t rgb, uint8_t* y, uint8_t* u, uint8_t* v) {
  const double r = (rgb >> 16) & 0xFF;
  const double g = (rgb >> 8) & 0xFF;
  const double b = rgb & 0xFF;
  // Rounds before clamping; the long bounds match the type lround returns, as std::clamp needs.
  // Pure red, 0xFF0000, comes out as y 81, u 90, v 240.
  auto byte = [](double x) { return static_cast<uint8_t>(std::clamp(std::lround(x), 0L, 255L)); };
  *y = byte(16.0 + (65.738 * r + 129.057 * g + 25.064 * b) / 256.0);
  *u = byte(128.0 + (-37.945 * r - 74.494 * g + 112.439 * b) / 256.0);
  *v = byte(128.0 + (112.439 * r - 94.154 * g - 18.285 * b) / 256.0);
}

// Owns all that the writing allocates, so that any early return releases it. The streams belong to
// the format context and go with it. The output file is closed first, because it is reached
// through that context.
struct Writer {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVCodecContext* audio = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  ~Writer() {
    av_packet_free(&packet);
    av_frame_free(&sound);
    avcodec_free_context(&audio);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

// Sends one frame (null: the end) and writes every packet the encoder gives back.
bool Encode(Writer& w, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  // One frame in may give no packet, one or several, so the loop drains the encoder until it asks
  // for more input (EAGAIN) or, after the null frame, reports its end. Both count as success.
  if (avcodec_send_frame(codec, frame) < 0) return false;
  for (;;) {
    const int got = avcodec_receive_packet(codec, w.packet);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return false;
    if (w.packet->duration <= 0) w.packet->duration = 1;  // one frame, so the last one has a length
    // Packets carry times in the encoder's ticks, but the muxer may have picked another time base
    // for the stream when it wrote the header. Tick 3 at 1/10 s becomes 300 at 1/1000 s. The
    // duration of 1 set above is in encoder ticks too, so it has to be set before this.
    av_packet_rescale_ts(w.packet, codec->time_base, stream->time_base);
    w.packet->stream_index = stream->index;
    // Takes over the packet's reference and leaves it blank, so the same packet can serve the next
    // round.
    if (av_interleaved_write_frame(w.format, w.packet) < 0) return false;
  }
}

// The tone's stream: 16-bit PCM at the video's sample rate.
std::string AddTone(Writer& w, const SolidVideo& video, AVStream** out) {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
  if (encoder == nullptr) return "no PCM encoder";
  AVStream* stream = avformat_new_stream(w.format, nullptr);
  w.audio = avcodec_alloc_context3(encoder);
  if (stream == nullptr || w.audio == nullptr) return "out of memory";
  w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
  w.audio->sample_rate = video.sampleRate;
  av_channel_layout_default(&w.audio->ch_layout, video.toneChannels);
  // One tick per sample, which lets EncodeTone use a sample's index as its timestamp.
  w.audio->time_base = AVRational{1, video.sampleRate};
  if (avcodec_open2(w.audio, encoder, nullptr) < 0) return "PCM encoder refused the settings";
  if (avcodec_parameters_from_context(stream->codecpar, w.audio) < 0) return "audio parameters";
  stream->time_base = w.audio->time_base;
  *out = stream;
  return "";
}

// Encodes the tone's samples [from, to).
bool EncodeTone(Writer& w, AVStream* stream, const SolidVideo& video, int64_t from, int64_t to) {
  if (to <= from) return true;
  // Drops the previous chunk's buffer and resets the frame's fields. Format, rate, sample count
  // and layout must therefore be set again before av_frame_get_buffer, which sizes the new buffer
  // from them.
  av_frame_unref(w.sound);
  w.sound->format = AV_SAMPLE_FMT_S16;
  w.sound->sample_rate = video.sampleRate;
  w.sound->nb_samples = static_cast<int>(to - from);
  if (av_channel_layout_copy(&w.sound->ch_layout, &w.audio->ch_layout) < 0) return false;
  if (av_frame_get_buffer(w.sound, 0) < 0) return false;
  auto* samples = reinterpret_cast<int16_t*>(w.sound->data[0]);
  for (int64_t i = from; i < to; ++i) {
    // The phase comes from the sample's index in the whole tone, not in this chunk, so the sine
    // runs on without a jump between chunks.
    const double phase = 2.0 * std::numbers::pi * video.toneHz * static_cast<double>(i) /
                         video.sampleRate;
    // The amplitude must stay within 0..1 for the result to fit 16 bits; 0.5 peaks at about
    // 16,384.
    const auto s =
        static_cast<int16_t>(std::lround(32767.0 * video.toneAmplitude * std::sin(phase)));
    // The format is interleaved: the same sample is written once for each channel before the next
    // one.
    for (int32_t c = 0; c < video.toneChannels; ++c) *samples++ = s;
  }
  w.sound->pts = from;
  return Encode(w, w.audio, stream, w.sound);
}

}  // namespace

// The order of steps matters: both streams exist and both encoders are open before the header is
// written, packets follow the header, and the encoders are flushed before the trailer. A failure
// returns its text at once and Writer's destructor cleans up; a partly written file may stay on
// disk.
std::string WriteSolidColourVideo(const std::string& path, const SolidVideo& video) {
  Writer w;
  if (avformat_alloc_output_context2(&w.format, nullptr, nullptr, path.c_str()) < 0) {
    return "no container for " + path;
  }
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  if (encoder == nullptr) return "no MPEG-4 encoder";
  AVStream* stream = avformat_new_stream(w.format, nullptr);
  w.codec = avcodec_alloc_context3(encoder);
  if (stream == nullptr || w.codec == nullptr) return "out of memory";
  w.codec->width = video.width;
  w.codec->height = video.height;
  w.codec->pix_fmt = AV_PIX_FMT_YUV420P;
  // One tick per frame, so a frame's timestamp is simply its index in the colours.
  w.codec->time_base = AVRational{1, video.framesPerSecond};
  w.codec->framerate = AVRational{video.framesPerSecond, 1};
  w.codec->gop_size = 1;
  w.codec->max_b_frames = 0;
  // Makes the encoder hold a fixed quantiser, taken from global_quality in lambda units, instead
  // of aiming at a bit rate.
  w.codec->flags |= AV_CODEC_FLAG_QSCALE;
  w.codec->global_quality = FF_QP2LAMBDA * 1;
  // Some containers keep the codec's headers in the file header, not in the packets. The flag has
  // to be set before the encoder opens, so that the parameters copied to the stream below include
  // them.
  if ((w.format->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
    w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (avcodec_open2(w.codec, encoder, nullptr) < 0) return "encoder refused the settings";
  if (avcodec_parameters_from_context(stream->codecpar, w.codec) < 0) return "stream parameters";
  stream->time_base = w.codec->time_base;
  AVStream* toneStream = nullptr;
  if (video.toneHz > 0.0) {
    const std::string failed = AddTone(w, video, &toneStream);
    if (!failed.empty()) return failed;
  }
  if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return "can't write " + path;
  if (avformat_write_header(w.format, nullptr) < 0) return "header";
  w.frame = av_frame_alloc();
  w.sound = av_frame_alloc();
  w.packet = av_packet_alloc();
  if (w.frame == nullptr || w.sound == nullptr || w.packet == nullptr) return "out of memory";
  w.frame->format = AV_PIX_FMT_YUV420P;
  w.frame->width = video.width;
  w.frame->height = video.height;
  if (av_frame_get_buffer(w.frame, 0) < 0) return "frame buffer";
  for (size_t i = 0; i < video.colours.size(); ++i) {
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame a
    // buffer of its own before it is painted over.
    if (av_frame_make_writable(w.frame) < 0) return "frame buffer";
    uint8_t y = 0;
    uint8_t u = 0;
    uint8_t v = 0;
    RgbToYuv(video.colours[i], &y, &u, &v);
    for (int32_t row = 0; row < video.height; ++row) {
      // Rows are linesize bytes apart, which may be more than the width because of alignment.
      std::fill_n(w.frame->data[0] + row * w.frame->linesize[0], video.width, y);
    }
    // Chroma planes have half the size each way, rounded up: a height of 49 has 25 chroma rows.
    for (int32_t row = 0; row < (video.height + 1) / 2; ++row) {
      std::fill_n(w.frame->data[1] + row * w.frame->linesize[1], (video.width + 1) / 2, u);
      std::fill_n(w.frame->data[2] + row * w.frame->linesize[2], (video.width + 1) / 2, v);
    }
    w.frame->pts = static_cast<int64_t>(i);
    if (!Encode(w, w.codec, stream, w.frame)) return "encoding frame " + std::to_string(i);
    if (toneStream != nullptr) {
      // The frame's share of the tone, so the two streams interleave.
      const auto sampleAt = [&](size_t frame) {
        // Multiplies before dividing, and one frame's end is the next one's start, so rounding
        // never loses or repeats a sample. At 44,100 Hz and 24 frames a second the bounds are 0,
        // 1837, 3675: chunks of 1837 and 1838 samples.
        return static_cast<int64_t>(frame) * video.sampleRate / video.framesPerSecond;
      };
      if (!EncodeTone(w, toneStream, video, sampleAt(i), sampleAt(i + 1))) {
        return "encoding the tone at frame " + std::to_string(i);
      }
    }
  }
  // The null frame makes the encoder hand out packets it still holds; they have to be in the file
  // before the trailer ends it.
  if (!Encode(w, w.codec, stream, nullptr)) return "flushing the encoder";
  if (toneStream != nullptr && !Encode(w, w.audio, toneStream, nullptr)) return "flushing the tone";
  if (av_write_trailer(w.format) < 0) return "trailer";
  return "";
}

}  // namespace test
