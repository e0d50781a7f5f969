#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

#include "fakes.hpp"
#include "mivo_api/outbox_sender.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo_api::client {
namespace {

using mivo_sync::engine::MutationOutcome;
using mivo_sync::store::QueuedMutation;

class MemoryOutboxStore : public mivo_sync::store::OutboxStore {
 public:
  void enqueue(QueuedMutation m) override {
    mivo_base::MutexLock lock(mu_);
    records_.push_back(std::move(m));
  }
  std::vector<QueuedMutation> pending(const std::string& owner, std::uint32_t limit) override {
    mivo_base::MutexLock lock(mu_);
    std::vector<QueuedMutation> out;
    for (const auto& r : records_) {
      if (r.owner_uid == owner && out.size() < limit) out.push_back(r);
    }
    return out;
  }
  void complete(const std::string& id, const std::string&) override {
    mivo_base::MutexLock lock(mu_);
    std::erase_if(records_, [&](const QueuedMutation& r) { return r.id == id; });
  }
  void record_failure(const std::string& id, const std::string&, const std::string& error) override {
    mivo_base::MutexLock lock(mu_);
    for (auto& r : records_) {
      if (r.id == id) {
        ++r.attempt_count;
        r.last_error = error;
      }
    }
  }
  void refuse(const QueuedMutation& record, const std::string& error) override {
    mivo_base::MutexLock lock(mu_);
    std::erase_if(records_, [&](const QueuedMutation& r) { return r.id == record.id; });
    refused_.push_back(record);
    ++refused_.back().attempt_count;
    refused_.back().last_error = error;
  }
  std::vector<QueuedMutation> refused(const std::string& owner, std::uint32_t limit) override {
    mivo_base::MutexLock lock(mu_);
    std::vector<QueuedMutation> out;
    for (const auto& r : refused_) {
      if (r.owner_uid == owner && out.size() < limit) out.push_back(r);
    }
    return out;
  }
  void clear_refused(const std::string& owner) override {
    mivo_base::MutexLock lock(mu_);
    std::erase_if(refused_, [&](const QueuedMutation& r) { return r.owner_uid == owner; });
  }

 private:
  mivo_base::Mutex mu_;
  std::vector<QueuedMutation> records_ GUARDED_BY(mu_);
  std::vector<QueuedMutation> refused_ GUARDED_BY(mu_);
};

TEST(OutboxSender, QueuesOnGatewayFailureAndReplaysWithTheSameKey) {
  auto transport = std::make_shared<testing::FakeTransport>();
  auto client = MivoApiClient::new_with_self_host("https://h/v2", "macos", "1", transport,
                                                  std::make_shared<testing::FakeTokens>(),
                                                  self_host::SelfHostConfig::create("tok", std::nullopt));
  auto store = std::make_shared<MemoryOutboxStore>();
  mivo_sync::engine::Outbox outbox(std::make_shared<OutboxSender>(client), store);

  transport->push(503);
  transport->push(503);
  EXPECT_EQ(outbox.perform_or_enqueue("u1", "post", "/bookmarks", R"({"b":1, "a":2})", "key-1"),
            MutationOutcome::Enqueued);
  EXPECT_EQ(outbox.pending_count("u1"), 1u);

  transport->push(200);
  auto summary = outbox.drain("u1");
  EXPECT_EQ(summary.applied, 1u);
  EXPECT_EQ(outbox.pending_count("u1"), 0u);
  auto reqs = transport->requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[2].method, "POST");
  EXPECT_EQ(reqs[2].url, "https://h/v2/bookmarks");
  EXPECT_EQ(reqs[2].body, R"({"a":2,"b":1})");
  EXPECT_EQ(reqs[2].headers[5], (transport::HttpHeader{"Idempotency-Key", "key-1"}));
}

TEST(OutboxSender, MapsEveryErrorKind) {
  struct Case {
    ApiError in;
    mivo_sync::engine::SendError::Kind kind;
  } cases[] = {
      {ApiError::transport("t"), mivo_sync::engine::SendError::Kind::Transport},
      {ApiError::auth("a"), mivo_sync::engine::SendError::Kind::Auth},
      {ApiError::http(409, "body"), mivo_sync::engine::SendError::Kind::Http},
      {ApiError::decode("d"), mivo_sync::engine::SendError::Kind::Decode},
  };
  for (const auto& c : cases) {
    auto out = to_send_error(c.in);
    EXPECT_EQ(out.kind, c.kind);
    EXPECT_EQ(out.status, c.in.status());
    EXPECT_EQ(out.message, c.in.message());
    EXPECT_EQ(out.display(), c.in.display());
  }
}

}  // namespace
}  // namespace mivo_api::client
