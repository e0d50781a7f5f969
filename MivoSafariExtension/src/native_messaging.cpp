/*
 * Reads and writes length-prefixed frames on file descriptors and parses their bodies into
 * messages. Both directions loop until the full count has moved, because a pipe may pass on only
 * part of it per call. After a result other than a message the reader is no longer at the start of
 * a frame, so reading must stop there.
 */
#include "mivo_safari_extension/native_messaging.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace mivo_safari_extension {

namespace {

constexpr int kMaxDepth = 32;

// Thrown by the parser callback to abandon a body at once; caught in `parse_message`.
struct TooDeep {};

// Reads up to `size` bytes; the count read (short only at end of input), or -1 on failure.
long long read_fully(int fd, char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, data + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // End of input: the short count lets `read_frame` tell a clean end from a cut one.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(done);
}

bool write_fully(int fd, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

Frame read_frame(int fd, std::size_t max_length) {
  char header[sizeof(std::uint32_t)];
  const long long got = read_fully(fd, header, sizeof header);
  if (got < 0) return {Frame::Kind::failed, {}};
  // No byte at all is an end between frames; one to three bytes are a length cut short.
  if (got == 0) return {Frame::Kind::end, {}};
  if (got < static_cast<long long>(sizeof header)) return {Frame::Kind::truncated, {}};
  std::uint32_t length = 0;
  std::memcpy(&length, header, sizeof length);
  // Tested before the body is allocated, so a huge length claims no memory.
  if (length > max_length) return {Frame::Kind::too_long, {}};
  Frame frame{Frame::Kind::message, std::string(length, '\0')};
  const long long body = read_fully(fd, frame.body.data(), length);
  if (body < 0) return {Frame::Kind::failed, {}};
  if (body < static_cast<long long>(length)) return {Frame::Kind::truncated, {}};
  return frame;
}

bool write_frame(int fd, std::string_view body) {
  // A longer body would wrap in the 32-bit length and put the reader out of step.
  if (body.size() > UINT32_MAX) return false;
  const auto length = static_cast<std::uint32_t>(body.size());
  char header[sizeof length];
  std::memcpy(header, &length, sizeof length);
  return write_fully(fd, header, sizeof header) && write_fully(fd, body.data(), body.size());
}

std::optional<nlohmann::json> parse_message(std::string_view body) {
  const nlohmann::json::parser_callback_t depth_limit = [](int depth, nlohmann::json::parse_event_t,
                                                           nlohmann::json&) {
    // Returning false would merely drop the value and parse on; throwing ends the work. Turning
    // off the parser's own exceptions does not affect this one.
    if (depth > kMaxDepth) throw TooDeep{};
    return true;
  };
  try {
    nlohmann::json parsed = nlohmann::json::parse(body, depth_limit, false);
    // Malformed JSON arrives here as a discarded value, which is not an object either.
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
  } catch (const TooDeep&) {
    return std::nullopt;
  }
}

}  // namespace mivo_safari_extension
