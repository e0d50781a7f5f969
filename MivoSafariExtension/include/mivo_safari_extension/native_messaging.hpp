// Browser native messaging on a pair of file descriptors: each frame is a 32-bit length in the
// machine's byte order followed by that many bytes of UTF-8 JSON. A frame longer than the limit
// is refused from its length alone, before any of its body is read. One thread per descriptor.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace mivo_safari_extension {

inline constexpr std::size_t kMaxFrameLength = std::size_t{1} << 20;  // 1 MiB

struct Frame {
  enum class Kind {
    message,    // `body` holds the frame's bytes
    end,        // the input ended between frames
    too_long,   // the length exceeds the limit; the body was not read
    truncated,  // the input ended inside the frame
    failed,     // reading failed
  };
  Kind kind = Kind::end;
  std::string body;
};

Frame read_frame(int fd, std::size_t max_length = kMaxFrameLength);

// Writes one frame; false when it could not be written whole (the reader went away).
bool write_frame(int fd, std::string_view body);

// The message a frame carries: a JSON object, or nothing when the body is not valid UTF-8 JSON,
// is not an object, or nests deeper than the handler ever reads.
std::optional<nlohmann::json> parse_message(std::string_view body);

}  // namespace mivo_safari_extension
