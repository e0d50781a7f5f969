// The ingestion's work on downloaded media through ffmpeg and ffprobe (run with the tool runner)
// and libvips: probing, the playability check, frame grabs, the poster still, the 16 kHz mono
// WAV extract, evenly spaced keyframes and still-image frames, and the text read from five
// frames by the text recognizer, which runs on one serial queue of its own. Nothing here
// throws but ServiceClosed once the owner ended the waits: a step that fails gives nothing. Main
// thread (the runs and recognitions wait on workers).
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Ingest/IngestTools.hpp"
#include "Ingest/MediaProbe.hpp"
#include "Ingest/VisualBundle.hpp"

namespace mivo {

class TextRecognizer;

class IngestMedia {
 public:
  // `recognizer`: made once, used only on the recognition queue.
  IngestMedia(const IngestTools& tools, std::function<std::unique_ptr<TextRecognizer>()> recognizer);
  ~IngestMedia();

  QCoro::Task<std::optional<mediaprobe::Info>> probe(QString path);
  QCoro::Task<bool> isPlayableVideo(QString path);
  // PNG bytes of the frame at `seconds`, fitting `maxPixelSize`.
  QCoro::Task<std::optional<QByteArray>> grabFrame(QString path, double seconds, int maxPixelSize);
  QCoro::Task<std::optional<QByteArray>> posterStill(QString videoPath);
  // "<directory>/audio.wav": mono, 16000 samples per second.
  QCoro::Task<std::optional<QString>> extractAudio(QString mediaPath, QString directory);
  QCoro::Task<std::vector<SelfHostVisualFrame>> extractKeyframes(QString videoPath, int count,
                                                                 QString directory);
  QCoro::Task<std::optional<QString>> recognizeFrameText(QString videoPath);
  QCoro::Task<QStringList> recognizeImageText(QByteArray imageBytes);
  // Waits for the recognitions under way, then resumes their callers inside the call with what
  // they read; a recognition asked for later throws ServiceClosed at once. For the owner's end,
  // while what the callers use is still there (the destructor does it too).
  void endRecognitions();

  // The times (milliseconds) of `count` frames at the centres of equal slices of the duration.
  static std::vector<qint64> keyframeTimesMs(double durationSeconds, int count);

 private:
  QCoro::Task<std::optional<QString>> ffprobe();
  const IngestTools& tools_;
  std::function<std::unique_ptr<TextRecognizer>()> makeRecognizer_;
  std::unique_ptr<TextRecognizer> recognizer_;  // touched only on `vision_`
  QThreadPool vision_;
};

// Still images (carousel slides) as frames: each downscaled to 1280 pixels and written as
// "frame-<i+1>.jpg" in `directory`; an image that cannot be read is left out. Blocking; any
// thread.
std::vector<SelfHostVisualFrame> framesFromImages(const QStringList& imagePaths, const QString& directory);
// One picture as the single frame "frame-1.jpg" (position 0, time 0). Blocking; any thread.
std::optional<SelfHostVisualFrame> makeStillFrame(const QByteArray& imageBytes, const QString& directory);

}  // namespace mivo
