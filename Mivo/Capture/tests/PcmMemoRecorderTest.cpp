// The voice-memo recorder over a stand-in microphone whose stream states its rate, channels and
// sample kind: whatever the stream delivers, handed over in pieces that split its frames, the
// memo's file is 44.1 kHz mono AAC in MPEG-4 and plays as long as the recorded time; a stream
// that breaks ends the recording with the file complete up to there.
#include <QAudioFormat>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstring>

#include "Capture/MediaDuration.hpp"
#include "Capture/MicrophoneSource.hpp"
#include "Capture/PcmMemoRecorder.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

using namespace mivo;

namespace {

// A sequential device the test fills; each push is one `readyRead`.
class PushedStream : public QIODevice {
 public:
  // The device opens itself read-only here, so it can be read as soon as it exists; `start()`
  // hands it out without opening it.
  PushedStream() { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return true; }
  // QIODevice reads ahead into a buffer of its own, so bytes can have left `buffered_` without
  // having reached the reader. Adding the base count keeps those bytes visible; without it, a
  // reader that asks how much is waiting would miss them.
  qint64 bytesAvailable() const override { return buffered_.size() + QIODevice::bytesAvailable(); }
  void push(const QByteArray& bytes) {
    // The bytes go in before the signal, because a directly connected slot runs inside the emit
    // and reads them there.
    buffered_ += bytes;
    Q_EMIT readyRead();
  }

 protected:
  // Copies at most what is held and then drops it from the front, so bytes come out once and in
  // the order they were pushed. An empty buffer gives 0, which on a sequential device means
  // nothing for now; -1 would mean that no more data can come.
  qint64 readData(char* data, qint64 size) override {
    const qint64 taken = std::min<qint64>(size, buffered_.size());
    std::memcpy(data, buffered_.constData(), size_t(taken));
    buffered_.remove(0, taken);
    return taken;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray buffered_;
};

// Owns the stream it lends to the recorder. `stream()` is null before `start()` and after
// `stop()`, and the tests use that to see whether the recorder has let go of the microphone.
class StandInMicrophone : public MicrophoneSource {
 public:
  explicit StandInMicrophone(QAudioFormat format) : format_(format) {}
  bool available() const override { return true; }
  QIODevice* start() override {
    // Each start makes a fresh stream and destroys an earlier one. The raw pointer returned is
    // valid only until the next `start()` or `stop()`.
    stream_ = std::make_unique<PushedStream>();
    return stream_.get();
  }
  QAudioFormat format() const override { return format_; }
  void stop() override { stream_.reset(); }
  PushedStream* stream() const { return stream_.get(); }

 private:
  QAudioFormat format_;
  std::unique_ptr<PushedStream> stream_;
};

// `frames` frames of a 440 Hz tone in `format`, the same in every channel.
QByteArray tone(const QAudioFormat& format, qint64 frames) {
  // The buffer can stay uninitialized because the loops below write each sample of each frame,
  // moving on by `bytesPerSample()`.
  QByteArray pcm(qsizetype(frames) * format.bytesPerFrame(), Qt::Uninitialized);
  char* out = pcm.data();
  for (qint64 i = 0; i < frames; ++i) {
    // The time is the frame index over the rate, so the pitch is the same at each sample rate.
    // Half amplitude stays well inside the integer ranges: 16-bit samples peak at 16383 and 8-bit
    // ones run from 64 to 191 around their midpoint of 128.
    const float value = 0.5f * float(std::sin(2 * M_PI * 440.0 * double(i) / format.sampleRate()));
    for (int c = 0; c < format.channelCount(); ++c) {
      switch (format.sampleFormat()) {
        case QAudioFormat::UInt8:
          *reinterpret_cast<quint8*>(out) = quint8(128 + value * 127);
          break;
        case QAudioFormat::Int16:
          *reinterpret_cast<qint16*>(out) = qint16(value * 32767);
          break;
        case QAudioFormat::Int32:
          *reinterpret_cast<qint32*>(out) = qint32(double(value) * 2147483647.0);
          break;
        // Float samples land here and are stored unscaled.
        default:
          *reinterpret_cast<float*>(out) = value;
      }
      out += format.bytesPerSample();
    }
  }
  return pcm;
}

struct StreamInfo {
  int sampleRate = 0;
  int channels = 0;
  QString codec;
};

// Reads the finished file back through libavformat rather than through the recorder. A file that
// does not open, cannot be analysed or holds anything but exactly one stream gives no value.
std::optional<StreamInfo> audioStream(const QString& path) {
  AVFormatContext* context = nullptr;
  const QByteArray file = path.toUtf8();
  // A failed open leaves no context behind, so this early return has nothing to close.
  if (avformat_open_input(&context, file.constData(), nullptr, nullptr) != 0) return std::nullopt;
  std::optional<StreamInfo> info;
  if (avformat_find_stream_info(context, nullptr) >= 0 && context->nb_streams == 1) {
    const AVCodecParameters* audio = context->streams[0]->codecpar;
    // The numbers and the name are copied out, so the result stays valid after the context is
    // closed below.
    info = StreamInfo{audio->sample_rate, audio->ch_layout.nb_channels,
                      QString::fromLatin1(avcodec_get_name(audio->codec_id))};
  }
  avformat_close_input(&context);
  return info;
}

QAudioFormat formatOf(int rate, int channels, QAudioFormat::SampleFormat kind) {
  QAudioFormat format;
  format.setSampleRate(rate);
  format.setChannelCount(channels);
  format.setSampleFormat(kind);
  return format;
}

}  // namespace

class PcmMemoRecorderTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // The rows take rates below, at and above the file's 44.1 kHz, one, two and four channels, and
  // four sample kinds. The first row already has the file's rate and channel count.
  void theFileLastsAsLongAsTheRecording_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QAudioFormat::SampleFormat>("kind");
    QTest::addColumn<double>("seconds");
    QTest::newRow("44.1 kHz mono, 16-bit") << 44100 << 1 << QAudioFormat::Int16 << 3.0;
    QTest::newRow("48 kHz stereo, 16-bit") << 48000 << 2 << QAudioFormat::Int16 << 8.0;
    QTest::newRow("48 kHz stereo, float") << 48000 << 2 << QAudioFormat::Float << 2.5;
    QTest::newRow("44.1 kHz stereo, float") << 44100 << 2 << QAudioFormat::Float << 2.0;
    QTest::newRow("16 kHz mono, float") << 16000 << 1 << QAudioFormat::Float << 2.0;
    QTest::newRow("96 kHz stereo, 32-bit") << 96000 << 2 << QAudioFormat::Int32 << 1.5;
    QTest::newRow("8 kHz four channels, 8-bit") << 8000 << 4 << QAudioFormat::UInt8 << 1.0;
    // A tenth of a second is 4410 samples at 44.1 kHz, about 4.3 AAC frames of 1024, so the
    // recording ends inside a frame.
    QTest::newRow("a tenth of a second") << 48000 << 2 << QAudioFormat::Int16 << 0.1;
  }
  void theFileLastsAsLongAsTheRecording() {
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QAudioFormat::SampleFormat, kind);
    QFETCH(double, seconds);
    const QAudioFormat format = formatOf(rate, channels, kind);
    StandInMicrophone microphone(format);
    PcmMemoRecorder recorder(microphone);
    QSignalSpy stopped(&recorder, &AudioMemoRecorder::stopped);
    QSignalSpy failed(&recorder, &AudioMemoRecorder::failed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Mivo Voice memo.m4a"));
    QVERIFY(recorder.start(path));
    QVERIFY(recorder.isRecording());

    // Rounding keeps a product just below a whole number from losing a frame. In the 16-bit stereo
    // rows a frame is 4 bytes, so the first piece of 4099 bytes holds 1024 frames and 3 bytes of
    // the next, and the recorder has to carry the rest over.
    const QByteArray pcm = tone(format, qint64(std::llround(seconds * rate)));
    // Pieces of an odd size: frames and samples arrive split across them.
    for (qsizetype at = 0; at < pcm.size(); at += 4099) microphone.stream()->push(pcm.mid(at, 4099));
    // No event loop turns between the pushes and this check, so the recorded time must be up to
    // date without one. A partial frame lost or counted twice at a piece's edge would show here.
    QCOMPARE(recorder.recordedSeconds(), seconds);
    QVERIFY(recorder.recordedBytes() > 0);
    recorder.stop();
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(failed.count(), 0);
    QVERIFY(!recorder.isRecording());
    // A null stream shows that the recorder stopped the microphone as well as itself.
    QVERIFY(!microphone.stream());
    // The recorded time outlives the stop; it is not reset with the recording.
    QCOMPARE(recorder.recordedSeconds(), seconds);

    const std::optional<StreamInfo> stream = audioStream(path);
    QVERIFY(stream);
    QCOMPARE(stream->codec, QStringLiteral("aac"));
    QCOMPARE(stream->sampleRate, 44100);
    QCOMPARE(stream->channels, 1);
    const std::optional<qint64> duration = mediaDurationMilliseconds(path);
    QVERIFY(duration);
    // Within an AAC frame (23 ms) of the recorded time.
    QVERIFY2(std::abs(double(*duration) - seconds * 1000) <= 24,
             qPrintable(QStringLiteral("%1 ms for %2 s recorded").arg(*duration).arg(seconds)));
  }

  void aBrokenStreamEndsTheRecordingWithItsFile() {
    const QAudioFormat format = formatOf(48000, 2, QAudioFormat::Int16);
    StandInMicrophone microphone(format);
    PcmMemoRecorder recorder(microphone);
    QSignalSpy stopped(&recorder, &AudioMemoRecorder::stopped);
    QSignalSpy failed(&recorder, &AudioMemoRecorder::failed);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("memo.m4a"));
    QVERIFY(recorder.start(path));
    // 48000 frames at 48 kHz are one second, the length expected of the file below.
    microphone.stream()->push(tone(format, 48000));
    // The failure comes from the microphone, not from the device. The recorder passes its text on
    // in `failed` and also reports `stopped`, once each, within this emit.
    Q_EMIT microphone.failed(QStringLiteral("the device went away"));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("the device went away"));
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!recorder.isRecording());
    // Stopping a recording that has already ended must not report `stopped` again. The file is
    // read only after this call, so it must also leave the finished file intact.
    recorder.stop();
    QCOMPARE(stopped.count(), 1);
    const std::optional<qint64> duration = mediaDurationMilliseconds(path);
    QVERIFY(duration && std::abs(*duration - 1000) <= 24);
  }

  // With no sample kind the bytes cannot be interpreted, so the start is refused: it returns
  // false, reports `failed` once and leaves no stream running.
  void aStreamOfAnUnknownFormatDoesNotStart() {
    StandInMicrophone microphone(formatOf(48000, 2, QAudioFormat::Unknown));
    PcmMemoRecorder recorder(microphone);
    QSignalSpy failed(&recorder, &AudioMemoRecorder::failed);
    QTemporaryDir dir;
    QVERIFY(!recorder.start(dir.filePath(QStringLiteral("memo.m4a"))));
    QVERIFY(!recorder.isRecording());
    QVERIFY(!microphone.stream());
    QCOMPARE(failed.count(), 1);
  }
};

QTEST_MAIN(PcmMemoRecorderTest)
#include "PcmMemoRecorderTest.moc"
