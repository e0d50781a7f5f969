// MediaProbe: what ffprobe says about a media file (duration, streams, the video's size) and the
// argument lists of ffprobe and of the one-frame decode that tells whether the video really
// decodes. The caller runs them with the tool runner. Pure; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace mivo::mediaprobe {

struct Info {
  std::optional<double> durationSeconds;  // none when the container states none
  int streamCount = 0;
  bool hasVideo = false;
  bool hasAudio = false;
  int width = 0;
  int height = 0;
};

QStringList probeArguments(const QString& path);
// None when the answer is not ffprobe's JSON.
std::optional<Info> parseProbeAnswer(const QByteArray& json);
// ffmpeg decoding the first video frame and writing nothing.
QStringList decodeCheckArguments(const QString& path);

}  // namespace mivo::mediaprobe
