#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <memory>

#include "fakes.hpp"
#include "mivo_api/client.hpp"
#include "mivo_api/json.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo_api::sync_pull {
namespace {

using client::MivoApiClient;
using nlohmann::json;
using testing::FakeSyncCache;
using testing::FakeTokens;
using testing::FakeTransport;
using testing::MemoryCacheStorage;

TEST(ApplyChanges, AppliesEachKindAndSkipsWhatHasNoIdentity) {
  json page = json::parse(R"({"data":{
    "bookmarks":[{"id":"   "},{"id":" b1 ","displayTitle":"  ","title":"T","tags":["a",3,"b"],"userNote":" n ",
                  "deletedAt":null,"createdAt":"2024-05-01T10:00:00Z"},
                 {"id":"b2","deletedAt":false},7],
    "records":[{"collection":"notes","documentId":"","id":"d1","b":1,"a":{"d":2,"c":3}},{"collection":"notes"},
               {"collection":"core.http.home","id":"x"},{"collection":"notes","id":"d2","deletedAt":"2024"}],
    "customCollections":[{"id":"c1"}],
    "customCollectionItems":[{"collectionId":" c1 ","bookmarkId":"b2"},{"collectionId":"c1"}],
    "items":[1,2],"days":{},"mediaObjects":[{}]}})");
  FakeSyncCache sink;
  SyncPullReport report;
  auto outcome = apply_changes(page, "u1", sink, report);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->entries, 4u + 4u + 1u + 2u + 2u + 0u + 1u);
  EXPECT_TRUE(outcome->bookmarks_changed);
  EXPECT_TRUE(outcome->collections_changed);
  EXPECT_EQ(sink.calls,
            (std::vector<std::string>{"apply_bookmark b1", "remove_bookmark b2", "apply_record notes d1",
                                      "remove_record notes d2", "apply_record mivo.customCollections c1",
                                      "apply_record mivo.customCollectionItems c1:b2"}));
  EXPECT_EQ(report.applied, 4u);
  EXPECT_EQ(report.removed, 2u);
  EXPECT_EQ(report.bookmarks_applied, 1u);
  EXPECT_EQ(report.records_applied, 1u);
  EXPECT_EQ(report.collections_applied, 1u);
  EXPECT_EQ(report.memberships_applied, 1u);
  const ChangedBookmark& b = sink.bookmarks.at(0);
  EXPECT_EQ(b.title, "T");
  EXPECT_EQ(b.tags, "a b");
  EXPECT_EQ(b.note, "n");
  EXPECT_EQ(b.created_at_epoch_secs, 1714557600.0);
  EXPECT_EQ((sink.records[{"notes", "d1"}]),
            R"({"a":{"c":3,"d":2},"b":1,"collection":"notes","documentId":"","id":"d1"})");
}

TEST(ApplyChanges, PagesWithoutData) {
  for (const char* text : {R"({})", R"({"data":[]})", R"({"data":{"bookmarks":{"id":"x"}}})", "[]"}) {
    FakeSyncCache sink;
    SyncPullReport report;
    auto outcome = apply_changes(json::parse(text), "u1", sink, report);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->entries, 0u);
    EXPECT_FALSE(outcome->bookmarks_changed);
    EXPECT_TRUE(sink.calls.empty());
  }
}

TEST(ApplyChanges, TagsForms) {
  std::pair<const char*, std::optional<std::string>> cases[] = {{R"(["",""])", " "},
                                                                {R"(" a ")", " a "},
                                                                {"[]", std::nullopt},
                                                                {R"("")", std::nullopt},
                                                                {"5", std::nullopt}};
  for (const auto& [tags, want] : cases) {
    FakeSyncCache sink;
    SyncPullReport report;
    ASSERT_TRUE(
        apply_changes(json::parse(std::string(R"({"data":{"bookmarks":[{"id":"b","tags":)") + tags + "}]}}"),
                      "u", sink, report));
    EXPECT_EQ(sink.bookmarks.at(0).tags, want) << tags;
  }
}

TEST(ApplyChanges, CreatedAtForms) {
  const double base = 1714557600.0;  // 2024-05-01T10:00:00Z
  std::pair<json, double> cases[] = {
      {"2024-05-01T10:00:00Z", base},
      {"2024-05-01T10:00:00.5+02:00", base - 7200 + 0.5},
      {"2024-05-01 10:00:00", base},
      {"2024-05-01t10:00:00+0200", base - 7200},
      {"2024-05-01T10:00:00-01:30", base + 5400},
      {"2024-05-01T10:00:00.", base},
      {"2024-05-01T10:00:00Zjunk", base},
      {"2024-05-01", 0},
      {"2024-05-01T10:00:00.Z", 0},
      {"2024-05-01T10:00:00x", 0},
      {"1970-13-01T00:00:00Z", 31536000.0 - 0 + 0},  // month 13 rolls into the next year
      {1714557600123.0, 1714557600.123},
      {1e11, 1e11},
      {-2e11, -2e8},
      {true, 0},
  };
  for (const auto& [value, want] : cases) {
    EXPECT_NEAR(created_at_epoch_secs(&value), want, 1e-6) << value.dump();
  }
  EXPECT_EQ(created_at_epoch_secs(nullptr), 0);
}

// Fractional seconds read the same under a locale whose decimal separator is a comma.
TEST(ApplyChanges, CreatedAtFractionIgnoresTheLocale) {
  const char* comma_locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
  const char* chosen = nullptr;
  for (const char* name : comma_locales) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {  // NOLINT(concurrency-mt-unsafe): no other thread runs
      chosen = name;
      break;
    }
  }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const json value = "2024-05-01T10:00:00.25Z";
  const double got = created_at_epoch_secs(&value);
  std::setlocale(LC_NUMERIC, "C");  // NOLINT(concurrency-mt-unsafe): no other thread runs
  EXPECT_NEAR(got, 1714557600.25, 1e-6) << chosen;
}

TEST(ApplyChanges, SinkFailureStopsThePage) {
  json page = json::parse(R"({"data":{"bookmarks":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"}]}})");
  FakeSyncCache sink;
  sink.fail_on_call = 3;
  SyncPullReport report;
  auto outcome = apply_changes(page, "u", sink, report);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().kind(), SyncError::Kind::Store);
  EXPECT_EQ(outcome.error().message(), "disk full");
  EXPECT_EQ(sink.bookmarks.size(), 2u);
  EXPECT_EQ(report.applied, 2u);
}

struct PullFixture {
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>();
  std::shared_ptr<MemoryCacheStorage> storage = std::make_shared<MemoryCacheStorage>();
  std::shared_ptr<MivoApiClient> client;
  FakeSyncCache sink;

  explicit PullFixture(const std::optional<std::string>& token = "tok",
                       const std::optional<std::string>& pin = std::nullopt,
                       const std::string& base = "https://h/api/") {
    client = MivoApiClient::new_with_self_host(base, "macos", "1", transport, std::make_shared<FakeTokens>(),
                                               self_host::SelfHostConfig::create(token, pin));
    client->set_active_owner("u1");
    http_cache::HttpCacheRules rules;
    rules.invalidations = {{"/api/bookmarks", false, {"feed", "home"}},
                           {"/api/custom-collections", false, {"collections", "home"}}};
    client->configure_http_cache(rules, storage);
  }
  static std::string page(const std::string& data, const std::string& next) {
    return R"({"data":{)" + data + R"(},"nextSince":)" + next + "}";
  }
};

TEST(SyncPull, DoesNothingWithoutBearerTokenOrOwner) {
  PullFixture no_token(std::nullopt);
  auto r = no_token.client->sync_pull(no_token.sink);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, SyncPullReport{});
  PullFixture no_owner;
  no_owner.client->set_active_owner(std::nullopt);
  ASSERT_TRUE(no_owner.client->sync_pull(no_owner.sink));
  EXPECT_EQ(no_owner.transport->count() + no_token.transport->count(), 0u);
  EXPECT_TRUE(no_owner.sink.calls.empty());
}

TEST(SyncPull, PagesUntilThePositionStops) {
  PullFixture f;
  f.sink.watermarks[{"u1", "https://h/api"}] = -5;
  f.transport->push(200,
                    PullFixture::page(R"("bookmarks":[{"id":"b1"}],"customCollections":[{"id":"c"}])", "10"));
  f.transport->push(
      200, PullFixture::page(R"("customCollectionItems":[{"collectionId":"c","bookmarkId":"b"}])", "20"));
  f.transport->push(200, PullFixture::page(R"("records":[{"collection":"n","id":"r"}])", "20"));
  auto r = f.client->sync_pull(f.sink);
  ASSERT_TRUE(r) << r.error().display();
  auto reqs = f.transport->requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].url, "https://h/api/sync/changes?since=0&limit=200");
  EXPECT_EQ(reqs[1].url, "https://h/api/sync/changes?since=10&limit=200");
  EXPECT_EQ(reqs[2].url, "https://h/api/sync/changes?since=20&limit=200");
  EXPECT_EQ(reqs[0].headers.size(), 2u);
  // The host's transport bounds a page of 200 entries of each kind at that many entries' bytes.
  EXPECT_EQ(mivo_base::answer_budget::forCoreRequest(reqs[0].method, reqs[0].url),
            mivo_base::answer_budget::page(200, mivo_base::answer_budget::Item::changeEntry));
  EXPECT_EQ(r->applied, 4u);
  EXPECT_EQ(r->invalidated_namespaces, (std::vector<std::string>{"feed", "home", "collections"}));
  EXPECT_EQ((f.sink.watermarks[{"u1", "https://h/api"}]), 20);
}

// A page holding more entries of one kind than asked for ends the pull before anything of it is
// applied or its position stored, unless the entries past the limit share the update millisecond
// of the last one within it (the server keeps a millisecond on one page).
TEST(SyncPull, APageLargerThanItsLimitEndsThePullUnlessItKeepsOneMillisecondWhole) {
  // 230 entries: the first 199 a millisecond each, then 31 of one millisecond, less the times
  // that `differs` changes.
  const auto entries = [](int differs) {
    std::string list;
    for (int i = 0; i < 230; ++i) {
      const int ms = i < 199 ? i : (i == differs ? 500 : 199);
      list += std::string(i ? "," : "") + R"({"id":"b)" + std::to_string(i) +
              R"(","updatedAt":"2026-12-30T10:00:00.)" +
              (ms < 10    ? "00"
               : ms < 100 ? "0"
                          : "") +
              std::to_string(ms) + R"(Z"})";
    }
    return list;
  };
  struct Case {
    int differs;
    bool pulled;
  };
  for (const Case c : {Case{-1, true}, Case{229, false}, Case{200, false}, Case{199, false}}) {
    PullFixture f;
    f.transport->push(200, PullFixture::page("\"bookmarks\":[" + entries(c.differs) + "]", "10"));
    f.transport->push(200, PullFixture::page("", "10"));
    auto r = f.client->sync_pull(f.sink);
    EXPECT_EQ(bool(r), c.pulled) << c.differs;
    const auto stored = f.sink.watermarks.find({"u1", "https://h/api"});
    if (c.pulled) {
      EXPECT_EQ(r->applied, 230u);
      EXPECT_EQ(stored->second, 10);
    } else {
      EXPECT_NE(r.error().display().find("more changes in one page than asked for"), std::string::npos)
          << r.error().display();
      EXPECT_EQ(f.transport->count(), 1u);
      EXPECT_TRUE(stored == f.sink.watermarks.end() || stored->second != 10);
    }
  }
}

TEST(SyncPull, NextSinceForms) {
  struct Case {
    std::string next;
    std::size_t requests;
    std::optional<std::int64_t> stored;
  } cases[] = {
      {"12.5", 1, std::nullopt},
      {R"("12")", 1, std::nullopt},
      {"9223372036854775808", 1, std::nullopt},
      {"9223372036854775807", 2, 9223372036854775807},
  };
  for (const auto& c : cases) {
    PullFixture f;
    f.transport->push(200, PullFixture::page(R"("items":[1])", c.next));
    f.transport->push(200, PullFixture::page("", c.next));
    ASSERT_TRUE(f.client->sync_pull(f.sink));
    EXPECT_EQ(f.transport->count(), c.requests) << c.next;
    auto it = f.sink.watermarks.find({"u1", "https://h/api"});
    EXPECT_EQ(it == f.sink.watermarks.end() ? std::nullopt : std::optional(it->second), c.stored) << c.next;
  }
}

TEST(SyncPull, EmptyPageWithNewPositionStoresItAndEnds) {
  const std::string pin(64, 'a');
  PullFixture f("tok", std::string(64, 'A'));
  f.transport->push(200, PullFixture::page("", "7"));
  ASSERT_TRUE(f.client->sync_pull(f.sink));
  EXPECT_EQ(f.transport->count(), 1u);
  EXPECT_EQ((f.sink.watermarks[{"u1", pin}]), 7);
}

TEST(SyncPull, StopsAfterTwoHundredPages) {
  PullFixture f;
  for (int i = 1; i <= 201; ++i)
    f.transport->push(200, PullFixture::page(R"("days":[1])", std::to_string(i)));
  ASSERT_TRUE(f.client->sync_pull(f.sink));
  EXPECT_EQ(f.transport->count(), 200u);
  EXPECT_EQ((f.sink.watermarks[{"u1", "https://h/api"}]), 200);
}

TEST(SyncPull, FailureKeepsEarlierPages) {
  PullFixture f;
  f.transport->push(200, PullFixture::page(R"("bookmarks":[{"id":"a"}])", "1"));
  f.transport->push(200, PullFixture::page(R"("bookmarks":[{"id":"b"}])", "2"));
  f.transport->push(404, "gone");
  auto r = f.client->sync_pull(f.sink);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), SyncError::Kind::Api);
  EXPECT_EQ(r.error().api_error().status(), 404);
  EXPECT_EQ(f.sink.bookmarks.size(), 2u);
  EXPECT_EQ((f.sink.watermarks[{"u1", "https://h/api"}]), 2);

  PullFixture bad_body;
  bad_body.transport->push(200, "{} trailing");
  auto d = bad_body.client->sync_pull(bad_body.sink);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().api_error().kind(), error::ApiError::Kind::Decode);

  PullFixture bad_store;
  bad_store.sink.fail_on_call = 1;
  auto s = bad_store.client->sync_pull(bad_store.sink);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind(), SyncError::Kind::Store);
  EXPECT_EQ(bad_store.transport->count(), 0u);
}

}  // namespace
}  // namespace mivo_api::sync_pull
