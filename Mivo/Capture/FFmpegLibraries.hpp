// FFmpegLibraries: the FFmpeg calls the voice memos' encoder and the media duration probe make,
// taken from the libraries (avutil, avcodec, avformat, swresample) loaded when a memo is first
// recorded or a file first probed instead of with the application: they and the codec libraries
// they bring were about a quarter of every start's libraries. Loaded once per process and kept
// until it ends; any thread may call `get`.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
}

#include <QString>
#include <QStringList>

namespace mivo {

struct FFmpegLibraries {
  // libavutil
  decltype(&::av_log_set_level) logSetLevel = nullptr;
  decltype(&::av_strerror) strerror = nullptr;
  decltype(&::av_channel_layout_default) channelLayoutDefault = nullptr;
  decltype(&::av_channel_layout_uninit) channelLayoutUninit = nullptr;
  decltype(&::av_channel_layout_copy) channelLayoutCopy = nullptr;
  decltype(&::av_audio_fifo_alloc) fifoAlloc = nullptr;
  decltype(&::av_audio_fifo_free) fifoFree = nullptr;
  decltype(&::av_audio_fifo_size) fifoSize = nullptr;
  decltype(&::av_audio_fifo_read) fifoRead = nullptr;
  decltype(&::av_audio_fifo_write) fifoWrite = nullptr;
  decltype(&::av_frame_alloc) frameAlloc = nullptr;
  decltype(&::av_frame_free) frameFree = nullptr;
  decltype(&::av_frame_make_writable) frameMakeWritable = nullptr;
  decltype(&::av_frame_get_buffer) frameGetBuffer = nullptr;
  decltype(&::av_samples_set_silence) samplesSetSilence = nullptr;
  // libavcodec
  decltype(&::avcodec_find_encoder) findEncoder = nullptr;
  decltype(&::avcodec_alloc_context3) codecAllocContext = nullptr;
  decltype(&::avcodec_free_context) codecFreeContext = nullptr;
  decltype(&::avcodec_open2) codecOpen = nullptr;
  decltype(&::avcodec_parameters_from_context) parametersFromContext = nullptr;
  decltype(&::avcodec_send_frame) sendFrame = nullptr;
  decltype(&::avcodec_receive_packet) receivePacket = nullptr;
  decltype(&::av_packet_alloc) packetAlloc = nullptr;
  decltype(&::av_packet_free) packetFree = nullptr;
  decltype(&::av_packet_rescale_ts) packetRescaleTs = nullptr;
  // libavformat
  decltype(&::avformat_open_input) openInput = nullptr;
  decltype(&::avformat_find_stream_info) findStreamInfo = nullptr;
  decltype(&::avformat_close_input) closeInput = nullptr;
  decltype(&::avformat_alloc_output_context2) allocOutputContext = nullptr;
  decltype(&::avformat_new_stream) newStream = nullptr;
  decltype(&::avformat_free_context) formatFreeContext = nullptr;
  decltype(&::avformat_write_header) writeHeader = nullptr;
  decltype(&::av_write_trailer) writeTrailer = nullptr;
  decltype(&::av_interleaved_write_frame) interleavedWriteFrame = nullptr;
  decltype(&::avio_open) ioOpen = nullptr;
  decltype(&::avio_closep) ioClose = nullptr;
  // libswresample
  decltype(&::swr_alloc_set_opts2) resamplerAlloc = nullptr;
  decltype(&::swr_init) resamplerInit = nullptr;
  decltype(&::swr_free) resamplerFree = nullptr;
  decltype(&::swr_get_out_samples) resamplerOutSamples = nullptr;
  decltype(&::swr_convert) resamplerConvert = nullptr;

  // The libraries' file names, as the dynamic linker finds them.
  static QStringList fileNames();
  // The loaded calls, or none when a library is missing or lacks one of them (said once in the
  // log). The first call loads them; later ones answer the same.
  static const FFmpegLibraries* get();
};

}  // namespace mivo
