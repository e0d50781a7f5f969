// FFmpeg is loaded when a memo is first encoded or a file first probed, not with the program:
// before that the process holds none of its libraries; the first probe loads them, every later
// call answers the same calls, and a memo encoded through them plays as long as its samples.
#include <QAudioFormat>
#include <QTemporaryDir>
#include <QTest>

#include "Capture/AudioMemoEncoder.hpp"
#include "Capture/FFmpegLibraries.hpp"
#include "Capture/MediaDuration.hpp"
#include "LoadedObjects.hpp"

using namespace mivo;

namespace {

using mivo::testing::isLoaded;

}  // namespace

class FFmpegLibrariesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void loadWithTheFirstUse() {
    const QStringList libraries = FFmpegLibraries::fileNames();
    QCOMPARE(libraries.size(), 4);
    for (const QString& library : libraries)
      QVERIFY2(!isLoaded(library), qPrintable(library + QStringLiteral(" is loaded before any use")));

    // A file that is not there has no duration, and the probe has loaded the libraries.
    const QTemporaryDir folder;
    QVERIFY(!mediaDurationMilliseconds(folder.filePath(QStringLiteral("none.m4a"))));
    for (const QString& library : libraries) QVERIFY2(isLoaded(library), qPrintable(library));
    const FFmpegLibraries* first = FFmpegLibraries::get();
    QVERIFY(first);
    QCOMPARE(FFmpegLibraries::get(), first);

    // Two seconds of 48 kHz stereo 16-bit silence, handed in a part at a time, make a memo of two
    // seconds (the encoder's last frame may add a few milliseconds).
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    const QString path = folder.filePath(QStringLiteral("memo.m4a"));
    auto opened = AudioMemoEncoder::open(path, format);
    QVERIFY2(std::holds_alternative<std::unique_ptr<AudioMemoEncoder>>(opened),
             qPrintable(std::holds_alternative<QString>(opened) ? std::get<QString>(opened) : QString()));
    const std::unique_ptr<AudioMemoEncoder> encoder =
        std::move(std::get<std::unique_ptr<AudioMemoEncoder>>(opened));
    const QByteArray pcm(format.bytesForDuration(2'000'000), '\0');
    constexpr qsizetype kPart = 10'007;  // not a whole number of frames
    for (qsizetype at = 0; at < pcm.size(); at += kPart) {
      const QByteArrayView written = QByteArrayView(pcm).sliced(at, std::min(kPart, pcm.size() - at));
      const std::optional<QString> failed = encoder->write(written);
      QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    }
    QCOMPARE(encoder->recordedSeconds(), 2.0);
    const std::optional<QString> failed = encoder->finish();
    QVERIFY2(!failed, qPrintable(failed.value_or(QString())));
    const std::optional<qint64> duration = mediaDurationMilliseconds(path);
    QVERIFY(duration);
    QVERIFY2(*duration >= 2000 && *duration < 2100, qPrintable(QString::number(*duration)));
  }
};

QTEST_GUILESS_MAIN(FFmpegLibrariesTest)
#include "FFmpegLibrariesTest.moc"
