// FrameGrabber: the ffmpeg command line that decodes the video frame at a time (accurate seek,
// the stream's rotation applied) scaled down to fit a square box and writes it as one PNG image
// to standard output. The caller runs it with the tool runner and encodes the result. Pure; any
// thread.
#pragma once

#include <QString>
#include <QStringList>

namespace mivo::framegrabber {

QStringList frameArguments(const QString& path, double seconds, int maxPixelSize);

}  // namespace mivo::framegrabber
