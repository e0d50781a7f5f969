#include "request_boundary.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

namespace mivo_server::server::detail {
namespace {

// Stands in for the router: answers (or not) and then throws.
struct Throwing {
  bool answer_first = false;
  void handle(http::Request request, const routes::Respond& respond) const {
    if (answer_first) {
      http::Response r;
      r.status = 204;
      respond(std::move(r));
    }
    if (request.path == "/v2/odd") throw 42;
    throw std::out_of_range("number overflow");
  }
};

std::vector<http::Response> answers_of(const Throwing& handler, const std::string& path) {
  std::vector<http::Response> answers;
  http::Request request;
  request.method = "POST";
  request.path = path;
  handle_request(handler, std::move(request), [&](http::Response r) { answers.push_back(std::move(r)); });
  return answers;
}

TEST(RequestBoundary, AnEscapingExceptionIsAnsweredOnceWith500) {
  for (const auto* path : {"/v2/pairing/redeem", "/v2/odd"}) {
    const auto answers = answers_of(Throwing{}, path);
    ASSERT_EQ(answers.size(), 1u) << path;
    EXPECT_EQ(answers[0].status, 500u);
    EXPECT_EQ(nlohmann::json::parse(answers[0].body).value("error", ""), "internal_error");
  }
  // A handler that answered before it threw keeps its answer; nothing is written twice.
  const auto answers = answers_of(Throwing{true}, "/v2/notes");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].status, 204u);
}

}  // namespace
}  // namespace mivo_server::server::detail
