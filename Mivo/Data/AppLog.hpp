// The application's loggers, the only place logging categories are defined: one category per
// area, all under the application's log identifier ("mivo.Data", "mivo.SelfHost", ...).
// Categories are created once and may be used from any thread. Values
// that identify a person (e-mail addresses, tokens) are never written to them. The console
// (Shell/Console) writes every message as one line on standard error.
#pragma once

#include <QLoggingCategory>

namespace mivo::AppLog {

Q_DECLARE_LOGGING_CATEGORY(canvas)
Q_DECLARE_LOGGING_CATEGORY(capture)
Q_DECLARE_LOGGING_CATEGORY(data)
Q_DECLARE_LOGGING_CATEGORY(externalMetadata)
// Off unless asked for ("mivo.Frames.debug=true"): what each rendered frame showed, for the benchmarks.
Q_DECLARE_LOGGING_CATEGORY(frames)
Q_DECLARE_LOGGING_CATEGORY(ingestLogin)
Q_DECLARE_LOGGING_CATEGORY(localAI)
Q_DECLARE_LOGGING_CATEGORY(notes)
Q_DECLARE_LOGGING_CATEGORY(notifications)
Q_DECLARE_LOGGING_CATEGORY(reflect)
Q_DECLARE_LOGGING_CATEGORY(selfHost)
Q_DECLARE_LOGGING_CATEGORY(shell)
Q_DECLARE_LOGGING_CATEGORY(socialExtraction)

}  // namespace mivo::AppLog
