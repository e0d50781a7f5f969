/*
 * Formats times, reads JSON members, finds JSON inside free text, and gets random bytes and
 * SHA-256 digests from OpenSSL. Both time functions split their input with floor_div, so moments
 * before 1970 land on the right day. Both attempts of json_in_reply go through parse_as, which
 * checks nesting before it parses. The only state kept here is the digest algorithm, fetched on
 * first use.
 */
#include "mivo_server/util.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "mivo_base/civil.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server_store/json_depth.hpp"

namespace mivo_server::util {
namespace {

using mivo_base::civil::civil_from_days;
using mivo_base::civil::floor_div;

// Pads to four digits with the sign in front: 5 gives "0005", -5 gives "-0005", and 12345 keeps
// its five digits.
std::string year_text(std::int64_t year) {
  char buf[32];
  std::snprintf(buf, sizeof buf, year < 0 ? "-%04lld" : "%04lld",
                static_cast<long long>(year < 0 ? -year : year));
  return buf;
}

}  // namespace

// Rounding down keeps each remainder non-negative. For -1 ms, secs is -1 and millis 999, days is
// -1 and sod 86399, which gives 1969-12-31T23:59:59.999Z.
std::string iso8601_from_unix_millis(std::int64_t ms) {
  const auto secs = floor_div(ms, 1000);
  const auto millis = ms - secs * 1000;
  const auto days = floor_div(secs, 86400);
  const auto sod = secs - days * 86400;
  const auto c = civil_from_days(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", c.month, c.day,
                static_cast<long long>(sod / 3600), static_cast<long long>(sod / 60 % 60),
                static_cast<long long>(sod % 60), static_cast<long long>(millis));
  return year_text(c.year) + buf;
}

// The UTC date of the moment, equal to the part before the T in iso8601_from_unix_millis.
std::string day_key(std::int64_t ms) {
  const auto c = civil_from_days(floor_div(ms, 86400000));
  char buf[16];
  std::snprintf(buf, sizeof buf, "-%02u-%02u", c.month, c.day);
  return year_text(c.year) + buf;
}

// The pointer leads into `value` and is good only while that member lives unchanged. A non-object,
// a missing member and a member that is no string all give null.
const std::string* str_member(const nlohmann::json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(name);
  return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> str_field(const nlohmann::json& value, std::string_view name) {
  if (const auto* s = str_member(value, name)) return *s;
  return std::nullopt;
}

namespace {

std::optional<nlohmann::json> parse_as(std::string_view s, JsonKind kind, std::size_t max_depth) {
  // Depth is measured on the raw text, so a text nested too deeply is refused before a value is
  // built from it.
  if (mivo_server_store::json_depth::nests_deeper_than(s, max_depth)) return std::nullopt;
  // The last argument turns exceptions off; a syntax error comes back as a discarded value.
  auto value = nlohmann::json::parse(s, nullptr, false);
  if (value.is_discarded() || (kind == JsonKind::Object ? !value.is_object() : !value.is_array()))
    return std::nullopt;
  return value;
}

}  // namespace

// Tries the whole text first, then the span from the first opening to the last closing bracket.
// `Sure: {"a":1} ok` yields {"a":1}, but `{"a":1} or {"b":2}` yields nothing, because the span
// covers both objects and does not parse.
std::optional<nlohmann::json> json_in_reply(std::string_view text, JsonKind kind, std::size_t max_depth) {
  if (auto whole = parse_as(text, kind, max_depth)) return whole;
  const auto open = text.find(kind == JsonKind::Object ? '{' : '[');
  const auto close = text.rfind(kind == JsonKind::Object ? '}' : ']');
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close) return std::nullopt;
  return parse_as(text.substr(open, close - open + 1), kind, max_depth);
}

void random_bytes(unsigned char* out, std::size_t size) {
  if (RAND_bytes(out, static_cast<int>(size)) != 1) throw std::runtime_error("random source failed");
}

namespace {

// SHA-256 fetched from the default provider once: EVP_sha256() is looked up again at each digest,
// which a bearer token's check pays on every request.
const EVP_MD* sha256_md() {
  static const std::unique_ptr<EVP_MD, void (*)(EVP_MD*)> fetched(EVP_MD_fetch(nullptr, "SHA2-256", nullptr),
                                                                  EVP_MD_free);
  // If the fetch failed, the built-in lookup is used instead.
  return fetched ? fetched.get() : EVP_sha256();
}

}  // namespace

std::array<unsigned char, 32> sha256(std::string_view data) {
  std::array<unsigned char, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &len, sha256_md(), nullptr);
  return digest;
}

std::string sha256_hex(std::string_view data) {
  const auto d = sha256(data);
  return text::hex(d.data(), d.size());
}

}  // namespace mivo_server::util
