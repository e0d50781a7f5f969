// The status file's form and reader, the passphrase throttle's clock, and what the service's
// runs and verifications remember over a real store.
#include <fstream>

#include <gtest/gtest.h>

#include "fast_backup_set.hpp"
#include "mivo_server/backup.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_server::backup {
namespace {

namespace fs = std::filesystem;

TEST(BackupStatusFile, WritesSetKeysInOrderAndReadsStrictly) {
  EXPECT_EQ(BackupStatus{}.to_json(), "{}");
  BackupStatus s;
  s.error = "boom";
  s.last_run_at = "2025-03-01T09:05:00Z";
  EXPECT_EQ(s.to_json(), "{\n  \"lastRunAt\": \"2025-03-01T09:05:00Z\",\n  \"error\": \"boom\"\n}");
  EXPECT_EQ(BackupStatus::from_json(s.to_json()), s);

  s.last_verify_result =
      VerifyReport{false, "m.json.enc", 2, 1, 5, "2025-03-01T09:06:00Z", {"x: blob is 1 bytes"}};
  EXPECT_EQ(BackupStatus::from_json(s.to_json()), s);
  EXPECT_EQ(BackupStatus::from_json(R"({"error": null, "other": 1})"), BackupStatus{});
  for (const char* bad : {"", "[]", "1", R"({"error": 1})", R"({"error": "a", "error": "b"})", "{} x",
                          R"({"lastVerifyResult": {"manifestId": "m"}})"})
    EXPECT_THROW(BackupStatus::from_json(bad), BackupError) << bad;
}

TEST(BackupStatusFile, CarriesTheCleanManifestAndSkippedMedia) {
  BackupStatus s;
  s.verify_due = true;
  EXPECT_EQ(s.to_json(), "{\n  \"verifyDue\": true\n}");
  EXPECT_EQ(BackupStatus::from_json(s.to_json()), s);
  EXPECT_THROW(BackupStatus::from_json(R"({"verifyDue": "yes"})"), BackupError);
  s.last_clean_manifest = "20231114T221320Z-2.json.enc";
  s.media_skipped = std::vector<mivo_backup::run::SkippedMedia>{{"m1", "its blob file could not be read"}};
  EXPECT_EQ(BackupStatus::from_json(s.to_json()), s);
  EXPECT_NE(s.to_json().find("\"mediaSkipped\": [\n    {\n      \"mediaId\": \"m1\""), std::string::npos)
      << s.to_json();
  // Files written before these keys existed still read, in both forms.
  BackupStatus older;
  older.error = "boom";
  EXPECT_EQ(BackupStatus::from_json(R"([null, null, null, "boom", null, null])"), older);
  EXPECT_EQ(BackupStatus::from_json(R"({"error": "boom"})"), older);
  for (const char* bad : {R"({"mediaSkipped": [{"mediaId": "m1"}]})", R"({"mediaSkipped": "m1"})",
                          R"([null, null, null, null, null, null, null])"})
    EXPECT_THROW(BackupStatus::from_json(bad), BackupError) << bad;
}

class BackupServiceRuns : public ::testing::Test {
 protected:
  BackupServiceRuns() {
    store_ = mivo_server_store::store::ServerStore::open(dir_ / "data", std::nullopt);
    // What runs do is under test, not how a new set's key is made.
    mivo_server_testing::make_fast_set(dir_ / "set", kPass);
    service_ = std::make_unique<BackupService>(dir_ / "set", dir_ / "data", store_, [this] { return now_; });
  }
  ~BackupServiceRuns() override {
    service_.reset();
    store_.reset();
  }

  std::string add_media(const std::string& id, const std::string& content) {
    store_->begin_upload(id, "attachment", std::nullopt, std::nullopt, std::nullopt);
    std::ofstream(store_->staging_path(id), std::ios::binary) << content;
    return store_->finalize_upload(id).sha256.value();
  }
  RunReport run() {
    auto outcome = service_->run(kPass);
    if (auto* e = std::get_if<BackupError>(&outcome)) ADD_FAILURE() << e->what();
    return std::get<RunReport>(outcome);
  }
  VerifyReport verify(const std::optional<std::string>& name = std::nullopt) {
    auto outcome = service_->verify(kPass, name);
    if (auto* e = std::get_if<BackupError>(&outcome)) ADD_FAILURE() << e->what();
    return std::get<VerifyReport>(outcome);
  }
  bool manifest_exists(const std::string& name) const {
    return fs::is_regular_file(dir_ / "set" / "manifests" / name);
  }

  static constexpr const char* kPass = "service test passphrase";
  static constexpr std::int64_t kStart = 1700000000;  // a Tuesday
  mivo_testing::TempDir temp_{"mivo-backup-service"};
  const fs::path dir_ = temp_.path();
  std::int64_t now_ = kStart;
  std::shared_ptr<mivo_server_store::store::ServerStore> store_;
  std::unique_ptr<BackupService> service_;
};

TEST_F(BackupServiceRuns, RunsInOneSecondLeaveTheManifestTheStatusNames) {
  for (int i = 0; i < 3; ++i) {
    const RunReport r = run();
    EXPECT_TRUE(manifest_exists(r.manifest_name)) << r.manifest_name;
    EXPECT_EQ(service_->status().status.last_manifest, r.manifest_name);
  }
  EXPECT_EQ(service_->status().status.last_manifest, "20231114T221320Z-2.json.enc");
  // One a day, and the one before the last: the last run reused chunks it did not read.
  EXPECT_EQ(service_->status().manifest_count, 2u);
}

TEST_F(BackupServiceRuns, RetentionKeepsTheNewestManifestThatVerifiedClean) {
  const std::string clean = run().manifest_name;
  EXPECT_TRUE(verify().ok);
  EXPECT_EQ(service_->status().status.last_clean_manifest, clean);
  // Eight daily runs push it out of both the daily and the weekly window.
  for (int day = 1; day <= 8; ++day) {
    now_ = kStart + std::int64_t{day} * 86400;
    run();
  }
  EXPECT_TRUE(manifest_exists(clean));
  EXPECT_TRUE(verify(clean).ok);

  // A newer clean verification takes over; the old one is then ordinary and goes.
  const std::string newest = service_->status().status.last_manifest.value();
  EXPECT_TRUE(verify(newest).ok);
  EXPECT_EQ(service_->status().status.last_clean_manifest, newest);
  now_ = kStart + std::int64_t{9} * 86400;
  run();
  EXPECT_FALSE(manifest_exists(clean));
  EXPECT_TRUE(manifest_exists(newest));
}

TEST_F(BackupServiceRuns, ARunOnUnreadChunksKeepsTheManifestBeforeItAndCallsForAVerify) {
  add_media("m1", "bytes that every run after the first reuses");
  const std::string verified = run().manifest_name;
  EXPECT_FALSE(service_->status().status.verify_due);  // it wrote and read back every chunk
  EXPECT_TRUE(verify().ok);
  // Two runs on one day: retention keeps one manifest a day, but the later run reused chunks it
  // did not read, so the manifest before it stays.
  now_ = kStart + 86400;
  const std::string before = run().manifest_name;
  EXPECT_TRUE(service_->status().status.verify_due);
  EXPECT_NE(service_->status().to_json().dump().find("\"verifyDue\":true"), std::string::npos);
  now_ += 60;
  const RunReport later = run();
  EXPECT_GT(later.chunks_reused, 0u);
  EXPECT_TRUE(manifest_exists(verified));
  EXPECT_TRUE(manifest_exists(before));
  EXPECT_TRUE(manifest_exists(later.manifest_name));
  // A clean verification settles it.
  EXPECT_TRUE(verify().ok);
  EXPECT_FALSE(service_->status().status.verify_due);
}

TEST_F(BackupServiceRuns, AnUnusableLiveBlobIsLeftOutAndNamedInReportAndStatus) {
  add_media("good", "fine content");
  const std::string bad = add_media("bad", "original content");
  std::ofstream(store_->blob_path(bad), std::ios::binary | std::ios::trunc) << "changed on disk";
  const RunReport r = run();
  EXPECT_EQ(r.media_objects, 1u);
  ASSERT_EQ(r.media_skipped.size(), 1u);
  EXPECT_EQ(r.media_skipped[0].media_id, "bad");
  const BackupStatus status = service_->status().status;
  EXPECT_EQ(status.last_manifest, r.manifest_name);
  EXPECT_FALSE(status.error);
  ASSERT_TRUE(status.media_skipped);
  EXPECT_EQ(status.media_skipped->at(0).media_id, "bad");
  EXPECT_EQ(status.media_skipped->at(0).error.rfind("its blob file hashes to sha256 ", 0), 0u);

  // Once the blob is sound again, the next run backs it up and the status no longer lists it.
  std::ofstream(store_->blob_path(bad), std::ios::binary | std::ios::trunc) << "original content";
  now_ += 1;
  EXPECT_TRUE(run().media_skipped.empty());
  EXPECT_FALSE(service_->status().status.media_skipped);
  EXPECT_TRUE(verify().ok);
}

TEST_F(BackupServiceRuns, RestoreRefusesACopyWhoseDatabaseWasLost) {
  run();
  const fs::path chunks = dir_ / "set" / "chunks";
  for (const auto& entry : fs::directory_iterator(chunks)) fs::remove(entry.path());
  auto outcome = service_->restore(std::nullopt, kPass, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<BackupError>(outcome));
  EXPECT_EQ(std::get<BackupError>(outcome).kind(), mivo_backup::error::Kind::ChunkMissing);
  EXPECT_FALSE(fs::exists(service_->restore_staging_path()));  // nothing left to swap in
}

TEST(PassphraseThrottle, BlocksAfterTheLimitUntilTheBlockEnds) {
  using namespace std::chrono_literals;
  PassphraseThrottle t(3, 60s, 60s);
  const auto start = PassphraseThrottle::Clock::now();
  t.failed(start);
  t.failed(start + 1s);
  EXPECT_FALSE(t.blocked_for(start + 1s));
  t.failed(start + 2s);
  EXPECT_EQ(t.blocked_for(start + 2s), 60s);
  EXPECT_FALSE(t.blocked_for(start + 62s));
  // Failures spread beyond the window never add up; a success clears the count.
  t.failed(start + 100s);
  t.failed(start + 200s);
  t.succeeded();
  t.failed(start + 201s);
  EXPECT_FALSE(t.blocked_for(start + 201s));
}

}  // namespace
}  // namespace mivo_server::backup
