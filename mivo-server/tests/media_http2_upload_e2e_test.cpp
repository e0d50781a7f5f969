// Uploads over HTTP/2 against the real mivo-zuvaduv, from a client whose DATA frames the test cuts:
// payloads of every size around the sizes the server receives and writes the body in, padded or
// not, the frames of two uploads interleaved on one connection, and the connection's bytes sent in
// pieces that split frame heads. The stored bytes are the bytes sent and named by their digest; an
// upload that stops part way stages nothing.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "mivo_server_store/media_blobs.hpp"
#include "mivo_testing/expect_error.hpp"
#include "mivo_testing/server_process.hpp"

namespace mivo_server {
namespace {

namespace fs = std::filesystem;
using mivo_testing::request;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kToken = "tok-0123456789abcdef0123456789abcdef";

std::string pattern_bytes(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093 + seed) & 0xff);
  return bytes;
}

// One upload of a test: its bytes, the payload lengths of its DATA frames in turn (the last one
// repeated) and the padding of each frame.
struct Upload {
  std::string path;
  std::string body;
  std::vector<std::size_t> frames;
  std::size_t padding = 0;
  std::size_t stop_after = SIZE_MAX;  // body bytes sent before the client stops sending it
  std::size_t sent = 0;
  std::size_t frames_sent = 0;
  bool window_open = false;  // the server gave the stream its upload window: frames go out whole
  int status = 0;
  bool closed = false;
};

// An HTTP/2 client (prior knowledge, plain TCP) over nghttp2's client session: the test chooses each
// DATA frame's length and padding, and the connection's bytes go out in sends of the sizes given in
// turn.
class Http2Uploads {
 public:
  Http2Uploads(std::uint16_t port, std::vector<std::size_t> sends) : sends_(std::move(sends)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    nghttp2_session_callbacks* callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_send_callback(callbacks, &on_send);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &on_frame_recv);
    nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &on_frame_send);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &on_stream_close);
    nghttp2_session_callbacks_set_data_source_read_length_callback(callbacks, &frame_length);
    nghttp2_session_callbacks_set_select_padding_callback(callbacks, &padding);
    nghttp2_session_client_new(&session_, callbacks, this);
    nghttp2_session_callbacks_del(callbacks);
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
  }
  ~Http2Uploads() {
    nghttp2_session_del(session_);
    if (fd_ >= 0) ::close(fd_);
  }
  Http2Uploads(const Http2Uploads&) = delete;
  Http2Uploads& operator=(const Http2Uploads&) = delete;

  // Sends the uploads at once on this connection, once the server's settings (its frame size and
  // windows) are known, and runs until every stream has closed or stopped; the streams' ids.
  std::vector<std::int32_t> run(std::vector<Upload>& uploads) {
    while (!settings_ && exchange()) {
    }
    std::vector<std::int32_t> ids;
    for (auto& upload : uploads) {
      const std::string length = std::to_string(upload.body.size());
      const std::vector<std::pair<std::string, std::string>> fields = {{":method", "PUT"},
                                                                       {":scheme", "http"},
                                                                       {":authority", "127.0.0.1"},
                                                                       {":path", upload.path},
                                                                       {"content-length", length}};
      std::vector<nghttp2_nv> nva;
      for (const auto& [name, value] : fields)
        nva.push_back({reinterpret_cast<uint8_t*>(const_cast<char*>(name.data())),
                       reinterpret_cast<uint8_t*>(const_cast<char*>(value.data())), name.size(), value.size(),
                       NGHTTP2_NV_FLAG_NONE});
      nghttp2_data_provider body{};
      body.source.ptr = &upload;
      body.read_callback = &read_body;
      const auto id = nghttp2_submit_request(session_, nullptr, nva.data(), nva.size(), &body, &upload);
      EXPECT_GT(id, 0);
      ids.push_back(id);
    }
    const auto end = Clock::now() + 60s;
    const auto done = [&] {
      return std::all_of(uploads.begin(), uploads.end(), [](const Upload& u) {
        return u.closed || (u.stop_after != SIZE_MAX && u.sent >= u.stop_after);
      });
    };
    while (!done() && Clock::now() < end && exchange()) {
    }
    return ids;
  }

  // Resets the stream, as a client that gives up on an upload does.
  void cancel(std::int32_t id) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
    exchange();
  }
  void close() {
    ::close(fd_);
    fd_ = -1;
  }

  // The streams whose DATA frames went out, in order, and how many of the frames were padded.
  const std::vector<std::int32_t>& data_order() const { return data_order_; }
  std::size_t padded_frames() const { return padded_frames_; }
  // The body bytes of each DATA frame that went out, in order.
  const std::vector<std::size_t>& data_lengths() const { return data_lengths_; }

 private:
  // Sends what the session has, then takes in what arrives within a short wait; false once the
  // connection failed.
  bool exchange() {
    if (nghttp2_session_send(session_) != 0) return false;
    std::size_t at = 0;
    while (at < out_.size()) {
      const auto piece = std::min(out_.size() - at, sends_[next_send_++ % sends_.size()]);
      std::size_t done = 0;
      while (done < piece) {
        pollfd p{fd_, POLLOUT, 0};
        if (::poll(&p, 1, 1000) <= 0) return false;
        const auto n = ::send(fd_, out_.data() + at + done, piece - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
      }
      at += piece;
    }
    out_.clear();
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10) <= 0) return true;
    char buf[65536];
    const auto n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) return false;
    return nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(buf),
                                    static_cast<std::size_t>(n)) >= 0;
  }

  static Http2Uploads& self(void* user) { return *static_cast<Http2Uploads*>(user); }
  static Upload* upload_of(nghttp2_session* session, std::int32_t id) {
    return static_cast<Upload*>(nghttp2_session_get_stream_user_data(session, id));
  }

  static ssize_t on_send(nghttp2_session*, const uint8_t* data, size_t length, int, void* user) {
    self(user).out_.append(reinterpret_cast<const char*>(data), length);
    return static_cast<ssize_t>(length);
  }
  static int on_header(nghttp2_session* session, const nghttp2_frame* frame, const uint8_t* name,
                       size_t namelen, const uint8_t* value, size_t valuelen, uint8_t, void*) {
    auto* upload = upload_of(session, frame->hd.stream_id);
    if (upload && std::string_view(reinterpret_cast<const char*>(name), namelen) == ":status")
      upload->status = std::stoi(std::string(reinterpret_cast<const char*>(value), valuelen));
    return 0;
  }
  static int on_frame_recv(nghttp2_session* session, const nghttp2_frame* frame, void* user) {
    if (frame->hd.type == NGHTTP2_SETTINGS && !(frame->hd.flags & NGHTTP2_FLAG_ACK))
      self(user).settings_ = true;
    if (frame->hd.type == NGHTTP2_WINDOW_UPDATE && frame->hd.stream_id != 0)
      if (auto* upload = upload_of(session, frame->hd.stream_id); upload && !upload->window_open) {
        upload->window_open = true;
        nghttp2_session_resume_data(session, frame->hd.stream_id);
      }
    return 0;
  }
  static int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    if (frame->hd.type != NGHTTP2_DATA) return 0;
    self(user).data_order_.push_back(frame->hd.stream_id);
    if (frame->hd.flags & NGHTTP2_FLAG_PADDED) ++self(user).padded_frames_;
    self(user).data_lengths_.push_back(frame->hd.length - frame->data.padlen);
    return 0;
  }
  static int on_stream_close(nghttp2_session* session, int32_t id, uint32_t, void*) {
    if (auto* upload = upload_of(session, id)) upload->closed = true;
    return 0;
  }
  // Each DATA frame's payload length: the upload's next one, within what the peer allows.
  static ssize_t frame_length(nghttp2_session* session, uint8_t, int32_t id, int32_t session_window,
                              int32_t stream_window, uint32_t max_frame, void*) {
    const auto* upload = upload_of(session, id);
    const std::size_t allowed = std::min<std::size_t>(
        {static_cast<std::size_t>(session_window), static_cast<std::size_t>(stream_window), max_frame});
    if (!upload || upload->frames.empty()) return static_cast<ssize_t>(allowed);
    const auto wanted = upload->frames[std::min(upload->frames_sent, upload->frames.size() - 1)];
    return static_cast<ssize_t>(std::max<std::size_t>(1, std::min(allowed, wanted + upload->padding + 1)));
  }
  static ssize_t padding(nghttp2_session* session, const nghttp2_frame* frame, size_t max_payload, void*) {
    const auto* upload = upload_of(session, frame->hd.stream_id);
    if (!upload || upload->padding == 0 || frame->hd.type != NGHTTP2_DATA) return frame->hd.length;
    return static_cast<ssize_t>(std::min(max_payload, frame->hd.length + upload->padding + 1));
  }
  static ssize_t read_body(nghttp2_session*, int32_t, uint8_t* buf, size_t length, uint32_t* flags,
                           nghttp2_data_source* source, void*) {
    auto& upload = *static_cast<Upload*>(source->ptr);
    if (!upload.window_open || upload.sent >= upload.stop_after) return NGHTTP2_ERR_DEFERRED;
    std::size_t n = std::min(length, upload.body.size() - upload.sent);
    if (!upload.frames.empty())
      n = std::min(n, upload.frames[std::min(upload.frames_sent, upload.frames.size() - 1)]);
    n = std::min(n, upload.stop_after - upload.sent);
    std::memcpy(buf, upload.body.data() + upload.sent, n);
    upload.sent += n;
    ++upload.frames_sent;
    if (upload.sent == upload.body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  int fd_ = -1;
  nghttp2_session* session_ = nullptr;
  std::vector<std::size_t> sends_;
  std::size_t next_send_ = 0;
  std::string out_;
  bool settings_ = false;
  std::vector<std::int32_t> data_order_;
  std::size_t padded_frames_ = 0;
  std::vector<std::size_t> data_lengths_;
};

struct Server : mivo_testing::Server {
  Server() : mivo_testing::Server(plain(kToken)) {}
  std::uint16_t port() const {
    return static_cast<std::uint16_t>(std::stoi(url().substr(url().rfind(':') + 1)));
  }
  // A reserved object's id and the path of its upload URL.
  std::pair<std::string, std::string> reserve(std::size_t size) {
    const auto reserved =
        call("POST", "/media/upload-url", json({{"mimeType", "video/mp4"}, {"sizeBytes", size}}).dump())
            .js()["data"];
    const std::string upload_url = reserved["uploadUrl"];
    return {reserved["mediaObjectId"], upload_url.substr(url().size())};
  }
  std::size_t staged_files() const {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(data_dir() / "store" / "media" / "staging", ec);
         !ec && it != fs::directory_iterator(); it.increment(ec))
      ++n;
    return n;
  }
  // Finalizes the object and checks that the bytes read back and the blob's name are those of `bytes`.
  void expect_stored(const std::string& id, const std::string& bytes) {
    const auto finalized = call("POST", "/media/finalize", R"({"mediaObjectId":")" + id + "\"}");
    ASSERT_EQ(finalized.status, 200) << finalized.body;
    EXPECT_EQ(finalized.js()["data"]["sizeBytes"], bytes.size());
    const auto got = request("GET", call("GET", "/media/" + id + "/read-url").js()["data"]["readUrl"]);
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == bytes) << "read back " << got.body.size() << " of " << bytes.size() << " bytes";
    mivo_server_store::store::Sha256Stream hash;
    hash.update(bytes.data(), bytes.size());
    const auto digest = hash.finish().first;
    const auto blob = data_dir() / "store" / "media" / "blobs" / digest.substr(0, 2) / digest.substr(2);
    EXPECT_TRUE(fs::is_regular_file(blob)) << "no blob named by the bytes' digest: " << blob;
  }
};

constexpr std::size_t kBlock = std::size_t{512} * 1024;  // what the server writes and hashes at a time

struct FramesCase {
  const char* what;
  std::size_t size;
  std::vector<std::size_t> frames;
  std::size_t padding;
  std::vector<std::size_t> sends;
};

class Http2UploadFrames : public ::testing::TestWithParam<FramesCase> {};

// However the client cuts its DATA frames and its bytes, the stored upload is its bytes exactly.
TEST_P(Http2UploadFrames, TheStoredBytesAreTheBytesSent) {
  const auto& c = GetParam();
  Server s;
  const auto [id, path] = s.reserve(c.size);
  std::vector<Upload> uploads(1);
  uploads[0].path = path;
  uploads[0].body = pattern_bytes(c.size, 3);
  uploads[0].frames = c.frames;
  uploads[0].padding = c.padding;
  Http2Uploads client(s.port(), c.sends);
  client.run(uploads);
  ASSERT_TRUE(uploads[0].closed);
  ASSERT_EQ(uploads[0].status, 204);
  // Every frame went out as the case asked: its length, the last one repeated, and its padding.
  std::vector<std::size_t> asked;
  for (std::size_t left = c.size; left > 0; left -= asked.back())
    asked.push_back(std::min(left, c.frames[std::min(asked.size(), c.frames.size() - 1)]));
  EXPECT_EQ(client.data_lengths(), asked);
  EXPECT_EQ(client.padded_frames(), c.padding > 0 ? asked.size() : 0u);
  s.expect_stored(id, uploads[0].body);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, Http2UploadFrames,
    ::testing::Values(FramesCase{"frames around a block's size, bytes sent as they come",
                                 3 * kBlock + 77,
                                 {1, 9, 16384, kBlock - 1, kBlock + 1, 700000, 65536},
                                 0,
                                 {1 << 20}},
                      FramesCase{
                          "one frame for the whole body", 2 * kBlock + 5, {2 * kBlock + 5}, 0, {1 << 20}},
                      FramesCase{"frame heads split across sends",
                                 kBlock + 4099,
                                 {16384, 1000, 3},
                                 0,
                                 {1, 4, 7, 4096 + 9, 100000}},
                      FramesCase{"padded frames", kBlock + 4099, {16384, 999, kBlock}, 17, {5, 70000}}),
    [](const ::testing::TestParamInfo<FramesCase>& info) { return "case" + std::to_string(info.index); });

// Two uploads on one connection, their frames interleaved: each stores its own bytes.
TEST(MediaHttp2Uploads, InterleavedUploadsOnOneConnectionEachStoreTheirBytes) {
  Server s;
  const auto first = s.reserve(kBlock + 1000);
  const auto second = s.reserve(2 * kBlock + 3);
  std::vector<Upload> uploads(2);
  uploads[0].path = first.second;
  uploads[0].body = pattern_bytes(kBlock + 1000, 5);
  uploads[0].frames = {9000, 16384};
  uploads[1].path = second.second;
  uploads[1].body = pattern_bytes(2 * kBlock + 3, 11);
  uploads[1].frames = {16384, 12345};
  Http2Uploads client(s.port(), {32768});
  client.run(uploads);
  ASSERT_TRUE(uploads[0].closed && uploads[1].closed);
  EXPECT_EQ(uploads[0].status, 204);
  EXPECT_EQ(uploads[1].status, 204);
  // The frames did interleave: one stream's frame came between two of the other's.
  const auto& order = client.data_order();
  const auto switches = std::inner_product(order.begin() + 1, order.end(), order.begin(), 0, std::plus<>(),
                                           [](std::int32_t a, std::int32_t b) { return a != b ? 1 : 0; });
  EXPECT_GE(switches, 2) << "the uploads' frames went one stream after the other";
  s.expect_stored(first.first, uploads[0].body);
  s.expect_stored(second.first, uploads[1].body);
}

// An HTTP/2 upload that stops part way, its stream reset or its connection gone, stages nothing and
// keeps no spool file; the object stays pending and takes a whole upload afterwards.
TEST(MediaHttp2Uploads, AnUploadStoppedPartWayStagesNothing) {
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "stream reset" : "connection closed");
    Server s;
    const auto [id, path] = s.reserve(3 * kBlock);
    std::vector<Upload> uploads(1);
    uploads[0].path = path;
    uploads[0].body = pattern_bytes(3 * kBlock, 9);
    uploads[0].frames = {65536};
    uploads[0].stop_after = kBlock + kBlock / 2;
    {
      Http2Uploads client(s.port(), {1 << 20});
      const auto ids = client.run(uploads);
      ASSERT_EQ(ids.size(), 1u);
      // The spool file is there while the body comes.
      for (int i = 0; i < 500 && s.staged_files() == 0; ++i) std::this_thread::sleep_for(10ms);
      EXPECT_EQ(s.staged_files(), 1u);
      if (reset)
        client.cancel(ids[0]);
      else
        client.close();
      for (int i = 0; i < 500 && s.staged_files() > 0; ++i) std::this_thread::sleep_for(10ms);
      EXPECT_EQ(s.staged_files(), 0u);
    }
    mivo_testing::expect_error(s.call("POST", "/media/finalize", R"({"mediaObjectId":")" + id + "\"}"), 404,
                               "not_found", "no staged upload for media `" + id + "`");
    std::vector<Upload> again(1);
    again[0].path = path;
    again[0].body = uploads[0].body;
    Http2Uploads client(s.port(), {1 << 20});
    client.run(again);
    ASSERT_EQ(again[0].status, 204);
    s.expect_stored(id, again[0].body);
  }
}

}  // namespace
}  // namespace mivo_server
