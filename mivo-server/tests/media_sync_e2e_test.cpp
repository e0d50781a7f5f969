// Media, sync, profile, search and resource routes over HTTP against the real mivo-zuvaduv.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "mivo_base/hex.hpp"
#include "mivo_server/media_token.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_server_store/sqlite_store.hpp"
#include "mivo_server_store/time.hpp"
#include "mivo_testing/expect_error.hpp"
#include "mivo_testing/server_process.hpp"

namespace mivo_server {
namespace {

namespace fs = std::filesystem;
using mivo_testing::expect_error;
using mivo_testing::Reply;
using mivo_testing::request;
using nlohmann::json;

// The Unix seconds of the server process, which reads the system clock.
std::int64_t now_secs() { return mivo_server_store::time::system_clock()->unix_millis() / 1000; }

// A 400 by 200 PNG.
const std::string kPngHex =
    "89504e470d0a1a0a0000000d4948445200000190000000c80802000000497720b5000004974944415478daedd4410d0030080430"
    "84a1644a1086c059b83769520dadaa47a8890db125561a1296b084252c61090b61094b58c21296b01096b084252c61090b61094b"
    "58c21296b01096b084252c61090b61094b58c21296b01096b084252c61090b61094b58c21296b01096b084252c61090b0d094b58"
    "c21296b08485b084252c61094b58084b58c21296b08485b084252c61094b58084b58c21296b08485b084252c61094b58084b58c2"
    "1296b08485b084252c61094b58084b58c21296b08485b084252c61094b58c23291b084252c61094b58084b58c21296b08485b084"
    "252c61094b58084b58c21296b08485b084252c61094b58084b58c21296b08485b084252c61094b58084b58c21296b08485b08425"
    "2c61094b58684858c21296b084252c84252c61094b58c24258c21296b084252c84252c61094b58c24258c21296b084252c84252c"
    "61094b58c24258c21296b084252c84252c61094b58c24258c21296b084252c34242c61094b58c212968984252c61094b58c24258"
    "c21296b084252c84252c61094b58c24258c21296b084252c84252c61094b58c24258c21296b084252c84252c61094b58c24258c2"
    "1296b084252c84252c61094b58c21216c21296b084252c61212c61094b58c21216c21296b084252c61212c61094b58c21216c212"
    "96b084252c61212c61094b58c21216c21296b084252c61212c61094b58c21216c21296b084252c61a12161094b58c21296b01096"
    "b084252c61090b61094b58c21296b01096b084252c61090b61094b58c21296b01096b084252c61090b61094b58c21296b01096b0"
    "84252c61090b61094b58c212d6e5b0e6116a62436c89094b58c21296b084252c84252c61094b58c24258c21296b084252c84252c"
    "61094b58c24258c21296b084252c84252c61094b58c24258c21296b084252c84252c61094b58c24258c21296b084252c34242c61"
    "094b58c21216c21296b084252c61212c61094b58c21216c21296b084252c61212c61094b58c21216c21296b084252c61212c6109"
    "4b58c21216c21296b084252c61212c61094b58c21216c21296b084252c61094b43c21296b084252c61212c61094b58c21216c212"
    "96b084252c61212c61094b58c21216c21296b084252c61212c61094b58c21216c21296b084252c61212c61094b58c21216c21296"
    "b084252c61a12161094b58c21296b01096b084252c61090b61094b58c21296b01096b084252c61090b61094b58c21296b01096b0"
    "84252c61090b61094b58c21296b01096b084252c61090b61094b58c21296b01096b084252c61094b58261296b084252c61090b61"
    "094b58c21296b01096b084252c61090b61094b58c21296b01096b084252c61090b61094b58c21296b01096b084252c61090b6109"
    "4b58c21296b01096b084252c61090b0d094b58c21296b08485b084252c61094b58084b58c21296b08485b084252c61094b58084b"
    "58c21296b08485b084252c61094b58084b58c21296b08485b084252c61094b58084b58c21296b084858684252c61094b58c23291"
    "b084252c61094b58084b58c21296b08485b084252c61094b58084b58c21296b08485b084252c61094b58084b58c21296b08485b0"
    "84252c61094b58084b58c21296b00efb5a43092c4b5e26cc0000000049454e44ae426082";

// Digits that do not decode give an empty string rather than an error, so a damaged constant would
// show up later, as failed checks in the test that uses it.
std::string unhex(std::string_view hex) {
  const auto bytes = mivo_base::hex::decode(hex);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Runs the server under one fixed token. The tests below repeat that literal when they mint or
// sign media tokens themselves, and the server accepts those tokens, so the copies have to change
// together.
struct Server : mivo_testing::Server {
  explicit Server(fs::path data_dir = {})
      : mivo_testing::Server([&] {
          auto o = plain("tok-0123456789abcdef0123456789abcdef");
          o.data_dir = std::move(data_dir);
          return o;
        }()) {}

  // Reserves, uploads and finalizes the bytes; the finalize answer's data.
  json store_media(const std::string& mime, const std::string& bytes, const std::string& extra = "") {
    // `extra` is raw JSON text pasted right after the closing quote of the id, so it has to be
    // empty or begin with a comma, as in `,"role":"r"`.
    const auto reserved =
        call("POST", "/media/upload-url", json({{"mimeType", mime}, {"sizeBytes", bytes.size()}}).dump())
            .js()["data"];
    // The PUT goes out with an empty header list: the token inside the upload URL is what
    // authorizes it.
    EXPECT_EQ(request("PUT", reserved["uploadUrl"], {}, bytes).status, 204);
    return call("POST", "/media/finalize",
                R"({"mediaObjectId":")" + reserved["mediaObjectId"].get<std::string>() + "\"" + extra + "}")
        .js()["data"];
  }
};

// Follows one object from reservation through upload, finalize and read to deletion, with the
// refusals tried at the stage where they apply. The steps depend on each other: the same upload
// token succeeds before the finalize and is refused after it.
TEST(MediaRoutes, UploadFinalizeAndRefusals) {
  Server s;
  // 10.0 is refused although its value is whole, so the size has to be a JSON integer. 536870913
  // is one byte above 512 MiB (512 * 1024 * 1024 = 536870912).
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"{}", "mimeType is required"},
      {R"({"mimeType":"a/b"})", "sizeBytes is required"},
      {R"({"mimeType":"a/b","sizeBytes":10.0})", "sizeBytes is required"},
      {R"({"mimeType":"a/b","sizeBytes":"10"})", "sizeBytes is required"},
      {R"({"mimeType":"a/b","sizeBytes":-1})", "sizeBytes is required"},
      {R"({"mimeType":"a/b","sizeBytes":536870913})", "sizeBytes exceeds the maximum upload size"}};
  for (const auto& [body, message] : refused)
    expect_error(s.call("POST", "/media/upload-url", body), 400, "invalid_request", message);
  // The limit itself is still allowed. Only the reservation is made; no body of that size is sent.
  EXPECT_EQ(s.call("POST", "/media/upload-url", R"({"mimeType":"a/b","sizeBytes":536870912})").status, 201);

  // The role, slot and bookmark given here come back in the attachment of the finalize answer,
  // where a role sent with the finalize replaces the slot.
  const auto reserved =
      s.call("POST", "/media/upload-url",
             R"({"mimeType":"application/pdf","sizeBytes":5,"role":"doc","slot":"x","bookmarkId":"b1"})");
  ASSERT_EQ(reserved.status, 201) << reserved.body;
  const auto data = reserved.js()["data"];
  const std::string id = data["mediaObjectId"], url = data["uploadUrl"];
  // `rfind` with position 0 tests for a prefix. The token starts with the media id and a dot,
  // which the expired token built by hand below relies on.
  EXPECT_EQ(url.rfind(s.url() + "/v2/media/" + id + ".", 0), 0u) << url;

  // Tokens: forged, of the read purpose, expired.
  const auto put = [&](const std::string& token, const std::string& body) {
    return request("PUT", s.v2("/media/" + token + "/upload"), {}, body);
  };
  // Cuts the token out of `.../media/<token>/upload`. The first 7 is the length of `/media/`; the
  // two sevens subtracted at the end are `/media/` and `/upload`.
  const auto token = url.substr(url.find("/media/") + 7, url.size() - url.find("/media/") - 7 - 7);
  // Signed with the right secret for the right object and valid for 60 seconds, so its purpose is
  // the one thing that makes it unfit for an upload.
  const auto read_token = media_token::mint("tok-0123456789abcdef0123456789abcdef", id,
                                            media_token::MediaTokenPurpose::Read, 60, now_secs());
  // The signature is genuine for this expiry, but 1000 seconds after the epoch lies far in the
  // past. That isolates the expiry check from the signature check.
  const auto expired = id + ".1000." +
                       media_token::sign("tok-0123456789abcdef0123456789abcdef", id,
                                         media_token::MediaTokenPurpose::Upload, 1000);
  // All three get the same status, code and message, so the answer does not reveal which check
  // failed.
  for (const auto& bad : {token + "0", read_token, expired})
    expect_error(put(bad, "hello"), 403, "invalid_media_token", "Media URL is invalid or expired");
  // Lengths must match exactly, shorter and longer alike; the object stays pending.
  for (const std::string body : {"hell", "hello!"})
    expect_error(put(token, body), 400, "invalid_request",
                 "Media upload size does not match the requested size");
  // The 404 shows that neither body of the wrong length left anything staged.
  expect_error(s.call("POST", "/media/finalize", R"({"mediaObjectId":")" + id + "\"}"), 404, "not_found",
               "no staged upload for media `" + id + "`");
  // The same checks hold for a body streamed over HTTP/2.
  const auto put2 = [&](const std::string& body) {
    return request("PUT", s.v2("/media/" + token + "/upload"), {}, body,
                   mivo_testing::Proto::Http2PriorKnowledge);
  };
  EXPECT_EQ(put2("hello!").status, 400);
  // Two good uploads in a row both succeed: until the finalize, the same token may send the bytes
  // again.
  EXPECT_EQ(put2("hello").status, 204);
  EXPECT_EQ(put(token, "hello").status, 204);

  const auto fin = s.call("POST", "/media/finalize",
                          R"({"mediaObjectId":")" + id + R"(","role":"r","clientMetadata":{"width":3}})");
  ASSERT_EQ(fin.status, 200) << fin.body;
  // The slot is `r`, from the finalize's role, not the `x` or `doc` of the reservation, while the
  // bookmark id carries over. No bookmark `b1` is created in this test, and the object is still
  // reported as attached. Metadata the client left out comes back as null.
  EXPECT_EQ(fin.js()["data"],
            json({{"mediaObjectId", id},
                  {"status", "available"},
                  {"mimeType", "application/pdf"},
                  {"sizeBytes", 5},
                  {"width", 3},
                  {"height", nullptr},
                  {"durationMs", nullptr},
                  {"attachment", {{"bookmarkId", "b1"}, {"slot", "r"}, {"attached", true}}}}));
  // The token itself is still good here. The refusal comes from the state of the object, hence 400
  // and not the 403 of a bad token.
  expect_error(put(token, "hello"), 400, "invalid_request", "Media has already been finalized");
  expect_error(s.call("POST", "/media/finalize", "{}"), 400, "invalid_request", "mediaObjectId is required");
  // A second finalize finds nothing staged.
  expect_error(s.call("POST", "/media/finalize", R"({"mediaObjectId":")" + id + "\"}"), 404, "not_found",
               "no staged upload for media `" + id + "`");

  // Read URL and content: raw bytes, no caching, no sniffing, non-media as a download.
  const auto read = s.call("GET", "/media/" + id + "/read-url?variant=thumb_320").js()["data"];
  EXPECT_EQ(read["status"], "available");
  EXPECT_EQ(read["variantName"], "thumb_320");
  const std::string read_url = read["readUrl"];
  // The answer repeats the requested variant name, but for a PDF the URL carries no variant, so
  // reading it yields the stored bytes. The thumbnail test checks the opposite for a PNG.
  EXPECT_EQ(read_url.find("variant="), std::string::npos);
  const auto got = request("GET", read_url);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "hello");
  EXPECT_EQ(got.headers.at("content-type"), "application/pdf");
  EXPECT_EQ(got.headers.at("cache-control"), "private, no-store");
  EXPECT_EQ(got.headers.at("x-content-type-options"), "nosniff");
  EXPECT_EQ(got.headers.at("content-disposition"), "attachment");
  const auto content = [&](const std::string& path) { return request("GET", s.v2("/media/" + path)); };
  EXPECT_EQ(content(read_token + "/content").body, "hello");  // the token may stand in the path
  const auto other = s.store_media("text/plain", "x");
  // In turn: no token at all, a token made for uploading, and a valid read token that belongs to a
  // different object.
  const std::vector<std::string> refused_paths = {
      id + "/content", id + "/content?t=" + token,
      id + "/content?t=" +
          media_token::mint("tok-0123456789abcdef0123456789abcdef", other["mediaObjectId"].get<std::string>(),
                            media_token::MediaTokenPurpose::Read, 60, now_secs())};
  for (const std::string& path : refused_paths)
    expect_error(content(path), 403, "invalid_media_token", "Media URL is invalid or expired");

  // Reserved but not uploaded, with a declared size of zero. It serves both the pending checks and
  // the empty upload after them.
  const auto pending =
      s.call("POST", "/media/upload-url", R"({"mimeType":"image/png","sizeBytes":0})").js()["data"];
  const auto pending_read =
      s.call("GET", "/media/" + pending["mediaObjectId"].get<std::string>() + "/read-url").js()["data"];
  // While the object is pending, the client gets a null URL and display hints, not an error.
  EXPECT_TRUE(pending_read["readUrl"].is_null());
  EXPECT_EQ(pending_read["uxStatus"], json({{"preserveBookmarkCard", true}, {"placeholder", "processing"}}));
  // The test mints a valid read token that the server did not hand out for this object. It passes
  // the token check, so the answer is 404 for the missing content instead of 403.
  expect_error(content(pending["mediaObjectId"].get<std::string>() + "/content?t=" +
                       media_token::mint("tok-0123456789abcdef0123456789abcdef",
                                         pending["mediaObjectId"].get<std::string>(),
                                         media_token::MediaTokenPurpose::Read, 60, now_secs())),
               404, "not_found", "Media object was not found");
  // An empty upload is fine when empty was declared.
  EXPECT_EQ(request("PUT", pending["uploadUrl"]).status, 204);

  auto deleted = s.call("DELETE", "/media/" + id);
  EXPECT_EQ(deleted.js()["data"], json({{"mediaObjectId", id}, {"status", "deleted"}}));
  // Deleting is not idempotent for the caller: the second attempt reports the object as not found.
  expect_error(s.call("DELETE", "/media/" + id), 404, "not_found", "Media object was not found");
  // The read URL handed out earlier still passes the token check, so it is the object's absence
  // that is reported. A deletion therefore takes effect for URLs already given out.
  expect_error(request("GET", read_url), 404, "not_found", "Media object was not found");
  expect_error(s.call("GET", "/media/" + id + "/read-url"), 404, "not_found", "Media object was not found");
}

// A plain HTTP/1.1 connection that sends what it is given and reads until the server closes.
class RawConnection {
 public:
  explicit RawConnection(const std::string& base_url) {
    const auto port = std::stoi(base_url.substr(base_url.rfind(':') + 1));
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Must be an EXPECT: the ASSERT macros return from the enclosing function with a void
    // expression, which a constructor does not allow.
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  }
  ~RawConnection() { close(); }
  // The object owns its descriptor. A copy would close the same number twice, possibly after the
  // system had given it to another socket.
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Loops because a single call may take fewer bytes than offered, which is likely for bodies of a
  // megabyte.
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE
      // and end the whole test process instead of returning an error.
      const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      ASSERT_GT(n, 0) << std::generic_category().message(errno);
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Blocks until the peer closes, so the last request sent has to ask for `Connection: close`. An
  // error ends the loop just like a normal close, and what has arrived so far is returned.
  std::string read_to_end() {
    std::string all;
    char buffer[16384];
    for (;;) {
      const auto n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return all;
      all.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // Resetting the descriptor makes a second call harmless, such as the destructor's after an
  // explicit close.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// An HTTP/1.1 upload that sends its head and part of its body, then holds the connection open.
class HeldUpload {
 public:
  // `upload_url` has to begin with `base_url`; cutting that prefix off leaves the path for the
  // request line.
  HeldUpload(const std::string& base_url, const std::string& upload_url) : connection_(base_url) {
    const auto path = upload_url.substr(base_url.size());
    // Declares 10 bytes and sends 3, so the server keeps waiting for the other 7. The tests
    // reserve 10 bytes for these objects, so the declared length matches and the upload is not
    // turned away for its size.
    connection_.send("PUT " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\nabc");
  }

 private:
  // Destroying the HeldUpload destroys this connection and closes its socket, which is how a test
  // ends the upload.
  RawConnection connection_;
};

// Four unfinished uploads fill the server's capacity, the fifth is refused, and closing the four
// makes room again.
TEST(MediaRoutes, ConcurrentUploadsAreCapped) {
  Server s;
  const auto reserve = [&] {
    return s.call("POST", "/media/upload-url", R"({"mimeType":"text/plain","sizeBytes":10})").js()["data"];
  };
  // Reserved up front so that the refused request and the later retries use the same URL.
  const auto last = reserve();
  {
    // Held by pointer because the deleted copy operations also leave the connection without a
    // move, so a vector could not store the objects directly. The inner block ends their lives and
    // so closes the four sockets.
    std::vector<std::unique_ptr<HeldUpload>> held;
    held.reserve(4);
    for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<HeldUpload>(s.url(), reserve()["uploadUrl"]));
    // Give the server time to take the held uploads in; nothing observable marks that moment.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto busy = request("PUT", last["uploadUrl"], {}, "0123456789");
    expect_error(busy, 429, "too_many_uploads", "Too many uploads are in progress; try again shortly");
  }
  // Closed connections give their slots back.
  Reply stored;
  // The server notices the closed sockets in its own time, so the upload is retried for at least
  // 10 seconds (500 waits of 20 ms). It also shows that a 429 leaves the reservation usable.
  for (int i = 0; i < 500 && stored.status != 204; ++i) {
    stored = request("PUT", last["uploadUrl"], {}, "0123456789");
    if (stored.status != 204) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(stored.status, 204) << stored.body;
}

// Keeps the four slots taken for the whole test, since `held` lives to its end, and checks that
// the refusal reaches clients that are still sending.
TEST(MediaRoutes, ARefusedUploadIsAnsweredWhileItsBodyIsStillComing) {
  Server s;
  const auto reserve = [&] {
    return s.call("POST", "/media/upload-url", R"({"mimeType":"text/plain","sizeBytes":10})").js()["data"];
  };
  // All the refused clients share this one object. It was reserved for 10 bytes and they send
  // megabytes, yet the expected answer is 429 and not the 400 for a wrong size, so the cap has to
  // be applied first.
  const std::string url = reserve()["uploadUrl"];
  std::vector<std::unique_ptr<HeldUpload>> held;
  held.reserve(4);
  for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<HeldUpload>(s.url(), reserve()["uploadUrl"]));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Each client sends far more than the server reads before it answers; every one must see the 429,
  // never a reset connection.
  const std::string body(8 << 20, 'x');
  // Counted from six threads at once, hence atomic. A reply counts as refused only if both its
  // status and its error code match; anything else lands in `other`.
  std::atomic<int> refused{0}, other{0};
  std::vector<std::thread> clients;
  clients.reserve(6);
  for (int t = 0; t < 6; ++t)
    clients.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // Even threads use HTTP/1.1 and odd ones HTTP/2, which gives 30 requests for each
        // protocol.
        const auto proto = t % 2 == 0 ? mivo_testing::Proto::Http1 : mivo_testing::Proto::Http2PriorKnowledge;
        const auto r = request("PUT", url, {}, body, proto);
        (r.status == 429 && r.js().value("error", "") == "too_many_uploads" ? refused : other)++;
      }
    });
  for (auto& c : clients) c.join();
  // Six threads with ten requests each make 60, so a single lost or different answer fails the
  // test.
  EXPECT_EQ(refused.load(), 60);
  EXPECT_EQ(other.load(), 0);

  // A client that sends its whole body, slowly, before it reads anything: the server reads and drops
  // the body, so the answer is still there when the client looks.
  const auto port = std::stoi(s.url().substr(s.url().rfind(':') + 1));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // 14 pieces of 1 MiB sent half a second apart take at least 7 seconds, and the client does not
  // look for an answer before the last one is gone.
  const std::string piece(1 << 20, 'x');
  const int pieces = 14;
  const std::string head =
      "PUT " + url.substr(s.url().size()) +
      " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(pieces * piece.size()) + "\r\n\r\n";
  // A short or failed send counts as failure and stops the loop below, so `errno` still belongs to
  // the failing call when it is printed.
  bool sent_all = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
  for (int i = 0; i < pieces && sent_all; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    sent_all = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(piece.size());
  }
  EXPECT_TRUE(sent_all) << std::generic_category().message(errno);
  std::string answer(4096, '\0');
  // One read is enough, as only the status line is checked. A reset or an early close leaves
  // `answer` empty, and the prefix check then fails.
  const auto n = ::recv(fd, answer.data(), answer.size(), 0);
  answer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  ::close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 429", 0), 0u) << answer;
}

// Repeatable bytes that expose misplaced data. `i * 131` alone would repeat every 256 bytes; the
// `i / 4093` term shifts the pattern by one every 4093 bytes, so losing a 4096-byte block changes
// what follows. With seed 7, the first bytes are 7, 138 and 13 (269 & 0xff).
std::string pattern_bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093 + seed) & 0xff);
  return bytes;
}

// However the body arrives (with its head, in pieces of every size, spanning the sizes it is written to
// the file in), the upload takes exactly the declared bytes, and a request sent right behind it on the
// same connection is read and answered as the next request.
TEST(MediaRoutes, AnUploadTakesExactlyItsDeclaredBytesAndTheNextRequestFollows) {
  Server s;
  struct Case {
    const char* what;
    std::size_t size;
    // The sum must not exceed `size`: the part sent with the head is the unsigned difference of
    // the two.
    std::vector<std::size_t> pieces;  // the body's sends after the head's; the rest goes with the head
  };
  // In the second case the later pieces add up to 665540, so 534460 bytes travel with the head.
  // The third has nothing with the head and sends 524289 bytes at once, one more than 512 KiB.
  const std::vector<Case> cases = {
      {"whole with its head", 70000, {}},
      {"its first bytes with the head, the rest in small and large pieces", 1200000, {1, 3, 65536, 600000}},
      {"after its head, all in one piece", (std::size_t{512} << 10) + 1, {(std::size_t{512} << 10) + 1}},
      {"empty", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = pattern_bytes(c.size, static_cast<unsigned>(c.size));
    const auto reserved =
        s.call("POST", "/media/upload-url", json({{"mimeType", "video/mp4"}, {"sizeBytes", c.size}}).dump())
            .js()["data"];
    const std::string url = reserved["uploadUrl"];
    std::size_t later = 0;
    for (const auto n : c.pieces) later += n;
    const std::string head = "PUT " + url.substr(s.url().size()) +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(c.size) +
                             "\r\n\r\n";
    // `Connection: close` makes the server end the connection after this answer; without it
    // `read_to_end` would keep waiting.
    const std::string next = "GET /v2/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    RawConnection connection(s.url());
    std::size_t at = c.size - later;
    // With no later pieces, the next request follows the body in this very send. Otherwise it is
    // attached to the last piece below, so in both cases the body's end and the next request's
    // start arrive without a gap.
    connection.send(head + bytes.substr(0, at) + (later == 0 ? next : std::string()));
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const auto piece = bytes.substr(at, c.pieces[i]);
      at += c.pieces[i];
      connection.send(i + 1 == c.pieces.size() ? piece + next : piece);
    }
    const auto answers = connection.read_to_end();
    EXPECT_EQ(answers.rfind("HTTP/1.1 204", 0), 0u) << answers.substr(0, 200);
    // A 204 has no body, so the second answer must start directly after the blank line that ends
    // the first one's headers. Body bytes taken for a request, or request bytes taken for body,
    // would break this.
    EXPECT_NE(answers.find("\r\n\r\nHTTP/1.1 200"), std::string::npos) << answers.substr(0, 400);

    const auto finalized =
        s.call("POST", "/media/finalize",
               R"({"mediaObjectId":")" + reserved["mediaObjectId"].get<std::string>() + "\"}");
    ASSERT_EQ(finalized.status, 200) << finalized.body;
    EXPECT_EQ(finalized.js()["data"]["sizeBytes"], c.size);
    const auto read = s.call("GET", "/media/" + reserved["mediaObjectId"].get<std::string>() + "/read-url");
    const auto got = request("GET", read.js()["data"]["readUrl"].get<std::string>());
    EXPECT_EQ(got.status, 200);
    // Compared inside EXPECT_TRUE so that a mismatch reports two sizes instead of printing both
    // bodies.
    EXPECT_TRUE(got.body == bytes) << "read back " << got.body.size() << " of " << bytes.size() << " bytes";
  }
}

// An upload whose connection ends before its body did (after some of it reached the spool file) stages
// nothing and keeps no spool file; the object stays pending and takes a whole upload afterwards.
TEST(MediaRoutes, AnUploadCutShortStagesNothing) {
  Server s;
  // 2 MiB are declared and 1300 KiB (1331200 of 2097152 bytes) are sent before the connection
  // drops.
  const auto bytes = pattern_bytes(std::size_t{2} << 20, 7);
  const auto reserved = s.call("POST", "/media/upload-url",
                               json({{"mimeType", "video/mp4"}, {"sizeBytes", bytes.size()}}).dump())
                            .js()["data"];
  const std::string url = reserved["uploadUrl"];
  const std::string id = reserved["mediaObjectId"];
  // Looks straight into the server's data directory, because a leftover spool file would not be
  // visible through the routes.
  const auto staging = s.data_dir() / "store" / "media" / "staging";
  // Uses the error-code forms because the server changes this directory while it is being listed.
  // A directory that does not exist yet counts as 0 files instead of throwing.
  const auto staged_files = [&] {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(staging, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      ++n;
    return n;
  };
  {
    // The end of this block destroys the connection, and that is what cuts the upload short. The
    // file has to be seen before then, or the later count of zero would prove nothing.
    RawConnection connection(s.url());
    connection.send("PUT " + url.substr(s.url().size()) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                    std::to_string(bytes.size()) + "\r\n\r\n" + bytes.substr(0, std::size_t{1300} << 10));
    // The spool file is there while the body comes.
    for (int i = 0; i < 500 && staged_files() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(staged_files(), 1u);
  }
  // The server cleans up after it notices the lost connection, so the test polls for about 5
  // seconds before it judges.
  for (int i = 0; i < 500 && staged_files() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(staged_files(), 0u);
  expect_error(s.call("POST", "/media/finalize", R"({"mediaObjectId":")" + id + "\"}"), 404, "not_found",
               "no staged upload for media `" + id + "`");

  // The same URL is used again: the broken attempt did not use up the token or the reservation.
  EXPECT_EQ(request("PUT", url, {}, bytes).status, 204);
  const auto finalized = s.call("POST", "/media/finalize", R"({"mediaObjectId":")" + id + "\"}");
  ASSERT_EQ(finalized.status, 200) << finalized.body;
  const auto got =
      request("GET", s.call("GET", "/media/" + id + "/read-url").js()["data"]["readUrl"].get<std::string>());
  EXPECT_TRUE(got.body == bytes) << "read back " << got.body.size() << " bytes";
}

// Covers derived images and the avatar: a thumbnail is made from the stored PNG, kept on disk and
// removed with its original, while the avatar routes serve the stored bytes.
TEST(MediaRoutes, ThumbnailVariantsAndAvatar) {
  Server s;
  const auto png = unhex(kPngHex);
  const auto image = s.store_media("image/png", png);
  const std::string id = image["mediaObjectId"];
  const auto url = s.call("GET", "/media/" + id + "/read-url?variant=thumb_160")
                       .js()["data"]["readUrl"]
                       .get<std::string>();
  // For an image the requested variant becomes part of the URL, so the plain GET below needs no
  // further parameter.
  EXPECT_NE(url.find("&variant=thumb_160"), std::string::npos);
  const auto thumb = request("GET", url);
  ASSERT_EQ(thumb.status, 200);
  EXPECT_EQ(thumb.headers.at("content-type"), "image/jpeg");
  // FF D8 FF is how a JPEG starts, so the PNG was really converted and not just relabelled.
  EXPECT_EQ(thumb.body.substr(0, 3), "\xFF\xD8\xFF");
  // Unlike the PDF in the first test, an image is not forced to be a download.
  EXPECT_EQ(thumb.headers.count("content-disposition"), 0u);
  // Ties the test to the cache layout: the media id, the variant name and `.jpg`, in a directory
  // of its own beside the store.
  const auto cached = s.data_dir() / "media-variants" / (id + ".thumb_160.jpg");
  ASSERT_TRUE(fs::exists(cached));
  EXPECT_EQ(request("GET", url).body, thumb.body);
  // A variant of something that is no image is the stored bytes.
  const auto fake = s.store_media("image/png", "not an image");
  const auto fake_url =
      s.call("GET", "/media/" + fake["mediaObjectId"].get<std::string>() + "/read-url?variant=thumb_640")
          .js()["data"]["readUrl"];
  EXPECT_EQ(request("GET", fake_url).body, "not an image");
  s.call("DELETE", "/media/" + id);
  // The cached thumbnail must go together with its original, or a copy of deleted media would stay
  // on disk.
  EXPECT_FALSE(fs::exists(cached));

  // The avatar keeps its media id; each read mints a fresh URL to it.
  const auto reserved =
      s.call("POST", "/users/me/avatar/upload-url",
             json({{"mimeType", "image/png"}, {"sizeBytes", png.size()}, {"role", "x"}}).dump())
          .js()["data"];
  ASSERT_EQ(request("PUT", reserved["uploadUrl"], {}, png).status, 204);
  const std::string avatar = reserved["mediaObjectId"];
  expect_error(s.call("POST", "/users/me/avatar/finalize", R"({"mediaObjectId":"nope"})"), 404, "not_found",
               "no staged upload for media `nope`");
  const auto fin =
      s.call("POST", "/users/me/avatar/finalize",
             R"({"mediaObjectId":")" + avatar + R"(","clientMetadata":{"width":400,"height":200}})")
          .js()["data"];
  EXPECT_EQ(fin["avatarMediaId"], avatar);
  // No variant is involved here, so the bytes must equal the uploaded PNG exactly.
  EXPECT_EQ(request("GET", fin["avatarUrl"]).body, png);
  const auto me = s.call("GET", "/users/me").js()["data"];
  EXPECT_EQ(me["avatarMediaId"], avatar);
  EXPECT_EQ(request("GET", me["photoURL"]).body, png);
  EXPECT_EQ(me["stats"], json({{"totalBookmarks", 0}}));
  const auto read = s.call("GET", "/media/" + avatar + "/read-url").js()["data"];
  EXPECT_EQ(read["width"], 400);
  // An empty patch returns the profile as stored. `photoURL` is missing there because it is made
  // when the profile is read; storing it would keep a URL whose token runs out.
  const auto stored = s.call("PATCH", "/users/me/profile", "{}").js()["data"];
  EXPECT_FALSE(stored.contains("photoURL"));
}

// A live bookmark of the feed reads as the list's item for it; a deleted one says it went.
TEST(SyncRoutes, ChangeFeedBookmarksInTheListForm) {
  Server s;
  const auto kept = s.call("POST", "/bookmarks", R"({"url":"https://example.com/kept","title":"Kept"})").js();
  const auto gone = s.call("POST", "/bookmarks", R"({"url":"https://example.com/gone"})").js();
  const std::string kept_id = kept["data"]["id"], gone_id = gone["data"]["id"];
  // Deleted before the feed is read, so the feed has to report a bookmark that is no longer live.
  ASSERT_EQ(s.call("DELETE", "/bookmarks/" + gone_id).status, 200);
  // A document without the read defaults (its display title dropped): the list fills them in.
  ASSERT_EQ(s.call("PATCH", "/bookmarks/" + kept_id, R"({"displayTitle":null})").status, 200);
  json listed;
  const json list = s.call("GET", "/bookmarks").js();
  for (const auto& item : list["data"])
    if (item["id"] == kept_id) listed = item;
  // `listed` stays null if the loop finds no match, and this stops the test before it compares
  // against nothing.
  ASSERT_TRUE(listed.is_object());
  const auto feed = s.call("GET", "/sync/changes?since=0").js()["data"]["bookmarks"];
  ASSERT_EQ(feed.size(), 2u);
  for (const auto& entry : feed) {
    if (entry["id"] == kept_id) {
      EXPECT_EQ(entry, listed);
      // The display title was set to null above, so `Kept` can only come from the bookmark's
      // title, filled in on reading.
      EXPECT_EQ(entry["displayTitle"], "Kept");
    } else {
      EXPECT_EQ(entry["id"], gone_id);
      EXPECT_TRUE(entry["deletedAt"].is_string());
    }
  }
}

TEST(SyncRoutes, ChangeFeedPagesAndWatch) {
  Server s;
  const auto watch = [&](const std::string& q) { return s.call("GET", "/sync/watch" + q).js()["data"]; };
  // A fresh server stands at generation 0, and a watch that names no generation reports no change.
  EXPECT_EQ(watch(""), json({{"changed", false}, {"generation", 0}}));
  // Seven writes raise the generation by one each, which gives the 7 expected below.
  for (int i = 0; i < 7; ++i)
    ASSERT_EQ(s.call("POST", "/collections/feed/records", json({{"n", i}}).dump()).status, 201);
  // A generation that is not a number is treated as if none was given, not refused with a 400.
  EXPECT_EQ(watch("?generation=abc"), json({{"changed", false}, {"generation", 7}}));
  // A client that is behind learns of the change at once. With the current generation, as in the
  // next check, a timeout of 0 keeps the call from waiting.
  EXPECT_EQ(watch("?generation=3"), json({{"changed", true}, {"generation", 7}}));
  EXPECT_EQ(watch("?generation=7&timeoutMs=0"), json({{"changed", false}, {"generation", 7}}));

  // Every change arrives when the client follows nextSince.
  std::set<std::string> seen;
  // Starts below zero on purpose: a negative value is accepted, and the check on `nextSince`
  // requires at least 0 in return.
  std::int64_t since = -5;
  // The bound of 20 pages keeps a feed that does not advance from looping forever; an empty page
  // ends the walk earlier.
  for (int page = 0; page < 20; ++page) {
    const auto r = s.call("GET", "/sync/changes?limit=2&since=" + std::to_string(since)).js();
    EXPECT_GE(r["nextSince"].get<std::int64_t>(), std::max<std::int64_t>(since, 0));
    for (const auto& rec : r["data"]["records"]) seen.insert(rec["documentId"].get<std::string>());
    // A page may hold more than the requested 2 records, so the size is checked only against the 7
    // that exist.
    EXPECT_LE(r["data"]["records"].size(), 7u);
    if (r["data"]["records"].empty()) break;
    since = r["nextSince"];
  }
  // The set absorbs records that appear on two pages, so repeats are tolerated and only a lost
  // record fails.
  EXPECT_EQ(seen.size(), 7u);
  // `%2B` decodes to a plus sign and `%2012` to a space followed by 12, so signs and blanks are
  // refused like letters. The last value does not fit in 64 bits.
  for (const std::string bad : {"12a", "%2B", "%2012", "99999999999999999999"})
    expect_error(s.call("GET", "/sync/changes?since=" + bad), 400, "invalid_request",
                 "since must be epoch milliseconds");
  // With nothing newer to report, the given position comes back unchanged and does not jump back
  // to the last real change.
  const auto empty = s.call("GET", "/sync/changes?since=" + std::to_string(since + 100000)).js();
  EXPECT_EQ(empty["nextSince"], since + 100000);
  EXPECT_EQ(empty["data"]["mediaObjects"], json::array());

  // A write wakes a waiting watch; reads never do.
  Reply woken;
  // Generation 7 is the current one, so this call has to wait. `woken` is written by the thread
  // and read after the join, which makes the access orderly without a lock.
  std::thread waiter([&] { woken = s.call("GET", "/sync/watch?generation=7&timeoutMs=15000"); });
  // Gives the watch time to start waiting, so the read that follows happens while it is pending.
  // Had that read woken it, the answer would show generation 7 instead of 8.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  s.call("GET", "/sync/changes");
  const auto start = std::chrono::steady_clock::now();
  s.call("PATCH", "/users/me/profile", R"({"bio":"x"})");
  waiter.join();
  // The 5-second bound lies well under the watch's 15-second timeout, which tells a real wake-up
  // from a wait that simply ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(woken.js()["data"], json({{"changed", true}, {"generation", 8}}));
}

// Seeds a data directory with bookmarks before the server opens it.
fs::path seeded(const mivo_testing::TempDir& dir, const std::vector<json>& bookmarks) {
  auto data = dir.path() / "data";
  // Writes to `store` below the data directory, where the server will look. The local store is
  // destroyed on return, so it is gone before the server opens the same files.
  mivo_server_store::sqlite::SqliteStore store(
      mivo_server_store::store::ServerStore::open(data / "store", std::nullopt));
  for (const auto& b : bookmarks) store.create_bookmark(b, std::nullopt);
  return data;
}

TEST(LibraryRoutes, SearchProfileResourcesAndInsights) {
  // Declared before the server and therefore destroyed after it, as the server's data lies inside
  // this directory.
  mivo_testing::TempDir dir;
  // b1 and b2 name the same place with different case and with the types `place` and `location`;
  // the checks below expect the two to merge into one item. b3 has no resources and does not match
  // the search.
  const auto data = seeded(
      dir,
      {{{"id", "b1"},
        {"title", "Graph notes"},
        {"previewText", "An intro to graph theory"},
        {"category", "Study"},
        {"resources", {{{"name", "Café Rose"}, {"type", "place"}}, {{"name", "Dune"}, {"type", "Book"}}}}},
       {{"id", "b2"},
        {"title", "Graph two"},
        {"previewText", "More graph theory here"},
        {"resources", {{{"name", "café rose"}, {"type", "location"}}}}},
       {{"id", "b3"}, {"title", "Other"}, {"previewText", "unrelated"}}});
  Server s(data);

  // The query decodes to two spaces, which count as missing.
  expect_error(s.call("GET", "/search?q=%20%20"), 400, "invalid_request", "q is required");
  // All the listed modes must find the same two bookmarks, including the upper-case `FTS`, and the
  // blanks around the query must not matter.
  for (const std::string mode : {"lexical", "semantic", "hybrid", "FTS"}) {
    const auto r = s.call("GET", "/search?q=%20graph%20&mode=" + mode);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto items = r.js()["data"]["items"];
    ASSERT_EQ(items.size(), 2u) << mode;
    EXPECT_EQ(items[0]["rank"], 1);
    EXPECT_FALSE(items[0]["snippet"].is_null());
  }
  const auto first = s.call("GET", "/search?q=graph&limit=1&mode=lexical").js();
  ASSERT_TRUE(first["paging"]["nextCursor"].is_string());
  const auto second = s.call("GET", "/search?q=graph&limit=1&mode=lexical&cursor=" +
                                        first["paging"]["nextCursor"].get<std::string>())
                          .js();
  // Ranks count within a page, so the second page starts at 1 again. The different bookmark id is
  // what shows that the cursor moved on.
  EXPECT_EQ(second["data"]["items"][0]["rank"], 1);
  EXPECT_NE(second["data"]["items"][0]["bookmark"]["id"], first["data"]["items"][0]["bookmark"]["id"]);

  const auto summary = s.call("GET", "/profile/summary").js()["data"];
  EXPECT_EQ(summary["counts"], json({{"bookmarks", 3}, {"plans", 0}, {"picks", 0}}));
  // Valid JSON of the wrong kind and text that is not JSON get separate messages.
  expect_error(s.call("PATCH", "/users/me/profile", "[1]"), 400, "invalid_request",
               "The profile patch must be a JSON object.");
  expect_error(s.call("PATCH", "/users/me/profile", "{"), 400, "invalid_request",
               "The profile patch was not valid JSON.");
  // `bio` stays present as null, and `theme` comes back as sent. The handle then appears as
  // `username` in the summary.
  const auto patched =
      s.call("PATCH", "/users/me/profile", R"({"handle":"ada","bio":null,"theme":"dark"})").js()["data"];
  EXPECT_TRUE(patched["bio"].is_null());
  EXPECT_EQ(patched["theme"], "dark");
  EXPECT_EQ(s.call("GET", "/profile/summary").js()["data"]["username"], "ada");

  // An unreadable limit is ignored rather than refused.
  const auto pins = s.call("GET", "/places/pins?limit=abc").js();
  ASSERT_EQ(pins["places"].size(), 1u);
  EXPECT_EQ(pins["places"], pins["data"]);
  // Counts the two bookmarks behind the merged place; the name shown is the spelling from b1.
  EXPECT_EQ(pins["places"][0]["count"], 2);
  EXPECT_EQ(pins["places"][0]["name"], "Café Rose");
  // `type` and `types` are combined, and each can hold a comma-separated list. `book` finds `Book`
  // despite its case, and `Film` matches nothing, which leaves Dune and the café.
  const auto items = s.call("GET", "/resources/items?type=Film,book&types=place").js()["resources"];
  ASSERT_EQ(items.size(), 2u);
  // The plural `Places` stands for the same type, and matching the name has to fold case beyond
  // ASCII, since É must equal é.
  const auto by_name =
      s.call("GET", "/resources/items/bookmarks?type=Places&name=CAFÉ%20ROSE").js()["bookmarks"];
  EXPECT_EQ(by_name.size(), 2u);
  expect_error(s.call("GET", "/resources/items/bookmarks?name=x"), 400, "invalid_request",
               "type and name are required");
  EXPECT_EQ(s.call("GET", "/resources/summary").js()["summaries"].size(), 2u);

  const std::string place_id = pins["places"][0]["id"];
  // Removes the item from the resource views and leaves the bookmarks in place: the insights below
  // still count 3 saves but no longer list the café.
  const auto hidden = s.call("DELETE", "/resources/items/" + place_id);
  EXPECT_EQ(hidden.js()["data"], json({{"id", place_id}, {"deleted", true}}));
  expect_error(s.call("DELETE", "/resources/items/" + std::string(81, 'x')), 400, "invalid_request",
               "resource item id is required");
  // 80 characters is the longest id accepted, and deleting an id that matches no item still
  // succeeds.
  EXPECT_EQ(s.call("DELETE", "/resources/items/" + std::string(80, 'x')).status, 200);
  EXPECT_EQ(s.call("GET", "/places/pins").js()["places"], json::array());
  EXPECT_EQ(s.call("GET", "/resources/items/bookmarks?id=" + place_id).js()["bookmarks"], json::array());

  const auto in = s.call("GET", "/insights").js();
  EXPECT_EQ(in["totalCount"], 3);
  EXPECT_EQ(in["topResources"], json::parse(R"([{"name":"Dune","type":"Book","count":1}])"));
  EXPECT_EQ(in["resourceCollections"], json::parse(R"([{"type":"Book","count":1,"examples":["Dune"]}])"));
  // The insights fields sit at the top level of the answer, without the `data` wrapper that most
  // routes in these tests use.
  EXPECT_TRUE(in.contains("requestId"));
  EXPECT_FALSE(in.contains("data"));
}

// The answers that read the whole library count every save past the store's pages of 200.
TEST(LibraryRoutes, WholeLibraryAnswersCountEveryPage) {
  mivo_testing::TempDir dir;
  std::vector<json> saves;
  saves.reserve(450);
  // The saves are one minute apart, so a higher number means a newer save. The first 225 spell the
  // name `dune` and the rest `Dune`, and the categories alternate. At 200 a page, 450 saves need
  // three pages, the last holding 50.
  for (int i = 0; i < 450; ++i)
    saves.push_back({{"id", "s" + std::to_string(i)},
                     {"title", "Save " + std::to_string(i)},
                     {"createdAt", mivo_server_store::time::format_iso8601(1.7e9 + i * 60.0)},
                     {"category", i % 2 ? "Odd" : "Even"},
                     {"resources", {{{"name", i < 225 ? "dune" : "Dune"}, {"type", "Book"}}}}});
  Server s(seeded(dir, saves));

  const auto in = s.call("GET", "/insights").js();
  EXPECT_EQ(in["totalCount"], 450);
  // The group is named as its oldest save names it, its examples are the newest saves.
  EXPECT_EQ(in["topResources"], json::parse(R"([{"name":"dune","type":"Book","count":450}])"));
  // Even numbers end at 448 and odd ones at 449, so the examples count down from there in steps of
  // two. Both groups have 225 saves, and `Even` is expected first although `Odd` holds the newest
  // one.
  EXPECT_EQ(in["exploreCategories"],
            json::parse(R"([{"type":"Even","count":225,"examples":["Save 448","Save 446","Save 444"]},)"
                        R"({"type":"Odd","count":225,"examples":["Save 449","Save 447","Save 445"]}])"));
  // The summary and the user route report the count separately, so both are checked for stopping
  // at the first 200.
  EXPECT_EQ(s.call("GET", "/profile/summary").js()["data"]["counts"]["bookmarks"], 450);
  EXPECT_EQ(s.call("GET", "/users/me").js()["data"]["stats"]["totalBookmarks"], 450);
}

}  // namespace
}  // namespace mivo_server
