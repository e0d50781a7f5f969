// QuitSignals: turns SIGTERM, SIGINT and SIGHUP into a `quitRequested` signal on the thread that
// made the object, so that a termination request runs the same shutdown as a normal quit (the
// single-instance lock, pid file and socket are removed). The handler only writes one byte to a
// socket pair; everything else runs on the event loop. One instance per process; main thread.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace mivo {

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

  // False when the socket pair or the handlers could not be installed (the signals then keep
  // their default action).
  bool isInstalled() const { return notifier_ != nullptr; }

 Q_SIGNALS:
  void quitRequested(int signalNumber);

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace mivo
