// QuitGate: holds the application's quit back until the user's pending saves have been written
// (to the server or to the offline outbox). Every road to a quit (the Quit command, closing the
// last window, the tray menu, a signal) ends in a QEvent::Quit sent to the application object,
// which the gate filters: the first one asks every editor to send its pending save and is held
// while writes are in flight. A server that answers takes them within `graceMs`; after that the
// gate cuts the requests still under way (`cutOff`), so the writes fail as unsent and go to the
// outbox at once, and once they end (or `limitMs` passes) it quits again and lets that one through.
// Main thread only.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>

namespace mivo {

class PendingSaves;

class QuitGate : public QObject {
  Q_OBJECT
 public:
  struct Timing {
    int graceMs = 500;   // writes reach a server that answers
    int limitMs = 1500;  // the longest a quit is held
  };

  QuitGate(PendingSaves& saves, Timing timing, std::function<void()> cutOff, QObject* parent = nullptr);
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
  void cut();

  PendingSaves& saves_;
  std::function<void()> cutOff_;
  QTimer grace_;
  QTimer limit_;
  bool holding_ = false;
  bool releasing_ = false;
  bool cut_ = false;
};

}  // namespace mivo
