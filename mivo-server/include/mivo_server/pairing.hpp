// Pairing codes, device tokens and the token hash under which tokens are
// stored. Codes and tokens come from a per-thread CSPRNG; any thread.
#pragma once

#include <string>
#include <string_view>

namespace mivo_server::pairing {

inline constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKMNPQRSTVWXYZ23456789";

std::string new_pairing_code();  // "123456-ABCD"
std::string code_from_bytes(const unsigned char (&bytes)[12]);
std::string normalize_code(std::string_view typed);  // not necessarily a valid code
bool has_code_shape(std::string_view code);          // 6 digits, '-', 4 of [A-Z0-9]
std::string new_device_token();                      // 64 lower-case hex digits
std::string token_hash(std::string_view token);      // lower-case hex SHA-256

}  // namespace mivo_server::pairing
