/*
 * Builds the command lines for an ffprobe query and an ffmpeg test decode, and reduces ffprobe's
 * JSON to the few facts kept in Info.
 */
#include "Ingest/MediaProbe.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace mivo::mediaprobe {

// The "--" keeps a path that starts with a dash from being read as an option.
QStringList probeArguments(const QString& path) {
  return {QStringLiteral("-v"),
          QStringLiteral("error"),
          QStringLiteral("-print_format"),
          QStringLiteral("json"),
          QStringLiteral("-show_format"),
          QStringLiteral("-show_streams"),
          QStringLiteral("--"),
          path};
}

std::optional<Info> parseProbeAnswer(const QByteArray& json) {
  const QJsonDocument document = QJsonDocument::fromJson(json);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject root = document.object();
  Info info;
  bool ok = false;
  const double duration = root.value(QStringLiteral("format"))
                              .toObject()
                              .value(QStringLiteral("duration"))
                              .toString()
                              .toDouble(&ok);
  if (ok && std::isfinite(duration)) info.durationSeconds = duration;
  for (const QJsonValue value : root.value(QStringLiteral("streams")).toArray()) {
    const QJsonObject stream = value.toObject();
    ++info.streamCount;
    const QString type = stream.value(QStringLiteral("codec_type")).toString();
    if (type == u"audio") info.hasAudio = true;
    // Cover art is listed as a video stream marked attached_pic; passing over it keeps a song with
    // a cover from counting as a video. The first real video stream sets the size.
    if (type == u"video" &&
        stream.value(QStringLiteral("disposition"))
                .toObject()
                .value(QStringLiteral("attached_pic"))
                .toInt() == 0 &&
        !info.hasVideo) {
      info.hasVideo = true;
      info.width = stream.value(QStringLiteral("width")).toInt();
      info.height = stream.value(QStringLiteral("height")).toInt();
    }
    // When the container gives no duration, the first stream with a usable one supplies it.
    if (!info.durationSeconds) {
      const double d = stream.value(QStringLiteral("duration")).toString().toDouble(&ok);
      if (ok && std::isfinite(d)) info.durationSeconds = d;
    }
  }
  return info;
}

// Mapping 0:v:0 makes ffmpeg fail when there is no video stream, and -nostdin keeps it from
// reading this process's input.
QStringList decodeCheckArguments(const QString& path) {
  return {QStringLiteral("-hide_banner"),
          QStringLiteral("-loglevel"),
          QStringLiteral("error"),
          QStringLiteral("-nostdin"),
          QStringLiteral("-i"),
          path,
          QStringLiteral("-map"),
          QStringLiteral("0:v:0"),
          QStringLiteral("-frames:v"),
          QStringLiteral("1"),
          QStringLiteral("-f"),
          QStringLiteral("null"),
          QStringLiteral("-")};
}

}  // namespace mivo::mediaprobe
