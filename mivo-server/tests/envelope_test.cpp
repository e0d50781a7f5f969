/*
 * Checks how answers are wrapped: a pair of ids is taken from the request headers, then builder
 * methods on that pair put the ids into the JSON body and the response headers. Most tests use
 * fixed ids so that whole bodies can be compared as text, which works because the JSON library
 * sorts object keys. Errors carry the same pair into their own body.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "mivo_server/envelope.hpp"

namespace mivo_server::envelope {
namespace {

http::Request with_headers(std::vector<http::Header> headers) {
  http::Request r;
  r.headers = std::move(headers);
  return r;
}

TEST(RequestIds, CorrelationId) {
  // The caller's correlation id is kept, but its request id is ignored and a new 36-character one
  // is made.
  auto ids = RequestIds::from_headers(with_headers({{"x-correlation-id", "abc"}, {"x-request-id", "mine"}}));
  EXPECT_EQ(ids.correlation_id, "abc");
  EXPECT_NE(ids.request_id, "mine");
  EXPECT_EQ(ids.request_id.size(), 36u);
  // An empty or non-ASCII correlation id is replaced by the request id.
  for (const char* bad : {"", "caf\xc3\xa9"}) {
    ids = RequestIds::from_headers(with_headers({{"x-correlation-id", bad}}));
    EXPECT_EQ(ids.correlation_id, ids.request_id);
  }
}

// Every answer carries the server's clock as an HTTP date, in English whatever the locale.
TEST(RequestIds, AnswersCarryTheServersDate) {
  const RequestIds ids{"r1", "c1"};
  const auto before = std::chrono::system_clock::now();
  for (const http::Response& r : {ids.data(1), ids.raw(404, nlohmann::json::object())}) {
    const std::string* date = r.header("date");
    ASSERT_NE(date, nullptr);
    std::tm parsed{};
    ASSERT_NE(strptime(date->c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parsed), nullptr) << *date;
    // The parser tolerates a one-digit day and trailing text; the fixed length of 29 does not.
    EXPECT_EQ(date->size(), 29u) << *date;
    // timegm reads the fields as UTC, so the machine's time zone cannot shift the result.
    const auto at = std::chrono::system_clock::from_time_t(timegm(&parsed));
    // The header holds whole seconds, so it may lie slightly before the earlier clock reading;
    // hence the absolute difference.
    EXPECT_LE(std::chrono::abs(at - before), std::chrono::seconds(5)) << *date;
  }
}

TEST(RequestIds, Builders) {
  const RequestIds ids{"r1", "c1"};
  auto r = ids.items_paged({1, 2}, std::nullopt);
  EXPECT_EQ(r.body,
            R"({"correlationId":"c1","data":{"items":[1,2]},"paging":{"nextCursor":null},"requestId":"r1"})");
  EXPECT_EQ(*r.header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(*r.header("x-request-id"), "r1");
  EXPECT_EQ(*r.header("x-correlation-id"), "c1");
  EXPECT_EQ(ids.array_paged({}, "created:5").body,
            R"({"correlationId":"c1","data":[],"paging":{"nextCursor":"created:5"},"requestId":"r1"})");
  // An array has no place for the ids, so the body goes out unchanged.
  EXPECT_EQ(ids.raw(200, nlohmann::json::array({1})).body, "[1]");
  // In an object the server's ids replace members of the same name: "x" becomes "r1", while "z"
  // stays.
  EXPECT_EQ(ids.raw(201, {{"requestId", "x"}, {"z", 1}}).body,
            R"({"correlationId":"c1","requestId":"r1","z":1})");
  EXPECT_EQ(ids.data_mirrored_status(200, "devices", nlohmann::json::array()).body,
            R"({"correlationId":"c1","data":[],"devices":[],"requestId":"r1"})");
  r = ids.no_content();
  EXPECT_EQ(r.status, 204u);
  EXPECT_TRUE(r.body.empty());
  // With no body there is no content type, but the ids still travel as headers.
  EXPECT_EQ(r.header("content-type"), nullptr);
  EXPECT_EQ(*r.header("x-request-id"), "r1");
}

TEST(ServerApiError, RendersFourMembersInOrder) {
  const auto r = ServerApiError(RequestIds{"r", "c"}, 403, "origin_not_allowed", "m").to_response();
  EXPECT_EQ(r.status, 403u);
  EXPECT_EQ(r.body, R"({"correlationId":"c","error":"origin_not_allowed","message":"m","requestId":"r"})");
}

}  // namespace
}  // namespace mivo_server::envelope
