#include "Data/AppLog.hpp"

namespace mivo::AppLog {

Q_LOGGING_CATEGORY(canvas, "mivo.Canvas")
Q_LOGGING_CATEGORY(capture, "mivo.Capture")
Q_LOGGING_CATEGORY(data, "mivo.Data")
Q_LOGGING_CATEGORY(externalMetadata, "mivo.ExternalMetadata")
Q_LOGGING_CATEGORY(frames, "mivo.Frames", QtInfoMsg)
Q_LOGGING_CATEGORY(ingestLogin, "mivo.IngestLogin")
Q_LOGGING_CATEGORY(localAI, "mivo.LocalAI")
Q_LOGGING_CATEGORY(notes, "mivo.Notes")
Q_LOGGING_CATEGORY(notifications, "mivo.Notifications")
Q_LOGGING_CATEGORY(reflect, "mivo.Reflect")
Q_LOGGING_CATEGORY(selfHost, "mivo.SelfHost")
Q_LOGGING_CATEGORY(shell, "mivo.Shell")
Q_LOGGING_CATEGORY(socialExtraction, "mivo.SocialExtraction")

}  // namespace mivo::AppLog
