/*
 * Runs the embedder end to end on a tiny model, either downloaded from a HubServer on loopback or
 * copied into a temporary folder beforehand. serve and publish fill the hub with files and their
 * digests, Recorder collects progress events, and expect_reference_vectors compares results with
 * stored vectors. Tests that download publish first, because the first non-empty embed call starts
 * the fetch. They then judge the outcome by the events, the requests the hub recorded and the
 * files left under bge-m3. The remaining tests call fetch_missing, dir_size, watch_download and
 * ModelSource::bge_m3 directly.
 */
#include "mivo_embed/embedder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "hub_server.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_testing/temp_dir.hpp"
#include "test_data.hpp"
#include "tiny_source.hpp"

namespace mivo_embed {
namespace {

namespace fs = std::filesystem;
using mivo_embed_test::HubServer;
using mivo_embed_test::reference;
using mivo_embed_test::tiny_model_dir;

using mivo_embed_test::hex_digest;
using mivo_embed_test::kTinyFiles;
using mivo_embed_test::kTinyRevision;
using mivo_embed_test::read_bytes;
using mivo_testing::TempDir;

ModelSource tiny_source() { return mivo_embed_test::tiny_source(tiny_model_dir()); }

// Serves `body` as the hub would, announcing its digest the ways the hub does.
void serve(HubServer& hub, const std::string& name, const std::string& body,
           std::size_t cut_after = std::string::npos) {
  HubServer::File f;
  f.body = body;
  f.cut_after = cut_after;
  f.headers.push_back("X-Linked-Etag: \"" + hex_digest(body, EVP_sha256()) + "\"");
  // This is Git's blob id: SHA-1 over "blob ", the decimal length, a NUL byte and the content, so
  // "hello" is hashed as "blob 5", NUL, "hello". The NUL is appended as a char; as a string
  // literal it would add nothing and change the digest.
  f.headers.push_back("ETag: W/\"" +
                      hex_digest("blob " + std::to_string(body.size()) + '\0' + body, EVP_sha1()) + "\"");
  // put replaces an existing entry, so serving a name again swaps its body, headers and cut for
  // later requests.
  hub.put("/test/tiny/resolve/" + kTinyRevision + "/" + name, f);
}

// Serves the tiny model.
void publish(HubServer& hub, std::size_t cut_data_after = std::string::npos) {
  // Only the weights file can be cut short; the other files go out whole even when a cut is asked
  // for.
  for (const auto& name : kTinyFiles)
    serve(hub, name, read_bytes(tiny_model_dir() / name),
          name == "onnx/model.onnx_data" ? cut_data_after : std::string::npos);
}

// Collects events under a lock, so the callback may run on a different thread from take(). The
// callback holds a pointer to the recorder; the tests declare the recorder before the embedder, so
// the embedder is destroyed first.
struct Recorder {
  mivo_base::Mutex mutex;
  std::vector<EmbedProgress> events GUARDED_BY(mutex);
  ProgressCallback callback() {
    return [this](const EmbedProgress& p) {
      mivo_base::MutexLock lock(mutex);
      events.push_back(p);
    };
  }
  std::vector<EmbedProgress> take() {
    mivo_base::MutexLock lock(mutex);
    // Leaves the list empty, so each take() returns just the events since the previous one.
    return std::exchange(events, {});
  }
};

std::vector<std::string> reference_texts() {
  std::vector<std::string> texts;
  for (const auto& item : reference()["texts"]) texts.push_back(item["text"].get<std::string>());
  return texts;
}

// Checks count, width, values and length of the vectors. A failing ASSERT here returns from this
// helper alone; the calling test goes on with its next line.
void expect_reference_vectors(const EmbedResult& result) {
  ASSERT_TRUE(std::holds_alternative<Vectors>(result)) << std::get<EmbedError>(result).message;
  const auto& vectors = std::get<Vectors>(result);
  ASSERT_EQ(vectors.size(), reference()["texts"].size());
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    const auto expected = reference()["texts"][i]["vector"].get<std::vector<float>>();
    // The tiny model gives 32 values per vector. Checking this first keeps the index k below
    // within the row.
    ASSERT_EQ(vectors[i].size(), 32u);
    double norm = 0;
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_NEAR(vectors[i][k], expected[k], 1e-4);
      norm += vectors[i][k] * vectors[i][k];
    }
    // norm is the sum of squares without a root, which is 1 exactly when the length is 1.
    EXPECT_NEAR(norm, 1.0, 1e-5);
  }
}

TEST(LocalBgeM3Test, DownloadsOnFirstUseThenEmbedsInBatches) {
  HubServer hub;
  publish(hub);
  TempDir dir;
  Recorder progress;
  LocalBgeM3 embedder(dir.path(), tiny_source(), HubSettings{hub.base_url()});
  embedder.with_progress(progress.callback());
  EXPECT_EQ(embedder.model_name(), "bge-m3");

  // Nothing happens before a non-empty call, and a query-time caller never starts a load.
  EXPECT_TRUE(std::get<Vectors>(embedder.embed({})).empty());
  EXPECT_FALSE(embedder.try_embed({"hello"}).has_value());
  EXPECT_TRUE(hub.requests().empty());
  EXPECT_TRUE(progress.take().empty());

  expect_reference_vectors(embedder.embed(reference_texts()));  // 11 texts: one batch of 11
  const auto events = progress.take();
  // Only the two ends are fixed: a Downloading event first and Ready last. How many reports fall
  // between them depends on timing, so the count is only a lower bound.
  ASSERT_GE(events.size(), 2u);
  // std::get throws if the first event is of another kind, which also fails the test.
  const auto& first = std::get<Downloading>(events.front());
  EXPECT_EQ(first.bytes, 0u);
  EXPECT_EQ(first.total, 10'000'000u);
  EXPECT_TRUE(std::holds_alternative<Ready>(events.back()));
  for (const auto& name : kTinyFiles)
    EXPECT_EQ(read_bytes(dir.path() / "bge-m3" / name), read_bytes(tiny_model_dir() / name));

  // Loaded: more than one batch of 16, no further download and no further events.
  std::vector<std::string> many;
  many.reserve(40);
  for (int i = 0; i < 40; ++i) many.push_back(reference_texts()[static_cast<std::size_t>(i) % 11]);
  // The hub keeps every request since it started, so the later check compares against this count
  // instead of expecting an empty list.
  const auto before = hub.requests().size();
  const auto result = embedder.embed(many);
  ASSERT_TRUE(std::holds_alternative<Vectors>(result));
  EXPECT_EQ(std::get<Vectors>(result).size(), 40u);
  // Text 39 is a repeat of text 6, since 39 % 11 = 6. With batches of 16 they fall into the third
  // and the first batch, so equal vectors show that neither batch position nor companions matter
  // and that results keep the input order.
  for (std::size_t k = 0; k < 32; ++k)
    EXPECT_NEAR(std::get<Vectors>(result)[39][k], std::get<Vectors>(result)[6][k], 1e-5);
  const auto quick = embedder.try_embed({"hello world"});
  ASSERT_TRUE(quick.has_value());
  EXPECT_EQ(std::get<Vectors>(*quick).size(), 1u);
  EXPECT_EQ(hub.requests().size(), before);
  EXPECT_TRUE(progress.take().empty());
}

// Two calls fail on a weights file cut at 50,000 bytes, then a third succeeds on the same
// embedder. The first two must each return an error but produce one report between them, and the
// third must continue from the partial file.
TEST(LocalBgeM3Test, DroppedDownloadReportsOnceAndResumesWithRange) {
  HubServer hub;
  publish(hub, /*cut_data_after=*/50'000);
  TempDir dir;
  Recorder progress;
  LocalBgeM3 embedder(dir.path(), tiny_source(), HubSettings{hub.base_url()});
  embedder.with_progress(progress.callback());

  // The capture spans both failing calls, so a second report would land in the same string.
  testing::internal::CaptureStderr();
  const auto failed = embedder.embed({"hello"});
  const auto again = embedder.embed({"hello"});
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(std::holds_alternative<EmbedError>(failed));
  EXPECT_EQ(std::get<EmbedError>(failed).kind, EmbedError::Kind::kUnavailable);
  EXPECT_NE(std::get<EmbedError>(failed).message.find("onnx/model.onnx_data"), std::string::npos);
  ASSERT_TRUE(std::holds_alternative<EmbedError>(again));
  EXPECT_EQ(std::get<EmbedError>(again).kind, EmbedError::Kind::kUnavailable);
  // rfind with position 0 can match only at the start, so this tests the prefix. The next search
  // begins at index 1 to step over that first report.
  EXPECT_EQ(err.rfind("mivo-server: embeddings unavailable (", 0), 0u) << err;
  EXPECT_EQ(err.find("mivo-server:", 1), std::string::npos) << "reported once: " << err;
  const auto events = progress.take();
  ASSERT_FALSE(events.empty());
  std::size_t fails = 0;
  for (const auto& e : events) fails += std::holds_alternative<Failed>(e) ? 1 : 0;
  EXPECT_EQ(fails, 1u);
  EXPECT_FALSE(fs::exists(dir.path() / "bge-m3/onnx/model.onnx_data"));
  // Bytes of an unfinished download stay under the .part name, and the final name does not exist
  // until the file is complete.
  const auto part = dir.path() / "bge-m3/onnx/model.onnx_data.part";
  ASSERT_TRUE(fs::exists(part));
  // Read before the next call, because this size is the offset the resumed request must ask for
  // and the .part file is gone afterwards.
  const auto kept = fs::file_size(part);
  EXPECT_GT(kept, 0u);

  publish(hub);  // the link holds now
  expect_reference_vectors(embedder.embed(reference_texts()));
  EXPECT_EQ(hub.requests().back().range, "");  // the last request is a whole small file
  // The list also holds the requests of the failed calls, so it is searched as a whole. HubServer
  // strips "bytes=", so if 50000 bytes were kept the expected range is "50000-".
  bool resumed = false;
  for (const auto& r : hub.requests())
    resumed |= r.path.ends_with("model.onnx_data") && r.range == std::to_string(kept) + "-";
  EXPECT_TRUE(resumed);
  EXPECT_FALSE(fs::exists(part));
  EXPECT_TRUE(std::holds_alternative<Ready>(progress.take().back()));
}

TEST(LocalBgeM3Test, ChecksumMismatchIsRefusedAndNothingIsKept) {
  HubServer hub;
  publish(hub);
  auto source = tiny_source();
  // Sixty-four hex digits are a well-formed digest, so the source is accepted and the failure
  // comes only when the downloaded bytes are compared. The path checks below rely on
  // onnx/model.onnx being the first entry.
  source.files[0].sha256 = std::string(64, 'a');
  TempDir dir;
  LocalBgeM3 embedder(dir.path(), source, HubSettings{hub.base_url()});
  // The captured text is dropped; this only keeps the expected report out of the test output.
  testing::internal::CaptureStderr();
  const auto result = embedder.embed({"hello"});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(std::holds_alternative<EmbedError>(result));
  EXPECT_NE(std::get<EmbedError>(result).message.find("checksum mismatch"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "bge-m3/onnx/model.onnx"));
  EXPECT_FALSE(fs::exists(dir.path() / "bge-m3/onnx/model.onnx.part"));
  EXPECT_FALSE(embedder.is_ready());
}

TEST(LocalBgeM3Test, HubErrorsAndUnpinnedSourcesAreRefused) {
  HubServer hub;
  publish(hub);
  TempDir dir;
  // The hub announces a digest that matches what it serves; only the pinned one counts.
  std::string tampered = read_bytes(tiny_model_dir() / "config.json");
  // The searched text is 22 characters long and its replacement is too, so the file keeps its size
  // and only the digest can give it away. If the text were not found, replace would throw.
  tampered.replace(tampered.find("\"num_hidden_layers\": 2"), 22, "\"num_hidden_layers\": 1");
  serve(hub, "config.json", tampered);
  try {
    // fetch_missing writes straight into the folder it is given, without the bge-m3 level that the
    // embedder adds, hence the shorter path checked below.
    fetch_missing(tiny_source(), HubSettings{hub.base_url()}, dir.path());
    FAIL();
  } catch (const DownloadError& e) {
    EXPECT_NE(std::string(e.what()).find("config.json: checksum mismatch"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir.path() / "config.json"));

  // Each edit spoils a fresh copy of the source in one way. message is the text the error must
  // contain, and the value "404" also marks the one case that is expected to reach the hub.
  struct Case {
    const char* what;
    std::function<void(ModelSource&)> edit;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"branch name as revision", [](ModelSource& s) { s.revision = "main"; }, "not pinned to a commit"},
      {"file without digest", [](ModelSource& s) { s.files[1].sha256.clear(); }, "no pinned SHA-256"},
      {"digest too short", [](ModelSource& s) { s.files[2].sha256.resize(40); }, "no pinned SHA-256"},
      {"missing on the hub", [](ModelSource& s) { s.files = {{"missing.json", std::string(64, 'a')}}; },
       "404"},
      {"path outside the folder",
       [](ModelSource& s) { s.files = {{"../escape.json", std::string(64, 'a')}}; }, "not allowed"},
  };
  for (const auto& c : cases) {
    TempDir fresh;
    auto source = tiny_source();
    c.edit(source);
    const auto before = hub.requests().size();
    try {
      fetch_missing(source, HubSettings{hub.base_url()}, fresh.path());
      // Unlike FAIL, this does not return, so the remaining cases still run.
      ADD_FAILURE() << c.what;
    } catch (const DownloadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    // All other cases must be refused before a request is sent. The string_view makes this compare
    // text; two plain char pointers would be compared by address.
    if (std::string_view(c.message) != "404") {
      EXPECT_EQ(hub.requests().size(), before) << c.what;
    }
  }
}

TEST(LocalBgeM3Test, DamagedFileInPlaceIsFetchedAgainBeforeUse) {
  HubServer hub;
  publish(hub);
  TempDir dir;
  fs::copy(tiny_model_dir(), dir.path() / "bge-m3", fs::copy_options::recursive);
  {
    // Weights changed on disk after the download: still loadable, but not the model's.
    std::fstream data(dir.path() / "bge-m3/onnx/model.onnx_data",
                      std::ios::in | std::ios::out | std::ios::binary);
    // Opening for both reading and writing keeps the existing content, so this overwrites bytes
    // 4096 to 4607 and leaves the size as it was. A check of the size alone would not notice. The
    // enclosing block closes the stream, which flushes it before the embedder reads the file.
    data.seekp(4096);
    const std::string noise(512, '\x3f');
    data.write(noise.data(), static_cast<std::streamsize>(noise.size()));
  }
  LocalBgeM3 embedder(dir.path(), tiny_source(), HubSettings{hub.base_url()});
  expect_reference_vectors(embedder.embed(reference_texts()));
  const auto requests = hub.requests();
  // One request in total: the intact files are kept, and only the damaged one is fetched.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/test/tiny/resolve/" + kTinyRevision + "/onnx/model.onnx_data");
  EXPECT_EQ(read_bytes(dir.path() / "bge-m3/onnx/model.onnx_data"),
            read_bytes(tiny_model_dir() / "onnx/model.onnx_data"));
}

TEST(ModelSourceTest, TheLargeModelIsPinned) {
  const auto source = ModelSource::bge_m3();
  EXPECT_EQ(source.repo, "BAAI/bge-m3");
  EXPECT_EQ(source.revision.size(), 40u);
  // npos means that no character lies outside the set, so the revision is 40 lowercase hex digits,
  // the form of a full commit id and not of a branch name.
  EXPECT_EQ(source.revision.find_first_not_of("0123456789abcdef"), std::string::npos);
  std::vector<std::string> paths;
  for (const auto& f : source.files) {
    paths.push_back(f.path);
    EXPECT_EQ(f.sha256.size(), 64u) << f.path;
    EXPECT_EQ(f.sha256.find_first_not_of("0123456789abcdef"), std::string::npos) << f.path;
  }
  // Further files are allowed; these six must be among them.
  for (const char* needed : {"onnx/model.onnx", "onnx/model.onnx_data", "onnx/Constant_7_attr__value",
                             "tokenizer.json", "tokenizer_config.json", "config.json"})
    EXPECT_NE(std::find(paths.begin(), paths.end(), needed), paths.end()) << needed;
}

TEST(LocalBgeM3Test, FolderAlreadyCompleteReportsOnlyReady) {
  TempDir dir;
  fs::copy(tiny_model_dir(), dir.path() / "bge-m3", fs::copy_options::recursive);
  auto source = tiny_source();
  source.expected_bytes = 1000;  // the folder already holds more
  Recorder progress;
  // No hub is expected at this address, so a call that tried to download would end in an error
  // instead of vectors.
  LocalBgeM3 embedder(dir.path(), source, HubSettings{"http://127.0.0.1:1"});
  embedder.with_progress(progress.callback());
  const auto result = embedder.embed({"hello world"});
  ASSERT_TRUE(std::holds_alternative<Vectors>(result));
  const auto events = progress.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<Ready>(events[0]));
}

TEST(LocalBgeM3Test, ModelOfTheWrongWidthIsUnavailable) {
  TempDir dir;
  fs::copy(tiny_model_dir(), dir.path() / "bge-m3", fs::copy_options::recursive);
  auto source = tiny_source();
  // The copied files are intact and the model gives 32 values, so the declared width is the only
  // thing that does not fit.
  source.dim = 1024;
  LocalBgeM3 embedder(dir.path(), source, HubSettings{"http://127.0.0.1:1"});
  testing::internal::CaptureStderr();
  const auto result = embedder.embed({"hello"});
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(std::holds_alternative<EmbedError>(result));
  EXPECT_EQ(std::get<EmbedError>(result).kind, EmbedError::Kind::kUnavailable);
}

// The regular files add up to 10 + 5 = 15 bytes. Following the file link would count "one" again
// and give 25, and following the directory link would add the 5 bytes of "two" a second time. A
// missing folder counts as 0 and is not an error.
TEST(DirSizeTest, CountsRegularFilesAndSkipsLinks) {
  TempDir dir;
  fs::create_directories(dir.path() / "a/b");
  std::ofstream(dir.path() / "one") << std::string(10, 'x');
  std::ofstream(dir.path() / "a/b/two") << std::string(5, 'x');
  fs::create_symlink(dir.path() / "one", dir.path() / "link");
  fs::create_directory_symlink(dir.path() / "a", dir.path() / "dirlink");
  EXPECT_EQ(dir_size(dir.path()), 15u);
  EXPECT_EQ(dir_size(dir.path() / "absent"), 0u);
}

TEST(WatchDownloadTest, FirstReportIsImmediateAndCappedAtTotal) {
  TempDir dir;
  std::ofstream(dir.path() / "blob") << std::string(100, 'x');
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> last{0};
  std::vector<Downloading> seen;
  // Runs on the test's own thread, so the callback has to set stop for the call to return. The
  // folder holds 100 bytes and the total is 60: the report is capped at 60 while last keeps the
  // real 100.
  LocalBgeM3::watch_download(
      dir.path(), stop, last,
      [&](const EmbedProgress& p) {
        seen.push_back(std::get<Downloading>(p));
        stop = true;
      },
      60);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].bytes, 60u);
  EXPECT_EQ(seen[0].total, 60u);
  EXPECT_EQ(last.load(), 100u);

  seen.clear();  // already stopped: no report at all
  // The callback would add an entry if it were called, so an empty list proves that stop is looked
  // at before the first report.
  LocalBgeM3::watch_download(dir.path(), stop, last, [&](const EmbedProgress&) { seen.emplace_back(); }, 60);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace mivo_embed
