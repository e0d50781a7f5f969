// Large media over HTTPS against the real mivo-zuvaduv: the bytes come back intact over HTTP/1.1
// and HTTP/2, and the server's memory does not grow with the size of the file in either direction.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "mivo_server_store/media_blobs.hpp"
#include "mivo_testing/server_process.hpp"

namespace mivo_server {
namespace {

using mivo_testing::Proto;
using mivo_testing::request;

constexpr std::size_t kSize = 64u << 20;
// Far below the file's size: what a few large buffers take, not the file.
constexpr std::uint64_t kMaxGrowthKib = std::uint64_t{12} * 1024;

// Mostly zeros; every 4 KiB block starts with its number, so a lost, repeated or
// misplaced piece shows.
std::string sparse_file() {
  std::string bytes(kSize, '\0');
  for (std::uint64_t block = 0; block < kSize / 4096; ++block)
    std::memcpy(bytes.data() + block * 4096, &block, sizeof block);
  bytes.back() = '\x7f';
  return bytes;
}

class MediaStreamTest : public ::testing::TestWithParam<Proto> {
 protected:
  MediaStreamTest() : server_(options()) {}

  static mivo_testing::ServerOptions options() {
    mivo_testing::ServerOptions o;
    o.args = {"--token", kToken};
    o.token = kToken;
    return o;
  }

  // Peak resident growth of the server in KiB while `transfer` runs.
  template <class F>
  std::uint64_t growth_during(F&& transfer) {
    const auto pid = server_.child().pid();
    const auto before = mivo_testing::resident_kib(pid, "VmRSS");
    EXPECT_TRUE(mivo_testing::reset_peak_resident(pid));
    transfer();
    const auto peak = mivo_testing::resident_kib(pid, "VmHWM");
    return peak > before ? peak - before : 0;
  }

  static constexpr const char* kToken = "tok-0123456789abcdef0123456789abcdef";
  mivo_testing::Server server_;
};

TEST_P(MediaStreamTest, LargeFileRoundTripsIntactInBoundedMemory) {
  ASSERT_EQ(server_.url().rfind("https://", 0), 0u);
  const auto bytes = sparse_file();
  const auto reserved = server_.call("POST", "/media/upload-url",
                                     R"({"mimeType":"video/mp4","sizeBytes":)" + std::to_string(kSize) + "}");
  ASSERT_EQ(reserved.status, 201) << reserved.body;
  const auto id = reserved.js()["data"]["mediaObjectId"].get<std::string>();

  mivo_testing::Reply put;
  const auto upload_growth = growth_during([&] {
    put = request("PUT", reserved.js()["data"]["uploadUrl"].get<std::string>(), {}, bytes, GetParam());
  });
  ASSERT_EQ(put.status, 204) << put.body;
  // Sanitizer builds keep freed memory in quarantine: the bound is checked only without them.
  if (mivo_testing::memory_is_measured()) {
    EXPECT_LT(upload_growth, kMaxGrowthKib) << "upload";
  }

  const auto finalized = server_.call("POST", "/media/finalize", R"({"mediaObjectId":")" + id + "\"}");
  ASSERT_EQ(finalized.status, 200) << finalized.body;
  EXPECT_EQ(finalized.js()["data"]["sizeBytes"], kSize);
  const auto url =
      server_.call("GET", "/media/" + id + "/read-url").js()["data"]["readUrl"].get<std::string>();

  mivo_testing::Reply got;
  const auto read_growth = growth_during([&] { got = request("GET", url, {}, {}, GetParam()); });
  ASSERT_EQ(got.status, 200);
  EXPECT_EQ(got.protocol, GetParam() == Proto::Http1 ? "HTTP/1.1" : "HTTP/2");
  EXPECT_EQ(got.headers.at("content-type"), "video/mp4");
  EXPECT_EQ(got.headers.at("cache-control"), "private, no-store");
  EXPECT_EQ(got.headers.at("content-length"), std::to_string(kSize));
  ASSERT_EQ(got.body.size(), bytes.size());
  EXPECT_TRUE(got.body == bytes) << "the bytes read back differ from those uploaded";
  if (mivo_testing::memory_is_measured()) {
    EXPECT_LT(read_growth, kMaxGrowthKib) << "read";
  }

  // The same object read again on a fresh connection gives the same bytes.
  EXPECT_TRUE(request("GET", url, {}, {}, GetParam()).body == bytes);
}

// Short files, an empty one among them, read back whole: sizes below, at and across the sizes the
// answer is read and sealed in.
TEST_P(MediaStreamTest, ShortAndEmptyFilesReadBackWhole) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{16384}, std::size_t{65536 + 17}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + size) & 0xff);
    const auto reserved = server_.call(
        "POST", "/media/upload-url", R"({"mimeType":"video/mp4","sizeBytes":)" + std::to_string(size) + "}");
    ASSERT_EQ(reserved.status, 201) << reserved.body;
    const auto id = reserved.js()["data"]["mediaObjectId"].get<std::string>();
    ASSERT_EQ(
        request("PUT", reserved.js()["data"]["uploadUrl"].get<std::string>(), {}, bytes, GetParam()).status,
        204);
    ASSERT_EQ(server_.call("POST", "/media/finalize", R"({"mediaObjectId":")" + id + "\"}").status, 200);
    const auto url =
        server_.call("GET", "/media/" + id + "/read-url").js()["data"]["readUrl"].get<std::string>();
    const auto got = request("GET", url, {}, {}, GetParam());
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.headers.at("content-length"), std::to_string(size));
    EXPECT_TRUE(got.body == bytes) << "got " << got.body.size() << " bytes";
  }
}

// The digest taken while the body streamed in names the stored blob: the content key is the SHA-256
// of the bytes sent, pieces and all.
TEST_P(MediaStreamTest, TheBlobIsNamedByTheDigestOfTheStreamedBytes) {
  std::string bytes(3u << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
  const auto reserved =
      server_.call("POST", "/media/upload-url",
                   R"({"mimeType":"image/png","sizeBytes":)" + std::to_string(bytes.size()) + "}");
  ASSERT_EQ(reserved.status, 201) << reserved.body;
  const auto id = reserved.js()["data"]["mediaObjectId"].get<std::string>();
  const auto put =
      request("PUT", reserved.js()["data"]["uploadUrl"].get<std::string>(), {}, bytes, GetParam());
  ASSERT_EQ(put.status, 204) << put.body;
  ASSERT_EQ(server_.call("POST", "/media/finalize", R"({"mediaObjectId":")" + id + "\"}").status, 200);

  mivo_server_store::store::Sha256Stream hash;
  hash.update(bytes.data(), bytes.size());
  const auto digest = hash.finish().first;
  const auto blob = server_.data_dir() / "store" / "media" / "blobs" / digest.substr(0, 2) / digest.substr(2);
  ASSERT_TRUE(std::filesystem::is_regular_file(blob)) << blob;
  EXPECT_EQ(std::filesystem::file_size(blob), bytes.size());
}

// Over one HTTP/2 connection the DATA frames of several answers at once, streamed files and
// answers held in memory alike, interleave: each answer comes back whole and in order.
TEST(MediaStreamHttp2Test, InterleavedAnswersOnOneConnectionEachComeBackWhole) {
  constexpr const char* kToken = "tok-0123456789abcdef0123456789abcdef";
  mivo_testing::ServerOptions o;
  o.args = {"--token", kToken};
  o.token = kToken;
  mivo_testing::Server server(o);
  ASSERT_EQ(server.url().rfind("https://", 0), 0u);

  // Sizes across the frame, buffer and read piece sizes; every byte depends on the file and its place.
  const std::vector<std::size_t> sizes{(std::size_t{5} << 20) + 3, 65536 + 17, 16384, 1,
                                       (std::size_t{1} << 20)};
  std::vector<std::string> files, urls, ids;
  for (std::size_t f = 0; f < sizes.size(); ++f) {
    std::string bytes(sizes[f], '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i * 131 + i / 4093 + f * 17) & 0xff);
    const auto reserved =
        server.call("POST", "/media/upload-url",
                    R"({"mimeType":"video/mp4","sizeBytes":)" + std::to_string(bytes.size()) + "}");
    ASSERT_EQ(reserved.status, 201) << reserved.body;
    const auto id = reserved.js()["data"]["mediaObjectId"].get<std::string>();
    ASSERT_EQ(
        request("PUT", reserved.js()["data"]["uploadUrl"].get<std::string>(), {}, bytes, Proto::Http2).status,
        204);
    ASSERT_EQ(server.call("POST", "/media/finalize", R"({"mediaObjectId":")" + id + "\"}").status, 200);
    urls.push_back(
        server.call("GET", "/media/" + id + "/read-url").js()["data"]["readUrl"].get<std::string>());
    files.push_back(std::move(bytes));
    ids.push_back(id);
  }
  // Answers made in memory among the streamed ones: each file's read URL asked for again.
  const std::size_t streamed = urls.size();
  for (const auto& id : ids) urls.push_back(server.v2("/media/" + id + "/read-url"));

  const auto got =
      mivo_testing::multiplexed_get(urls, {std::string("Authorization: Bearer ") + kToken}, Proto::Http2);
  EXPECT_EQ(got.connections, 1);
  ASSERT_EQ(got.replies.size(), urls.size());
  for (std::size_t i = 0; i < urls.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& reply = got.replies[i];
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.protocol, "HTTP/2");
    if (i < streamed) {
      EXPECT_EQ(reply.body.size(), files[i].size());
      EXPECT_TRUE(reply.body == files[i]) << "the bytes read back differ from those uploaded";
    } else {
      const auto answer = reply.js();
      ASSERT_TRUE(answer.is_object()) << reply.body;
      EXPECT_TRUE(answer["data"]["readUrl"].is_string()) << reply.body;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Protocols, MediaStreamTest, ::testing::Values(Proto::Http1, Proto::Http2),
                         [](const auto& case_info) {
                           return case_info.param == Proto::Http1 ? "Http1" : "Http2";
                         });

}  // namespace
}  // namespace mivo_server
