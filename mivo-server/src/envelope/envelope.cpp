/*
 * Builds the HTTP answers of the server: a JSON body in a common envelope, stamped with a request
 * id and a correlation id, plus matching headers. The ids are made once per request, and every
 * envelope builder then puts them into the response through the same header step. Bodies come
 * about in two ways: from JSON values that are serialized here, or by joining texts that are
 * already serialized, which avoids parsing them again. Both ways must give the same member order
 * and the same shape. Request ids and the date text use per-thread state, so neither takes a lock.
 */
#include "mivo_server/envelope.hpp"

#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "mivo_base/percent.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"
#include "mivo_server_store/shaping.hpp"

namespace mivo_server::http {

// Names are compared exactly, and this file uses lower-case names throughout. The pointer refers
// into `headers` and holds only until that list changes.
const std::string* Request::header(std::string_view name) const {
  for (const auto& h : headers)
    if (h.name == name) return &h.value;
  return nullptr;
}

// Replaces the value of an existing header of the same name, so repeated calls do not produce
// duplicates.
void Response::set_header(std::string name, std::string value) {
  for (auto& h : headers)
    if (h.name == name) {
      h.value = std::move(value);
      return;
    }
  headers.push_back({std::move(name), std::move(value)});
}

const std::string* Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (h.name == name) return &h.value;
  return nullptr;
}

// Carries neither ids nor a date, as no `RequestIds` is involved.
Response payload_too_large() {
  Response r;
  r.status = 413;
  r.set_header("content-type", "text/plain; charset=utf-8");
  r.body = "Request body is too large";
  return r;
}

// Splits at the first '?' and decodes nothing: "/a?b=1?c" gives "/a" and "b=1?c". `target` must
// not be a view into `path`, which is overwritten before the query is cut out.
void split_target(std::string_view target, std::string& path, std::string& query) {
  const auto q = target.find('?');
  path = std::string(target.substr(0, q));
  query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
}

// `form` selects the rule of form encoding, where '+' stands for a space; elsewhere a '+' is kept
// as it is.
std::string percent_decode(std::string_view s, bool form) {
  return mivo_base::percent::decode(
      s, form ? mivo_base::percent::Plus::space : mivo_base::percent::Plus::literal);
}

}  // namespace mivo_server::http

namespace mivo_server::envelope {

namespace {

// A request id in the form of a random UUID, without a call into the random source per request:
// each thread draws a 128-bit secret once and then numbers its requests, each number passed through
// a bijective mix keyed by that secret. Ids are distinct within a thread and, by the secret, across
// threads and runs; they name requests in logs and carry no authority.
class RequestIdSource {
 public:
  // The 24 random bytes fill the fixed upper half of the ids, the key of the mix and the first
  // number. Without random data the constructor throws, so no id is made from the zero defaults.
  RequestIdSource() {
    unsigned char seed[24];
    if (RAND_bytes(seed, sizeof seed) != 1) throw std::runtime_error("random source unavailable");
    std::memcpy(&high_, seed, 8);
    std::memcpy(&key_, seed + 8, 8);
    std::memcpy(&next_, seed + 16, 8);
  }

  std::string next() {
    const std::uint64_t low = mix(next_++ ^ key_);
    unsigned char b[16];
    for (int i = 0; i < 8; ++i) {
      // Writes both halves with the highest byte first: i = 0 shifts by 56 and i = 7 by 0.
      b[i] = static_cast<unsigned char>(high_ >> (56 - 8 * i));
      b[8 + i] = static_cast<unsigned char>(low >> (56 - 8 * i));
    }
    // A random UUID must show version 4 in the upper half of byte 6 and the bits 10 at the top of
    // byte 8. So 0xAB becomes 0x4B here, and 0xFF becomes 0xBF on the next line.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    // The text starts as 36 dashes, and skipping a position leaves one standing. The skips before
    // bytes 4, 6, 8 and 10 fall on positions 8, 13, 18 and 23, which gives the 8-4-4-4-12
    // grouping.
    std::string out(36, '-');
    std::size_t at = 0;
    for (int i = 0; i < 16; ++i) {
      if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
      out[at++] = kHex[b[i] >> 4];
      out[at++] = kHex[b[i] & 15];
    }
    return out;
  }

 private:
  // splitmix64's finaliser: a bijection on 64 bits.
  static std::uint64_t mix(std::uint64_t z) {
    // Each step can be undone: the shifts xor a value with its own upper bits, and the multipliers
    // are odd, hence invertible modulo 2^64. An even multiplier would map different inputs to the
    // same output.
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  std::uint64_t high_ = 0, key_ = 0, next_ = 0;
};

std::string new_request_id() {
  // Created at the first call in each thread, so a failing random source shows up there as an
  // exception. The construction is tried again on the thread's next call.
  thread_local RequestIdSource source;
  return source.next();
}

}  // namespace

RequestIds RequestIds::from_headers(const http::Request& request) {
  RequestIds ids;
  ids.request_id = new_request_id();
  const auto* corr = request.header("x-correlation-id");
  // The client's value goes back out in a header and in the body, so it is taken over only when it
  // passes the character check. Otherwise the request id serves as both.
  ids.correlation_id = (corr && !corr->empty() && text::is_visible_ascii(*corr)) ? *corr : ids.request_id;
  return ids;
}

// For answers with no request headers to read; both ids are the same.
RequestIds RequestIds::generate() {
  auto id = new_request_id();
  return {id, id};
}

// Ids can only be added as members, so an array or scalar is left as it is. Members already using
// these names are overwritten.
void RequestIds::stamp(nlohmann::json& body) const {
  if (!body.is_object()) return;
  body["requestId"] = request_id;
  body["correlationId"] = correlation_id;
}

namespace {

// The HTTP date of the Unix time `seconds` ("Sun, 06 Nov 1994 08:49:37 GMT"), without the locale's names.
// Each thread keeps the text of the last second it wrote.
std::string http_date(std::time_t seconds) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  thread_local std::time_t last_seconds = -1;
  thread_local std::string last_text;
  if (seconds == last_seconds) return last_text;
  // `gmtime_r` fills this local struct, where `gmtime` would share one between threads. It counts
  // weekdays from Sunday and months from January, both from 0, which is the order of the two
  // tables, and years from 1900.
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  last_seconds = seconds;
  last_text = text;
  return last_text;
}

}  // namespace

void RequestIds::apply_headers(http::Response& response) const {
  // The server's clock: a client of the change feed starts from it.
  const auto& now = clock ? *clock : *mivo_server_store::time::system_clock();
  response.headers.reserve(response.headers.size() + 3);
  // The integer division drops the milliseconds, as an HTTP date has whole seconds.
  response.set_header("date", http_date(static_cast<std::time_t>(now.unix_millis() / 1000)));
  // An id that is not visible ASCII is left out of the headers, since it could break the header
  // syntax; the JSON body can still carry it, escaped.
  if (text::is_visible_ascii(request_id)) response.set_header("x-request-id", request_id);
  if (text::is_visible_ascii(correlation_id)) response.set_header("x-correlation-id", correlation_id);
}

// Bytes that are not valid UTF-8 are replaced during serialization instead of raising an
// exception, so stored text with bad bytes still gives an answer.
http::Response json_response(const RequestIds& ids, unsigned status, const nlohmann::json& body) {
  http::Response r;
  r.status = status;
  r.set_header("content-type", "application/json; charset=utf-8");
  // nlohmann::json keeps object members in a std::map, so keys come out sorted.
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  ids.apply_headers(r);
  return r;
}

http::Response RequestIds::data(nlohmann::json value) const { return data_status(200, std::move(value)); }

http::Response RequestIds::data_status(unsigned status, nlohmann::json value) const {
  nlohmann::json body = nlohmann::json::object();
  body["data"] = std::move(value);
  stamp(body);
  return json_response(*this, status, body);
}

// Writes the same value twice, under `key` and under "data", for clients that read either. The
// stamp comes last, so the ids win over a `key` of the same name.
http::Response RequestIds::data_mirrored_status(unsigned status, std::string_view key,
                                                nlohmann::json value) const {
  nlohmann::json body = nlohmann::json::object();
  // This has to be the copy and the next line the move; the other way round, `key` would receive a
  // moved-from value.
  body[std::string(key)] = value;
  body["data"] = std::move(value);
  stamp(body);
  return json_response(*this, status, body);
}

namespace {
nlohmann::json cursor_json(std::optional<std::string> cursor) {
  // The member is present even without a cursor, as null, which the joined-text builders below
  // reproduce.
  return {{"nextCursor", cursor ? nlohmann::json(*cursor) : nlohmann::json(nullptr)}};
}
}  // namespace

http::Response RequestIds::items_paged(std::vector<nlohmann::json> values,
                                       std::optional<std::string> cursor) const {
  nlohmann::json body = nlohmann::json::object();
  // Here the values sit in an object under "items"; `array_paged` puts the array directly under
  // "data".
  body["data"] = {{"items", nlohmann::json(std::move(values))}};
  body["paging"] = cursor_json(std::move(cursor));
  stamp(body);
  return json_response(*this, 200, body);
}

http::Response RequestIds::array_paged(std::vector<nlohmann::json> values,
                                       std::optional<std::string> cursor) const {
  nlohmann::json body = nlohmann::json::object();
  body["data"] = nlohmann::json(std::move(values));
  body["paging"] = cursor_json(std::move(cursor));
  stamp(body);
  return json_response(*this, 200, body);
}

namespace {
// Uses the same settings as `json_response`, so ids and cursors are escaped alike in both kinds of
// body.
std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A 200 JSON answer of `body`, with the request's headers.
http::Response json_text_response(const RequestIds& ids, std::string body) {
  http::Response r;
  r.status = 200;
  r.set_header("content-type", "application/json; charset=utf-8");
  r.body = std::move(body);
  ids.apply_headers(r);
  return r;
}
}  // namespace

// The members in the order json_response writes them (sorted): correlationId, data, paging, requestId.
http::Response RequestIds::data_text(std::string_view value) const {
  const std::string correlation = json_text(correlation_id);
  const std::string request = json_text(request_id);
  std::string body;
  // The fixed pieces below add up to 39 characters, so the allowance of 48 covers them and the
  // body is built in one allocation.
  body.reserve(value.size() + correlation.size() + request.size() + 48);
  body.append(R"({"correlationId":)").append(correlation).append(R"(,"data":)").append(value);
  body.append(R"(,"requestId":)").append(request).append("}");
  return json_text_response(*this, std::move(body));
}

// Each value must be one serialized JSON element. The result has the shape of `array_paged`,
// written in sorted member order.
http::Response RequestIds::array_paged_texts(const std::vector<std::string>& values,
                                             const std::optional<std::string>& cursor) const {
  const std::string correlation = json_text(correlation_id);
  const std::string request = json_text(request_id);
  const std::string next = cursor ? json_text(*cursor) : std::string("null");
  std::size_t size = correlation.size() + request.size() + next.size() + 80;
  // The extra 1 per element pays for its comma.
  for (const auto& v : values) size += v.size() + 1;
  std::string body;
  body.reserve(size);
  body.append(R"({"correlationId":)").append(correlation).append(R"(,"data":[)");
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) body += ',';
    body.append(values[i]);
  }
  body.append(R"(],"paging":{"nextCursor":)").append(next).append(R"(},"requestId":)").append(request);
  body.append("}");
  return json_text_response(*this, std::move(body));
}

// Starts a body for callers that append the elements themselves, with commas between them and none
// after the last. `array_paged_close` must finish it, on the same ids, so that body and headers
// agree.
std::string RequestIds::array_paged_open() const {
  std::string body(R"({"correlationId":)");
  body.append(json_text(correlation_id)).append(R"(,"data":[)");
  return body;
}

http::Response RequestIds::array_paged_close(std::string body,
                                             const std::optional<std::string>& cursor) const {
  body.append(R"(],"paging":{"nextCursor":)").append(cursor ? json_text(*cursor) : std::string("null"));
  body.append(R"(},"requestId":)").append(json_text(request_id)).append("}");
  return json_text_response(*this, std::move(body));
}

// The joined-text counterpart of `items_paged`; it differs from `array_paged_texts` only in the
// "items" object around the array, which needs one more closing brace before "paging".
http::Response RequestIds::items_paged_texts(const std::vector<std::string>& items,
                                             const std::optional<std::string>& cursor) const {
  const std::string correlation = json_text(correlation_id);
  const std::string request = json_text(request_id);
  const std::string next = cursor ? json_text(*cursor) : std::string("null");
  std::size_t size = correlation.size() + request.size() + next.size() + 96;
  for (const auto& v : items) size += v.size() + 1;
  std::string body;
  body.reserve(size);
  body.append(R"({"correlationId":)").append(correlation).append(R"(,"data":{"items":[)");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) body += ',';
    body.append(items[i]);
  }
  body.append(R"(]},"paging":{"nextCursor":)").append(next).append(R"(},"requestId":)").append(request);
  body.append("}");
  return json_text_response(*this, std::move(body));
}

// Sends the value without a "data" wrapper. It is stamped as a local copy, and a value that is not
// an object carries its ids in the headers alone.
http::Response RequestIds::raw(unsigned status, nlohmann::json value) const {
  stamp(value);
  return json_response(*this, status, value);
}

// A 204 answer has no body, so there is no content type and the ids travel only in the headers.
http::Response RequestIds::no_content() const {
  http::Response r;
  r.status = 204;
  apply_headers(r);
  return r;
}

// Copies the ids and the clock, so the error can be turned into a response after the `RequestIds`
// it came from is gone.
ServerApiError::ServerApiError(const RequestIds& ids, unsigned s, std::string c, std::string m)
    : status(s),
      code(std::move(c)),
      message(std::move(m)),
      request_id(ids.request_id),
      correlation_id(ids.correlation_id),
      clock(ids.clock) {}

http::Response ServerApiError::to_response() const {
  const nlohmann::json body = {
      {"correlationId", correlation_id}, {"error", code}, {"message", message}, {"requestId", request_id}};
  // The ids are given by position, request id first. Both are strings, so an exchange would
  // compile and swap the two headers.
  return json_response(RequestIds{request_id, correlation_id, clock}, status, body);
}

}  // namespace mivo_server::envelope
