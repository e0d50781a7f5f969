// VoiceClock: the monotonic time and the one-shot timers of voice commands (latch, dismiss and
// confirmation time-outs), behind an interface so tests can drive them. A timer fires once on
// the main thread unless its handle was dropped first. Main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace mivo {

class VoiceTimer {
 public:
  virtual ~VoiceTimer() = default;
};

class VoiceClock {
 public:
  virtual ~VoiceClock() = default;
  virtual std::chrono::milliseconds now() const = 0;
  virtual std::unique_ptr<VoiceTimer> after(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
};

// The steady clock and QTimer.
class SystemVoiceClock final : public VoiceClock {
 public:
  std::chrono::milliseconds now() const override;
  std::unique_ptr<VoiceTimer> after(std::chrono::milliseconds delay, std::function<void()> fire) override;
};

}  // namespace mivo
