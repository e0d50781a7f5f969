#include "mivo_testing/expect_error.hpp"

#include <gtest/gtest.h>

namespace mivo_testing {

void expect_error(const Reply& reply, long status, const std::string& code, const std::string& message) {
  EXPECT_EQ(reply.status, status) << reply.body;
  const json body = reply.js();
  EXPECT_EQ(body.is_object() ? body.value("error", "") : "", code) << reply.body;
  EXPECT_EQ(body.is_object() ? body.value("message", "") : "", message) << reply.body;
}

}  // namespace mivo_testing
