// The boundary between a connection and the router: whatever a request's handling throws on the
// connection's thread is caught here, logged and answered 500, so no request can end the process;
// a request whose every answer callback is dropped unanswered (its continuation died on another
// thread) is answered 500 too, so no client waits for an answer that never comes.
// Any thread.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "mivo_server/http.hpp"
#include "mivo_server/routes.hpp"

namespace mivo_server::server::detail {

// One request's answer: given at most once; given as 500 "internal_error" when the last holder
// lets go of it unanswered.
class PendingAnswer {
 public:
  PendingAnswer(std::string method, std::string path, routes::Respond respond)
      : method_(std::move(method)), path_(std::move(path)), respond_(std::move(respond)) {}
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;
  ~PendingAnswer() {
    if (answered_.load()) return;
    try {
      routes::answer_failure(method_, path_, "the request was left unanswered", answered_, respond_);
    } catch (...) {
    }
  }

  void answer(http::Response response) {
    if (!answered_.exchange(true)) respond_(std::move(response));
  }
  void fail(std::string_view why) { routes::answer_failure(method_, path_, why, answered_, respond_); }

 private:
  std::string method_, path_;
  routes::Respond respond_;
  std::atomic<bool> answered_{false};
};

// handler.handle(request, respond) (the router, or a stand-in in tests); `respond` is called once
// whatever escapes from it, wherever.
template <class Handler>
// NOLINTNEXTLINE(performance-unnecessary-value-param): moved on; a stand-in handler reads it by reference
void handle_request(const Handler& handler, http::Request request, routes::Respond respond) {
  auto pending = std::make_shared<PendingAnswer>(request.method, request.path, std::move(respond));
  try {
    handler.handle(std::move(request),
                   [pending](http::Response response) { pending->answer(std::move(response)); });
  } catch (const std::exception& e) {
    pending->fail(e.what());
  } catch (...) {
    pending->fail("unknown exception");
  }
}

}  // namespace mivo_server::server::detail
