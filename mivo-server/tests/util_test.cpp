/*
 * Pins the exact results of the server's small helpers for time, hashing, JSON, UTF-8 and request
 * reading. Most tests walk a table of inputs and expected results, and many stream the input into
 * the failure message so that a broken row can be told from its neighbours. Requests and configs
 * are built in place, so no listening server or database takes part. The rows lean towards
 * malformed, empty and overflowing input, because callers rely on the fallback values as much as
 * on the parsed ones.
 */
#include <gtest/gtest.h>

#include "mivo_server/config.hpp"
#include "mivo_server/routes.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"

namespace mivo_server {
namespace {

TEST(Util, Iso8601FromUnixMillis) {
  // The -1 row needs division that rounds down: rounding towards zero would put it on 1970-01-01
  // instead of the last millisecond of the day before. The 2000 row covers the leap day of a
  // century year.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1700000000123, "2023-11-14T22:13:20.123Z"},
      {951782400000, "2000-02-29T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& [ms, text] : cases) {
    EXPECT_EQ(util::iso8601_from_unix_millis(ms), text);
    EXPECT_EQ(util::day_key(ms), std::string(text).substr(0, 10));
  }
  // A day is 86400000 ms, so these two values sit on either side of the first UTC midnight.
  EXPECT_EQ(util::day_key(86399999), "1970-01-01");
  EXPECT_EQ(util::day_key(86400000), "1970-01-02");
}

// The digest a bearer token's check compares, and a memory is keyed by: SHA-256's own test vectors.
TEST(Util, Sha256) {
  // The 56-byte text cannot share one 64-byte block with its padding (56 + 1 + 8 = 65), so it
  // makes the hash process a second block.
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& [text, hex] : cases) EXPECT_EQ(util::sha256_hex(text), hex) << text;
}

TEST(Util, StrField) {
  // A number is not turned into text: a field of another type reads as absent.
  const auto target = nlohmann::json::parse(R"({"a":1})");
  EXPECT_EQ(util::str_field(target, "a"), std::nullopt);
  EXPECT_EQ(util::str_field(nlohmann::json::parse(R"({"s":"t"})"), "s"), "t");
}

TEST(RequestHelpers, ListQuery) {
  // Text that is no unsigned number, or is too large for one, gives the default 50, while a number
  // that parses is clamped to 1..200. So "-5" gives 50 and not 1, and "500" gives 200.
  const std::pair<const char*, std::uint64_t> limits[] = {
      {"", 50},  {"abc", 50},  {"-5", 50},
      {"+", 50}, {"0", 1},     {"+0", 1},
      {"+7", 7}, {"500", 200}, {"123456789012345678901234567890", 50}};
  for (const auto& [text, limit] : limits)
    EXPECT_EQ(routes::list_query({{"limit", text}}).limit, limit) << text;
  EXPECT_EQ(routes::list_query({}).limit, 50u);
  // A cursor that is present but empty counts as none, and beforeDayKey does not step in for it,
  // though it stays among the filters.
  auto q = routes::list_query({{"cursor", ""}, {"beforeDayKey", "2024-05-01"}, {"category", "x"}});
  EXPECT_FALSE(q.cursor.has_value());
  EXPECT_EQ(q.filters,
            (std::map<std::string, std::string>{{"beforeDayKey", "2024-05-01"}, {"category", "x"}}));
  EXPECT_EQ(routes::list_query({{"beforeDayKey", "2024-05-01"}}).cursor, "2024-05-01");
}

TEST(RequestHelpers, LimitsAndOffsets) {
  using routes::ZeroLimit;
  // With a fallback of 20 and a maximum of 100, ZeroLimit decides only what a parsed zero becomes:
  // 1 or the fallback. A number too big for 64 bits is malformed, so it gives 20 and not 100.
  const struct {
    const char* text;
    ZeroLimit zero;
    std::uint64_t limit;
  } limits[] = {
      {"", ZeroLimit::One, 20},
      {"x", ZeroLimit::Fallback, 20},
      {"0", ZeroLimit::One, 1},
      {"0", ZeroLimit::Fallback, 20},
      {"+0", ZeroLimit::One, 1},
      {"7", ZeroLimit::Fallback, 7},
      {"101", ZeroLimit::One, 100},
      {"-1", ZeroLimit::One, 20},
      {"99999999999999999999", ZeroLimit::One, 20},
  };
  for (const auto& c : limits)
    EXPECT_EQ(routes::query_limit({{"limit", c.text}}, 20, 100, c.zero), c.limit) << c.text;
  EXPECT_EQ(routes::query_limit({}, 20, 100, ZeroLimit::One), 20u);

  EXPECT_EQ(routes::query_offset({}), 0u);
  EXPECT_EQ(routes::query_offset({{"offset", "+12"}}), 12u);
  EXPECT_EQ(routes::query_offset({{"offset", "x"}}), 0u);
  // Without a list of names only "offset" is read here, so a cursor is ignored.
  EXPECT_EQ(routes::query_offset({{"cursor", "5"}}), 0u);
  // The first name present decides, even when its value is malformed.
  EXPECT_EQ(routes::query_offset({{"cursor", "5"}}, {"offset", "cursor"}), 5u);
  EXPECT_EQ(routes::query_offset({{"offset", "x"}, {"cursor", "5"}}, {"offset", "cursor"}), 0u);
}

TEST(Util, JsonInReply) {
  using util::JsonKind;
  // Prose and code fences around the value are skipped, and a value of the wanted kind is found
  // inside one of the other kind. Two objects side by side give nothing, not the first one.
  const struct {
    const char* text;
    JsonKind kind;
    const char* found;  // nullptr: nothing
  } cases[] = {
      {R"({"a":1})", JsonKind::Object, R"({"a":1})"},
      {"Sure! {\"a\":{\"b\":2}} hope that helps", JsonKind::Object, R"({"a":{"b":2}})"},
      {"```json\n[\"x\"]\n```", JsonKind::Array, R"(["x"])"},
      {R"({"memories": ["y"]})", JsonKind::Array, R"(["y"])"},
      {R"([{"a":1}])", JsonKind::Object, R"({"a":1})"},
      {R"({"a":1} {"b":2})", JsonKind::Object, nullptr},
      {"} {", JsonKind::Object, nullptr},
      {"none", JsonKind::Array, nullptr},
      {"", JsonKind::Object, nullptr},
  };
  for (const auto& c : cases) {
    const auto found = util::json_in_reply(c.text, c.kind);
    if (c.found) {
      // ASSERT leaves the test here, since the next line dereferences the result.
      ASSERT_TRUE(found) << c.text;
      EXPECT_EQ(found->dump(), c.found) << c.text;
    } else {
      EXPECT_FALSE(found) << c.text;
    }
  }
  // 129 levels are one more than the limit of 128 passed below; the default limit lets the same
  // text through.
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_FALSE(util::json_in_reply(deep, JsonKind::Array, 128));
  EXPECT_TRUE(util::json_in_reply(deep, JsonKind::Array));
  // Brackets inside strings do not count towards the depth.
  EXPECT_TRUE(util::json_in_reply("[\"" + std::string(200, '[') + "\"]", JsonKind::Array, 128));
}

TEST(Text, LossyUtf8ReplacesEachBadByte) {
  // A cut sequence gives one U+FFFD per byte, so E2 82 becomes two. C0 AF is an overlong form of
  // "/" and is replaced, not decoded.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"short \xFF", "short \xEF\xBF\xBD"},
      {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(text::lossy_utf8(in), out) << in;
}

TEST(RequestHelpers, JsonObject) {
  const envelope::RequestIds ids{"r", "c"};
  // An empty body stands for an empty object, but a single blank is an error.
  EXPECT_EQ(std::get<nlohmann::json>(routes::json_object(ids, "")).dump(), "{}");
  EXPECT_EQ(std::get<nlohmann::json>(routes::json_object(ids, "{}\n")).dump(), "{}");
  for (const char* bad : {" ", "{"}) {
    const auto e = std::get<envelope::ServerApiError>(routes::json_object(ids, bad));
    EXPECT_EQ(e.status, 400u);
    // rfind from position 0 tests for a prefix only, which leaves the parser's own wording after
    // it free to change.
    EXPECT_EQ(e.message.rfind("Request body must be valid JSON: ", 0), 0u) << bad;
  }
  for (const char* bad : {"[]", "null"})
    EXPECT_EQ(std::get<envelope::ServerApiError>(routes::json_object(ids, bad)).message,
              "Request body must be a JSON object");
}

TEST(RequestHelpers, BaseUrlAndIdempotencyKey) {
  config::ServerConfig c("/d", std::string(32, 't'));
  c.bind = IpAddr{};
  http::Request req;
  EXPECT_EQ(routes::base_url_with_authority(c, req, std::nullopt), "https://127.0.0.1:8675");
  req.headers.push_back({"host", "mac.local:8675"});
  EXPECT_EQ(routes::base_url_with_authority(c, req, std::nullopt), "https://mac.local:8675");
  // An authority passed in wins over the host header, which wins over the bind address.
  EXPECT_EQ(routes::base_url_with_authority(c, req, "h2.local:1"), "https://h2.local:1");
  c.plaintext = true;
  c.bind = *IpAddr::parse("::1");
  // The fresh request has no host header, so the bind address is used; an IPv6 address needs
  // brackets to keep its colons apart from the port.
  EXPECT_EQ(routes::base_url_with_authority(c, http::Request{}, std::nullopt), "http://[::1]:8675");
  req.headers.push_back({"idempotency-key", " k "});
  // The key is returned with its blanks, untrimmed.
  EXPECT_EQ(routes::idempotency_key(req), " k ");
  EXPECT_EQ(routes::idempotency_key(http::Request{}), std::nullopt);
}

}  // namespace
}  // namespace mivo_server
