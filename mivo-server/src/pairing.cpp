#include "mivo_server/pairing.hpp"

#include <cstdint>

#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"

namespace mivo_server::pairing {

std::string code_from_bytes(const unsigned char (&bytes)[12]) {
  std::uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = (n << 8) | bytes[i];
  char code[12] = {};
  auto value = static_cast<unsigned>(n % 1000000);
  for (int i = 5; i >= 0; --i, value /= 10) code[i] = static_cast<char>('0' + value % 10);
  code[6] = '-';
  for (int i = 0; i < 4; ++i) code[7 + i] = kCodeAlphabet[bytes[8 + i] % 30];
  return std::string(code, 11);
}

std::string new_pairing_code() {
  unsigned char bytes[12];
  util::random_bytes(bytes, sizeof bytes);
  return code_from_bytes(bytes);
}

std::string normalize_code(std::string_view typed) {
  std::string out;
  for (char ch : typed) {
    if (ch >= 'a' && ch <= 'z')
      out.push_back(static_cast<char>(ch - 'a' + 'A'));
    else if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))
      out.push_back(ch);
  }
  if (out.size() != 10) return out;
  std::string code = out.substr(0, 6);
  code.push_back('-');
  code.append(out, 6, 4);
  return code;
}

bool has_code_shape(std::string_view code) {
  if (code.size() != 11 || code[6] != '-') return false;
  for (int i = 0; i < 6; ++i)
    if (code[i] < '0' || code[i] > '9') return false;
  for (int i = 7; i < 11; ++i)
    if (!((code[i] >= 'A' && code[i] <= 'Z') || (code[i] >= '0' && code[i] <= '9'))) return false;
  return true;
}

std::string new_device_token() {
  unsigned char bytes[32];
  util::random_bytes(bytes, sizeof bytes);
  return text::hex(bytes, sizeof bytes);
}

std::string token_hash(std::string_view token) { return util::sha256_hex(token); }

}  // namespace mivo_server::pairing
