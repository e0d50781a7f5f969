/*
 * Logs a failed request to standard error, then answers it with a 500 unless an answer was already
 * given.
 */
#include "request_boundary.hpp"

#include <unistd.h>

#include "mivo_base/debug_text.hpp"
#include "mivo_server/envelope.hpp"

namespace mivo_server::routes {
namespace {

constexpr std::size_t kLoggedChars = 200;

// Cuts before quoting, so the limit counts input bytes and escapes may lengthen the result.
std::string quoted(std::string_view text) {
  return mivo_base::text::debug_quoted(text.substr(0, kLoggedChars));
}

}  // namespace

void answer_failure(std::string_view method, std::string_view path, std::string_view why,
                    std::atomic<bool>& answered, const Respond& respond) {
  const std::string line =
      "mivo-zuvaduv: request " + quoted(method) + " " + quoted(path) + " failed: " + quoted(why) + "\n";
  // One write per line, so lines from different threads never interleave.
  [[maybe_unused]] const auto n = ::write(STDERR_FILENO, line.data(), line.size());
  // The exchange lets exactly one caller answer, even across threads; a late failure is still
  // logged above.
  if (answered.exchange(true)) return;
  respond(envelope::ServerApiError(envelope::RequestIds::generate(), 500, "internal_error",
                                   "The server failed while handling this request")
              .to_response());
}

}  // namespace mivo_server::routes
