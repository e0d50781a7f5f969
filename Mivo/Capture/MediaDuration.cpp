/*
 * Opens the file, takes the duration from its headers and closes it again; without the FFmpeg
 * libraries the answer is none.
 */
#include "Capture/MediaDuration.hpp"

#include <cmath>

#include "Capture/FFmpegLibraries.hpp"

namespace mivo {

std::optional<qint64> mediaDurationMilliseconds(const QString& path) {
  const FFmpegLibraries* av = FFmpegLibraries::get();
  if (!av) return std::nullopt;
  av->logSetLevel(AV_LOG_QUIET);
  AVFormatContext* context = nullptr;
  const QByteArray file = path.toUtf8();
  // A failed open leaves no context to close.
  if (av->openInput(&context, file.constData(), nullptr, nullptr) != 0) return std::nullopt;
  std::optional<qint64> result;
  // The duration counts microseconds, so 1,234,500 becomes 1234.5 and rounds to 1235.
  if (av->findStreamInfo(context, nullptr) >= 0 && context->duration != AV_NOPTS_VALUE &&
      context->duration >= 0)
    result =
        static_cast<qint64>(std::llround(static_cast<double>(context->duration) * 1000.0 / AV_TIME_BASE));
  av->closeInput(&context);
  return result;
}

}  // namespace mivo
