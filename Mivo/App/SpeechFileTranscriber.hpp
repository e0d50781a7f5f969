// The system's speech recognition of a recorded file for the media ingestion: PocketSphinx over a
// 16 kHz mono 16-bit WAV file (the ingestion's audio extract), on a worker of `pool`. Throws when
// the model is not installed or the file is not such a WAV file, and ToolRunStopped once `stop` is
// requested (the quit), which the decoding notices between two pieces of audio. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QThreadPool>
#include <memory>

#include "Platform/ToolProcessRunner.hpp"

namespace mivo {

QCoro::Task<QString> transcribeSpeechFile(QThreadPool& pool, QString wavPath,
                                          std::shared_ptr<const ToolRunStop> stop);

}  // namespace mivo
