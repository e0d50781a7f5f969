/*
 * Gets facts, stills, audio and on-screen text out of media files by running external programs and
 * reading their output. Posters, keyframes and frame text start with probe for the duration, pick
 * moments from it and have grabFrame return each picture in memory, to be made a JPEG or handed to
 * the recognizer. Failures come back as an empty result, so callers cannot tell a missing program
 * from a damaged file. Recognition jobs use `this` on a worker thread, which is why the destructor
 * waits for them.
 */
#include "Ingest/IngestMedia.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cmath>

#include "Data/OffMain.hpp"
#include "Enrichment/ImageCodec.hpp"
#include "Enrichment/TextRecognizer.hpp"
#include "Ingest/EvidenceText.hpp"
#include "Ingest/FrameGrabber.hpp"
#include "Ingest/Transcription.hpp"

namespace mivo {

namespace {

constexpr int kFrameBox = 1280;
constexpr int kFrameQuality = 80;
constexpr int kPosterQuality = 85;
constexpr qint64 kFrameMaxBytes = qint64{64} * 1024 * 1024;

// QSaveFile writes beside the target and renames on commit, so a failed or short write leaves no
// partial frame under the final name.
bool writeAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(bytes) != bytes.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

// Positions count from 0 and names from 1. The three frame makers share these names, so a second
// run in the same directory replaces the first one's files.
QString framePath(const QString& directory, qint64 position) {
  return QDir(directory).filePath(QStringLiteral("frame-%1.jpg").arg(position + 1));
}

}  // namespace

// `tools` is kept by reference and must outlive this object. The recognizer is not made here but
// by the first recognition.
IngestMedia::IngestMedia(const IngestTools& tools,
                         std::function<std::unique_ptr<TextRecognizer>()> recognizer)
    : tools_(tools), makeRecognizer_(std::move(recognizer)) {
  vision_.setMaxThreadCount(1);  // recognitions one at a time, in order
}

IngestMedia::~IngestMedia() {
  endRecognitions();
  // Only after the wait: a job still running on the worker would be using the recognizer.
  recognizer_.reset();
}

void IngestMedia::endRecognitions() {
  vision_.waitForDone();
  // Left waiting, a caller would be resumed by the event loop once this and its owner are gone.
  endWaitsOf(vision_);
}

QCoro::Task<std::optional<QString>> IngestMedia::ffprobe() {
  const auto ffmpeg = co_await tools_.locate(SelfHostTool::ffmpeg);
  if (!ffmpeg) co_return std::nullopt;
  // ffprobe is looked for only beside ffmpeg: "/usr/bin/ffmpeg" leads to "/usr/bin/ffprobe".
  const QFileInfo probe(QFileInfo(*ffmpeg).absolutePath() + QStringLiteral("/ffprobe"));
  if (!probe.isFile() || !probe.isExecutable()) co_return std::nullopt;
  co_return probe.absoluteFilePath();
}

// Paths are taken by value here and in the other coroutines, since a reference could dangle while
// the coroutine is suspended.
QCoro::Task<std::optional<mediaprobe::Info>> IngestMedia::probe(QString path) {
  const auto program = co_await ffprobe();
  if (!program) co_return std::nullopt;
  try {
    auto awaited1 = tools_.run(*program, mediaprobe::probeArguments(path), std::nullopt, QString(), 60,
                               qint64{4} * 1024 * 1024);
    const auto run = co_await std::move(awaited1);
    if (run.exitCode != 0 || run.timedOut) co_return std::nullopt;
    co_return mediaprobe::parseProbeAnswer(run.stdoutBytes);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

QCoro::Task<bool> IngestMedia::isPlayableVideo(QString path) {
  auto awaited2 = probe(path);
  const auto info = co_await std::move(awaited2);
  if (!info || info->streamCount == 0 || !info->durationSeconds || *info->durationSeconds <= 0)
    co_return false;
  // A file with sound alone passes on its duration; one with a video stream must also survive a
  // decoding run.
  if (!info->hasVideo) co_return true;
  const auto ffmpeg = co_await tools_.locate(SelfHostTool::ffmpeg);
  if (!ffmpeg) co_return false;
  try {
    auto awaited3 =
        tools_.run(*ffmpeg, mediaprobe::decodeCheckArguments(path), std::nullopt, QString(), 120, 65536);
    const auto run = co_await std::move(awaited3);
    co_return run.exitCode == 0 && !run.timedOut;
  } catch (const std::exception&) {
    co_return false;
  }
}

QCoro::Task<std::optional<QByteArray>> IngestMedia::grabFrame(QString path, double seconds,
                                                              int maxPixelSize) {
  const auto ffmpeg = co_await tools_.locate(SelfHostTool::ffmpeg);
  if (!ffmpeg) co_return std::nullopt;
  try {
    auto awaited4 = tools_.run(*ffmpeg, framegrabber::frameArguments(path, seconds, maxPixelSize),
                               std::nullopt, QString(), 60, kFrameMaxBytes);
    const auto run = co_await std::move(awaited4);
    // ffmpeg can exit with 0 and write nothing, for instance when the time lies past the last
    // frame, and a truncated picture is incomplete; both count as no frame.
    if (run.exitCode != 0 || run.timedOut || run.truncated || run.stdoutBytes.isEmpty())
      co_return std::nullopt;
    co_return run.stdoutBytes;
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

QCoro::Task<std::optional<QByteArray>> IngestMedia::posterStill(QString videoPath) {
  auto awaited5 = probe(videoPath);
  const auto info = co_await std::move(awaited5);
  if (!info || !info->durationSeconds || !std::isfinite(*info->durationSeconds)) co_return std::nullopt;
  // A tenth of the way in, at most one second: 4 s gives 0.4, 60 s gives 1.0. A zero duration
  // still asks for the frame at 0.
  const double at = std::clamp(*info->durationSeconds * 0.1, 0.0, 1.0);
  auto awaited6 = grabFrame(videoPath, at, 4096);
  const auto frame = co_await std::move(awaited6);
  if (!frame) co_return std::nullopt;
  co_return imagecodec::jpegFitting(*frame, 4096, kPosterQuality);
}

QCoro::Task<std::optional<QString>> IngestMedia::extractAudio(QString mediaPath, QString directory) {
  auto awaited7 = ingest::extractAudio(tools_, mediaPath, directory);
  co_return co_await std::move(awaited7);
}

std::vector<qint64> IngestMedia::keyframeTimesMs(double durationSeconds, int count) {
  std::vector<qint64> times;
  if (count < 1 || !std::isfinite(durationSeconds) || durationSeconds <= 0) return times;
  for (int i = 0; i < count; ++i) {
    // Slice centres avoid the very start and end: 10 s in 4 frames gives 1250, 3750, 6250 and
    // 8750.
    times.push_back(static_cast<qint64>(std::trunc((i + 0.5) / count * durationSeconds * 1000.0)));
  }
  return times;
}

QCoro::Task<std::vector<SelfHostVisualFrame>> IngestMedia::extractKeyframes(QString videoPath, int count,
                                                                            QString directory) {
  std::vector<SelfHostVisualFrame> frames;
  if (count < 1) co_return frames;
  auto awaited8 = probe(videoPath);
  const auto info = co_await std::move(awaited8);
  if (!info || !info->durationSeconds || *info->durationSeconds <= 0) co_return frames;
  const double duration = *info->durationSeconds;
  const auto times = keyframeTimesMs(duration, count);
  for (int i = 0; i < count; ++i) {
    // The same slice centre as in keyframeTimesMs, in seconds; the two formulas must agree or the
    // recorded time would not be that of the picture.
    auto awaited9 = grabFrame(videoPath, duration * (i + 0.5) / count, kFrameBox);
    const auto png = co_await std::move(awaited9);
    if (!png) continue;
    const auto jpeg = imagecodec::jpegFitting(*png, kFrameBox, kFrameQuality);
    if (!jpeg) continue;
    const QString path = framePath(directory, i);
    if (!writeAtomically(path, *jpeg)) continue;
    // The position is the slice number, not the place in the result: if the second of four grabs
    // fails, positions 0, 2 and 3 remain with frame-1, frame-3 and frame-4.
    frames.push_back({i, times[static_cast<std::size_t>(i)], path});
  }
  co_return frames;
}

QCoro::Task<QStringList> IngestMedia::recognizeImageText(QByteArray imageBytes) {
  auto awaited10 = offMain(vision_, [this, imageBytes] {
    // Made on the worker by the first job; with one thread in the pool no lock is needed. Without
    // a recognizer the answer is an empty list.
    if (!recognizer_ && makeRecognizer_) recognizer_ = makeRecognizer_();
    return recognizer_ ? recognizer_->recognizeLines(imageBytes) : QStringList();
  });
  co_return co_await std::move(awaited10);
}

QCoro::Task<std::optional<QString>> IngestMedia::recognizeFrameText(QString videoPath) {
  auto awaited11 = probe(videoPath);
  const auto info = co_await std::move(awaited11);
  if (!info || !info->durationSeconds || !std::isfinite(*info->durationSeconds) ||
      *info->durationSeconds <= 0) {
    co_return std::nullopt;
  }
  QStringList lines;
  for (int i = 0; i < 5; ++i) {
    // Centres of five equal slices: a 20 s video is read at 2, 6, 10, 14 and 18 s.
    auto awaited12 = grabFrame(videoPath, (i + 0.5) / 5.0 * *info->durationSeconds, kFrameBox);
    const auto frame = co_await std::move(awaited12);
    if (!frame) continue;
    auto awaited13 = recognizeImageText(*frame);
    const QStringList found = co_await std::move(awaited13);
    for (const QString& line : found) {
      // Text that stays on screen is found in several frames; only its first exact occurrence is
      // kept, in order of appearance.
      if (!lines.contains(line)) lines.append(line);
    }
  }
  const QString joined = lines.join(u'\n').trimmed();
  if (joined.isEmpty()) co_return std::nullopt;
  co_return evidence::firstCharacters(joined, 5000);
}

std::vector<SelfHostVisualFrame> framesFromImages(const QStringList& imagePaths, const QString& directory) {
  std::vector<SelfHostVisualFrame> frames;
  for (qsizetype i = 0; i < imagePaths.size(); ++i) {
    QFile file(imagePaths[i]);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const auto jpeg = imagecodec::jpegFitting(file.readAll(), kFrameBox, kFrameQuality);
    if (!jpeg) continue;
    const QString path = framePath(directory, i);
    if (!writeAtomically(path, *jpeg)) continue;
    // The index in `imagePaths` is kept even when earlier images were skipped, and the time is 0
    // because a still has none.
    frames.push_back({static_cast<int>(i), 0, path});
  }
  return frames;
}

std::optional<SelfHostVisualFrame> makeStillFrame(const QByteArray& imageBytes, const QString& directory) {
  const auto jpeg = imagecodec::jpegFitting(imageBytes, kFrameBox, kFrameQuality);
  if (!jpeg) return std::nullopt;
  const QString path = framePath(directory, 0);
  if (!writeAtomically(path, *jpeg)) return std::nullopt;
  return SelfHostVisualFrame{0, 0, path};
}

}  // namespace mivo
