// Test helpers that play the host's binding layer: buffers in and out, call statuses,
// and fake host objects behind the four callback tables.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "generated/types.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo_ffi::testing {

inline FfiBuffer buf(std::string_view bytes) {
  FfiCallStatus st{0, rt::zero_buffer()};
  FfiBuffer b = ffi_buffer_from_bytes(
      FfiForeignBytes{static_cast<int32_t>(bytes.size()), reinterpret_cast<const uint8_t*>(bytes.data())},
      &st);
  EXPECT_EQ(st.code, 0);
  return b;
}

template <class T>
FfiBuffer enc(const T& value) {
  Bytes bytes = rt::encode(value);
  return buf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The bytes of a buffer the core handed over, which is then freed.
inline std::string take(FfiBuffer b) {
  std::string out(reinterpret_cast<const char*>(b.data), static_cast<std::size_t>(b.length));
  FfiCallStatus st{0, rt::zero_buffer()};
  ffi_buffer_free(b, &st);
  EXPECT_EQ(st.code, 0);
  return out;
}

template <class T>
T dec(FfiBuffer b) {
  return rt::decode<T>(take(b));
}

struct Status {
  FfiCallStatus st{0, rt::zero_buffer()};
  FfiCallStatus* operator&() { return &st; }
  int code() const { return st.code; }
  // The code-2 message, or the raw error bytes of code 1.
  std::string error() { return take(st.error_buf); }
  template <class E>
  E error_value() {
    return rt::decode<E>(error());
  }
};

// One fake host object per handle; each interface's table dispatches into this registry.
struct FakeHost {
  mivo_base::Mutex mu;
  // Transport: the next answers in order (a response or a host failure), and the requests seen.
  struct Answer {
    int code = 0;  // 0 response, 1 HostError, 2 message, 3 code 1 with raw bytes, 4 code 0 and no buffer
    FfiHttpResponse response;
    std::string message;
  };
  std::deque<Answer> answers GUARDED_BY(mu);
  std::vector<FfiHttpRequest> requests GUARDED_BY(mu);
  // Runs on the calling thread after a request is recorded, before it is answered.
  std::function<void(const FfiHttpRequest&)> on_request GUARDED_BY(mu);
  // Token provider.
  int token_code = 0;
  std::string token_message;
  // Log sink.
  std::vector<std::pair<LogLevel, std::string>> lines GUARDED_BY(mu);
  int log_code = 0;
  // Outbox store.
  std::vector<FfiQueuedMutation> queued GUARDED_BY(mu);
  std::optional<std::string> outbox_failure;
  // Handles whose free slot ran.
  std::vector<uint64_t> freed GUARDED_BY(mu);

  // The test's side, each under the lock: a scripted answer, and copies of what was seen.
  void answer(Answer a) {
    mivo_base::MutexLock lock(mu);
    answers.push_back(std::move(a));
  }
  std::vector<FfiHttpRequest> requests_seen() {
    mivo_base::MutexLock lock(mu);
    return requests;
  }
  std::vector<std::pair<LogLevel, std::string>> lines_seen() {
    mivo_base::MutexLock lock(mu);
    return lines;
  }
  std::vector<FfiQueuedMutation> queued_now() {
    mivo_base::MutexLock lock(mu);
    return queued;
  }
  std::vector<uint64_t> freed_now() {
    mivo_base::MutexLock lock(mu);
    return freed;
  }

  static FakeHost& get();
  void reset();
  void install_tables();
};

// Helpers to answer a slot call.
inline void answer_error(FfiCallStatus* status, const std::string& message) {
  status->code = 1;
  status->error_buf = enc(HostError::Failed(message));
}

}  // namespace mivo_ffi::testing
