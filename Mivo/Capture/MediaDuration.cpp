#include "Capture/MediaDuration.hpp"

#include <cmath>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace mivo {

std::optional<qint64> mediaDurationMilliseconds(const QString& path) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* context = nullptr;
  const QByteArray file = path.toUtf8();
  if (avformat_open_input(&context, file.constData(), nullptr, nullptr) != 0) return std::nullopt;
  std::optional<qint64> result;
  if (avformat_find_stream_info(context, nullptr) >= 0 && context->duration != AV_NOPTS_VALUE &&
      context->duration >= 0)
    result =
        static_cast<qint64>(std::llround(static_cast<double>(context->duration) * 1000.0 / AV_TIME_BASE));
  avformat_close_input(&context);
  return result;
}

}  // namespace mivo
