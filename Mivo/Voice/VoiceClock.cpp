/*
 * Wraps a single-shot QTimer in a handle whose destruction stops it, and reads the steady clock,
 * which does not follow changes of the wall clock.
 */
#include "Voice/VoiceClock.hpp"

#include <QTimer>

namespace mivo {

namespace {
class QtVoiceTimer final : public VoiceTimer {
 public:
  QtVoiceTimer(std::chrono::milliseconds delay, std::function<void()> fire) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    // The timer is a member, so dropping the handle destroys it together with this connection, and
    // fire is not called.
    QObject::connect(&timer_, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
    timer_.start(delay);
  }

 private:
  QTimer timer_;
};
}  // namespace

std::chrono::milliseconds SystemVoiceClock::now() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

std::unique_ptr<VoiceTimer> SystemVoiceClock::after(std::chrono::milliseconds delay,
                                                    std::function<void()> fire) {
  return std::make_unique<QtVoiceTimer>(delay, std::move(fire));
}

}  // namespace mivo
