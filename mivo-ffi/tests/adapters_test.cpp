#include <gtest/gtest.h>

#include <filesystem>

#include "adapters.hpp"
#include "helpers.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_ffi::testing {
namespace {

using mivo_api::http_cache::CachedHttpResponse;

class AdaptersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeHost::get().reset();
    FakeHost::get().install_tables();
  }
  void TearDown() override { store_.reset(); }
  std::shared_ptr<mivo_store::store::Store> store() {
    if (!store_) store_ = mivo_store::store::Store::open(path_.string());
    return store_;
  }

  mivo_testing::TempDir temp_{"mivo-ffi-adapters"};
  const std::filesystem::path path_ = temp_.file("cache.db");
  std::shared_ptr<mivo_store::store::Store> store_;
};

TEST_F(AdaptersTest, TransportBridgeReadsBackEveryHostOutcome) {
  TransportBridge bridge(std::make_shared<FfiHttpTransportProxy>(1));
  auto& host = FakeHost::get();
  host.answer({0, FfiHttpResponse{404, {}, {}}, ""});
  host.answer({1, {}, "offline"});
  host.answer({2, {}, "host crashed"});
  host.answer({3, {}, std::string("\0\0\0\x02", 4)});
  mivo_api::transport::HttpRequest request{
      "POST", "https://x/v2/a", {{"A", "1"}, {"A", "2"}}, std::string("{}")};

  auto plain = bridge.execute(request);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 404);
  EXPECT_TRUE(plain->body.empty());
  EXPECT_TRUE(plain->headers.empty());
  EXPECT_EQ(host.requests_seen()[0],
            (FfiHttpRequest{"POST", "https://x/v2/a", {{"A", "1"}, {"A", "2"}}, Bytes{'{', '}'}}));
  EXPECT_EQ(bridge.execute(request).error(), "offline");
  EXPECT_EQ(bridge.execute(request).error(), "host crashed");
  EXPECT_EQ(bridge.execute(request).error(),
            "failed to read the error value back from the returned buffer: Invalid HostError enum value: 2");
  // Nothing scripted: the fake answers code 2 with its own message.
  EXPECT_EQ(bridge.execute(request).error(), "no answer scripted");
}

TEST_F(AdaptersTest, TokenAndOutboxBridgesCarryTheHostMessage) {
  auto& host = FakeHost::get();
  TokenBridge tokens(std::make_shared<FfiTokenProviderProxy>(2));
  EXPECT_EQ(tokens.fresh_token()->token, "provider-token");
  host.token_code = 2;
  EXPECT_EQ(tokens.fresh_token().error(), "not enough bytes remaining in buffer (1 < 4)");

  StoreBridge outbox(std::make_shared<FfiOutboxStoreProxy>(4));
  EXPECT_TRUE(outbox.pending("u", 10).empty());
  mivo_sync::store::QueuedMutation m{"m1", "u", "POST", "/p", std::vector<std::uint8_t>{'{', '}'},
                                     "k",  1.5, 0,      {}};
  outbox.enqueue(m);
  outbox.record_failure("m1", "u", "boom");
  auto pending = outbox.pending("u", 10);
  ASSERT_EQ(pending.size(), 1u);
  m.attempt_count = 1;
  m.last_error = "boom";
  EXPECT_EQ(pending[0], m);
  host.outbox_failure = "disk full";
  try {
    outbox.enqueue(m);
    FAIL();
  } catch (const mivo_sync::store::OutboxStoreError& e) {
    EXPECT_EQ(e.message(), "disk full");
  }
}

TEST_F(AdaptersTest, LogProxyFaultsOnAnyFailureAndWithoutATable) {
  auto& host = FakeHost::get();
  LogSinkProxy sink(3);
  sink.log(LogLevel::debug, "fine");
  host.log_code = 1;
  EXPECT_THROW(
      {
        try {
          sink.log(LogLevel::info, "x");
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Callback interface method returned unexpected error");
          throw;
        }
      },
      std::runtime_error);
  host.log_code = 2;
  try {
    sink.log(LogLevel::info, "x");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Callback interface failure: log sink broke");
  }
  ffi_init_callback_vtable_logsink(nullptr);
  EXPECT_THROW(sink.log(LogLevel::info, "x"), std::logic_error);
  host.install_tables();
}

TEST_F(AdaptersTest, StoredResponsesKeepHeaderAndBodyApart) {
  StoreHttpCacheStorage storage(store());
  CachedHttpResponse empty{"", std::nullopt, std::nullopt, 1700000000.0};
  storage.put("a", "home", "k", empty, 60);
  auto record = store()->record("a", "core.http.home", "k");
  ASSERT_TRUE(record);
  std::string payload(record->payload.begin(), record->payload.end());
  EXPECT_EQ(payload, "{\"etag\":null,\"last_modified\":null,\"saved_at_epoch_secs\":1700000000.0}\n");
  EXPECT_EQ(record->expires_at_epoch_secs, std::optional<double>(1700000060.0));
  auto back = storage.get("a", "home", "k");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->body, "");
  EXPECT_EQ(back->etag, std::nullopt);

  CachedHttpResponse lines{"\n{\"a\":\n1}\n", "W/\"e\"", "Tue", 1.5};
  storage.put("a", "list/x.y", "k2", lines, 0);
  back = storage.get("a", "list/x.y", "k2");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->body, lines.body);
  EXPECT_EQ(back->etag, lines.etag);
  EXPECT_EQ(back->saved_at_epoch_secs, 1.5);

  storage.put("b", "home", "k", empty, 60);
  storage.delete_namespaces("a", {"home", "list/x.y"});
  EXPECT_FALSE(storage.get("a", "home", "k"));
  EXPECT_TRUE(storage.get("b", "home", "k"));
}

TEST_F(AdaptersTest, UnreadableStoredHeadersReadAsAbsent) {
  struct Case {
    std::string header;
    bool readable;
  };
  const std::vector<Case> cases = {
      {R"({"saved_at_epoch_secs":5})", true},
      {R"( {"last_modified":"x", "saved_at_epoch_secs":5, "other":[1]} )", true},
      {R"({"etag":"a","saved_at_epoch_secs":null})", false},
      {R"({"etag":"a"})", false},
      {R"({"etag":1,"saved_at_epoch_secs":5})", false},
      {R"({"saved_at_epoch_secs":5,"saved_at_epoch_secs":6})", false},
      {R"([{"saved_at_epoch_secs":5}])", false},
      {R"({"saved_at_epoch_secs":5} x)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_stored_meta(c.header).has_value(), c.readable) << c.header;
  // A record without any line feed is not a stored response.
  store()->upsert_record("a", "core.http.home", {"raw", Bytes{'{', '}'}, std::nullopt});
  EXPECT_FALSE(StoreHttpCacheStorage(store()).get("a", "home", "raw"));
}

TEST_F(AdaptersTest, SyncSinkWritesThroughTheStore) {
  StoreSyncCache sink(store());
  EXPECT_EQ(*sink.sync_watermark("a", "srv"), std::nullopt);
  ASSERT_TRUE(sink.set_sync_watermark("a", "srv", 42));
  EXPECT_EQ(*sink.sync_watermark("a", "srv"), std::optional<std::int64_t>(42));
  store()->upsert_record("a", "notes", {"n1", Bytes{'1'}, 99.0});
  ASSERT_TRUE(sink.apply_record("a", "notes", "n1", "1"));
  EXPECT_EQ(store()->record("a", "notes", "n1")->expires_at_epoch_secs, std::optional<double>(99.0));
  ASSERT_TRUE(sink.apply_record("a", "notes", "n1", "2"));
  EXPECT_EQ(store()->record("a", "notes", "n1")->expires_at_epoch_secs, std::nullopt);
  EXPECT_TRUE(sink.remove_record("a", "notes", "missing"));
  EXPECT_TRUE(sink.remove_bookmark("a", "missing"));
  mivo_api::sync_pull::ChangedBookmark b{"b1", 3.0, "T", {}, {}, {}, {}, {}, "{}"};
  ASSERT_TRUE(sink.apply_bookmark("a", b));
  EXPECT_EQ(store()->bookmark("a", "b1")->title, std::optional<std::string>("T"));
}

}  // namespace
}  // namespace mivo_ffi::testing
