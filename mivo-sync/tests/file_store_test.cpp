#include "mivo_sync/file_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "support.hpp"

using namespace mivo_sync;
using namespace mivo_sync::testing;
using file_store::JsonFileOutboxStore;
using store::QueuedMutation;

namespace {

unsigned mode_of(const std::filesystem::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

std::string error_of(JsonFileOutboxStore& store) {
  try {
    store.pending("u", 10);
  } catch (const store::OutboxStoreError& e) {
    return e.message();
  }
  return "<read>";
}

}  // namespace

TEST(JsonFileOutbox, WritesTheCompactFormatPrivately) {
  TempDir dir;
  const auto path = dir.file("new/deeper/outbox.json");
  JsonFileOutboxStore store(path);
  EXPECT_TRUE(store.pending("u", 10).empty());
  EXPECT_FALSE(std::filesystem::exists(path.parent_path()));  // reading creates nothing

  QueuedMutation m{"id1",
                   "u",
                   "PATCH",
                   "/v2/notes/1",
                   std::vector<std::uint8_t>{123, 34, 97, 34, 58, 49, 125},
                   "key",
                   1700000000.0,
                   2,
                   std::string("line\n\x01 \"q\" \\ é")};
  store.enqueue(m);
  store.enqueue(QueuedMutation{"id2", "u", "DELETE", "/x", std::nullopt, "k2", 1.5, 0, std::nullopt});
  EXPECT_EQ(
      read_file(path),
      R"([{"id":"id1","owner_uid":"u","method":"PATCH","path":"/v2/notes/1","payload":[123,34,97,34,58,49,125],)"
      R"("idempotency_key":"key","created_at_epoch_secs":1700000000.0,"attempt_count":2,)"
      R"("last_error":"line\n\u0001 \"q\" \\ é"},{"id":"id2","owner_uid":"u","method":"DELETE","path":"/x",)"
      R"("payload":null,"idempotency_key":"k2","created_at_epoch_secs":1.5,"attempt_count":0,"last_error":null}])");
  EXPECT_EQ(store.pending("u", 10).at(1), m);  // id2 is older
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(path.parent_path().parent_path()), 0700u);
  EXPECT_FALSE(std::filesystem::exists(store.temporary_path()));

  QueuedMutation endless = m;
  endless.created_at_epoch_secs = HUGE_VAL;
  EXPECT_THROW(store.enqueue(endless), store::OutboxStoreError);
  EXPECT_EQ(store.pending("u", 10).size(), 2u);

  JsonFileOutboxStore fresh(dir.file("other/outbox"));
  fresh.complete("nothing", "u");
  EXPECT_EQ(read_file(dir.file("other/outbox")), "[]");
}

TEST(JsonFileOutbox, TemporaryFileSitsBesideTheOutbox) {
  EXPECT_EQ(JsonFileOutboxStore("/d/outbox.json").temporary_path(), "/d/outbox.tmp");
  EXPECT_EQ(JsonFileOutboxStore("/d/outbox").temporary_path(), "/d/outbox.tmp");
  EXPECT_EQ(JsonFileOutboxStore("/d/.outbox").temporary_path(), "/d/.outbox.tmp");
}

TEST(JsonFileOutbox, SameIdTwiceIsTwoRecords) {
  TempDir dir;
  JsonFileOutboxStore store(dir.file("outbox.json"));
  store.enqueue(queued("b", "u", 5));
  store.enqueue(queued("a", "u", 5));
  QueuedMutation twin = queued("a", "u", 5);
  twin.path = "/second";
  store.enqueue(twin);
  store.enqueue(queued("a", "v", 1));
  const auto records = store.pending("u", 10);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].path, "/v2/notes");  // equal times: by id, then file order
  EXPECT_EQ(records[1].path, "/second");
  EXPECT_EQ(records[2].id, "b");
  EXPECT_TRUE(store.pending("u", 0).empty());

  store.record_failure("a", "u", "");
  for (const auto& r : store.pending("u", 2)) {
    EXPECT_EQ(r.attempt_count, 1);
    EXPECT_EQ(r.last_error, std::optional<std::string>(""));
  }
  store.complete("a", "u");
  ASSERT_EQ(store.pending("u", 10).size(), 1u);
  EXPECT_EQ(store.pending("v", 10).at(0).attempt_count, 0);
}

TEST(JsonFileOutbox, ReadsLenientlyWhereTheFormatAllows) {
  TempDir dir;
  const auto path = dir.file("outbox.json");
  write_file(path,
             " [ {\"extra\":{\"nested\":[1,2]},\"created_at_epoch_secs\":3,\"attempt_count\":1,"
             "\"idempotency_key\":\"k\",\"path\":\"/p\",\"method\":\"PUT\",\"owner_uid\":\"u\",\"id\":\"x\"},"
             "[\"y\",\"u\",\"POST\",\"/q\",[1,2],\"k2\",4.5,0,\"boom\"] ]\r\n");
  JsonFileOutboxStore store(path);
  const auto records = store.pending("u", 10);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], (QueuedMutation{"x", "u", "PUT", "/p", std::nullopt, "k", 3.0, 1, std::nullopt}));
  EXPECT_EQ(records[1], (QueuedMutation{"y", "u", "POST", "/q", std::vector<std::uint8_t>{1, 2}, "k2", 4.5, 0,
                                        std::string("boom")}));
}

TEST(JsonFileOutbox, ABrokenFileFailsEveryOperationAndIsNeverOverwritten) {
  const std::string good = R"({"id":"a","owner_uid":"u","method":"PUT","path":"/p","idempotency_key":"k",)"
                           R"("created_at_epoch_secs":1,"attempt_count":0})";
  const struct {
    std::string content;
    std::string error;
  } cases[] = {
      {"[" + good + "] x", "parse error at line 1, column"},
      {R"([{"id":"a","owner_uid":"u","method":"PUT","path":"/p","created_at_epoch_secs":1,"attempt_count":0}])",
       "missing field `idempotency_key`"},
      {"[" + good.substr(0, good.size() - 1) + R"(,"id":"b"}])", "duplicate field `id`"},
      {R"([["a","u","PUT","/p",null,"k",1]])",
       "invalid length 7, expected struct QueuedMutation with 9 elements"},
      {R"([["a","u","PUT","/p",null,"k",1,0,null,1]])", "invalid length 10"},
      {R"(["a"])", "invalid type: string, expected struct QueuedMutation"},
      {R"({"records":[]})", "invalid type: map, expected a sequence"},
      {"[" + good.substr(0, good.size() - 1) + R"(,"payload":[256]}])", "expected u8"},
      {"[" + good.substr(0, good.size() - 1) + R"(,"payload":"e30="}])",
       "invalid type: string, expected a sequence"},
      {R"([{"id":"a","owner_uid":"u","method":"PUT","path":"/p","idempotency_key":"k",)"
       R"("created_at_epoch_secs":1,"attempt_count":1.5}])",
       "invalid type: floating point, expected i64"},
      {R"([{"id":"a","owner_uid":"u","method":"PUT","path":"/p","idempotency_key":"k",)"
       R"("created_at_epoch_secs":1,"attempt_count":9223372036854775808}])",
       "expected i64"},
      {std::string(200, '[') + std::string(200, ']'), "recursion limit exceeded"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = dir.file("outbox.json");
    write_file(path, c.content);
    JsonFileOutboxStore store(path);
    EXPECT_NE(error_of(store).find(c.error), std::string::npos) << c.content << " -> " << error_of(store);
    EXPECT_THROW(store.enqueue(queued("new", "u", 1)), store::OutboxStoreError);
    EXPECT_THROW(store.complete("a", "u"), store::OutboxStoreError);
    EXPECT_EQ(read_file(path), c.content);
  }
}
