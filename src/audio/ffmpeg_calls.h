// FFmpeg's calls, bound when the first video opens. Linked, its libraries would bring about a
// hundred and fifty shared libraries (every codec's own) into each run of the runner, with or
// without a video: tenths of a second and tens of megabytes at every start.
// Include after FFmpeg's headers: from here on each name below calls through the table.
#pragma once

#define KR_FFMPEG_CALLS(X)                                                                      \
  X(av_dict_free) X(av_dict_set) X(av_find_best_stream) X(av_frame_alloc) X(av_frame_free)      \
  X(av_log_set_level) X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(av_read_frame) \
  X(av_rescale_q) X(av_seek_frame) X(avcodec_alloc_context3) X(avcodec_find_decoder)           \
  X(avcodec_flush_buffers) X(avcodec_free_context) X(avcodec_open2)                            \
  X(avcodec_parameters_to_context) X(avcodec_receive_frame) X(avcodec_send_packet)             \
  X(avformat_close_input) X(avformat_find_stream_info) X(avformat_open_input)                  \
  X(sws_freeContext) X(sws_getCachedContext) X(sws_scale) X(av_frame_unref)                  \
  X(av_packet_move_ref) X(swr_alloc_set_opts2) X(swr_close) X(swr_convert) X(swr_free)         \
  X(swr_get_out_samples) X(swr_init)

struct FfmpegCalls {
#define KR_FFMPEG_SLOT(name) decltype(&::name) name = nullptr;
  KR_FFMPEG_CALLS(KR_FFMPEG_SLOT)
#undef KR_FFMPEG_SLOT
};

// The bound calls, loaded on the first use; null when a library or a call is missing (the
// console says which, once).
const FfmpegCalls* Ffmpeg_Calls();

#define av_dict_free (Ffmpeg_Calls()->av_dict_free)
#define av_dict_set (Ffmpeg_Calls()->av_dict_set)
#define av_find_best_stream (Ffmpeg_Calls()->av_find_best_stream)
#define av_frame_alloc (Ffmpeg_Calls()->av_frame_alloc)
#define av_frame_free (Ffmpeg_Calls()->av_frame_free)
#define av_log_set_level (Ffmpeg_Calls()->av_log_set_level)
#define av_packet_alloc (Ffmpeg_Calls()->av_packet_alloc)
#define av_packet_free (Ffmpeg_Calls()->av_packet_free)
#define av_packet_unref (Ffmpeg_Calls()->av_packet_unref)
#define av_read_frame (Ffmpeg_Calls()->av_read_frame)
#define av_rescale_q (Ffmpeg_Calls()->av_rescale_q)
#define av_seek_frame (Ffmpeg_Calls()->av_seek_frame)
#define avcodec_alloc_context3 (Ffmpeg_Calls()->avcodec_alloc_context3)
#define avcodec_find_decoder (Ffmpeg_Calls()->avcodec_find_decoder)
#define avcodec_flush_buffers (Ffmpeg_Calls()->avcodec_flush_buffers)
#define avcodec_free_context (Ffmpeg_Calls()->avcodec_free_context)
#define avcodec_open2 (Ffmpeg_Calls()->avcodec_open2)
#define avcodec_parameters_to_context (Ffmpeg_Calls()->avcodec_parameters_to_context)
#define avcodec_receive_frame (Ffmpeg_Calls()->avcodec_receive_frame)
#define avcodec_send_packet (Ffmpeg_Calls()->avcodec_send_packet)
#define avformat_close_input (Ffmpeg_Calls()->avformat_close_input)
#define avformat_find_stream_info (Ffmpeg_Calls()->avformat_find_stream_info)
#define avformat_open_input (Ffmpeg_Calls()->avformat_open_input)
#define sws_freeContext (Ffmpeg_Calls()->sws_freeContext)
#define sws_getCachedContext (Ffmpeg_Calls()->sws_getCachedContext)
#define sws_scale (Ffmpeg_Calls()->sws_scale)
#define av_frame_unref (Ffmpeg_Calls()->av_frame_unref)
#define av_packet_move_ref (Ffmpeg_Calls()->av_packet_move_ref)
#define swr_alloc_set_opts2 (Ffmpeg_Calls()->swr_alloc_set_opts2)
#define swr_close (Ffmpeg_Calls()->swr_close)
#define swr_convert (Ffmpeg_Calls()->swr_convert)
#define swr_free (Ffmpeg_Calls()->swr_free)
#define swr_get_out_samples (Ffmpeg_Calls()->swr_get_out_samples)
#define swr_init (Ffmpeg_Calls()->swr_init)
