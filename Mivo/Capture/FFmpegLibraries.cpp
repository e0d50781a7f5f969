#include "Capture/FFmpegLibraries.hpp"

#include <dlfcn.h>

#include <QLoggingCategory>
#include <optional>

#include "Data/AppLog.hpp"

namespace mivo {

namespace {

// In the order they depend on each other.
constexpr const char* kLibraries[] = {MIVO_AVUTIL_SONAME, MIVO_SWRESAMPLE_SONAME, MIVO_AVCODEC_SONAME,
                                      MIVO_AVFORMAT_SONAME};

template <class Function>
bool resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));  // NOLINT(*-reinterpret-cast): dlsym's answer
  return function != nullptr;
}

std::optional<FFmpegLibraries> load() {
  void* handles[std::size(kLibraries)] = {};
  for (std::size_t i = 0; i < std::size(kLibraries); ++i) {
    // Kept open for the process: encoders and probes may be made at any time.
    handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
    if (!handles[i]) {
      // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps dlerror's text per thread
      qCWarning(AppLog::data, "FFmpeg could not be loaded: %s", dlerror());
      return std::nullopt;
    }
  }
  void* const util = handles[0];
  void* const resample = handles[1];
  void* const codec = handles[2];
  void* const format = handles[3];
  FFmpegLibraries c;
  const bool complete =
      resolve(util, "av_log_set_level", c.logSetLevel) && resolve(util, "av_strerror", c.strerror) &&
      resolve(util, "av_channel_layout_default", c.channelLayoutDefault) &&
      resolve(util, "av_channel_layout_uninit", c.channelLayoutUninit) &&
      resolve(util, "av_channel_layout_copy", c.channelLayoutCopy) &&
      resolve(util, "av_audio_fifo_alloc", c.fifoAlloc) && resolve(util, "av_audio_fifo_free", c.fifoFree) &&
      resolve(util, "av_audio_fifo_size", c.fifoSize) && resolve(util, "av_audio_fifo_read", c.fifoRead) &&
      resolve(util, "av_audio_fifo_write", c.fifoWrite) && resolve(util, "av_frame_alloc", c.frameAlloc) &&
      resolve(util, "av_frame_free", c.frameFree) &&
      resolve(util, "av_frame_make_writable", c.frameMakeWritable) &&
      resolve(util, "av_frame_get_buffer", c.frameGetBuffer) &&
      resolve(util, "av_samples_set_silence", c.samplesSetSilence) &&
      resolve(codec, "avcodec_find_encoder", c.findEncoder) &&
      resolve(codec, "avcodec_alloc_context3", c.codecAllocContext) &&
      resolve(codec, "avcodec_free_context", c.codecFreeContext) &&
      resolve(codec, "avcodec_open2", c.codecOpen) &&
      resolve(codec, "avcodec_parameters_from_context", c.parametersFromContext) &&
      resolve(codec, "avcodec_send_frame", c.sendFrame) &&
      resolve(codec, "avcodec_receive_packet", c.receivePacket) &&
      resolve(codec, "av_packet_alloc", c.packetAlloc) && resolve(codec, "av_packet_free", c.packetFree) &&
      resolve(codec, "av_packet_rescale_ts", c.packetRescaleTs) &&
      resolve(format, "avformat_open_input", c.openInput) &&
      resolve(format, "avformat_find_stream_info", c.findStreamInfo) &&
      resolve(format, "avformat_close_input", c.closeInput) &&
      resolve(format, "avformat_alloc_output_context2", c.allocOutputContext) &&
      resolve(format, "avformat_new_stream", c.newStream) &&
      resolve(format, "avformat_free_context", c.formatFreeContext) &&
      resolve(format, "avformat_write_header", c.writeHeader) &&
      resolve(format, "av_write_trailer", c.writeTrailer) &&
      resolve(format, "av_interleaved_write_frame", c.interleavedWriteFrame) &&
      resolve(format, "avio_open", c.ioOpen) && resolve(format, "avio_closep", c.ioClose) &&
      resolve(resample, "swr_alloc_set_opts2", c.resamplerAlloc) &&
      resolve(resample, "swr_init", c.resamplerInit) && resolve(resample, "swr_free", c.resamplerFree) &&
      resolve(resample, "swr_get_out_samples", c.resamplerOutSamples) &&
      resolve(resample, "swr_convert", c.resamplerConvert);
  if (!complete) {
    // NOLINTNEXTLINE(concurrency-mt-unsafe): glibc keeps dlerror's text per thread
    qCWarning(AppLog::data, "FFmpeg lacks a call the memos make: %s", dlerror());
    return std::nullopt;
  }
  return c;
}

}  // namespace

QStringList FFmpegLibraries::fileNames() {
  QStringList names;
  for (const char* name : kLibraries) names.append(QString::fromLatin1(name));
  return names;
}

const FFmpegLibraries* FFmpegLibraries::get() {
  static const std::optional<FFmpegLibraries> loaded = load();
  return loaded ? &*loaded : nullptr;
}

}  // namespace mivo
