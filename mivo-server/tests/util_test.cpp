#include <gtest/gtest.h>

#include "mivo_server/config.hpp"
#include "mivo_server/routes.hpp"
#include "mivo_server/util.hpp"

namespace mivo_server {
namespace {

TEST(Util, Iso8601FromUnixMillis) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1700000000123, "2023-11-14T22:13:20.123Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(util::iso8601_from_unix_millis(ms), text);
  EXPECT_EQ(util::today_day_key().size(), 10u);
}

TEST(Util, NewIdIsVersion4) {
  const auto id = util::new_id();
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_NE(util::new_id(), id);
}

TEST(Util, MergeShallowAndStrField) {
  auto target = nlohmann::json::parse(R"({"a":1,"b":{"x":1}})");
  util::merge_shallow(target, nlohmann::json::parse(R"({"b":{"y":2},"c":null})"));
  EXPECT_EQ(target.dump(), R"({"a":1,"b":{"y":2},"c":null})");
  EXPECT_EQ(util::str_field(target, "a"), std::nullopt);
  EXPECT_EQ(util::str_field(nlohmann::json::parse(R"({"s":"t"})"), "s"), "t");
}

TEST(RequestHelpers, ListQuery) {
  const std::pair<const char*, std::uint64_t> limits[] = {
      {"", 50},  {"abc", 50},  {"-5", 50},
      {"+", 50}, {"0", 1},     {"+0", 1},
      {"+7", 7}, {"500", 200}, {"123456789012345678901234567890", 50}};
  for (const auto& [text, limit] : limits)
    EXPECT_EQ(routes::list_query({{"limit", text}}).limit, limit) << text;
  EXPECT_EQ(routes::list_query({}).limit, 50u);
  auto q = routes::list_query({{"cursor", ""}, {"beforeDayKey", "2024-05-01"}, {"category", "x"}});
  EXPECT_FALSE(q.cursor.has_value());
  EXPECT_EQ(q.filters,
            (std::map<std::string, std::string>{{"beforeDayKey", "2024-05-01"}, {"category", "x"}}));
  EXPECT_EQ(routes::list_query({{"beforeDayKey", "2024-05-01"}}).cursor, "2024-05-01");
}

TEST(RequestHelpers, JsonObject) {
  const envelope::RequestIds ids{"r", "c"};
  EXPECT_EQ(std::get<nlohmann::json>(routes::json_object(ids, "")).dump(), "{}");
  EXPECT_EQ(std::get<nlohmann::json>(routes::json_object(ids, "{}\n")).dump(), "{}");
  for (const char* bad : {" ", "{"}) {
    const auto e = std::get<envelope::ApiError>(routes::json_object(ids, bad));
    EXPECT_EQ(e.status, 400u);
    EXPECT_EQ(e.message.rfind("Request body must be valid JSON: ", 0), 0u) << bad;
  }
  for (const char* bad : {"[]", "null"})
    EXPECT_EQ(std::get<envelope::ApiError>(routes::json_object(ids, bad)).message,
              "Request body must be a JSON object");
}

TEST(RequestHelpers, BaseUrlAndIdempotencyKey) {
  config::ServerConfig c("/d", std::string(32, 't'));
  c.bind = IpAddr{};
  http::Request req;
  EXPECT_EQ(routes::base_url_with_authority(c, req, std::nullopt), "https://127.0.0.1:8675");
  req.headers.push_back({"host", "mac.local:8675"});
  EXPECT_EQ(routes::base_url_with_authority(c, req, std::nullopt), "https://mac.local:8675");
  EXPECT_EQ(routes::base_url_with_authority(c, req, "h2.local:1"), "https://h2.local:1");
  c.plaintext = true;
  c.bind = *IpAddr::parse("::1");
  EXPECT_EQ(routes::base_url_with_authority(c, http::Request{}, std::nullopt), "http://[::1]:8675");
  req.headers.push_back({"idempotency-key", " k "});
  EXPECT_EQ(routes::idempotency_key(req), " k ");
  EXPECT_EQ(routes::idempotency_key(http::Request{}), std::nullopt);
}

}  // namespace
}  // namespace mivo_server
