// PendingSaves: the user's work the application has not yet written. An editor that waits before
// it saves (a debounce) sends at once on `flushRequested`; every write of the user's work holds a
// `Hold` from its start until it has reached the server or the offline outbox. The quit asks for a
// flush, sets `quitting` (writes then go straight to the outbox road) and waits until no hold is
// left. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <utility>

namespace mivo {

class PendingSaves : public QObject {
  Q_OBJECT
 public:
  // One write in flight; movable, released on destruction.
  class Hold {
   public:
    Hold() = default;
    explicit Hold(PendingSaves* saves);
    ~Hold() { release(); }
    Hold(Hold&& other) noexcept : saves_(std::move(other.saves_)) {}
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void release();

   private:
    QPointer<PendingSaves> saves_;
  };

  explicit PendingSaves(QObject* parent = nullptr) : QObject(parent) {}

  // A hold for one write; none (nothing counted) without an instance.
  static Hold hold(PendingSaves* saves) { return saves ? Hold(saves) : Hold(); }
  int inFlight() const { return inFlight_; }
  bool idle() const { return inFlight_ == 0; }
  bool quitting() const { return quitting_; }
  // The quit: every editor sends its pending save now.
  void flushForQuit();

 Q_SIGNALS:
  void flushRequested();
  // The last hold was released (another write may start on the same turn of the event loop).
  void drained();

 private:
  int inFlight_ = 0;
  bool quitting_ = false;
};

}  // namespace mivo
