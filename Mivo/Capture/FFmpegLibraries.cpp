/*
 * Opens the FFmpeg libraries at run time and fills a table of function pointers from them, all or
 * nothing. get runs load on its first call and keeps the outcome, success or failure, in a static;
 * callers then reach FFmpeg through the pointers. fileNames reads the same list of names that load
 * opens, so the two cannot drift apart.
 */
#include "Capture/FFmpegLibraries.hpp"

#include <QLoggingCategory>
#include <optional>

#include "Data/AppLog.hpp"
#include "Data/LoadedLibrary.hpp"

namespace mivo {

namespace {

// In the order they depend on each other.
constexpr const char* kLibraries[] = {MIVO_AVUTIL_SONAME, MIVO_SWRESAMPLE_SONAME, MIVO_AVCODEC_SONAME,
                                      MIVO_AVFORMAT_SONAME};

// Gives a table only when each library opened and each call listed below was found. A call added
// to the struct needs its own line in that chain; without one its member stays null although get
// still answers a table.
std::optional<FFmpegLibraries> load() {
  void* handles[std::size(kLibraries)] = {};
  // avutil goes first because the others depend on it, and each handle lands at its name's index.
  for (std::size_t i = 0; i < std::size(kLibraries); ++i) {
    // Kept open for the process: encoders and probes may be made at any time.
    handles[i] = loaded::open(kLibraries[i], AppLog::data(), "FFmpeg");
    // One missing library ends the attempt; those opened before it are not closed here.
    if (!handles[i]) return std::nullopt;
  }
  // These indexes mirror kLibraries: 0 avutil, 1 swresample, 2 avcodec, 3 avformat. If the list is
  // reordered they must change with it, or names are looked up through the wrong handle.
  void* const util = handles[0];
  void* const resample = handles[1];
  void* const codec = handles[2];
  void* const format = handles[3];
  FFmpegLibraries c;
  // Each name is looked up through the handle of its own library. The compiler cannot check the
  // string against the member's type, so both must mean the same function. The && chain stops at
  // the first name not found, which leaves the later members null.
  const bool complete = loaded::resolve(util, "av_log_set_level", c.logSetLevel) &&
                        loaded::resolve(util, "av_strerror", c.strerror) &&
                        loaded::resolve(util, "av_channel_layout_default", c.channelLayoutDefault) &&
                        loaded::resolve(util, "av_channel_layout_uninit", c.channelLayoutUninit) &&
                        loaded::resolve(util, "av_channel_layout_copy", c.channelLayoutCopy) &&
                        loaded::resolve(util, "av_audio_fifo_alloc", c.fifoAlloc) &&
                        loaded::resolve(util, "av_audio_fifo_free", c.fifoFree) &&
                        loaded::resolve(util, "av_audio_fifo_size", c.fifoSize) &&
                        loaded::resolve(util, "av_audio_fifo_read", c.fifoRead) &&
                        loaded::resolve(util, "av_audio_fifo_write", c.fifoWrite) &&
                        loaded::resolve(util, "av_frame_alloc", c.frameAlloc) &&
                        loaded::resolve(util, "av_frame_free", c.frameFree) &&
                        loaded::resolve(util, "av_frame_make_writable", c.frameMakeWritable) &&
                        loaded::resolve(util, "av_frame_get_buffer", c.frameGetBuffer) &&
                        loaded::resolve(util, "av_samples_set_silence", c.samplesSetSilence) &&
                        loaded::resolve(codec, "avcodec_find_encoder", c.findEncoder) &&
                        loaded::resolve(codec, "avcodec_alloc_context3", c.codecAllocContext) &&
                        loaded::resolve(codec, "avcodec_free_context", c.codecFreeContext) &&
                        loaded::resolve(codec, "avcodec_open2", c.codecOpen) &&
                        loaded::resolve(codec, "avcodec_parameters_from_context", c.parametersFromContext) &&
                        loaded::resolve(codec, "avcodec_send_frame", c.sendFrame) &&
                        loaded::resolve(codec, "avcodec_receive_packet", c.receivePacket) &&
                        loaded::resolve(codec, "av_packet_alloc", c.packetAlloc) &&
                        loaded::resolve(codec, "av_packet_free", c.packetFree) &&
                        loaded::resolve(codec, "av_packet_rescale_ts", c.packetRescaleTs) &&
                        loaded::resolve(format, "avformat_open_input", c.openInput) &&
                        loaded::resolve(format, "avformat_find_stream_info", c.findStreamInfo) &&
                        loaded::resolve(format, "avformat_close_input", c.closeInput) &&
                        loaded::resolve(format, "avformat_alloc_output_context2", c.allocOutputContext) &&
                        loaded::resolve(format, "avformat_new_stream", c.newStream) &&
                        loaded::resolve(format, "avformat_free_context", c.formatFreeContext) &&
                        loaded::resolve(format, "avformat_write_header", c.writeHeader) &&
                        loaded::resolve(format, "av_write_trailer", c.writeTrailer) &&
                        loaded::resolve(format, "av_interleaved_write_frame", c.interleavedWriteFrame) &&
                        loaded::resolve(format, "avio_open", c.ioOpen) &&
                        loaded::resolve(format, "avio_closep", c.ioClose) &&
                        loaded::resolve(resample, "swr_alloc_set_opts2", c.resamplerAlloc) &&
                        loaded::resolve(resample, "swr_init", c.resamplerInit) &&
                        loaded::resolve(resample, "swr_free", c.resamplerFree) &&
                        loaded::resolve(resample, "swr_get_out_samples", c.resamplerOutSamples) &&
                        loaded::resolve(resample, "swr_convert", c.resamplerConvert);
  // A partly filled table is not handed out, so callers need no null check for each pointer in the
  // chain.
  if (!complete) {
    loaded::warnIncomplete(AppLog::data(), "FFmpeg lacks a call the memos make");
    return std::nullopt;
  }
  return c;
}

}  // namespace

// Works from the names alone, so asking for them loads nothing.
QStringList FFmpegLibraries::fileNames() {
  QStringList names;
  for (const char* name : kLibraries) names.append(QString::fromLatin1(name));
  return names;
}

const FFmpegLibraries* FFmpegLibraries::get() {
  // The language runs this initialiser once, even when several threads arrive together; the others
  // wait for it. A failed load is kept as an empty optional, so it is not tried again in this
  // process.
  static const std::optional<FFmpegLibraries> loaded = load();
  // Points into the static, so callers may keep the pointer and must not delete it.
  return loaded ? &*loaded : nullptr;
}

}  // namespace mivo
