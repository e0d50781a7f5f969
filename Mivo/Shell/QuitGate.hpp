// QuitGate: holds the application's quit back until the user's pending saves have been written
// (to the server or to the offline outbox), for at most `limitMs`. Every road to a quit (the Quit
// command, closing the last window, the tray menu, a signal) ends in a QEvent::Quit sent to the
// application object, which the gate filters: the first one asks every editor to send its
// pending save and is held while writes are in flight; once they end (or the limit passes) the
// gate quits again and lets that one through. Main thread only.
#pragma once

#include <QObject>
#include <QTimer>

namespace mivo {

class PendingSaves;

class QuitGate : public QObject {
  Q_OBJECT
 public:
  QuitGate(PendingSaves& saves, int limitMs, QObject* parent = nullptr);
  ~QuitGate() override;
  QuitGate(const QuitGate&) = delete;
  QuitGate& operator=(const QuitGate&) = delete;

  // Whether a quit is being held for writes in flight.
  bool holding() const { return holding_; }

 Q_SIGNALS:
  void holdingChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void checkDrained();
  void release();

  PendingSaves& saves_;
  QTimer limit_;
  bool holding_ = false;
  bool releasing_ = false;
};

}  // namespace mivo
