/*
 * Records messages in one process-wide store, because a Qt message handler is a plain function
 * without an object. The constructor empties the store and installs keep(), which appends a line
 * and passes the message on; the destructor restores the earlier handler and then closes the
 * store.
 */
#include "ConsoleLines.hpp"

#include <QMessageLogContext>

#include "Shell/Console.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo::testing {

namespace {

struct Kept {
  mivo_base::Mutex mutex;
  QList<std::pair<QByteArray, QString>> lines GUARDED_BY(mutex);  // category, line
  QtMessageHandler previous GUARDED_BY(mutex) = nullptr;
  bool active GUARDED_BY(mutex) = false;
};

Kept& kept() {
  static Kept instance;
  return instance;
}

}  // namespace

ConsoleLines::ConsoleLines() {
  Kept& k = kept();
  const mivo_base::MutexLock lock(k.mutex);
  k.lines.clear();
  k.active = true;
  previous_ = qInstallMessageHandler(&ConsoleLines::keep);
  k.previous = previous_;
}

ConsoleLines::~ConsoleLines() {
  qInstallMessageHandler(previous_);
  Kept& k = kept();
  const mivo_base::MutexLock lock(k.mutex);
  k.active = false;
  k.previous = nullptr;
  k.lines.clear();
}

QStringList ConsoleLines::lines(QByteArrayView category) const {
  Kept& k = kept();
  const mivo_base::MutexLock lock(k.mutex);
  QStringList found;
  // The dot test keeps "mivo.CaptureTool" out of a search for "mivo.Capture".
  for (const auto& [from, line] : k.lines)
    if (category.isEmpty() || from == category ||
        (from.startsWith(category) && from.size() > category.size() && from.at(category.size()) == '.'))
      found << line;
  return found;
}

void ConsoleLines::keep(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  Kept& k = kept();
  QtMessageHandler previous = nullptr;
  {
    const mivo_base::MutexLock lock(k.mutex);
    // A thread may already be inside keep() when the destructor restores the old handler.
    if (!k.active) return;
    const QByteArray category = context.category ? QByteArray(context.category) : QByteArray("default");
    k.lines.append({category, QString::fromUtf8(consoleLogLine(type, context.category, text))});
    previous = k.previous;
  }
  // Called without the lock, so a slow handler does not hold up other threads' messages.
  if (previous) previous(type, context, text);
}

}  // namespace mivo::testing
