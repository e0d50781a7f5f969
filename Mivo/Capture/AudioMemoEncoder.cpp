#include "Capture/AudioMemoEncoder.hpp"

#include <QByteArray>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libswresample/swresample.h>
}

namespace mivo {

namespace {

QString errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return QString::fromUtf8(text);
}

std::optional<AVSampleFormat> sampleFormatOf(QAudioFormat::SampleFormat format) {
  switch (format) {
    case QAudioFormat::UInt8:
      return AV_SAMPLE_FMT_U8;
    case QAudioFormat::Int16:
      return AV_SAMPLE_FMT_S16;
    case QAudioFormat::Int32:
      return AV_SAMPLE_FMT_S32;
    case QAudioFormat::Float:
      return AV_SAMPLE_FMT_FLT;
    default:
      return std::nullopt;
  }
}

}  // namespace

struct AudioMemoEncoder::State {
  AVFormatContext* container = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  std::vector<float> resampled;  // the resampler's output of one write
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  int inputRate = 0;
  int bytesPerFrame = 0;
  QByteArray pending;  // the start of a frame whose other bytes have not come yet
  qint64 framesIn = 0;
  qint64 nextPts = 0;
  bool finished = false;

  ~State() {
    if (container && container->pb) avio_closep(&container->pb);
    avformat_free_context(container);
    avcodec_free_context(&codec);
    swr_free(&resampler);
    if (fifo) av_audio_fifo_free(fifo);
    av_frame_free(&frame);
    av_packet_free(&packet);
  }

  // Sends one frame (none: the end) and writes the packets that come out.
  std::optional<QString> send(const AVFrame* input) {
    if (const int sent = avcodec_send_frame(codec, input); sent < 0) return errorText(sent);
    for (;;) {
      const int received = avcodec_receive_packet(codec, packet);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return std::nullopt;
      if (received < 0) return errorText(received);
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (const int written = av_interleaved_write_frame(container, packet); written < 0)
        return errorText(written);
    }
  }

  // Encodes `count` samples from the queue; a short last frame is padded with silence when the
  // encoder takes only whole frames.
  std::optional<QString> encode(int count) {
    if (const int writable = av_frame_make_writable(frame); writable < 0) return errorText(writable);
    const bool padded =
        count < codec->frame_size && !(codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    frame->nb_samples = padded ? codec->frame_size : count;
    if (padded)
      av_samples_set_silence(frame->data, 0, frame->nb_samples, codec->ch_layout.nb_channels,
                             codec->sample_fmt);
    if (av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), count) < count)
      return QStringLiteral("the recording's samples were lost");
    frame->pts = nextPts;
    nextPts += frame->nb_samples;
    return send(frame);
  }

  // Resamples `frames` frames of `input` (none: what the resampler still holds) into the queue.
  std::optional<QString> resample(const uint8_t* input, int frames) {
    const int room = swr_get_out_samples(resampler, frames);
    if (room <= 0) return std::nullopt;
    resampled.resize(static_cast<size_t>(room));  // its memory is kept from write to write
    uint8_t* planes[] = {reinterpret_cast<uint8_t*>(resampled.data())};
    const uint8_t* in[] = {input};
    const int made = swr_convert(resampler, planes, room, input ? in : nullptr, frames);
    if (made < 0) return errorText(made);
    if (made > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void**>(planes), made) < made)
      return QStringLiteral("the recording's samples could not be queued");
    return std::nullopt;
  }
};

std::variant<std::unique_ptr<AudioMemoEncoder>, QString> AudioMemoEncoder::open(const QString& path,
                                                                                const QAudioFormat& input) {
  const std::optional<AVSampleFormat> inputFormat = sampleFormatOf(input.sampleFormat());
  if (!inputFormat || input.sampleRate() <= 0 || input.channelCount() <= 0)
    return QStringLiteral("the microphone delivers samples of an unknown format");
  auto state = std::make_unique<State>();
  State& s = *state;
  s.inputRate = input.sampleRate();
  s.bytesPerFrame = input.bytesPerFrame();
  const QByteArray file = path.toUtf8();
  if (const int made = avformat_alloc_output_context2(&s.container, nullptr, "mp4", file.constData());
      made < 0)
    return errorText(made);
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!aac) return QStringLiteral("no AAC encoder is installed");
  s.codec = avcodec_alloc_context3(aac);
  s.frame = av_frame_alloc();
  s.packet = av_packet_alloc();
  if (!s.codec || !s.frame || !s.packet) return QStringLiteral("out of memory");
  s.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  s.codec->sample_rate = kSampleRate;
  av_channel_layout_default(&s.codec->ch_layout, kChannels);
  s.codec->bit_rate = kBitRate;
  s.codec->time_base = AVRational{1, kSampleRate};
  if (s.container->oformat->flags & AVFMT_GLOBALHEADER) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int opened = avcodec_open2(s.codec, aac, nullptr); opened < 0) return errorText(opened);
  s.stream = avformat_new_stream(s.container, nullptr);
  if (!s.stream) return QStringLiteral("out of memory");
  s.stream->time_base = s.codec->time_base;
  if (const int copied = avcodec_parameters_from_context(s.stream->codecpar, s.codec); copied < 0)
    return errorText(copied);

  AVChannelLayout inputLayout;
  av_channel_layout_default(&inputLayout, input.channelCount());
  const int configured =
      swr_alloc_set_opts2(&s.resampler, &s.codec->ch_layout, s.codec->sample_fmt, kSampleRate, &inputLayout,
                          *inputFormat, s.inputRate, 0, nullptr);
  av_channel_layout_uninit(&inputLayout);
  if (configured < 0) return errorText(configured);
  if (const int ready = swr_init(s.resampler); ready < 0) return errorText(ready);
  const int frameSize = s.codec->frame_size > 0 ? s.codec->frame_size : 1024;
  s.fifo = av_audio_fifo_alloc(s.codec->sample_fmt, kChannels, frameSize);
  if (!s.fifo) return QStringLiteral("out of memory");
  s.frame->format = s.codec->sample_fmt;
  s.frame->sample_rate = kSampleRate;
  s.frame->nb_samples = frameSize;
  if (const int layout = av_channel_layout_copy(&s.frame->ch_layout, &s.codec->ch_layout); layout < 0)
    return errorText(layout);
  if (const int buffer = av_frame_get_buffer(s.frame, 0); buffer < 0) return errorText(buffer);

  if (const int opened = avio_open(&s.container->pb, file.constData(), AVIO_FLAG_WRITE); opened < 0)
    return errorText(opened);
  if (const int header = avformat_write_header(s.container, nullptr); header < 0) return errorText(header);
  return std::unique_ptr<AudioMemoEncoder>(new AudioMemoEncoder(std::move(state)));
}

AudioMemoEncoder::AudioMemoEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

AudioMemoEncoder::~AudioMemoEncoder() = default;

std::optional<QString> AudioMemoEncoder::write(QByteArrayView pcm) {
  State& s = *state_;
  if (s.finished) return std::nullopt;
  s.pending.append(pcm.data(), pcm.size());
  const int frames = static_cast<int>(s.pending.size() / s.bytesPerFrame);
  if (frames == 0) return std::nullopt;
  if (auto error = s.resample(reinterpret_cast<const uint8_t*>(s.pending.constData()), frames)) return error;
  s.framesIn += frames;
  s.pending.remove(0, qsizetype(frames) * s.bytesPerFrame);
  while (av_audio_fifo_size(s.fifo) >= s.codec->frame_size)
    if (auto error = s.encode(s.codec->frame_size)) return error;
  return std::nullopt;
}

std::optional<QString> AudioMemoEncoder::finish() {
  State& s = *state_;
  if (s.finished) return std::nullopt;
  s.finished = true;
  if (auto error = s.resample(nullptr, 0)) return error;
  while (const int left = av_audio_fifo_size(s.fifo))
    if (auto error = s.encode(std::min(left, s.codec->frame_size))) return error;
  if (auto error = s.send(nullptr)) return error;
  if (const int trailer = av_write_trailer(s.container); trailer < 0) return errorText(trailer);
  if (const int closed = avio_closep(&s.container->pb); closed < 0) return errorText(closed);
  return std::nullopt;
}

double AudioMemoEncoder::recordedSeconds() const {
  return static_cast<double>(state_->framesIn) / state_->inputRate;
}

}  // namespace mivo
