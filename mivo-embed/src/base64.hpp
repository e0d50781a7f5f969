// Standard Base64 decoding for the tokenizer's embedded character map.
#pragma once

#include <string>
#include <string_view>

namespace mivo_embed {

// Decodes standard Base64 (padding optional); throws TokenizerError on any other character.
std::string base64_decode(std::string_view text);

}  // namespace mivo_embed
