#include "Shell/Console.hpp"

#include <QMessageLogContext>
#include <cstdio>

#include "Data/AppLog.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

namespace {

// The level as a line of a category that is not the application's shows it; none below warnings.
QByteArrayView shownLevel(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
      return {};
    case QtWarningMsg:
      return "warning: ";
    case QtCriticalMsg:
      return "critical: ";
    case QtFatalMsg:
      return "fatal: ";
  }
  return {};
}

// The text on one line: a line break or another control character (a tab aside) is written as
// its escape, so no message can start a line that looks like another's.
void appendEscaped(QByteArray& line, const QByteArray& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
}

void writeToStandardOutput(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  static mivo_base::Mutex mutex;
  const QByteArray line = consoleLogLine(type, context.category, text) + '\n';
  const mivo_base::MutexLock lock(mutex);
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
  std::fflush(stdout);
}

}  // namespace

QByteArray consoleLogLine(QtMsgType type, const char* category, const QString& text) {
  QByteArray trimmed = text.toUtf8();
  while (trimmed.endsWith('\n') || trimmed.endsWith('\r')) trimmed.chop(1);
  const QByteArrayView name = category ? QByteArrayView(category) : QByteArrayView("default");
  const std::optional<QByteArrayView> tag = AppLog::consoleTag(name);
  QByteArray line;
  if (const QByteArrayView shown = tag.value_or(name); !shown.isEmpty()) {
    line += '[';
    line += shown;
    line += "] ";
  }
  if (!tag) line += shownLevel(type);
  appendEscaped(line, trimmed);
  return line;
}

void installConsoleLog() { qInstallMessageHandler(writeToStandardOutput); }

}  // namespace mivo
