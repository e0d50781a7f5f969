// Checks an error answer of the server. Test thread only.
#pragma once

#include <string>

#include "mivo_testing/server_process.hpp"

namespace mivo_testing {

// Adds a test failure unless `reply` has `status` and a JSON body whose "error" is `code` and
// whose "message" is `message`.
void expect_error(const Reply& reply, long status, const std::string& code, const std::string& message);

}  // namespace mivo_testing
