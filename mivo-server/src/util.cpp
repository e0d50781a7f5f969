#include "mivo_server/util.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "mivo_base/civil.hpp"
#include "mivo_server/text.hpp"

namespace mivo_server::util {
namespace {

using mivo_base::civil::civil_from_days;
using mivo_base::civil::floor_div;

std::string year_text(std::int64_t year) {
  char buf[32];
  std::snprintf(buf, sizeof buf, year < 0 ? "-%04lld" : "%04lld",
                static_cast<long long>(year < 0 ? -year : year));
  return buf;
}

}  // namespace

std::int64_t unix_millis() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  return ms < 0 ? 0 : ms;
}

std::int64_t unix_seconds() { return unix_millis() / 1000; }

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

std::string now_iso8601() { return iso8601_from_unix_millis(unix_millis()); }

std::string today_day_key() {
  const auto c = civil_from_days(unix_seconds() / 86400);
  char buf[16];
  std::snprintf(buf, sizeof buf, "-%02u-%02u", c.month, c.day);
  return year_text(c.year) + buf;
}

std::string new_id() {
  unsigned char b[16];
  random_bytes(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  const auto h = text::hex(b, sizeof b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" +
         h.substr(20);
}

void merge_shallow(nlohmann::json& target, const nlohmann::json& patch) {
  if (!target.is_object() || !patch.is_object()) return;
  for (const auto& [key, value] : patch.items()) target[key] = value;
}

const std::string* str_member(const nlohmann::json& value, std::string_view name) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(name);
  return it != value.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> str_field(const nlohmann::json& value, std::string_view name) {
  if (const auto* s = str_member(value, name)) return *s;
  return std::nullopt;
}

void random_bytes(unsigned char* out, std::size_t size) {
  if (RAND_bytes(out, static_cast<int>(size)) != 1) throw std::runtime_error("random source failed");
}

std::array<unsigned char, 32> sha256(std::string_view data) {
  std::array<unsigned char, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return digest;
}

std::string sha256_hex(std::string_view data) {
  const auto d = sha256(data);
  return text::hex(d.data(), d.size());
}

}  // namespace mivo_server::util
