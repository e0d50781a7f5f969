// The frame cursor follows a client's bytes through its preface and frames however they are cut,
// and names the stream only inside the payload of a DATA frame without padding.
#include "server/frame_cursor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mivo_server::server::detail {
namespace {

std::string frame(std::uint32_t length, std::uint8_t type, std::uint8_t flags, std::uint32_t stream) {
  std::string head = {
      static_cast<char>(length >> 16), static_cast<char>(length >> 8), static_cast<char>(length),
      static_cast<char>(type),         static_cast<char>(flags),       static_cast<char>(stream >> 24),
      static_cast<char>(stream >> 16), static_cast<char>(stream >> 8), static_cast<char>(stream)};
  return head + std::string(length, 'p');
}

// What the cursor says before each byte of the connection: the stream of a plain DATA payload it
// is in (0 elsewhere) and the bytes to the next boundary.
struct Expected {
  std::int32_t stream;
  std::size_t to_boundary;
};

TEST(FrameCursor, FollowsThePrefaceHeadsAndPayloadsHoweverTheBytesAreCut) {
  const std::string preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  // A SETTINGS frame, a HEADERS frame, DATA of stream 1, an empty DATA frame, padded DATA of stream 3,
  // DATA of stream 0x7fffffff with the reserved bit set on the wire.
  const std::string bytes = preface + frame(6, 0x4, 0, 0) + frame(20, 0x1, 0x4, 1) + frame(300, 0x0, 0, 1) +
                            frame(0, 0x0, 0x1, 1) + frame(40, 0x0, 0x8, 3) + frame(5, 0x0, 0x1, 0xffffffff);
  std::vector<Expected> expected;
  const auto span = [&](std::size_t n, std::int32_t stream) {
    for (std::size_t i = 0; i < n; ++i) expected.push_back({stream, n - i});
  };
  span(preface.size(), 0);
  for (const auto& [length, stream] : std::vector<std::pair<std::size_t, std::int32_t>>{
           {6, 0}, {20, 0}, {300, 1}, {0, 0}, {40, 0}, {5, 0x7fffffff}}) {
    span(FrameCursor::kHead, 0);
    span(length, stream);
  }
  ASSERT_EQ(expected.size(), bytes.size());
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{5}, std::size_t{9}, std::size_t{24}, std::size_t{4096}}) {
    SCOPED_TRACE(piece);
    FrameCursor cursor(preface.size());
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      EXPECT_EQ(cursor.plain_data_stream(), expected[at].stream) << "at byte " << at;
      EXPECT_EQ(cursor.to_boundary(), expected[at].to_boundary) << "at byte " << at;
      cursor.advance(bytes.data() + at, std::min(piece, bytes.size() - at));
    }
    // Past the last frame: the next head.
    EXPECT_EQ(cursor.plain_data_stream(), 0);
    EXPECT_EQ(cursor.to_boundary(), FrameCursor::kHead);
  }
}

}  // namespace
}  // namespace mivo_server::server::detail
