/*
 * Pins down how a backup set names, orders, counts and writes its files, and the texts its errors
 * show. Time stamps are turned from epoch seconds into names and back, and manifest order and free
 * names build on them. The tests on disk use a fresh temporary directory each, and often plant
 * files directly instead of through the set, which allows links, stray files and odd names.
 */
#include <sys/stat.h>

#include "mivo_backup/set.hpp"
#include "test_support.hpp"

namespace mivo_backup::testing {
namespace {

using set::iso8601;
using set::manifest_stamp;
using set::stamp_epoch;

TEST(SetTime, FormatsAndParsesStamps) {
  EXPECT_EQ(manifest_stamp(1700000000), "20231114T221320Z");
  EXPECT_EQ(iso8601(1700000000), "2023-11-14T22:13:20Z");
  EXPECT_EQ(manifest_stamp(0), "19700101T000000Z");
  EXPECT_EQ(iso8601(0), "1970-01-01T00:00:00Z");
  // One second before the epoch must fall on the previous day. Division that rounds towards zero
  // would put it on 1 January with a negative time.
  EXPECT_EQ(manifest_stamp(-1), "19691231T235959Z");
  // 2000 is a century year that does have a leap day, being divisible by 400.
  EXPECT_EQ(iso8601(951782400), "2000-02-29T00:00:00Z");

  // The sequence after the stamp does not change the time: "-3" gives the same second as the plain
  // name.
  EXPECT_EQ(stamp_epoch("20231114T221320Z-3.json.enc"), 1700000000);
  EXPECT_EQ(stamp_epoch("20231114T221320Z.json.enc"), 1700000000);
  EXPECT_EQ(stamp_epoch("19691231T235959Z.json.enc"), -1);
  // A day past the month's end runs on into the next month.
  EXPECT_EQ(stamp_epoch("20230231T000000Z.json.enc"), stamp_epoch("20230303T000000Z.json.enc"));
  // Both must give the same result: the four year places hold "+023" in the first and "0023" in
  // the second.
  EXPECT_EQ(stamp_epoch("+0231114T221320Z"), stamp_epoch("00231114T221320Z"));
  // In order: month 13, ISO separators, no stamp, day 0, hour 24, a letter in the day, a wrong
  // divider, and nothing before the ending. A day past the month's end is accepted above, but
  // these are not.
  for (const char* bad : {"20251301T000000Z.json.enc", "2025-01-01T00:00:00Z.json.enc", "latest.json.enc",
                          "20250100T000000Z.json.enc", "20250101T240000Z.json.enc",
                          "2025010aT000000Z.json.enc", "20250101X000000Z.json.enc", ".json.enc"}) {
    EXPECT_FALSE(stamp_epoch(bad).has_value()) << bad;
  }
}

TEST(Set, MissingDirectoryIsAnEmptySet) {
  TempDir tmp;
  // The set is never laid out, so listing, usage and clearing have to cope with missing
  // directories. Reading the key information is where the absence becomes an error.
  const BackupSet set(tmp.path() / "nowhere");
  EXPECT_FALSE(set.exists());
  EXPECT_TRUE(set.chunk_ids().empty());
  EXPECT_TRUE(set.manifest_names().empty());
  EXPECT_EQ(set.usage().chunk_count, 0u);
  EXPECT_EQ(set.usage().bytes, 0u);
  EXPECT_NO_THROW(set.clear_scratch());
  EXPECT_EQ(capture_error([&] { set.read_keyinfo(); }).kind(), error::Kind::NoBackupSet);
}

TEST(Set, ListsManifestsOldestFirstAndFindsFreeNames) {
  TempDir tmp;
  const BackupSet set(tmp.path());
  set.ensure_layout();
  for (const char* name :
       {"20250102T000000Z.json.enc", "20250101T000000Z-10.json.enc", "20250101T000000Z-2.json.enc",
        "20250101T000000Z.json.enc", "latest.json.enc", "notes.txt"}) {
    write_file(set.manifest_path(name), bytes_of("x"));
  }
  // A directory with a manifest's ending must not be listed, nor "notes.txt", which lacks the
  // ending.
  fs::create_directories(set.manifest_path("x.json.enc"));
  // Writing order: unstamped names first, then by stamp and by the sequence within one second.
  EXPECT_EQ(
      set.manifest_names(),
      (std::vector<std::string>{"latest.json.enc", "20250101T000000Z.json.enc", "20250101T000000Z-2.json.enc",
                                "20250101T000000Z-10.json.enc", "20250102T000000Z.json.enc"}));
  EXPECT_EQ(set.free_manifest_name("20250103T000000Z"), "20250103T000000Z.json.enc");
  // The highest sequence present is 10, so the next is 11. The unused 1 is not filled in, as it
  // would sort before manifests written earlier.
  EXPECT_EQ(set.free_manifest_name("20250101T000000Z"), "20250101T000000Z-11.json.enc");
  EXPECT_EQ(set.free_manifest_name("20250102T000000Z"), "20250102T000000Z-1.json.enc");
}

TEST(Set, FreeManifestNameNeverReusesAFreedName) {
  // Retention may have removed the plain name or a low suffix of a second; a new name must still
  // order after every manifest of that second that is left.
  const struct {
    // The new number follows the highest one present: 3 gives 4, and 999 gives 1000. "-x" is no
    // number, yet the new name must sort after it too: alone it leads to 1001, and next to a 1001
    // to 1002.
    std::vector<const char*> present;
    const char* expected;
  } cases[] = {
      {{"20250101T000000Z-1.json.enc"}, "20250101T000000Z-2.json.enc"},
      {{"20250101T000000Z-3.json.enc"}, "20250101T000000Z-4.json.enc"},
      {{"20250101T000000Z.json.enc", "20250101T000000Z-999.json.enc"}, "20250101T000000Z-1000.json.enc"},
      {{"20250101T000000Z-x.json.enc"}, "20250101T000000Z-1001.json.enc"},
      {{"20250101T000000Z-1001.json.enc", "20250101T000000Z-x.json.enc"}, "20250101T000000Z-1002.json.enc"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const BackupSet set(tmp.path());
    set.ensure_layout();
    for (const char* name : c.present) write_file(set.manifest_path(name), bytes_of("x"));
    const std::string name = set.free_manifest_name("20250101T000000Z");
    EXPECT_EQ(name, c.expected);
    for (const char* earlier : c.present) EXPECT_TRUE(set::manifest_before(earlier, name)) << earlier;
  }
}

TEST(Set, UsageCountsRegularFilesOnly) {
  TempDir tmp;
  const BackupSet set(tmp.path());
  set.ensure_layout();
  write_file(set.chunk_path(std::string(64, 'a')), std::vector<std::uint8_t>(10));
  write_file(tmp.path() / "chunks" / "stray", std::vector<std::uint8_t>(5));
  fs::create_symlink(set.chunk_path(std::string(64, 'a')), set.chunk_path(std::string(64, 'b')));
  write_file(set.manifest_path("m.json.enc"), std::vector<std::uint8_t>(7));
  write_file(set.keyinfo_path(), std::vector<std::uint8_t>(3));
  // The chunk, the stray file, the manifest and the key information make 10 + 5 + 7 + 3 = 25
  // bytes. The count of 2 is the chunk and the stray file, without the link. The id listing also
  // gives 2, but those are the chunk and the link.
  const set::Usage u = set.usage();
  EXPECT_EQ(u.chunk_count, 2u);
  EXPECT_EQ(u.bytes, 25u);
  // The listing follows the link, as it is a regular file seen through it.
  EXPECT_EQ(set.chunk_ids().size(), 2u);
}

TEST(Set, AtomicWriteReplacesWholeAndLeavesNoPartial) {
  TempDir tmp;
  const BackupSet set(tmp.path());
  const fs::path target = tmp.path() / "sub" / "file.bin";
  // No layout was made, so the write has to create both "sub" and the scratch directory. The first
  // text is longer, so that overwriting in place without truncation would leave its tail behind.
  set.write_atomic(target, bytes_of("first version, longer"));
  set.write_atomic(target, bytes_of("second"));
  EXPECT_EQ(text_of(read_bytes(target)), "second");
  EXPECT_TRUE(fs::is_empty(set.scratch_dir()));

  // The byte 0xff is not valid UTF-8. File names are plain bytes on Linux, so such a target must
  // work as well.
  const fs::path odd = tmp.path() / std::string("bad\xff name");
  set.write_atomic(odd, bytes_of("odd"));
  EXPECT_EQ(text_of(read_bytes(odd)), "odd");
  EXPECT_TRUE(fs::is_empty(set.scratch_dir()));
}

TEST(Set, ScratchIsOwnerOnlyAndClearedWhole) {
  TempDir tmp;
  const BackupSet set(tmp.path());
  set.ensure_layout();
  struct stat st{};
  ASSERT_EQ(::stat(set.scratch_dir().c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type. Group and others get no access, as
  // the plain database snapshot can lie here during a run.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  write_file(set.scratch_dir() / "a.partial", bytes_of("x"));
  // Clearing has to go down into directories, while the scratch directory itself stays for the
  // next write.
  write_file(set.scratch_dir() / "dir" / "nested", bytes_of("y"));
  set.clear_scratch();
  EXPECT_TRUE(fs::is_directory(set.scratch_dir()));
  EXPECT_TRUE(fs::is_empty(set.scratch_dir()));
}

TEST(Set, AtomicWriteFailureIsIo) {
  TempDir tmp;
  const BackupSet set(tmp.path());
  write_file(tmp.path() / "blocker", bytes_of("a file"));
  // The parent is a regular file, so no directory can be made there. The failure must arrive as a
  // BackupError, not as a bare filesystem exception.
  const BackupError e = capture_error([&] { set.write_atomic(tmp.path() / "blocker" / "x", bytes_of("x")); });
  EXPECT_EQ(e.kind(), error::Kind::Io);
  EXPECT_EQ(std::string(e.what()).rfind("backup io: ", 0), 0u);
}

TEST(Errors, DisplayTheirTexts) {
  EXPECT_STREQ(
      BackupError::chunk_corrupt("manifest").what(),
      "chunk `manifest` failed authentication \u2014 the backup set is damaged or was tampered with");
  // The arguments are the id, the expected digest and the actual one, while the text names the
  // actual one first.
  EXPECT_STREQ(BackupError::digest_mismatch("m1", "aa", "bb").what(),
               "`m1` restored to sha256 bb, expected aa");
  // The invalid byte is shown as the replacement character, which keeps the message valid UTF-8.
  EXPECT_STREQ(BackupError::no_backup_set("/x/\xff").what(), "no backup set at /x/\uFFFD (no keyinfo.json)");
  EXPECT_STREQ(BackupError::restore_target_not_empty("/t").what(),
               "restore target /t already exists and is not empty");
  EXPECT_STREQ(BackupError::unsupported_manifest_version(2).what(), "unsupported manifest version 2");
  EXPECT_STREQ(BackupError::no_manifest("the set has no manifests").what(),
               "no manifest to restore: the set has no manifests");
}

}  // namespace
}  // namespace mivo_backup::testing
