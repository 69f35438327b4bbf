// Writes an Ogg Vorbis file of a sine tone, for the tests of the Ogg decoder:
//   make_test_ogg OUT HZ RATE CHANNELS SECONDS AMPLITUDE [NOISE [QUALITY]]
// NOISE (of full scale, default 0) adds a fixed pseudo-random noise, which raises the bit rate to
// that of real recordings; QUALITY is the encoder's VBR quality (default 0.6).
// It encodes with libvorbisenc and is a program of its own because the encoder library and the
// runner's integer decoder export the same codec symbol names and can't share one process.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

bool WritePages(ogg_stream_state* stream, FILE* out, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(stream, &page) != 0 : ogg_stream_pageout(stream, &page) != 0) {
    if (fwrite(page.header, 1, static_cast<size_t>(page.header_len), out) !=
            static_cast<size_t>(page.header_len) ||
        fwrite(page.body, 1, static_cast<size_t>(page.body_len), out) !=
            static_cast<size_t>(page.body_len)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7 || argc > 9) {
    std::fprintf(stderr, "usage: %s OUT HZ RATE CHANNELS SECONDS AMPLITUDE [NOISE [QUALITY]]\n",
                 argv[0]);
    return 2;
  }
  const double hz = std::atof(argv[2]);
  const long rate = std::atol(argv[3]);
  const int channels = std::atoi(argv[4]);
  const double seconds = std::atof(argv[5]);
  const double amplitude = std::atof(argv[6]);
  const double noise = argc > 7 ? std::atof(argv[7]) : 0.0;
  const float quality = argc > 8 ? static_cast<float>(std::atof(argv[8])) : 0.6f;
  unsigned seed = 12345;  // a fixed seed: the same file every run
  FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || channels < 1 || rate < 1000) return 1;

  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) return 1;
  vorbis_comment comment;
  vorbis_comment_init(&comment);
  vorbis_dsp_state dsp;
  vorbis_analysis_init(&dsp, &info);
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  ogg_stream_state stream;
  ogg_stream_init(&stream, 1);  // a fixed serial number keeps the output the same every run

  ogg_packet header, commentHeader, codeHeader;
  vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
  ogg_stream_packetin(&stream, &header);
  ogg_stream_packetin(&stream, &commentHeader);
  ogg_stream_packetin(&stream, &codeHeader);
  bool ok = WritePages(&stream, out, true);

  const long frames = static_cast<long>(seconds * static_cast<double>(rate));
  const double step = 2.0 * M_PI * hz / static_cast<double>(rate);
  long done = 0;
  bool ended = false;
  while (ok && !ended) {
    const long n = frames - done < 1024 ? frames - done : 1024;
    if (n > 0) {
      float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
      for (long i = 0; i < n; ++i) {
        const double tone = amplitude * std::sin(step * static_cast<double>(done + i));
        for (int c = 0; c < channels; ++c) {
          seed = seed * 1103515245u + 12345u;
          const double n = noise * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
          buffer[c][i] = static_cast<float>(tone + n);
        }
      }
      vorbis_analysis_wrote(&dsp, static_cast<int>(n));
      done += n;
    } else {
      vorbis_analysis_wrote(&dsp, 0);  // the end of the stream
    }
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
      vorbis_analysis(&block, nullptr);
      vorbis_bitrate_addblock(&block);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
        ogg_stream_packetin(&stream, &packet);
        // A page every 16 packets: short tones still span several pages, as real files do.
        ok = ok && WritePages(&stream, out, packet.packetno % 16 == 0);
        if (packet.e_o_s != 0) ended = true;
      }
    }
  }
  ok = ok && WritePages(&stream, out, true);
  ogg_stream_clear(&stream);
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  vorbis_comment_clear(&comment);
  vorbis_info_clear(&info);
  return std::fclose(out) == 0 && ok ? 0 : 1;
}
