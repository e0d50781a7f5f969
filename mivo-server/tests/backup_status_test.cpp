// The status file's form and reader, and the passphrase throttle's clock.
#include <gtest/gtest.h>

#include "mivo_server/backup.hpp"

namespace mivo_server::backup {
namespace {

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
