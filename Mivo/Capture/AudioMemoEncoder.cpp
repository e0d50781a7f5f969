/*
 * Encodes PCM to AAC in an MPEG-4 file with the FFmpeg functions held by FFmpegLibraries. Bytes
 * pass through a chain kept in State: pending completes split frames, the resampler converts rate,
 * format and channels, the queue regroups samples into the codec's frame size, and send writes the
 * resulting packets. The static open builds the chain, write pushes data through it, and finish
 * empties it stage by stage before closing the file. An empty optional means success, a text the
 * error.
 */
#include "Capture/AudioMemoEncoder.hpp"

#include <QByteArray>
#include <vector>

#include "Capture/FFmpegLibraries.hpp"

namespace mivo {

namespace {

QString errorText(const FFmpegLibraries& av, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av.strerror(code, text, sizeof text);
  return QString::fromUtf8(text);
}

// These are FFmpeg's interleaved formats, not the planar ones, because Qt delivers the channels
// interleaved; resample relies on this when it passes a single input plane.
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
  explicit State(const FFmpegLibraries& libraries) : av(libraries) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  const FFmpegLibraries& av;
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
  // Counted in frames at the input's rate, whereas nextPts counts samples at kSampleRate, the unit
  // of the codec's time base.
  qint64 framesIn = 0;
  qint64 nextPts = 0;
  bool finished = false;

  // Also cleans up after an open that failed halfway, so members may still be null. The file
  // handle sits inside the container and must be closed before the container is freed; the stream
  // belongs to the container and goes with it.
  ~State() {
    if (container && container->pb) av.ioClose(&container->pb);
    av.formatFreeContext(container);
    av.codecFreeContext(&codec);
    av.resamplerFree(&resampler);
    if (fifo) av.fifoFree(fifo);
    av.frameFree(&frame);
    av.packetFree(&packet);
  }

  // Sends one frame (none: the end) and writes the packets that come out.
  std::optional<QString> send(const AVFrame* input) {
    if (const int sent = av.sendFrame(codec, input); sent < 0) return errorText(av, sent);
    // One frame may yield no packet or several. EAGAIN means the encoder wants more input, EOF
    // that it is empty after the final null frame. Draining here leaves it ready for the next
    // frame.
    for (;;) {
      const int received = av.receivePacket(codec, packet);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return std::nullopt;
      if (received < 0) return errorText(av, received);
      // Writing the header may give the stream a different time base from the codec's, so the
      // timestamps are converted for each packet.
      av.packetRescaleTs(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (const int written = av.interleavedWriteFrame(container, packet); written < 0)
        return errorText(av, written);
    }
  }

  // Encodes `count` samples from the queue; a short last frame is padded with silence when the
  // encoder takes only whole frames.
  std::optional<QString> encode(int count) {
    // The encoder may still hold a reference to the samples of the previous call; this gives the
    // frame a buffer of its own before it is overwritten.
    if (const int writable = av.frameMakeWritable(frame); writable < 0) return errorText(av, writable);
    const bool padded =
        count < codec->frame_size && !(codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);
    frame->nb_samples = padded ? codec->frame_size : count;
    // Silence fills the whole frame first and the read then overwrites its start. With a frame
    // size of 1024 and 300 samples left, 724 silent ones remain at the end.
    if (padded)
      av.samplesSetSilence(frame->data, 0, frame->nb_samples, codec->ch_layout.nb_channels,
                           codec->sample_fmt);
    if (av.fifoRead(fifo, reinterpret_cast<void**>(frame->data), count) < count)
      return QStringLiteral("the recording's samples were lost");
    frame->pts = nextPts;
    nextPts += frame->nb_samples;
    return send(frame);
  }

  // Resamples `frames` frames of `input` (none: what the resampler still holds) into the queue.
  std::optional<QString> resample(const uint8_t* input, int frames) {
    // An upper bound that includes samples the resampler still holds from earlier calls; the
    // convert call returns the real number.
    const int room = av.resamplerOutSamples(resampler, frames);
    if (room <= 0) return std::nullopt;
    resampled.resize(static_cast<size_t>(room));  // its memory is kept from write to write
    // One plane is enough for planar float output only because kChannels is 1.
    uint8_t* planes[] = {reinterpret_cast<uint8_t*>(resampled.data())};
    const uint8_t* in[] = {input};
    const int made = av.resamplerConvert(resampler, planes, room, input ? in : nullptr, frames);
    if (made < 0) return errorText(av, made);
    if (made > 0 && av.fifoWrite(fifo, reinterpret_cast<void**>(planes), made) < made)
      return QStringLiteral("the recording's samples could not be queued");
    return std::nullopt;
  }
};

std::variant<std::unique_ptr<AudioMemoEncoder>, QString> AudioMemoEncoder::open(const QString& path,
                                                                                const QAudioFormat& input) {
  const std::optional<AVSampleFormat> inputFormat = sampleFormatOf(input.sampleFormat());
  if (!inputFormat || input.sampleRate() <= 0 || input.channelCount() <= 0)
    return QStringLiteral("the microphone delivers samples of an unknown format");
  const FFmpegLibraries* libraries = FFmpegLibraries::get();
  if (!libraries) return QStringLiteral("the audio encoding libraries could not be loaded");
  const FFmpegLibraries& av = *libraries;
  auto state = std::make_unique<State>(av);
  State& s = *state;
  s.inputRate = input.sampleRate();
  s.bytesPerFrame = input.bytesPerFrame();
  const QByteArray file = path.toUtf8();
  if (const int made = av.allocOutputContext(&s.container, nullptr, "mp4", file.constData()); made < 0)
    return errorText(av, made);
  const AVCodec* aac = av.findEncoder(AV_CODEC_ID_AAC);
  if (!aac) return QStringLiteral("no AAC encoder is installed");
  s.codec = av.codecAllocContext(aac);
  s.frame = av.frameAlloc();
  s.packet = av.packetAlloc();
  if (!s.codec || !s.frame || !s.packet) return QStringLiteral("out of memory");
  s.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  s.codec->sample_rate = kSampleRate;
  av.channelLayoutDefault(&s.codec->ch_layout, kChannels);
  s.codec->bit_rate = kBitRate;
  s.codec->time_base = AVRational{1, kSampleRate};
  // Has to be set before the codec is opened, so that its configuration goes into the file's
  // header instead of the packets.
  if (s.container->oformat->flags & AVFMT_GLOBALHEADER) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (const int opened = av.codecOpen(s.codec, aac, nullptr); opened < 0) return errorText(av, opened);
  s.stream = av.newStream(s.container, nullptr);
  if (!s.stream) return QStringLiteral("out of memory");
  s.stream->time_base = s.codec->time_base;
  // Copied only after codecOpen, which fills in the configuration data the container needs.
  if (const int copied = av.parametersFromContext(s.stream->codecpar, s.codec); copied < 0)
    return errorText(av, copied);

  AVChannelLayout inputLayout;
  av.channelLayoutDefault(&inputLayout, input.channelCount());
  const int configured = av.resamplerAlloc(&s.resampler, &s.codec->ch_layout, s.codec->sample_fmt,
                                           kSampleRate, &inputLayout, *inputFormat, s.inputRate, 0, nullptr);
  // Released before the result is checked, so the error path frees it as well.
  av.channelLayoutUninit(&inputLayout);
  if (configured < 0) return errorText(av, configured);
  if (const int ready = av.resamplerInit(s.resampler); ready < 0) return errorText(av, ready);
  const int frameSize = s.codec->frame_size > 0 ? s.codec->frame_size : 1024;
  s.fifo = av.fifoAlloc(s.codec->sample_fmt, kChannels, frameSize);
  if (!s.fifo) return QStringLiteral("out of memory");
  s.frame->format = s.codec->sample_fmt;
  s.frame->sample_rate = kSampleRate;
  s.frame->nb_samples = frameSize;
  if (const int layout = av.channelLayoutCopy(&s.frame->ch_layout, &s.codec->ch_layout); layout < 0)
    return errorText(av, layout);
  // The buffer is sized from the format, sample count and channel layout set above, so those must
  // come first.
  if (const int buffer = av.frameGetBuffer(s.frame, 0); buffer < 0) return errorText(av, buffer);

  // The file is opened only once the whole chain stands, so an earlier failure neither creates nor
  // truncates it.
  if (const int opened = av.ioOpen(&s.container->pb, file.constData(), AVIO_FLAG_WRITE); opened < 0)
    return errorText(av, opened);
  if (const int header = av.writeHeader(s.container, nullptr); header < 0) return errorText(av, header);
  return std::unique_ptr<AudioMemoEncoder>(new AudioMemoEncoder(std::move(state)));
}

AudioMemoEncoder::AudioMemoEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Defined here because unique_ptr needs the complete State to destroy it.
AudioMemoEncoder::~AudioMemoEncoder() = default;

std::optional<QString> AudioMemoEncoder::write(QByteArrayView pcm) {
  State& s = *state_;
  if (s.finished) return std::nullopt;
  s.pending.append(pcm.data(), pcm.size());
  // With 16-bit stereo a frame is 4 bytes: 10 bytes give 2 frames, and the last 2 bytes stay in
  // pending for the next call.
  const int frames = static_cast<int>(s.pending.size() / s.bytesPerFrame);
  if (frames == 0) return std::nullopt;
  if (auto error = s.resample(reinterpret_cast<const uint8_t*>(s.pending.constData()), frames)) return error;
  s.framesIn += frames;
  s.pending.remove(0, qsizetype(frames) * s.bytesPerFrame);
  // Fewer samples than one codec frame stay queued for the next write or for finish.
  while (s.av.fifoSize(s.fifo) >= s.codec->frame_size)
    if (auto error = s.encode(s.codec->frame_size)) return error;
  return std::nullopt;
}

std::optional<QString> AudioMemoEncoder::finish() {
  State& s = *state_;
  if (s.finished) return std::nullopt;
  // Set before the work, so a later call does nothing even if this one fails partway.
  s.finished = true;
  // Each stage feeds the next, so the order is fixed: resampler, queue, encoder, trailer. Emptying
  // the encoder earlier would leave no way to add the remaining samples.
  if (auto error = s.resample(nullptr, 0)) return error;
  // With 2500 samples left and a frame size of 1024, the rounds take 1024, 1024 and 452.
  while (const int left = s.av.fifoSize(s.fifo))
    if (auto error = s.encode(std::min(left, s.codec->frame_size))) return error;
  if (auto error = s.send(nullptr)) return error;
  // The trailer writes the index of an MPEG-4 file; players cannot read the file without it.
  if (const int trailer = s.av.writeTrailer(s.container); trailer < 0) return errorText(s.av, trailer);
  // Closing here rather than in the destructor lets a failed last write be reported.
  if (const int closed = s.av.ioClose(&s.container->pb); closed < 0) return errorText(s.av, closed);
  return std::nullopt;
}

double AudioMemoEncoder::recordedSeconds() const {
  // 96000 frames at 48000 Hz give 2.0 seconds. Bytes waiting in pending are not counted, and open
  // has refused rates of zero or less.
  return static_cast<double>(state_->framesIn) / state_->inputRate;
}

}  // namespace mivo
