#include "mivo_backup/manifest.hpp"

#include "mivo_backup/verify.hpp"
#include "test_support.hpp"

namespace mivo_backup::testing {
namespace {

Manifest sample() {
  Manifest m;
  m.created_at = "2025-03-01T09:05:00Z";
  m.db_snapshot_chunk_ids = {std::string(64, 'a'), std::string(64, 'b')};
  m.db_snapshot_sha256 = std::string(64, 'c');
  m.db_snapshot_bytes = 8388608;
  m.media_chunk_ids = {std::string(64, 'd')};
  m.media_object_index = {{"m 1", std::string(64, 'd'), 5, {std::string(64, 'd')}},
                          {"m\"2", std::string(64, 'd'), 5, {std::string(64, 'd')}}};
  return m;
}

Manifest parse(std::string_view text) { return Manifest::from_json(bytes_of(text)); }

TEST(Manifest, RoundTripsInCompactForm) {
  const Manifest m = sample();
  const std::string json = m.to_json();
  EXPECT_EQ(json.rfind(R"({"version":1,"createdAt":"2025-03-01T09:05:00Z","dbSnapshotChunkIds":[)", 0), 0u);
  EXPECT_NE(json.find(R"({"mediaId":"m 1","sha256":")"), std::string::npos);
  EXPECT_EQ(json.find('\n'), std::string::npos);
  EXPECT_EQ(json.find(", "), std::string::npos);
  EXPECT_EQ(parse(json), m);

  Manifest empty;
  empty.db_snapshot_chunk_ids = {std::string(64, 'e')};
  EXPECT_NE(empty.to_json().find(R"("mediaChunkIds":[],"mediaObjectIndex":[])"), std::string::npos);
  EXPECT_EQ(parse(empty.to_json() + " \n"), empty);
}

TEST(Manifest, ReaderIsStrict) {
  const std::string good = sample().to_json();
  EXPECT_EQ(parse(R"({"note":true,)" + good.substr(1)), sample());  // unknown keys are skipped

  const BackupError v2 =
      capture_error([&] { parse(R"({"version":2,)" + good.substr(good.find("\"createdAt\""))); });
  EXPECT_EQ(v2.kind(), error::Kind::UnsupportedManifestVersion);
  EXPECT_STREQ(v2.what(), "unsupported manifest version 2");

  Manifest m = sample();
  std::string without = m.to_json();
  without.erase(without.find(R"("mediaChunkIds")"),
                without.find(R"("mediaObjectIndex")") - without.find(R"("mediaChunkIds")"));
  const BackupError missing = capture_error([&] { parse(without); });
  EXPECT_EQ(missing.kind(), error::Kind::Json);
  EXPECT_EQ(missing.payload(), "missing field `mediaChunkIds`");

  const std::string refused[] = {
      good.substr(0, good.size() / 2),  // truncated
      good + "x",                       // trailing characters
      R"({"version":1,"version":1})",   // duplicate key
      R"({"version":1.0,"createdAt":"","dbSnapshotChunkIds":[],"dbSnapshotSha256":"","dbSnapshotBytes":0,"mediaChunkIds":[],"mediaObjectIndex":[]})",
      R"({"version":1,"createdAt":"","dbSnapshotChunkIds":[],"dbSnapshotSha256":"","dbSnapshotBytes":-1,"mediaChunkIds":[],"mediaObjectIndex":[]})",
      R"({"version":1,"createdAt":"","dbSnapshotChunkIds":[1],"dbSnapshotSha256":"","dbSnapshotBytes":0,"mediaChunkIds":[],"mediaObjectIndex":[]})",
      R"({"version":1,"createdAt":"","dbSnapshotChunkIds":[],"dbSnapshotSha256":"","dbSnapshotBytes":0,"mediaChunkIds":[],"mediaObjectIndex":[{"mediaId":"x"}]})",
      std::string(200, '[') + std::string(200, ']'),
      "\"just a string\"",
  };
  for (const std::string& text : refused) {
    EXPECT_EQ(capture_error([&] { parse(text); }).kind(), error::Kind::Json) << text.substr(0, 80);
  }
  // The declaration-order array form is read like the object.
  EXPECT_EQ(parse(R"([1,"t",["a"],"s",3,[],[["id","s",1,["s"]]]])").media_object_index.at(0).media_id, "id");
}

TEST(VerifyReportJson, WritesInOrderAndReadsStrictly) {
  verify::VerifyReport r;
  r.ok = false;
  r.manifest_id = "20250101T000000Z.json.enc";
  r.bookmarks = 3;
  r.media_objects = 2;
  r.media_bytes = 10;
  r.verified_at = "2025-01-01T00:00:01Z";
  r.errors = {"m1: blob x is missing from the restored library"};
  EXPECT_EQ(
      r.to_json(),
      R"({"ok":false,"manifestId":"20250101T000000Z.json.enc","bookmarks":3,"mediaObjects":2,)"
      R"("mediaBytes":10,"verifiedAt":"2025-01-01T00:00:01Z","errors":["m1: blob x is missing from the restored library"]})");
  EXPECT_EQ(verify::VerifyReport::from_json(r.to_json(2)), r);
  const auto no_errors = verify::VerifyReport::from_json(
      R"({"ok":true,"manifestId":"m","bookmarks":0,"mediaObjects":0,"mediaBytes":0,"verifiedAt":"t"})");
  EXPECT_TRUE(no_errors.errors.empty());
  EXPECT_EQ(capture_error([] {
              verify::VerifyReport::from_json(
                  R"({"manifestId":"m","bookmarks":0,"mediaObjects":0,"mediaBytes":0,"verifiedAt":"t"})");
            }).payload(),
            "missing field `ok`");
  EXPECT_NE(std::string(capture_error([] { verify::VerifyReport::from_json("7"); }).what())
                .find("struct VerifyReport"),
            std::string::npos);
}

}  // namespace
}  // namespace mivo_backup::testing
