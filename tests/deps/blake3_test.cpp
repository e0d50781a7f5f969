// The BLAKE3 build against reference vectors (input byte i is i % 251).
#include <blake3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t* bytes, size_t size) {
  std::string out;
  char buf[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    out += buf;
  }
  return out;
}

std::vector<uint8_t> Pattern(size_t len) {
  std::vector<uint8_t> input(len);
  for (size_t i = 0; i < len; ++i) input[i] = static_cast<uint8_t>(i % 251);
  return input;
}

struct Vector {
  size_t len;
  const char* hash;
};

constexpr Vector kVectors[] = {
    {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
    {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
    {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
    {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
    {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
    {8192, "aae792484c8efe4f19e2ca7d371d8c467ffb10748d8a5a1ae579948f718a2a63"},
    {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
};

TEST(Blake3Test, MatchesReferenceVectorsOneShotAndIncremental) {
  for (const Vector& v : kVectors) {
    const std::vector<uint8_t> input = Pattern(v.len);
    uint8_t out[BLAKE3_OUT_LEN];

    blake3_hasher whole;
    blake3_hasher_init(&whole);
    blake3_hasher_update(&whole, input.data(), input.size());
    blake3_hasher_finalize(&whole, out, sizeof out);
    EXPECT_EQ(Hex(out, sizeof out), v.hash) << "len " << v.len;

    // Odd-sized pieces cross chunk and SIMD batch boundaries.
    blake3_hasher pieces;
    blake3_hasher_init(&pieces);
    for (size_t offset = 0; offset < input.size(); offset += 333) {
      blake3_hasher_update(&pieces, input.data() + offset, std::min<size_t>(333, input.size() - offset));
    }
    blake3_hasher_finalize(&pieces, out, sizeof out);
    EXPECT_EQ(Hex(out, sizeof out), v.hash) << "incremental len " << v.len;
  }
}

}  // namespace
