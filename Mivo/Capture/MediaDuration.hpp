// mediaDurationMilliseconds: the playing time of a media file as its container states it (read
// with libavformat), in whole milliseconds rounded half away from zero; none when the file cannot
// be opened or states no duration. Blocking (reads the file's headers); any thread.
#pragma once

#include <QString>
#include <optional>

namespace mivo {

std::optional<qint64> mediaDurationMilliseconds(const QString& path);

}  // namespace mivo
