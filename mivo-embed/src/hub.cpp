/*
 * Brings a model's files into a local folder, skipping those already there, and puts each in place
 * only once its bytes match a checksum. fetch_missing walks the source's list and hands each entry
 * to fetch_one, which downloads into a `.part` file beside the target, checks it and renames it. A
 * Transfer carries the state of a request between transfer() and the two curl callbacks: checksums
 * seen in headers, the open file, and whether a write failed. A broken download leaves its `.part`
 * behind, and the next call resumes from it.
 */
#include "mivo_embed/hub.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <system_error>

#include "mivo_base/hex.hpp"

namespace mivo_embed {

ModelSource ModelSource::bge_m3() {
  ModelSource s;
  s.name = "bge-m3";
  s.repo = "BAAI/bge-m3";
  // The hub answers each file with its SHA-256 (large files) or its content id (small files);
  // both are checked. Pin `revision` to a commit id to fix the exact files.
  s.revision = "main";
  s.files = {{"onnx/model.onnx", ""}, {"onnx/model.onnx_data", ""},  {"onnx/Constant_7_attr__value", ""},
             {"tokenizer.json", ""},  {"tokenizer_config.json", ""}, {"config.json", ""}};
  // Must equal the encoder's hidden size, or loading the model fails.
  s.dim = 1024;
  // Used for progress: it is the total shown, and a models folder already this large is not
  // watched.
  s.expected_bytes = 2'270'000'000ULL;
  s.max_tokens = 512;
  return s;
}

namespace {

namespace fs = std::filesystem;

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Reduces a raw header value to a comparable tag: ` W/"ABC"` followed by a line end becomes `abc`.
// The line end goes first, since otherwise the closing quote would not be the last character. The
// size test stops a lone quote from counting as both the opening and the closing one.
std::string trim_tag(std::string v) {
  while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
  std::size_t start = 0;
  while (start < v.size() && std::isspace(static_cast<unsigned char>(v[start]))) ++start;
  v = v.substr(start);
  if (v.rfind("W/", 0) == 0) v = v.substr(2);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  return lower(v);
}

bool is_hex(const std::string& s, std::size_t len) {
  return s.size() == len && std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(c) != 0; });
}

// Hash of a file's bytes, optionally preceded by a header (for content ids of small files).
std::string file_digest(const fs::path& path, const EVP_MD* md, const std::string& header) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  std::ifstream in(path, std::ios::binary);
  if (!ctx || !in || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
    throw DownloadError("cannot read " + path.filename().string());
  EVP_DigestUpdate(ctx.get(), header.data(), header.size());
  // Reading in 64 KiB pieces keeps files of gigabytes out of memory. The last read usually comes
  // up short and fails the stream, so gcount decides what is hashed: 70000 bytes arrive as 65536
  // and then 4464.
  std::array<char, 1 << 16> buf{};
  while (in) {
    in.read(buf.data(), buf.size());
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.get(), out, &n);
  return mivo_base::hex::encode(std::span<const std::uint8_t>(out, n));
}

struct Transfer {
  fs::path part;
  // Borrowed from transfer() for the length of that call; on_body asks it for the status code.
  CURL* curl = nullptr;
  bool resuming = false;
  std::unique_ptr<std::FILE, FileCloser> out;
  bool write_failed = false;
  int responses = 0;
  std::string first_etag, linked_etag;

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    const std::string line(data, size * count);
    // With redirects followed, the headers of every hop pass through here, and each status line
    // starts a new response. Returning anything but the full size would make curl abort the
    // transfer.
    if (line.rfind("HTTP/", 0) == 0) {
      ++t->responses;
      return size * count;
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos) return size * count;
    const std::string key = lower(line.substr(0, colon));
    const std::string value = trim_tag(line.substr(colon + 1));
    // The linked tag may come from any hop, and the first one seen is kept. The plain etag counts
    // only from the first response, so a tag sent by a host further along the redirects cannot
    // replace it.
    if (key == "x-linked-etag" && t->linked_etag.empty()) t->linked_etag = value;
    if (key == "etag" && t->responses == 1) t->first_etag = value;
    return size * count;
  }

  // Opens the file on the first piece of body, when the status is known, so an error page neither
  // truncates nor extends a partial file. Pieces of an error page are reported as consumed, which
  // lets the request finish and transfer() return its status.
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<Transfer*>(self);
    if (!t->out) {
      long code = 0;
      curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
      if (code != 200 && code != 206) return size * count;  // an error page: not written
      // 206 continues the partial file; 200 means the server sent the whole file again.
      t->out.reset(std::fopen(t->part.c_str(), code == 206 && t->resuming ? "ab" : "wb"));
      if (!t->out) {
        t->write_failed = true;
        return 0;
      }
    }
    if (std::fwrite(data, size, count, t->out.get()) != count) {
      t->write_failed = true;
      return 0;
    }
    return size * count;
  }
};

std::string url_of(const HubSettings& hub, const ModelSource& source, const std::string& path) {
  std::string base = hub.base_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + source.repo + "/resolve/" + source.revision + "/" + path;
}

// Refuses paths that could leave the destination folder: `onnx/model.onnx` passes, while `/x`,
// `a/../b` and anything with a backslash do not.
bool safe_relative(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  for (const auto& part : fs::path(path)) {
    if (part == ".." || part == ".") return false;
  }
  return path.find('\\') == std::string::npos;
}

// One attempt: returns the HTTP status; the body lands in `part`.
long transfer(const std::string& url, const HubSettings& hub, Transfer& t) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) throw DownloadError("cannot start a download");
  t.curl = curl.get();
  std::error_code ec;
  const auto have = fs::exists(t.part, ec) ? fs::file_size(t.part, ec) : 0;
  t.resuming = !ec && have > 0;
  // An open-ended range: with 1000 bytes on disk, "1000-" asks for everything from offset 1000 on.
  const std::string range = std::to_string(have) + "-";
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, hub.connect_timeout_seconds);
  // Gives up when less than one byte per second arrives for the whole stall time. No total time
  // limit is set, so a large file on a slow line may take as long as it needs.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, hub.stall_timeout_seconds);
  curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "mivo-zuvaduv");
  if (t.resuming) curl_easy_setopt(curl.get(), CURLOPT_RANGE, range.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
  const CURLcode rc = curl_easy_perform(curl.get());
  t.out.reset();  // flush before anyone reads the file
  long code = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &code);
  // Tested before `rc`, because a callback that returns 0 also makes curl fail, and this message
  // names the file that could not be written.
  if (t.write_failed) throw DownloadError("cannot write " + t.part.filename().string());
  if (rc != CURLE_OK) throw DownloadError(std::string("download failed: ") + curl_easy_strerror(rc));
  return code;
}

void fetch_one(const ModelSource& source, const HubSettings& hub, const fs::path& dest_dir,
               const ModelFile& file) {
  if (!safe_relative(file.path)) throw DownloadError("model file path is not allowed: " + file.path);
  const fs::path dest = dest_dir / fs::path(file.path);
  std::error_code ec;
  // Presence alone counts as done, since the rename below comes after the checksum test. A changed
  // revision or checksum does not replace a file already here.
  if (fs::is_regular_file(dest, ec)) return;
  fs::create_directories(dest.parent_path(), ec);
  if (ec) throw DownloadError("cannot create " + dest.parent_path().string() + ": " + ec.message());

  Transfer t;
  t.part = dest;
  t.part += ".part";
  const std::string url = url_of(hub, source, file.path);
  long code = 0;
  try {
    code = transfer(url, hub, t);
    if (code == 416 && t.resuming) {  // the partial file is not a prefix the server knows: start over
      fs::remove(t.part, ec);
      const fs::path part = t.part;
      // The counters must start afresh: with `responses` left at 1 or more, the new answer's etag
      // would not be taken as the first.
      t = Transfer{};
      t.part = part;
      code = transfer(url, hub, t);
    }
  } catch (const DownloadError& e) {
    throw DownloadError(file.path + ": " + e.what());
  }
  if (code != 200 && code != 206)
    throw DownloadError(file.path + ": download failed with HTTP status " + std::to_string(code));
  if (!fs::is_regular_file(t.part, ec)) std::ofstream(t.part, std::ios::binary).flush();  // an empty body

  // The checksum comes from the best source at hand: the one given in the file list, then the
  // linked tag, then the first etag. The length tells the kind: 64 hex digits are SHA-256, 40 are
  // SHA-1.
  bool ok = false;
  if (!file.sha256.empty()) {
    ok = file_digest(t.part, EVP_sha256(), "") == lower(file.sha256);
  } else if (is_hex(t.linked_etag, 64)) {
    ok = file_digest(t.part, EVP_sha256(), "") == t.linked_etag;
  } else if (is_hex(t.first_etag, 64)) {
    ok = file_digest(t.part, EVP_sha256(), "") == t.first_etag;
  } else if (is_hex(t.first_etag, 40)) {
    // A 40-digit tag is a Git blob id, which hashes a header before the content: for a file
    // holding `hello`, the input is `blob 5`, a zero byte, then `hello`. The zero byte is built by
    // count because a "\0" literal would append nothing.
    const auto size = fs::file_size(t.part, ec);
    ok = !ec && file_digest(t.part, EVP_sha1(), "blob " + std::to_string(size) + std::string(1, '\0')) ==
                    t.first_etag;
  } else {
    fs::remove(t.part, ec);
    throw DownloadError(file.path + ": the hub gave no checksum to check it against");
  }
  if (!ok) {
    // The partial file must go, or the next call would resume from the same bad bytes. This also
    // clears up a resume whose two halves came from different versions of the file.
    fs::remove(t.part, ec);
    throw DownloadError(file.path + ": checksum mismatch, download discarded");
  }
  fs::rename(t.part, dest, ec);
  if (ec) throw DownloadError(file.path + ": cannot move into place: " + ec.message());
}

}  // namespace

void fetch_missing(const ModelSource& source, const HubSettings& hub, const fs::path& dest_dir) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  // The first file that fails throws and ends the loop; files finished before it stay and are
  // skipped next time.
  for (const auto& file : source.files) fetch_one(source, hub, dest_dir, file);
}

}  // namespace mivo_embed
