// Backups over HTTP against the real mivo-zuvaduv: a seeded library is backed up, reported,
// verified and restored; refused callers, set directories and passphrases are checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "fast_backup_set.hpp"
#include "mivo_backup/chunk_pipeline.hpp"
#include "mivo_backup/constants.hpp"
#include "mivo_backup/crypto.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_testing/server_process.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using mivo_server_testing::make_fast_set;
using nlohmann::json;

// The HTTP status with the parsed JSON body. The tests read results under the body's "data" and
// refusals under its "error" and "message".
struct Reply {
  long status = 0;
  json body;
};

// Sends one request and waits for its reply. An empty token leaves out the Authorization header,
// and the default body is JSON null, which sends no content and no content type.
Reply call(const std::string& method, const std::string& url, const std::string& token,
           const json& body = {}) {
  std::vector<std::string> headers;
  if (!token.empty()) headers.push_back("Authorization: Bearer " + token);
  if (!body.is_null()) headers.emplace_back("content-type: application/json");
  const auto reply = mivo_testing::request(method, url, headers, body.is_null() ? "" : body.dump());
  return {reply.status, reply.js()};
}

// The keys of an answer's record.
std::set<std::string> record_keys(const Reply& reply) {
  // Uses at(), so a reply without "data" throws and fails the test instead of passing as an empty
  // set.
  std::set<std::string> keys;
  for (const auto& item : reply.body.at("data").items()) keys.insert(item.key());
  return keys;
}

// Compared as a whole set, so an extra key fails as surely as an absent one. Restores with and
// without losses must answer with this same record; what was lost is told only in the staged
// folder's file.
const std::set<std::string> kRestoreRecord{"path",         "manifestName", "createdAt",   "databaseBytes",
                                           "mediaObjects", "mediaBlobs",   "bytesWritten"};

// What a restore wrote into its staged folder as lost, one loss a line; none without the file.
std::vector<std::string> losses_in(const fs::path& staged) {
  // A stream that could not open ends the loop at once, so no file and an empty file both give an
  // empty list.
  std::ifstream in(staged / mivo_backup::RESTORE_LOSSES_FILE);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Used on both sides: the server receives it through MIVO_PAIRING_TOKEN and the tests send it as
// the bearer token that marks the Mac.
const std::string kMac = "mac-secret-0123456789abcdef0123456789";

// A plain-HTTP loopback server over a data directory that may be seeded first.
struct Server : mivo_testing::Server {
  Server(const fs::path& dir, std::vector<std::string> args)
      : mivo_testing::Server(options(dir, std::move(args))) {}
  // Static because it runs to build the base class's argument, before any part of this object
  // exists.
  static mivo_testing::ServerOptions options(const fs::path& dir, std::vector<std::string> args) {
    // The fixed flags go in front, so a test's own arguments follow them on the command line.
    args.insert(args.begin(), {"--no-tls", "--bind", "localhost"});
    mivo_testing::ServerOptions options;
    options.args = std::move(args);
    options.env = {{"MIVO_PAIRING_TOKEN", kMac}};
    // The same "data" folder that the tests seed through its "store" subfolder, so the server
    // starts on the library they prepared.
    options.data_dir = dir / "data";
    return options;
  }
};

class BackupEndToEnd : public ::testing::Test {
 protected:
  // A library with one bookmark and one media blob ("hello").
  void seed() {
    // The library is local to this function and is closed on return, before a test starts the
    // server over the same directory.
    auto library = mivo_server_store::store::ServerStore::open(dir_ / "data" / "store", std::nullopt);
    library->put_bookmark("b1", {{"updatedAt", 1.5e12}, {"title", "kept"}});
    library->begin_upload("m1", "attachment", std::nullopt, std::nullopt, kHelloSha);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file; finalize_upload then finds all five bytes in place.
    std::ofstream(library->staging_path("m1")) << "hello";
    library->finalize_upload("m1");
  }

  // SHA-256 of the five bytes "hello". It names the blob in the library and also, with ".enc"
  // added, the chunk in the backup set.
  static constexpr const char* kHelloSha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
  // Declaration order matters: dir_ is taken from temp_ and backups_ from dir_, and members are
  // initialised in the order they are declared.
  mivo_testing::TempDir temp_{"mivo-backup-e2e"};
  const fs::path dir_ = temp_.path();
  const fs::path backups_ = dir_ / "backups";
};

// Takes one set through run, status, verify and restore. The manifest name returned by the run
// ties the later replies to it.
TEST_F(BackupEndToEnd, BackupStatusVerifyRestoreRoundTrip) {
  seed();
  Server s(dir_, {"--backup-dir", backups_.string()});
  const auto run = call("POST", s.v2("/backup/run"), kMac, {{"passphrase", " pass phrase "}});
  ASSERT_EQ(run.status, 200) << run.body;
  const auto manifest = run.body["data"]["manifestName"].get<std::string>();
  EXPECT_EQ(run.body["data"]["mediaObjects"], 1);
  EXPECT_EQ(run.body["data"]["manifestsKept"], 1);

  const auto status = call("GET", s.v2("/backup/status"), kMac);
  ASSERT_EQ(status.status, 200);
  EXPECT_EQ(status.body["data"]["initialized"], true);
  EXPECT_EQ(status.body["data"]["manifestCount"], 1);
  EXPECT_EQ(status.body["data"]["lastManifest"], manifest);
  // Equal times show that the latest run was also the latest success.
  EXPECT_EQ(status.body["data"]["lastSuccessAt"], status.body["data"]["lastRunAt"]);
  EXPECT_FALSE(status.body["data"].contains("error"));
  // The status file was written whole, under its own name, with nothing left beside it.
  EXPECT_EQ(json::parse(std::ifstream(dir_ / "data" / "backup-status.json"))["lastManifest"], manifest);
  EXPECT_FALSE(fs::exists(dir_ / "data" / "backup-status.json.partial"));

  // The passphrase is used as sent: trimmed it does not open the set.
  const auto trimmed = call("POST", s.v2("/backup/verify"), kMac, {{"passphrase", "pass phrase"}});
  EXPECT_EQ(trimmed.status, 403);
  EXPECT_EQ(trimmed.body["error"], "backup_passphrase_invalid");

  const auto verify = call("POST", s.v2("/backup/verify"), kMac, {{"passphrase", " pass phrase "}});
  ASSERT_EQ(verify.status, 200) << verify.body;
  EXPECT_EQ(verify.body["data"]["ok"], true) << verify.body;
  EXPECT_EQ(verify.body["data"]["manifestId"], manifest);
  EXPECT_EQ(verify.body["data"]["bookmarks"], 1);
  EXPECT_EQ(verify.body["data"]["mediaObjects"], 1);
  // Counts the blob's original size, the five bytes of "hello", not that of its encrypted chunk.
  EXPECT_EQ(verify.body["data"]["mediaBytes"], 5);
  // The verify result is kept by the server and returned whole by the status route.
  EXPECT_EQ(call("GET", s.v2("/backup/status"), kMac).body["data"]["lastVerifyResult"], verify.body["data"]);
  // No entry may begin with "backup-verify-", so a finished verify leaves no working folder of
  // that name in the data directory.
  for (const auto& entry : fs::directory_iterator(dir_ / "data"))
    EXPECT_EQ(entry.path().filename().string().rfind("backup-verify-", 0), std::string::npos);

  // The padded target is accepted, unlike the padded passphrase, where the spaces are part of the
  // secret. setDir may name the configured directory itself.
  const json restore_body{
      {"passphrase", " pass phrase "}, {"target", " staging "}, {"setDir", backups_.string()}};
  const auto restore = call("POST", s.v2("/backup/restore"), kMac, restore_body);
  ASSERT_EQ(restore.status, 200) << restore.body;
  EXPECT_EQ(restore.body["data"]["manifestName"], manifest);
  EXPECT_EQ(restore.body["data"]["mediaBlobs"], 1);
  const auto staging = dir_ / "data" / "restore-staging";
  {
    // The staged copy opens as a library with the bookmark findable and the blob in place.
    auto copy = mivo_server_store::store::ServerStore::open(staging, std::nullopt);
    EXPECT_EQ(copy->live_counts().bookmarks, 1u);
    EXPECT_FALSE(copy->verify_index());
    std::ifstream blob(copy->blob_path(kHelloSha));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(blob), {}), "hello");
  }
  // Sent without target or setDir, this restore meets the folder filled above and is refused
  // rather than mixed into it. Tests that restore more than once must clear the folder in between.
  const auto again = call("POST", s.v2("/backup/restore"), kMac, {{"passphrase", " pass phrase "}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(again.body["error"], "backup_restore_target_not_empty");
}

// Damages the same chunk twice, before a run and before a verify, and checks that each time it is
// written again from the live library, with the damaged copy set aside.
TEST_F(BackupEndToEnd, DamagedChunkIsReportedRewrittenAndRestored) {
  seed();
  // The set exists before the server starts, made with the same passphrase that the requests below
  // send.
  make_fast_set(backups_, "pass");
  Server s(dir_, {"--backup-dir", backups_.string()});
  const json pass{{"passphrase", "pass"}};
  const auto first = call("POST", s.v2("/backup/run"), kMac, pass);
  ASSERT_EQ(first.status, 200) << first.body;
  const fs::path chunk = backups_ / "chunks" / (std::string(kHelloSha) + ".enc");
  // Flips one bit at offset 20. Reading moves the position on, so it is set back before the write.
  // A second flip would undo the first if the chunk had not been rewritten in between, and the
  // verify below would then find nothing wrong.
  const auto flip = [&chunk] {
    std::fstream f(chunk, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(20);
    const char c = static_cast<char>(f.get() ^ 0x01);
    f.seekp(20);
    f.put(c);
  };
  // A run reuses no chunk it has not seen whole: the damaged one is set aside and written again.
  flip();
  const auto second = call("POST", s.v2("/backup/run"), kMac, pass);
  ASSERT_EQ(second.status, 200) << second.body;
  EXPECT_GE(second.body["data"]["chunksWritten"], 1);
  EXPECT_TRUE(fs::exists(backups_ / "damaged" / chunk.filename()));
  // Cleared so that the later check for this file can be met only by the copy the verify itself
  // sets aside.
  fs::remove(backups_ / "damaged" / chunk.filename());

  // Damage after the last run: both manifests name the damaged chunk, and a verify finds it.
  flip();
  const auto verify = call("POST", s.v2("/backup/verify"), kMac, pass);
  ASSERT_EQ(verify.status, 200) << verify.body;
  // The result tells what the verify found, so it is false even though the chunk has been mended
  // by the time the reply arrives.
  EXPECT_EQ(verify.body["data"]["ok"], false);
  ASSERT_EQ(verify.body["data"]["errors"].size(), 2u) << verify.body;
  // rfind with position 0 tests for a prefix: the media id, the chunk and the failure are fixed,
  // and the rest of the message is left open.
  EXPECT_EQ(verify.body["data"]["errors"][0].get<std::string>().rfind(
                std::string("m1: chunk `") + kHelloSha + "` failed authentication", 0),
            0u)
      << verify.body;
  EXPECT_EQ(verify.body["data"]["errors"][1],
            std::string("chunk `") + kHelloSha + "` was damaged; it was written again from the live library");
  EXPECT_EQ(verify.body["data"]["bookmarks"], 1);
  EXPECT_TRUE(fs::exists(backups_ / "damaged" / chunk.filename()));  // the damaged copy is kept for a look

  // With no run in between, every manifest restores whole, and the set verifies clean again.
  for (const auto& manifest : {first.body["data"]["manifestName"], second.body["data"]["manifestName"]}) {
    SCOPED_TRACE(manifest.get<std::string>());
    // A restore answers 409 when its folder is not empty, so each pass starts by removing the
    // previous one.
    fs::remove_all(dir_ / "data" / "restore-staging");
    const auto restore =
        call("POST", s.v2("/backup/restore"), kMac, {{"passphrase", "pass"}, {"manifestName", manifest}});
    ASSERT_EQ(restore.status, 200) << restore.body;
    EXPECT_EQ(restore.body["data"]["manifestName"], manifest);
    EXPECT_EQ(record_keys(restore), kRestoreRecord) << restore.body;
    EXPECT_EQ(losses_in(dir_ / "data" / "restore-staging"), std::vector<std::string>{});
    EXPECT_EQ(restore.body["data"]["mediaBlobs"], 1);
    auto copy = mivo_server_store::store::ServerStore::open(dir_ / "data" / "restore-staging", std::nullopt);
    EXPECT_EQ(copy->live_counts().bookmarks, 1u);
    std::ifstream blob(copy->blob_path(kHelloSha));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(blob), {}), "hello");
  }
  // A clean second verify shows that the rewritten chunk is sound in the set, not just reported as
  // rewritten.
  const auto again = call("POST", s.v2("/backup/verify"), kMac, pass);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.body["data"]["ok"], true) << again.body;
}

// Here no verify or later run comes between the damage and the restore, so the restore itself has
// to notice the chunk and mend it from the live library.
TEST_F(BackupEndToEnd, ARestoreThatFindsADamagedChunkRewritesItAndRestoresWhole) {
  seed();
  make_fast_set(backups_, "pass");
  Server s(dir_, {"--backup-dir", backups_.string()});
  const json pass{{"passphrase", "pass"}};
  ASSERT_EQ(call("POST", s.v2("/backup/run"), kMac, pass).status, 200);
  {
    // The braces close the stream before the restore is requested, so the changed byte has reached
    // the file by then.
    std::fstream f(backups_ / "chunks" / (std::string(kHelloSha) + ".enc"),
                   std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(30);
    const char c = static_cast<char>(f.get() ^ 0x40);
    f.seekp(30);
    f.put(c);
  }
  const auto restore = call("POST", s.v2("/backup/restore"), kMac, pass);
  ASSERT_EQ(restore.status, 200) << restore.body;
  EXPECT_EQ(record_keys(restore), kRestoreRecord) << restore.body;
  EXPECT_EQ(losses_in(dir_ / "data" / "restore-staging"), std::vector<std::string>{});
  EXPECT_EQ(restore.body["data"]["mediaBlobs"], 1);
}

// One byte flipped in a stored chunk of each share the runs check in turn, one run after each:
// every run writes its damaged chunk again and its log line counts it, so a copy of the set
// restores whole without the live library after every run. Then a chunk truly lost from the copy:
// its restore brings back everything else and names the lost one.
TEST_F(BackupEndToEnd, AFlippedChunkInEachShareIsRepairedByItsRun) {
  std::map<unsigned, std::string> chunk_in_share;  // one media chunk of each share
  {
    auto library = mivo_server_store::store::ServerStore::open(dir_ / "data" / "store", std::nullopt);
    // A blob's share follows from its hash, so how many are needed is not known ahead. The loop
    // adds blobs until each share has one, and the limit of 1000 stops it if a share stays empty.
    for (int i = 0; chunk_in_share.size() < mivo_backup::CHECK_SHARES; ++i) {
      ASSERT_LT(i, 1000);
      const std::string content = "blob " + std::to_string(i);
      const std::string sha = mivo_backup::crypto::sha256_hex(content);
      const std::string id = "m" + std::to_string(i);
      library->begin_upload(id, "attachment", std::nullopt, std::nullopt, sha);
      std::ofstream(library->staging_path(id)) << content;
      library->finalize_upload(id);
      // try_emplace keeps the first hash found for a share; later blobs of that share still go
      // into the library and count as media.
      chunk_in_share.try_emplace(mivo_backup::run::ChunkPipeline::share_of(sha, mivo_backup::CHECK_SHARES),
                                 sha);
    }
  }
  make_fast_set(backups_, "pass");
  Server s(dir_, {"--backup-dir", backups_.string()});
  const json pass{{"passphrase", "pass"}};
  const auto first = call("POST", s.v2("/backup/run"), kMac, pass);
  ASSERT_EQ(first.status, 200) << first.body;
  // The number of blobs depends on the hashes, so the count is taken from the first run and later
  // restores are measured against it.
  const auto media = first.body["data"]["mediaObjects"].get<int>();
  // A copy of the set as it stands, which a restore reads with no live library to mend it from.
  const fs::path copy = backups_ / "copy";
  // The copy lies within the backup directory because setDir is refused outside it. It is skipped
  // while copying so that it is not copied into itself, and the restore folder is cleared for the
  // next restore.
  const auto copy_set = [&] {
    fs::remove_all(copy);
    fs::create_directory(copy);
    for (const auto& entry : fs::directory_iterator(backups_))
      if (entry.path() != copy)
        fs::copy(entry.path(), copy / entry.path().filename(), fs::copy_options::recursive);
    fs::remove_all(dir_ / "data" / "restore-staging");
  };
  const auto restore_copy = [&](const json& manifest) {
    copy_set();
    return call("POST", s.v2("/backup/restore"), kMac,
                {{"passphrase", "pass"}, {"setDir", copy.string()}, {"manifestName", manifest}});
  };

  // The map yields the shares in ascending order, with one run for each, matching the turn in
  // which the runs check them.
  for (const auto& [share, id] : chunk_in_share) {
    SCOPED_TRACE("share " + std::to_string(share) + ", chunk " + id);
    const fs::path chunk = backups_ / "chunks" / (id + ".enc");
    {
      std::fstream f(chunk, std::ios::in | std::ios::out | std::ios::binary);
      const char c = static_cast<char>(f.get() ^ 0x10);
      f.seekp(0);
      f.put(c);
      // Had the file failed to open, the chunk would still be whole and the failure would show up
      // later as a puzzling log count.
      ASSERT_TRUE(f.good());
    }
    const auto run = call("POST", s.v2("/backup/run"), kMac, pass);
    ASSERT_EQ(run.status, 200) << run.body;
    const std::string manifest = run.body["data"]["manifestName"];
    // Waits for the line with this run's own manifest name, so the line of an earlier run cannot
    // satisfy the check.
    const std::string told = s.child().read_stderr_until(
        [&](const std::string& line) { return line.find("backup " + manifest + ":") != std::string::npos; });
    // The leading comma and space make the count exactly 1; without them "11 damaged" would match
    // too.
    EXPECT_NE(told.find(", 1 damaged and written again"), std::string::npos) << told;
    const auto restored = restore_copy(manifest);
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(record_keys(restored), kRestoreRecord) << restored.body;
    EXPECT_EQ(losses_in(dir_ / "data" / "restore-staging"), std::vector<std::string>{});
    EXPECT_EQ(restored.body["data"]["mediaBlobs"], media);
  }

  const std::string lost = chunk_in_share.begin()->second;
  copy_set();
  // Removed from the copy alone, while the configured set and the live library still have it. The
  // restore must therefore work from the copy and report the loss.
  fs::remove(copy / "chunks" / (lost + ".enc"));
  const auto partial =
      call("POST", s.v2("/backup/restore"), kMac, {{"passphrase", "pass"}, {"setDir", copy.string()}});
  ASSERT_EQ(partial.status, 200) << partial.body;
  EXPECT_EQ(record_keys(partial), kRestoreRecord) << partial.body;
  const std::vector<std::string> losses = losses_in(dir_ / "data" / "restore-staging");
  ASSERT_EQ(losses.size(), 1u);
  EXPECT_NE(losses[0].find("chunk `" + lost + "` is missing from the backup set"), std::string::npos)
      << losses[0];
  // One lost chunk costs one blob: the restore still answers 200 and brings back all the others.
  EXPECT_EQ(partial.body["data"]["mediaBlobs"], media - 1);
}

TEST_F(BackupEndToEnd, CorruptLiveBlobIsLeftOutAndNamed) {
  seed();
  {
    auto library = mivo_server_store::store::ServerStore::open(dir_ / "data" / "store", std::nullopt);
    // The replacement has the same length as "hello", so a size comparison would miss it and only
    // the content hash gives it away.
    std::ofstream(library->blob_path(kHelloSha), std::ios::trunc) << "HELLO";
  }
  make_fast_set(backups_, "pass");
  Server s(dir_, {"--backup-dir", backups_.string()});
  const auto run = call("POST", s.v2("/backup/run"), kMac, {{"passphrase", "pass"}});
  ASSERT_EQ(run.status, 200) << run.body;
  // The blob no longer matches its hash and is left out, but the run still succeeds and names it
  // under mediaSkipped.
  EXPECT_EQ(run.body["data"]["mediaObjects"], 0);
  ASSERT_EQ(run.body["data"]["mediaSkipped"].size(), 1u) << run.body;
  EXPECT_EQ(run.body["data"]["mediaSkipped"][0]["mediaId"], "m1");
  const auto status = call("GET", s.v2("/backup/status"), kMac);
  EXPECT_EQ(status.body["data"]["lastManifest"], run.body["data"]["manifestName"]);
  EXPECT_EQ(status.body["data"]["mediaSkipped"], run.body["data"]["mediaSkipped"]);
  // A skipped blob is reported in its own field and does not turn the run into a failed one.
  EXPECT_FALSE(status.body["data"].contains("error"));
}

// Covers two limits: the backup routes accept the Mac's token and refuse a paired device's, and a
// restore reads sets only from within the configured directory.
TEST_F(BackupEndToEnd, OnlyTheMacInsideTheBackupDirectory) {
  fs::create_directories(dir_ / "elsewhere");
  Server s(dir_, {"--backup-dir", backups_.string()});
  // A paired device is refused by every backup route.
  const auto code = call("POST", s.v2("/pairing/codes"), kMac);
  ASSERT_EQ(code.status, 200) << code.body;
  // Redeemed without a token, as a new device has none yet; the reply supplies the one used below.
  const auto redeemed = call("POST", s.v2("/pairing/redeem"), "", {{"code", code.body["data"]["code"]}});
  ASSERT_EQ(redeemed.status, 200) << redeemed.body;
  const auto device = redeemed.body["data"]["token"].get<std::string>();
  for (const auto& [method, path] :
       std::vector<std::pair<std::string, std::string>>{{"GET", "/backup/status"},
                                                        {"POST", "/backup/run"},
                                                        {"POST", "/backup/verify"},
                                                        {"POST", "/backup/restore"},
                                                        {"POST", "/backup/passphrase/generate"}}) {
    const auto r = call(method, s.v2(path), device, method == "GET" ? json() : json{{"passphrase", "x"}});
    EXPECT_EQ(r.status, 403) << path;
    // The error code matters here, since a wrong passphrase also answers 403; this one shows that
    // the caller was refused, not the passphrase "x".
    EXPECT_EQ(r.body["error"], "mac_token_required") << path;
  }
  const auto phrase = call("POST", s.v2("/backup/passphrase/generate"), kMac);
  EXPECT_EQ(phrase.body["data"]["wordCount"], 12);

  // A set directory outside the configured one is refused, however it is spelled.
  fs::create_symlink(dir_ / "elsewhere", dir_ / "link");
  // No run has created the backup directory in this test, and the link on the next line needs it
  // to exist.
  fs::create_directories(backups_);
  // By its path this link lies inside the backup directory, but it leads outside, so comparing
  // path text alone would let it through.
  fs::create_symlink(dir_ / "elsewhere", backups_ / "escape");
  // Four ways out: the plain path, a climb through "..", the link inside the set directory, and
  // the root.
  for (const auto& set_dir : {(dir_ / "elsewhere").string(), (backups_ / ".." / "elsewhere").string(),
                              (backups_ / "escape").string(), std::string("/")}) {
    const auto r = call("POST", s.v2("/backup/restore"), kMac, {{"passphrase", "x"}, {"setDir", set_dir}});
    EXPECT_EQ(r.status, 400) << set_dir;
    EXPECT_EQ(r.body["message"], "setDir must lie inside the configured backup directory");
  }
  // Inside it, the set is looked up as asked.
  const auto inside = call("POST", s.v2("/backup/restore"), kMac,
                           {{"passphrase", "x"}, {"setDir", (backups_ / "old").string()}});
  // 404 instead of 400 shows that the path passed the location check and that there is simply no
  // set there.
  EXPECT_EQ(inside.status, 404) << inside.body;
  EXPECT_EQ(inside.body["error"], "not_found");
}

// Five wrong passphrases are each answered with 403, after which the next attempt gets 429
// whatever it contains.
TEST_F(BackupEndToEnd, WrongPassphrasesAreThrottled) {
  make_fast_set(backups_, "right");
  Server s(dir_, {"--backup-dir", backups_.string()});
  ASSERT_EQ(call("POST", s.v2("/backup/run"), kMac, {{"passphrase", "right"}}).status, 200);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(call("POST", s.v2("/backup/verify"), kMac, {{"passphrase", "wrong"}}).status, 403) << i;
  // Even the right passphrase now waits.
  const auto blocked = call("POST", s.v2("/backup/verify"), kMac, {{"passphrase", "right"}});
  EXPECT_EQ(blocked.status, 429) << blocked.body;
  // Status takes no passphrase and stays available while attempts are blocked.
  EXPECT_EQ(call("GET", s.v2("/backup/status"), kMac).status, 200);
}

// Without --backup-dir the server answers 503 even to a request for a new passphrase, and the
// error code names the unconfigured backup.
TEST_F(BackupEndToEnd, UnconfiguredServerAnswers503) {
  Server s(dir_, {});
  const auto r = call("POST", s.v2("/backup/passphrase/generate"), kMac);
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.body["error"], "self_hosted_backup_unconfigured");
}

}  // namespace
