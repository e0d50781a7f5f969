/*
 * Builds the argument list for a single-frame ffmpeg run, holding the time at 0 or above and
 * placing the seek before the input it applies to.
 */
#include "Ingest/FrameGrabber.hpp"

namespace mivo::framegrabber {

QStringList frameArguments(const QString& path, double seconds, int maxPixelSize) {
  // With 640, a 1920x1080 frame becomes 640x360, while a 320x240 one keeps its size because min()
  // prevents enlarging.
  const QString box = QString::number(maxPixelSize);
  return {QStringLiteral("-hide_banner"),
          QStringLiteral("-loglevel"),
          QStringLiteral("error"),
          QStringLiteral("-nostdin"),
          QStringLiteral("-ss"),
          QString::number(std::max(0.0, seconds), 'f', 3),
          QStringLiteral("-i"),
          path,
          QStringLiteral("-map"),
          QStringLiteral("0:v:0"),
          QStringLiteral("-frames:v"),
          QStringLiteral("1"),
          QStringLiteral("-vf"),
          QStringLiteral("scale=w='min(%1,iw)':h='min(%1,ih)':force_original_aspect_ratio=decrease").arg(box),
          QStringLiteral("-f"),
          QStringLiteral("image2pipe"),
          QStringLiteral("-c:v"),
          QStringLiteral("png"),
          QStringLiteral("-")};
}

}  // namespace mivo::framegrabber
