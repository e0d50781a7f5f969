// Clock: the one wall clock the server and its store read, in whole milliseconds since the Unix epoch
// (0 before it). SystemClock reads the system's clock; ManualClock holds a time its owner sets, so a
// test decides what "now" is. Both may be read and set from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace mivo_server_store::time {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t unix_millis() const = 0;

  // The same time as seconds (millisecond precision), as the store's columns hold it.
  double now_epoch() const { return static_cast<double>(unix_millis()) / 1000.0; }
  // The same time as YYYY-MM-DDTHH:MM:SS.mmmZ.
  std::string now_iso8601() const;
};

class SystemClock final : public Clock {
 public:
  std::int64_t unix_millis() const override;
};

class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::int64_t unix_millis) : millis_(unix_millis) {}
  std::int64_t unix_millis() const override { return millis_.load(); }
  void set(std::int64_t unix_millis) { millis_.store(unix_millis); }
  void advance(std::int64_t millis) { millis_.fetch_add(millis); }

 private:
  std::atomic<std::int64_t> millis_;
};

// A shared SystemClock.
std::shared_ptr<const Clock> system_clock();

}  // namespace mivo_server_store::time
