// Where the bytes an HTTP/2 client sends stand in the frame layer: its connection preface, a
// frame's 9-byte head or that frame's payload. A session reads by it, so that the payload of an
// upload's DATA frame can be received straight into its body sink's room; nghttp2 still parses
// every byte and stays the judge of what they are, so a cursor that went wrong costs a copy, never
// a byte. One connection's loop.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mivo_server::server::detail {

class FrameCursor {
 public:
  static constexpr std::size_t kHead = 9;
  static constexpr std::uint8_t kData = 0x0;
  static constexpr std::uint8_t kPadded = 0x8;

  // The first `preface` bytes are the client's preface, outside any frame.
  explicit FrameCursor(std::size_t preface) : preface_(preface) {}

  // Follows the next `size` bytes of the connection.
  void advance(const char* data, std::size_t size) {
    while (size > 0) {
      std::size_t n = 0;
      if (preface_ > 0) {
        n = std::min(size, preface_);
        preface_ -= n;
      } else if (have_ < kHead) {
        n = std::min(size, kHead - have_);
        std::memcpy(head_.data() + have_, data, n);
        have_ += n;
        if (have_ == kHead) {
          left_ = std::uint32_t{head_[0]} << 16 | std::uint32_t{head_[1]} << 8 | head_[2];
          if (left_ == 0) have_ = 0;
        }
      } else {
        n = std::min<std::size_t>(size, left_);
        left_ -= static_cast<std::uint32_t>(n);
        if (left_ == 0) have_ = 0;
      }
      data += n;
      size -= n;
    }
  }

  // The bytes up to the end of the preface, of a frame's head or of its payload, whichever comes
  // next: a read of at most this many stays in one of them.
  std::size_t to_boundary() const {
    if (preface_ > 0) return preface_;
    if (have_ < kHead) return kHead - have_;
    return left_;
  }
  // In the payload of a DATA frame without padding, which is the body's bytes alone: its stream.
  // 0 elsewhere (stream 0 carries no DATA).
  std::int32_t plain_data_stream() const {
    if (preface_ > 0 || have_ < kHead || head_[3] != kData || (head_[4] & kPadded) != 0) return 0;
    return static_cast<std::int32_t>((std::uint32_t{head_[5]} & 0x7f) << 24 | std::uint32_t{head_[6]} << 16 |
                                     std::uint32_t{head_[7]} << 8 | head_[8]);
  }

 private:
  std::size_t preface_;
  std::array<std::uint8_t, kHead> head_{};
  std::size_t have_ = 0;    // bytes of the current frame's head seen
  std::uint32_t left_ = 0;  // bytes of its payload still to come, once the head is whole
};

}  // namespace mivo_server::server::detail
