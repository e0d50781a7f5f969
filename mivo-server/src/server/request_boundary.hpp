// The boundary between a connection and the router: whatever a request's handling throws on the
// connection's thread is caught here, logged and answered 500, so no request can end the process.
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

// Writes one line naming the request and the failure, and answers 500 "internal_error" through
// `respond` unless `answered` says the handler answered already.
void answer_failure(std::string_view method, std::string_view path, std::string_view why,
                    std::atomic<bool>& answered, const routes::Respond& respond);

// handler.handle(request, respond) (the router, or a stand-in in tests); `respond` is called once
// whatever escapes from it.
template <class Handler>
void handle_request(const Handler& handler, http::Request request, routes::Respond respond) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto once = [answered, respond](http::Response response) {
    if (!answered->exchange(true)) respond(std::move(response));
  };
  std::string method = request.method, path = request.path;
  try {
    handler.handle(std::move(request), std::move(once));
  } catch (const std::exception& e) {
    answer_failure(method, path, e.what(), *answered, respond);
  } catch (...) {
    answer_failure(method, path, "unknown exception", *answered, respond);
  }
}

}  // namespace mivo_server::server::detail
