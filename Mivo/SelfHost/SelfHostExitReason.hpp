// Why mivo-zuvaduv exited at start, read from the last line it wrote on standard error ("Error: "
// and the failure's structured form): the window's words naming the port or the setting that
// stopped it and what to do. Pure; any thread.
#pragma once

#include <QString>
#include <optional>

namespace mivo {

struct SelfHostExitReason {
  QString message;
  // A setting that stays wrong until it is changed: another start would fail the same way. A
  // taken port may be let go, so its start is tried again.
  bool settingRefused = false;
};

// None for a line that is not a start failure the window can name.
std::optional<SelfHostExitReason> selfHostExitReason(const QString& lastErrorLine);

// Standard-error bytes of the server: each line is passed on to the application's own standard
// error, and the last complete line is kept.
struct SelfHostErrorTail {
  QByteArray pending;
  QString lastLine;
  void append(const QByteArray& bytes);
};

}  // namespace mivo
