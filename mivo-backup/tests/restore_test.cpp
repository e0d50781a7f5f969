#include "mivo_backup/restore.hpp"

#include "mivo_backup/run.hpp"
#include "mivo_backup/verify.hpp"
#include "test_support.hpp"

namespace mivo_backup::testing {
namespace {

TEST(GuardTarget, AcceptsOnlyAbsentOrEmptyDirectories) {
  TempDir tmp;
  EXPECT_NO_THROW(restore::guard_target(tmp.path() / "absent"));
  fs::create_directories(tmp.path() / "empty");
  EXPECT_NO_THROW(restore::guard_target(tmp.path() / "empty"));
  write_file(tmp.path() / "file", bytes_of("x"));
  write_file(tmp.path() / "full" / "one", bytes_of("x"));
  for (const char* refused : {"file", "full"}) {
    const fs::path target = tmp.path() / refused;
    const BackupError e = capture_error([&] { restore::guard_target(target); });
    EXPECT_EQ(e.kind(), error::Kind::RestoreTargetNotEmpty);
    EXPECT_EQ(e.what(), "restore target " + target.string() + " already exists and is not empty");
  }
}

TEST(Loss, TextIsOneLineWhateverTheIdHolds) {
  const restore::Loss loss{"m1\nm2: chunk `x` is missing\r", BackupError::chunk_missing("a\tb")};
  const std::string text = loss.text();
  EXPECT_EQ(text.find_first_of("\n\r\t"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("m1 m2: chunk `x` is missing : ", 0), 0u) << text;
}

TEST(Reassemble, RebuildsFilesAndRefusesDamage) {
  TempDir tmp;
  const BackupSet set(tmp.path() / "set");
  set.ensure_layout();
  const BackupKey key = fast_key();
  RunReport report;
  std::vector<std::string> written;
  std::vector<std::string> ids;
  const auto original = pattern_bytes(20000, 11);
  for (std::size_t at = 0; at < original.size(); at += 7000) {
    const std::vector<std::uint8_t> piece(
        original.begin() + static_cast<std::ptrdiff_t>(at),
        original.begin() + static_cast<std::ptrdiff_t>(std::min(at + 7000, original.size())));
    ids.push_back(crypto::sha256_hex(piece));
    run::write_chunk(set, key, ids.back(), piece, report, written);
  }

  const fs::path out = tmp.path() / "out" / "deep" / "file";
  EXPECT_EQ(restore::reassemble(set, key, ids, out),
            std::make_pair(std::uint64_t{20000}, crypto::sha256_hex(original)));
  EXPECT_EQ(read_bytes(out), original);

  const auto [empty_len, empty_sha] = restore::reassemble(set, key, {}, tmp.path() / "empty");
  EXPECT_EQ(empty_len, 0u);
  EXPECT_EQ(empty_sha, crypto::sha256_hex(std::string_view()));
  EXPECT_TRUE(fs::exists(tmp.path() / "empty"));

  auto sealed = read_bytes(set.chunk_path(ids[1]));
  sealed[3] ^= 0x10;
  write_file(set.chunk_path(ids[1]), sealed);
  BackupError e = capture_error([&] { restore::reassemble(set, key, ids, out); });
  EXPECT_EQ(e.kind(), error::Kind::ChunkCorrupt);
  EXPECT_EQ(e.payload(), ids[1]);

  fs::remove(set.chunk_path(ids[2]));
  e = capture_error([&] { restore::reassemble(set, key, {ids[2]}, out); });
  EXPECT_STREQ(e.what(), ("chunk `" + ids[2] + "` is missing from the backup set").c_str());
}

TEST(ChooseManifest, TakesTheNewestByParsedTime) {
  TempDir tmp;
  const BackupSet set(tmp.path());
  set.ensure_layout();
  EXPECT_STREQ(capture_error([&] { restore::choose_manifest(set, std::nullopt); }).what(),
               "no manifest to restore: the set has no manifests");

  for (const char* name : {"latest.json.enc", "20250101T000000Z.json.enc"})
    write_file(set.manifest_path(name), {});
  EXPECT_EQ(restore::choose_manifest(set, std::nullopt), "20250101T000000Z.json.enc");
  // "+" years sort before digits by name but are read as their time.
  write_file(set.manifest_path("+0260101T000000Z.json.enc"), {});
  EXPECT_EQ(restore::choose_manifest(set, std::nullopt), "20250101T000000Z.json.enc");
  write_file(set.manifest_path("20250101T000000Z-1.json.enc"), {});
  EXPECT_EQ(restore::choose_manifest(set, std::nullopt), "20250101T000000Z-1.json.enc");
  write_file(set.manifest_path("20250101T000001Z.json.enc"), {});
  EXPECT_EQ(restore::choose_manifest(set, std::nullopt), "20250101T000001Z.json.enc");

  EXPECT_EQ(restore::choose_manifest(set, "latest.json.enc"), "latest.json.enc");
  for (const char* bad :
       {"../keyinfo.json", "a/b.json.enc", "a\\b.json.enc", "..json.enc", "gone.json.enc"}) {
    const BackupError e = capture_error([&] { restore::choose_manifest(set, bad); });
    EXPECT_EQ(e.kind(), error::Kind::NoManifest) << bad;
    EXPECT_EQ(e.payload(), bad);
  }
}

TEST(ScratchDirGuard, RemovesItsTree) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "scratch";
  {
    verify::ScratchDir guard(dir);
    write_file(dir / "a" / "b", bytes_of("x"));
  }
  EXPECT_FALSE(fs::exists(dir));
  {
    verify::ScratchDir already_gone(dir);
  }
  EXPECT_FALSE(fs::exists(dir));
}

}  // namespace
}  // namespace mivo_backup::testing
