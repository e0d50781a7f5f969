#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "mivo_api/client.hpp"
#include "mivo_api/feed.hpp"
#include "mivo_api/json.hpp"

namespace mivo_api::client {
namespace {

using nlohmann::json;

json preview() {
  return json::parse(R"({"id":"b1","displayTitle":"T","sourcePlatform":"web","isTextOnly":false,
    "status":"ready","thumbnail":{},"evidence":{"chunkCount":1,"version":2},"tags":[],
    "savedAt":"s","sortAt":"o","createdAt":"c","updatedAt":"u"})");
}

std::string list_body(const std::string& preview_text) {
  return R"({"data":[)" + preview_text + R"(],"paging":{}})";
}

TEST(ListResponse, MinimalPreviewFillsDefaults) {
  auto r = decode_list_response(list_body(preview().dump()));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->data.size(), 1u);
  const auto& p = r->data[0];
  EXPECT_EQ(p.id, "b1");
  EXPECT_FALSE(p.preview_text);
  EXPECT_FALSE(p.primary_media);
  EXPECT_FALSE(p.is_actively_processing);
  EXPECT_TRUE(p.entities.is_object() && p.entities.empty());
  EXPECT_TRUE(p.resources.is_array() && p.resources.empty());
  EXPECT_TRUE(p.takeaways.empty());
  EXPECT_FALSE(r->paging.next_cursor);
}

// Each body must fail with a decode error whose message contains `needle`.
TEST(ListResponse, RejectsWhatTheRecordsForbid) {
  auto with = [](auto edit) {
    json p = preview();
    edit(p);
    return list_body(p.dump());
  };
  struct Case {
    std::string body;
    std::string needle;
  } cases[] = {
      {R"({"data":[]})", "\"paging\""},
      {R"({"data":[],"paging":null})", "BookmarkListPaging"},
      {R"({"paging":{}})", "\"data\""},
      {with([](json& p) { p.erase("evidence"); }), "\"evidence\""},
      {with([](json& p) { p["evidence"] = nullptr; }), "BookmarkEvidence"},
      {with([](json& p) { p["evidence"] = json::object(); }), "\"chunkCount\""},
      {with([](json& p) { p["evidence"]["chunkCount"] = "7"; }), "chunkCount"},
      {with([](json& p) { p["thumbnail"] = nullptr; }), "BookmarkThumbnail"},
      {with([](json& p) { p["tags"] = json::array({"a", 1}); }), "tags"},
      {with([](json& p) { p["tags"] = nullptr; }), "tags"},
      {with([](json& p) { p["entities"] = nullptr; }), "entities"},
      {with([](json& p) { p["resources"] = nullptr; }), "resources"},
      {with([](json& p) { p["isTextOnly"] = nullptr; }), "isTextOnly"},
      {with([](json& p) { p["previewText"] = 3; }), "previewText"},
      {with([](json& p) {
         p["durationMs"] = 1;
         p["primaryMedia"] = {{"durationMs", "1500"}};
       }),
       "durationMs"},
      {with([](json& p) {
         p.erase("displayTitle");
         p["DisplayTitle"] = "x";
       }),
       "\"displayTitle\""},
      {R"({"data":[],"paging":{},"requestId":null,"requestId":"r"})", "duplicate key \"requestId\""},
      {list_body(R"({"primaryMedia":null,"primaryMedia":{}})"), "duplicate key \"primaryMedia\""},
      {R"({"data":[],"paging":{},"requestId":5})", "requestId"},
      {R"({"data":[],"paging":{}} x)", "line 1"},
      {R"({"data":[],"paging":{}}{})", "end of input"},
      {R"([])", "BookmarkListResponse"},
      {"", "unexpected end of input"},
      {R"({"data":[null],"paging":{}})", "BookmarkPreview"},
      {R"({"data":[],"paging":{},})", "syntax error"},
  };
  for (const auto& c : cases) {
    auto r = decode_list_response(c.body);
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().kind(), ApiError::Kind::Decode);
    EXPECT_NE(r.error().message().find(c.needle), std::string::npos) << c.body << "\n" << r.error().message();
  }
}

TEST(ListResponse, UnknownKeysGoToExtraAndEscapedKeysMatch) {
  json p = preview();
  std::string text = p.dump();
  text.insert(1, R"("summary":1,"summary":{"b":2,"a":1},"foo":[1,2],)");
  // "id" spelled with a Unicode escape is the key "id"
  text.replace(text.find(R"("id")"), 4, R"("\u0069d")");
  auto r = decode_list_response(list_body(text) + "\n\t \r");
  ASSERT_TRUE(r) << r.error().message();
  const auto& got = r->data[0];
  EXPECT_EQ(got.id, "b1");
  EXPECT_EQ(got.extra["summary"], json::parse(R"({"a":1,"b":2})"));
  EXPECT_EQ(got.extra["foo"], json::parse("[1,2]"));
}

TEST(ListResponse, NestingLimitCountsUnknownMembers) {
  // The envelope is level 1; "x" opens levels 2..n.
  auto body = [](int levels) {
    std::string open(static_cast<std::size_t>(levels - 1), '[');
    std::string close(static_cast<std::size_t>(levels - 1), ']');
    return R"({"data":[],"paging":{},"x":)" + open + close + "}";
  };
  EXPECT_TRUE(decode_list_response(body(127)));
  auto r = decode_list_response(body(128));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("nesting"), std::string::npos) << r.error().message();
  // Deep input never exhausts the stack.
  EXPECT_FALSE(mivo_api::json::parse_value(std::string(1'000'000, '[')));
}

TEST(ListResponse, MessagesCarryLineAndColumn) {
  auto r = decode_list_response("{\"data\":[],\n\"paging\":{},\n\"requestId\":7}");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("line 3"), std::string::npos) << r.error().message();
}

TEST(FeedBookmark, ConvertsPreviewFields) {
  json p = preview();
  p["evidence"] = {{"chunkCount", 7.9}, {"version", -3}};
  p["entities"] = json::parse(R"({"b":1,"a":[true,null],"c":{"z":0.5,"y":"\n"}})");
  p["type"] = "video";
  p["thumbnail"] = {{"width", 1.5}, {"aspectRatio", 0.5625}};
  p["primaryMedia"] = {{"durationMs", 1500}};
  auto r = decode_list_response(list_body(p.dump()));
  ASSERT_TRUE(r) << r.error().message();
  auto f = feed::to_feed_bookmark(std::move(r->data[0]));
  EXPECT_EQ(f.content_type, "video");
  EXPECT_EQ(f.evidence->chunk_count, 7u);
  EXPECT_EQ(f.evidence->version, 0u);
  EXPECT_EQ(f.entities_json, R"({"a":[true,null],"b":1,"c":{"y":"\n","z":0.5}})");
  EXPECT_EQ(f.resources_json, "");
  EXPECT_FALSE(f.is_actively_processing);
  ASSERT_TRUE(f.primary_media);
  EXPECT_EQ(f.primary_media->duration_ms, 1500.0);
  EXPECT_EQ(f.thumbnail->width, 1.5);
  EXPECT_EQ(f.thumbnail->aspect_ratio, 0.5625);
  EXPECT_EQ(feed::clamp_u32(1e12), 4294967295u);
}

TEST(CanonicalJson, SortsKeysAndEscapesOnlyWhatJsonRequires) {
  auto v =
      mivo_api::json::parse_value(R"({"b":1,"a":{"d":2,"c":3},"s":"\u0001\b/é","f":2.50,"e":1e3,"n":-0})");
  ASSERT_TRUE(v);
  EXPECT_EQ(mivo_api::json::canonical(*v),
            R"({"a":{"c":3,"d":2},"b":1,"e":1000.0,"f":2.5,"n":0,"s":"\u0001\b/é"})");
}

TEST(CanonicalJson, NumbersKeepTheirLayout) {
  const std::pair<double, const char*> cases[] = {
      {1e3, "1000.0"},
      {1e14, "100000000000000.0"},
      {1e15, "1e+15"},
      {123.456, "123.456"},
      {0.001, "0.001"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {-2.5e300, "-2.5e+300"},
      {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {5e-324, "5e-324"},
      {std::nan(""), "null"},
      {HUGE_VAL, "null"},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(mivo_api::json::canonical(value), want) << want;
}

// Every printed number reads back to the same double, and one digit fewer never would.
TEST(CanonicalJson, NumbersUseTheShortestRoundTripDigits) {
  std::mt19937_64 random(20261217);
  int checked = 0;
  while (checked < 200000) {
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value) || value == 0) continue;
    ++checked;
    const std::string text = mivo_api::json::canonical(value);
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    const std::string mantissa = text.substr(0, text.find('e'));
    int digits = 0;
    bool leading = true;
    for (char c : mantissa) {
      if (c < '0' || c > '9') continue;
      if (leading && c == '0') continue;
      leading = false;
      ++digits;
    }
    // Trailing zeros of an integral layout ("1000.0") are not significant digits.
    for (auto it = mantissa.rbegin(); it != mantissa.rend() && digits > 1; ++it) {
      if (*it == '.' || *it == '-') continue;
      if (*it != '0') break;
      --digits;
    }
    if (digits <= 1) continue;
    char shorter[64];
    std::snprintf(shorter, sizeof shorter, "%.*e", digits - 2, value);
    ASSERT_NE(std::strtod(shorter, nullptr), value) << text << " could be " << shorter;
  }
}

std::string home_body(const std::string& data_members, const std::string& top = "") {
  return R"({"data":{)" + data_members + "}" + top + "}";
}

TEST(HomeResponse, ValidatesEveryRecord) {
  struct Case {
    std::string body;
    bool ok;
  } cases[] = {
      {home_body(R"("sections":[])"), true},
      {home_body(R"("sections":[],"announcement":null)"), true},
      {home_body(R"("sections":[],"announcement":{"id":"a","title":"t","subtitle":"s","buttonTitle":"b"})"),
       true},
      {home_body(R"("sections":[],"announcement":{"id":"a","title":"t","buttonTitle":"b"})"), false},
      {home_body(R"("sections":[{"id":"recent_bookmarks","title":"t"}])"), false},
      {home_body(R"("sections":[{"id":"recent_bookmarks","title":"","items":[],"type":1}])"), true},
      {home_body(R"("sections":[{"id":"x","title":3,"items":[]}])"), false},
      {R"({"d\u0061ta":{"sections":[]}})", true},
      {R"({"data":{"sections":[]},"correlationId":false})", false},
  };
  for (const auto& c : cases) {
    auto r = decode_home_response(c.body);
    EXPECT_EQ(r.has_value(), c.ok) << c.body << (r ? "" : "\n" + r.error().message());
  }
}

TEST(HomeResponse, NextCursorLookup) {
  struct Case {
    std::string body;
    std::optional<std::string> cursor;
  } cases[] = {
      {home_body(R"("sections":[],"paging":{"nextCursor":"c1"})", R"(,"nextCursor":"c2")"), "c1"},
      {home_body(R"("sections":[])", R"(,"nextCursor":"c2")"), "c2"},
      {home_body(R"("sections":[],"paging":{"nextCursor":5},"nextCursor":"c3")"), "c3"},
      {home_body(R"("sections":[],"nextCursor":"")"), ""},
      {home_body(R"("sections":[],"nextCursor":7)"), std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = decode_home_response(c.body);
    ASSERT_TRUE(r) << r.error().message();
    auto cursor = home_next_cursor(r->data.extra);
    if (!cursor) cursor = home_next_cursor(r->extra);
    EXPECT_EQ(cursor, c.cursor) << c.body;
  }
}

}  // namespace
}  // namespace mivo_api::client
