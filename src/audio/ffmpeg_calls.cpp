// Binds FFmpeg's calls from its shared libraries, by the major versions the runner was built
// against, once.
#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <iterator>
#include <string>

#include "audio/ffmpeg_calls.h"
#include "platform/console.h"

namespace {

#undef av_dict_free
#undef av_dict_set
#undef av_find_best_stream
#undef av_frame_alloc
#undef av_frame_free
#undef av_log_set_level
#undef av_packet_alloc
#undef av_packet_free
#undef av_packet_unref
#undef av_read_frame
#undef av_rescale_q
#undef av_seek_frame
#undef avcodec_alloc_context3
#undef avcodec_find_decoder
#undef avcodec_flush_buffers
#undef avcodec_free_context
#undef avcodec_open2
#undef avcodec_parameters_to_context
#undef avcodec_receive_frame
#undef avcodec_send_packet
#undef avformat_close_input
#undef avformat_find_stream_info
#undef avformat_open_input
#undef sws_freeContext
#undef sws_getCachedContext
#undef sws_scale
#undef av_frame_unref
#undef av_packet_move_ref
#undef swr_alloc_set_opts2
#undef swr_close
#undef swr_convert
#undef swr_free
#undef swr_get_out_samples
#undef swr_init

// The table, or null with the console told why.
const FfmpegCalls* Bind() {
  // The table is static because callers keep the returned address for the rest of the run. Its
  // slots start out null.
  static FfmpegCalls calls;
  // The major version is part of each file name, so only a library matching the headers' ABI is
  // picked up: a major of 58 gives libavutil.so.58.
  const std::string names[] = {
      "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR),
      "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR),
      "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR),
      "libswscale.so." + std::to_string(LIBSWSCALE_VERSION_MAJOR),
      "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR),
  };
  void* libraries[std::size(names)] = {};
  for (size_t i = 0; i < std::size(names); ++i) {
    // RTLD_NOW resolves the library's symbols here, so an unusable one fails at load and not in
    // the middle of a video. RTLD_LOCAL keeps its names out of the global scope, which is why
    // lookups go through the handles.
    libraries[i] = dlopen(names[i].c_str(), RTLD_NOW | RTLD_LOCAL);
    if (libraries[i] == nullptr) {
      g_pDebugConsole->Output("Video: %s could not be loaded\n", names[i].c_str());
      return nullptr;
    }
  }
  // Tries the libraries in order and takes the first match, so the list of calls need not say
  // which library holds which name.
  auto find = [&](const char* name) -> void* {
    for (void* library : libraries) {
      if (void* symbol = dlsym(library, name); symbol != nullptr) return symbol;
    }
    g_pDebugConsole->Output("Video: %s is missing from FFmpeg's libraries\n", name);
    return nullptr;
  };
  bool complete = true;
// The lookup is a statement of its own, so it still runs after an earlier miss and the console
// names every missing call. The #undefs above matter here: with the header's macros active,
// calls.name would expand into a call through the table.
#define KR_FFMPEG_BIND(name)                                                   \
  calls.name = reinterpret_cast<decltype(calls.name)>(find(#name));            \
  complete = complete && calls.name != nullptr;
  KR_FFMPEG_CALLS(KR_FFMPEG_BIND)
#undef KR_FFMPEG_BIND
  return complete ? &calls : nullptr;
}

}  // namespace

// The static initialiser runs Bind once, even with several threads arriving together, and a null
// result is kept too. The call macros dereference this result directly, so test it for null before
// using them.
const FfmpegCalls* Ffmpeg_Calls() {
  static const FfmpegCalls* const calls = Bind();
  return calls;
}
