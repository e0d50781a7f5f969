/*
 * Checks the byte format in which values cross the boundary, using the generated types and the
 * encode and decode functions of rt. One helper encodes a value, decodes it and compares the two,
 * and another decodes bad bytes and returns the error text. Round trips alone would miss a mistake
 * made the same way in both directions, so further tests compare with fixed bytes. The tests share
 * only constants and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "generated/types.hpp"
#include "mivo_base/hex.hpp"

namespace mivo_ffi {
namespace {

// Gives text such as "00 00 00 01", the form in which the expected bytes below are written.
std::string hex(const Bytes& b) { return mivo_base::hex::encode(b, mivo_base::hex::Case::upper, " "); }

// Takes ints so that characters and numbers can be mixed in one list. Keep them within 0 to 255,
// because the cast keeps only the low eight bits.
Bytes bytes(std::initializer_list<int> v) {
  Bytes out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

template <class T>
void expect_round_trip(const T& value) {
  Bytes encoded = rt::encode(value);
  // The view points into encoded, which therefore has to live until decoding is done.
  T back = rt::decode<T>(std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
  // On failure this prints the encoded bytes. The comparison uses ==, so a NaN could not pass and
  // a lost sign on -0.0 would go unnoticed; both are covered by the test of bit patterns.
  EXPECT_TRUE(back == value) << hex(encoded);
}

template <class T>
std::string decode_failure(const Bytes& b) {
  try {
    // The decoded value is dropped, as only the error matters. An exception of another type is not
    // caught here and fails the test.
    rt::decode<T>(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  } catch (const rt::DecodeError& e) {
    return e.what();
  }
  // Matches none of the expected messages, so input that decodes without an error shows up as a
  // plain mismatch.
  return "<decoded>";
}

// The last four bytes are U+10FFFF, the highest code point. With them the text is 1004 bytes long,
// or 0x3EC, so its length needs more than one byte of the prefix.
const std::string kMaxText = std::string(1000, 'x') + "\xF4\x8F\xBF\xBF";
constexpr double kBig = std::numeric_limits<double>::max();

TEST(Codec, EveryRecordRoundTripsEmptyAndFull) {
  expect_round_trip(FeedBookmark{});
  // The values are matched to fields by position, so a field added in the middle of the record
  // shifts those behind it and this list has to follow.
  expect_round_trip(FeedBookmark{"id",
                                 "Title",
                                 "preview",
                                 "youtube",
                                 "YouTube",
                                 "youtube.com",
                                 "https://p",
                                 "https://o",
                                 "video",
                                 "video",
                                 "play",
                                 "video",
                                 true,
                                 "ready",
                                 "r",
                                 true,
                                 "m1",
                                 FeedPrimaryMedia{"m1", "https://r", "2026-01-01", "ready", 1.5},
                                 "t1",
                                 FeedThumbnail{"t1", "u", "e", "s", 640, 480, 1.333, "LKO2", "#fff"},
                                 FeedEvidence{"ok", UINT32_MAX, 7, "h"},
                                 {"a", "", kMaxText},
                                 "s",
                                 "https://s",
                                 {"t"},
                                 "{\"a\":1}",
                                 "[]",
                                 "1",
                                 "2",
                                 "3",
                                 "4"});
  expect_round_trip(FfiFeedPage{{FeedBookmark{}, FeedBookmark{}}, "next"});
  expect_round_trip(FfiFeedPage{});
  expect_round_trip(FfiFeedListOptions{"s", "c", {"a", "b"}, "t", {}, "p", {"x"}, true, false, std::nullopt});
  expect_round_trip(FfiFeedListOptions{});
  // 300 bytes of 0xFF are not valid UTF-8, which shows that byte fields are not checked as text.
  // Their number also needs two bytes of the length.
  expect_round_trip(FfiCachedBookmark{"b", -0.0, "t", std::nullopt, "a b", "", "n", "c", Bytes(300, 0xFF)});
  expect_round_trip(FfiCachedBookmark{});
  expect_round_trip(FfiCachedRecord{"r", {}, kBig});
  expect_round_trip(FfiCachedMediaUrl{"m", "thumb", "https://u", 1.0e9});
  expect_round_trip(FfiQueuedMutation{"id", "o", "POST", "/p", Bytes{'{', '}'}, "k", 1.25, INT64_MIN, "e"});
  expect_round_trip(FfiQueuedMutation{});
  expect_round_trip(FfiDrainSummary{UINT32_MAX, 0, true});
  expect_round_trip(SyncPullReport{1, 2, 3, 4, 5, UINT32_MAX, {"home", "bookmarks"}});
  expect_round_trip(FfiHttpRequest{"GET", "https://x", {{"A", "b"}, {"A", "c"}}, Bytes{}});
  // 65535 is the largest status that fits in its 16 bits, and the body holds zero bytes, which
  // must not end it.
  expect_round_trip(FfiHttpResponse{65535, Bytes{0, 10, 0}, {}});
  expect_round_trip(FfiHttpCacheRule{"/v2/home", true, "home", 30, 86400});
  expect_round_trip(FfiHttpInvalidationRule{"/v2/bookmarks", false, {"home", "list"}});
  expect_round_trip(FfiAuthToken{"tok", UINT64_MAX});
  expect_round_trip(FfiTitleRow{"n", "Note"});
  expect_round_trip(FfiLinkRef{FfiLinkKind::tag, "t", "#t", "t"});
  expect_round_trip(FfiNoteCandidate{"n", "T", {"a"}, "body"});
  expect_round_trip(FfiLinkSuggestion{"b", FfiSuggestionKind::bookmark, "T", 0.5, {"title", "tag"}});
  expect_round_trip(FfiQueryRow{"r", "T", FfiRowKind::bookmark, {{"status", "done"}, {"", ""}}, {"x"}});
  expect_round_trip(FfiQueryResult{FfiResultShape::count, {}, {}, 2});
  expect_round_trip(
      FfiQueryResult{FfiResultShape::table, {"title", "s"}, {{"i", "T", FfiRowKind::note, {"T", ""}}}, 1});
  expect_round_trip(FfiPairMaterial{"mivo1_x", "p"});
  expect_round_trip(FfiCompanionPairingPayload{"e", "s", "k", "p", INT64_MAX, "d", "pk", "Mac"});
}

TEST(Codec, EveryEnumAndErrorRoundTrips) {
  // The values are listed by hand, here and in the loops below, so a new enumerator is covered
  // only once it is added.
  for (auto v : {LogLevel::debug, LogLevel::info, LogLevel::warn, LogLevel::error}) expect_round_trip(v);
  for (auto v : {FfiLinkKind::note, FfiLinkKind::bookmark, FfiLinkKind::entity, FfiLinkKind::tag})
    expect_round_trip(v);
  for (auto v : {FfiMutationOutcome::applied, FfiMutationOutcome::enqueued}) expect_round_trip(v);
  for (auto v : {FfiQuerySource::notes, FfiQuerySource::bookmarks, FfiQuerySource::all}) expect_round_trip(v);
  for (auto v : {FfiResultShape::table, FfiResultShape::list, FfiResultShape::count}) expect_round_trip(v);
  for (auto v : {FfiRowKind::note, FfiRowKind::bookmark}) expect_round_trip(v);
  for (auto v : {FfiSuggestionKind::note, FfiSuggestionKind::bookmark}) expect_round_trip(v);
  for (const auto& e : {MivoError::Transport("t"), MivoError::Auth(""), MivoError::Http(0, "b"),
                        MivoError::Decode("d"), MivoError::Store("s"), MivoError::Query("q")}) {
    expect_round_trip(e);
  }
  expect_round_trip(HostError::Failed(kMaxText));
  // Goes through the variants by number, as they start at 1 and carry no further data here. The
  // upper bound has to grow with the enum.
  for (int v = 1; v <= 8; ++v) {
    CompanionCryptoError e;
    e.variant = static_cast<CompanionCryptoError::Variant>(v);
    expect_round_trip(e);
  }
}

TEST(Codec, WorkedExamplesEncodeToTheseBytes) {
  // Four big-endian bytes for variant 1, four for the length 1, then 78 for "x".
  EXPECT_EQ(hex(rt::encode(HostError::Failed("x"))), "00 00 00 01 00 00 00 01 78");
  // The status takes two bytes: 404 is 0x0194. After it come the length 2 and the letters "nf" as
  // 6E 66.
  EXPECT_EQ(hex(rt::encode(MivoError::Http(404, "nf"))), "00 00 00 03 01 94 00 00 00 02 6E 66");
  EXPECT_EQ(hex(rt::encode(MivoError::Http(503, ""))), "00 00 00 03 01 F7 00 00 00 00");
  CompanionCryptoError expired;
  expired.variant = CompanionCryptoError::Variant::ExpiredEnvelope;
  EXPECT_EQ(hex(rt::encode(expired)), "00 00 00 05");
  EXPECT_EQ(hex(rt::encode(FfiMutationOutcome::enqueued)), "00 00 00 02");
  // An absent value is the tag 0 alone. A present but empty text, on the next line, is the tag 1
  // followed by a length of zero, so the two stay distinct.
  EXPECT_EQ(hex(rt::encode(std::optional<std::string>())), "00");
  EXPECT_EQ(hex(rt::encode(std::optional<std::string>(""))), "01 00 00 00 00");
  // After the tag come the eight bytes of the double, highest first: 1.5 is 0x3FF8000000000000.
  EXPECT_EQ(hex(rt::encode(std::optional<double>(1.5))), "01 3F F8 00 00 00 00 00 00");
  EXPECT_EQ(hex(rt::encode(std::vector<std::string>{})), "00 00 00 00");
  EXPECT_EQ(hex(rt::encode(TextMap{})), "00 00 00 00");
}

TEST(Codec, FloatBitPatternsPassUnchanged) {
  for (double v : {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), -0.0,
                   std::numeric_limits<double>::denorm_min()}) {
    Bytes b = rt::encode(v);
    double back = rt::decode<double>(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    // Compares bits because NaN is unequal to itself, while -0.0 equals 0.0 even when the sign was
    // lost.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v));
  }
}

TEST(Codec, InvalidEncodingsFailWithTheirMessages) {
  Bytes record = rt::encode(FfiCachedRecord{"r", {1}, std::nullopt});
  // The record itself is complete, so the extra byte is noticed only at the end, when the whole
  // buffer should be used up.
  record.push_back(0);
  EXPECT_EQ(decode_failure<FfiCachedRecord>(record), "junk data left in buffer after lifting (count: 1)");
  // Text is taken as one block, so the error compares the four bytes present with the ten
  // announced.
  EXPECT_EQ(decode_failure<std::string>(bytes({0, 0, 0, 10, 'a', 'b', 'c', 'd'})),
            "not enough bytes remaining in buffer (4 < 10)");
  // Bytes are read one by one. The four present are used up first and the fifth read fails, hence
  // 0 < 1 where the text above gave 4 < 10.
  EXPECT_EQ(decode_failure<Bytes>(bytes({0, 0, 0, 10, 1, 2, 3, 4})),
            "not enough bytes remaining in buffer (0 < 1)");
  // Lengths are signed 32-bit numbers, so this one is -1 and is refused before anything is read.
  EXPECT_EQ(decode_failure<std::string>(bytes({0xFF, 0xFF, 0xFF, 0xFF})),
            "out of range integral type conversion attempted");
  // As a signed number this count is the lowest 32-bit value, which is refused just like a
  // negative length.
  EXPECT_EQ(decode_failure<std::vector<std::string>>(bytes({0x80, 0, 0, 0})),
            "out of range integral type conversion attempted");
  EXPECT_EQ(decode_failure<std::uint32_t>(bytes({0, 0})), "not enough bytes remaining in buffer (2 < 4)");
  // Enum values start at 1, so 0 is as invalid as 3 is for this enum of two.
  EXPECT_EQ(decode_failure<FfiRowKind>(bytes({0, 0, 0, 0})), "Invalid FfiRowKind enum value: 0");
  EXPECT_EQ(decode_failure<FfiRowKind>(bytes({0, 0, 0, 3})), "Invalid FfiRowKind enum value: 3");
  EXPECT_EQ(decode_failure<FfiRowKind>(bytes({0xFF, 0xFF, 0xFF, 0xFF})), "Invalid FfiRowKind enum value: -1");
  EXPECT_EQ(decode_failure<LogLevel>(bytes({0, 0, 0, 5})), "Invalid LogLevel enum value: 5");
  EXPECT_EQ(decode_failure<HostError>(bytes({0, 0, 0, 2})), "Invalid HostError enum value: 2");
  // The tag 1 is valid, so the failure comes from the value 2 inside it. In the next case the tag
  // itself is wrong.
  EXPECT_EQ(decode_failure<std::optional<bool>>(bytes({1, 2})), "unexpected byte for Boolean");
  EXPECT_EQ(decode_failure<std::optional<std::string>>(bytes({2})), "unexpected tag byte for Option");
  // Announces 200 rows but holds none. Decoding stops at the first row, where the four-byte length
  // of its leading text is missing.
  EXPECT_EQ(decode_failure<std::vector<FfiQueryRow>>(bytes({0, 0, 0, 200})),
            "not enough bytes remaining in buffer (0 < 4)");
}

TEST(Codec, TextMustBeUtf8) {
  struct Case {
    Bytes text;
    std::string message;
  };
  // The byte count in a message covers the part that was still a possible start of a character. E2
  // 82 at the end of the text is merely incomplete, but with 28 behind it those two bytes are
  // invalid. After ED a byte A0 is never allowed, so only one byte is counted.
  const std::vector<Case> cases = {
      {bytes({'a', 0xFF}), "invalid utf-8 sequence of 1 bytes from index 1"},
      {bytes({0xC3, 0x28}), "invalid utf-8 sequence of 1 bytes from index 0"},
      {bytes({0xE2, 0x82}), "incomplete utf-8 byte sequence from index 0"},
      {bytes({0xE2, 0x82, 0x28}), "invalid utf-8 sequence of 2 bytes from index 0"},
      {bytes({0xF0, 0x9F, 0x98, 0x41}), "invalid utf-8 sequence of 3 bytes from index 0"},
      {bytes({0xED, 0xA0, 0x80}), "invalid utf-8 sequence of 1 bytes from index 0"},  // a surrogate
      {bytes({0xC0, 0x80}), "invalid utf-8 sequence of 1 bytes from index 0"},        // overlong
  };
  for (const auto& c : cases) {
    // Builds the length prefix by hand, with the size in its last byte, so the texts must stay
    // below 256 bytes.
    Bytes encoded = {0, 0, 0, static_cast<std::uint8_t>(c.text.size())};
    encoded.insert(encoded.end(), c.text.begin(), c.text.end());
    EXPECT_EQ(decode_failure<std::string>(encoded), c.message) << hex(c.text);
  }
  // Valid text with a two-byte and a four-byte character, as a counterpart to the failures above.
  EXPECT_NO_THROW(rt::validate_utf8("h\xC3\xA9llo \xF0\x9F\x98\x80"));
}

TEST(Codec, RepeatedMapKeysKeepTheLastValue) {
  // Written by hand as a count of 2 followed by key, value, key, value, because a map that is
  // already built cannot hold the key "a" twice.
  Bytes b = {0, 0, 0, 2};
  for (const char* v : {"a", "1", "a", "2"}) {
    Bytes s = rt::encode(std::string(v));
    b.insert(b.end(), s.begin(), s.end());
  }
  auto map = rt::decode<TextMap>(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  // The second pair replaces the first instead of raising an error, so one entry is left from a
  // count of 2.
  EXPECT_EQ(map, (TextMap{{"a", "2"}}));
}

}  // namespace
}  // namespace mivo_ffi
