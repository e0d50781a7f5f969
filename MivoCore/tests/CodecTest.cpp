/*
 * Pins down the byte format in which values cross the binding, first as literal hex, then as
 * sizes, round trips and malformed input. Values go out through encoded or a converter's lower and
 * come back through liftBytes, lift or a reader, and the result is compared with what went in.
 * Integers are big-endian, texts and lists carry a four-byte length or count, optionals a one-byte
 * tag, and record fields follow each other without names or padding. The last tests cover the
 * equality, hashing and descriptions that the comparisons before them lean on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "MivoCore/CallbackInterfaces.hpp"
#include "MivoCore/MivoClient.hpp"
#include "TestSupport.hpp"

namespace MivoCore::testing {
namespace {

using Case = FfiInternalError::Case;
using OptText = std::optional<std::string>;

// T cannot be deduced from the arguments, so each caller names the type it tries to lift. Only
// FfiInternalError is caught here; an exception of another type leaves the helper and fails the
// test through gtest.
template <class T, class F>
void expectInternal(Case expected, F&& lift) {
  try {
    (void)lift();
    ADD_FAILURE() << "no failure";
  } catch (const FfiInternalError& error) {
    EXPECT_EQ(error.errorCase(), expected) << error.errorDescription();
  }
}

TEST(BindingEncoding, WorkedExamples) {
  // Tag 01 for present, then the length 3 in four bytes, then the letters. The absent value below
  // is the single tag 00, with no length after it.
  EXPECT_EQ(hex(encoded(OptText("abc"))), "01 00 00 00 03 61 62 63");
  EXPECT_EQ(hex(encoded(OptText())), "00");
  EXPECT_EQ(hex(encoded(std::string("abc"))), "00 00 00 03 61 62 63");
  EXPECT_EQ(hex(encoded(std::vector<std::string>{"a", "bc"})),
            "00 00 00 02 00 00 00 01 61 00 00 00 02 62 63");
  EXPECT_EQ(hex(encoded(TextMap{{"a", "b"}})), "00 00 00 01 00 00 00 01 61 00 00 00 01 62");
  // 500 is 0x01F4, and the high byte goes first. A sixteen-bit field takes two bytes and is not
  // widened to four.
  EXPECT_EQ(hex(encoded(std::uint16_t{500})), "01 F4");
  EXPECT_EQ(hex(encoded(std::int64_t{-1})), "FF FF FF FF FF FF FF FF");
  EXPECT_EQ(hex(encoded(1.5)), "3F F8 00 00 00 00 00 00");
  // Enum cases are numbered from 1 in four bytes, so 0 is never a valid index.
  EXPECT_EQ(hex(encoded(FfiMutationOutcome::enqueued)), "00 00 00 02");
  // Two four-byte counts, 3 and 1, and one byte for the boolean make nine bytes.
  EXPECT_EQ(hex(encoded(FfiDrainSummary{3, 1, true})), "00 00 00 03 00 00 00 01 01");
  // An error is written as its case index and then its fields: index 3, status 404 as 01 94, then
  // the text with length 1 and byte 78.
  EXPECT_EQ(hex(encoded(MivoError::Http(404, "x"))), "00 00 00 03 01 94 00 00 00 01 78");
  EXPECT_EQ(hex(encoded(LogLevel::warn)), "00 00 00 03");
  // Status 204 is 00 CC. The empty header list and the empty body each still cost their four-byte
  // count.
  EXPECT_EQ(hex(encoded(FfiHttpResponse{204, {}, {}})), "00 CC 00 00 00 00 00 00 00 00");
  EXPECT_EQ(hex(encoded(FfiTitleRow{"a", ""})), "00 00 00 01 61 00 00 00 00");
  EXPECT_EQ(hex(encoded(HostError::Failed("timeout"))), "00 00 00 01 00 00 00 07 74 69 6D 65 6F 75 74");
  // An absent body and an empty one are different values with different bytes.
  FfiHttpRequest none{"GET", "u", {}, std::nullopt};
  // Both requests start with the same seventeen bytes less the tag: the method takes 7, the URL 5
  // and the header count 4. The absent body then adds 1 byte and the empty one 5.
  FfiHttpRequest empty{"GET", "u", {}, Bytes{}};
  EXPECT_NE(none, empty);
  // The body is the last field: its tag, and the length of the empty body.
  EXPECT_EQ(hex(encoded(none)), "00 00 00 03 47 45 54 00 00 00 01 75 00 00 00 00 00");
  EXPECT_EQ(hex(encoded(empty)), "00 00 00 03 47 45 54 00 00 00 01 75 00 00 00 00 01 00 00 00 00");
}

TEST(BindingEncoding, TopLevelTextAndBytes) {
  // A text that crosses on its own has no length prefix, because the buffer already carries its
  // length: "abc" takes 3 bytes here but 7 inside a record.
  FfiByteBuffer text = FfiConverterString::lower("abc");
  EXPECT_EQ(text.length, 3u);
  EXPECT_EQ(FfiConverterString::lift(text), "abc");
  // A null data pointer with length 0 has to lift as the empty text, without the pointer being
  // read.
  EXPECT_EQ(FfiConverterString::lift(FfiByteBuffer{0, 0, nullptr}), "");
  // Unlike a text, a byte array keeps its four-byte length even at the top level, so two bytes
  // take six.
  FfiByteBuffer bytes = lowerIntoBuffer(Bytes{0xDE, 0xAD});
  EXPECT_EQ(hex(std::string_view(reinterpret_cast<const char*>(bytes.data), bytes.length)),
            "00 00 00 02 DE AD");
  EXPECT_EQ(liftFromBuffer<Bytes>(bytes), (Bytes{0xDE, 0xAD}));
  // Embedded zero bytes cross as they are.
  EXPECT_EQ(FfiConverterString::lift(FfiConverterString::lower(std::string_view("a\0b", 3))),
            std::string("a\0b", 3));
}

TEST(BindingEncoding, SmallestRecordEncodings) {
  // A default record shows the least a value can take: 4 for an empty text or list, 1 for an
  // absent optional. FfiFeedPage is 4 for its bookmark count plus 1 for the absent cursor, which
  // gives 5.
  const std::vector<std::pair<std::string, std::size_t>> sizes = {
      {"FeedBookmark", encoded(FeedBookmark{}).size()},
      {"FeedPrimaryMedia", encoded(FeedPrimaryMedia{}).size()},
      {"FeedThumbnail", encoded(FeedThumbnail{}).size()},
      {"FeedEvidence", encoded(FeedEvidence{}).size()},
      {"FfiFeedPage", encoded(FfiFeedPage{}).size()},
      {"FfiFeedListOptions", encoded(FfiFeedListOptions{}).size()},
      {"FfiCachedBookmark", encoded(FfiCachedBookmark{}).size()},
      {"FfiCachedRecord", encoded(FfiCachedRecord{}).size()},
      {"FfiCachedMediaUrl", encoded(FfiCachedMediaUrl{}).size()},
      {"FfiQueuedMutation", encoded(FfiQueuedMutation{}).size()},
      {"FfiDrainSummary", encoded(FfiDrainSummary{}).size()},
      {"SyncPullReport", encoded(SyncPullReport{}).size()},
      {"FfiMutationOutcome", encoded(FfiMutationOutcome::applied).size()},
  };
  // The vectors are compared element by element, so both lists must name the records in the same
  // order. A new field in a record changes its number here.
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"FeedBookmark", 67},      {"FeedPrimaryMedia", 5}, {"FeedThumbnail", 9},
      {"FeedEvidence", 10},      {"FfiFeedPage", 5},      {"FfiFeedListOptions", 19},
      {"FfiCachedBookmark", 22}, {"FfiCachedRecord", 9},  {"FfiCachedMediaUrl", 20},
      {"FfiQueuedMutation", 38}, {"FfiDrainSummary", 9},  {"SyncPullReport", 28},
      {"FfiMutationOutcome", 4},
  };
  EXPECT_EQ(sizes, expected);
  // The same record filled in: length and two letters, length and three bytes, then the present
  // tag and an eight-byte double, 22 bytes instead of 9.
  EXPECT_EQ(encoded(FfiCachedRecord{"ab", Bytes{1, 2, 3}, 1.0}).size(), 4u + 2 + 4 + 3 + 1 + 8);
}

TEST(BindingDecoding, EveryRecordRoundTrips) {
  FeedBookmark bookmark{"b1",
                        "Title",
                        "preview",
                        "web",
                        "Web",
                        "example.com",
                        "https://e/p",
                        "https://e/s",
                        "article",
                        "link",
                        "icon",
                        "image",
                        true,
                        "ready",
                        "why",
                        false,
                        "m1",
                        FeedPrimaryMedia{"m1", "https://r", "2030", "ready", 1500.0},
                        "t1",
                        FeedThumbnail{"t1", "https://t", "2030", "ready", 640, 480, 1.333, "LKO2", "#fff"},
                        FeedEvidence{"done", 3, 2, "hash"},
                        {"a", "b"},
                        "s1",
                        "https://s",
                        {"k1"},
                        "{\"a\":1}",
                        "[1]",
                        "s",
                        "o",
                        "c",
                        "u"};
  // The filled bookmark takes the present branch of its optional fields and the default one the
  // absent branch. Putting both in one page also shows that the second starts exactly where the
  // first ends.
  FfiFeedPage page{{bookmark, FeedBookmark{}}, "next"};
  EXPECT_EQ(liftBytes<FfiFeedPage>(encoded(page)), page);
  FfiQueryRow row{"n1", "Note", FfiRowKind::bookmark, {{"b", "2"}, {"a", "1"}}, {"t"}};
  EXPECT_EQ(liftBytes<FfiQueryRow>(encoded(row)), row);
  FfiQueryResult result{
      FfiResultShape::table, {"title", "a"}, {{"n1", "Note", FfiRowKind::note, {"Note", "1"}}}, 1};
  EXPECT_EQ(liftBytes<FfiQueryResult>(encoded(result)), result);
  // The negative number checks that the field is read back as signed.
  FfiCompanionPairingPayload pairing{"e", "s", "k", "p", -5, "d", "pk", "Mac"};
  EXPECT_EQ(liftBytes<FfiCompanionPairingPayload>(encoded(pairing)), pairing);
  FfiQueuedMutation mutation{"id", "u", "POST", "/p", Bytes{'{', '}'}, "key", 1.5, 2, "boom"};
  EXPECT_EQ(liftBytes<FfiQueuedMutation>(encoded(mutation)), mutation);
}

TEST(BindingDecoding, MalformedBuffersFailWithTheirCase) {
  // The explicit length is needed because the literal starts with zero bytes; without it the
  // string would end at the first one and be empty.
  const std::string drain("\0\0\0\x03\0\0\0\x01\x01", 9);
  EXPECT_EQ(liftBytes<FfiDrainSummary>(drain), (FfiDrainSummary{3, 1, true}));
  // incompleteData means that bytes are left over once the value is complete, here the tenth byte.
  expectInternal<FfiDrainSummary>(Case::incompleteData,
                                  [&] { return liftBytes<FfiDrainSummary>(drain + "x"); });
  // bufferOverflow means that a read would pass the end: with 7 bytes the first count takes 4, and
  // only 3 are left for the second.
  expectInternal<FfiDrainSummary>(Case::bufferOverflow,
                                  [&] { return liftBytes<FfiDrainSummary>(drain.substr(0, 7)); });
  expectInternal<OptText>(Case::unexpectedOptionalTag, [] { return liftBytes<OptText>("\x02"); });
  // Valid indexes start at 1 and enqueued is 2, so the loop tries the values just below and just
  // above the range. The pointers carry no length, hence the explicit 4 when the string is built.
  for (const char* index : {"\0\0\0\0", "\0\0\0\x03"}) {
    expectInternal<FfiMutationOutcome>(Case::unexpectedEnumCase,
                                       [&] { return liftBytes<FfiMutationOutcome>(std::string(index, 4)); });
  }
  expectInternal<LogLevel>(Case::unexpectedEnumCase,
                           [] { return liftBytes<LogLevel>(std::string("\0\0\0\x05", 4)); });
  expectInternal<FfiResultShape>(Case::unexpectedEnumCase,
                                 [] { return liftBytes<FfiResultShape>(std::string("\0\0\0\x04", 4)); });
  expectInternal<MivoError>(Case::unexpectedEnumCase,
                            [] { return liftBytes<MivoError>(std::string("\0\0\0\x07", 4)); });
  expectInternal<HostError>(Case::unexpectedEnumCase,
                            [] { return liftBytes<HostError>(std::string("\0\0\0\x02", 4)); });
  expectInternal<CompanionCryptoError>(
      Case::unexpectedEnumCase, [] { return liftBytes<CompanionCryptoError>(std::string("\0\0\0\x09", 4)); });
  // A thumbnail whose presence byte is 2 spoils the whole page.
  FfiFeedPage page{{FeedBookmark{}}, std::nullopt};
  std::string bytes = encoded(page);
  // The summands are the page's bookmark count and the nineteen fields before the thumbnail in an
  // empty bookmark, 4 for a required text and 1 for an absent optional or a boolean, 35 in total.
  // A field added before the thumbnail needs its summand here.
  const std::size_t thumbnailTag =
      4 + 4 + 4 + 1 + 4 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 4 + 1 + 1 + 1 + 1 + 1;
  // The byte must be the 0 of an absent thumbnail before it is overwritten, so the test stops here
  // if it is not.
  ASSERT_EQ(bytes[thumbnailTag], '\0');
  bytes[thumbnailTag] = '\x02';
  expectInternal<FfiFeedPage>(Case::unexpectedOptionalTag, [&] { return liftBytes<FfiFeedPage>(bytes); });
  // A boolean byte other than 0 reads as true; the binding only writes 0 or 1.
  EXPECT_TRUE(liftBytes<bool>("\x02"));
  // A repeated map key keeps the later value.
  const std::string twice(
      "\0\0\0\x02\0\0\0\x01k\0\0\0\x01"
      "a\0\0\0\x01k\0\0\0\x01"
      "b",
      24);
  // The 24 bytes are the count 2 and two entries of 4 + 1 + 4 + 1. The literal is split before a
  // and b because both are hex digits and would otherwise extend the escape \x01.
  EXPECT_EQ(liftBytes<TextMap>(twice), (TextMap{{"k", "b"}}));
  // Handles of objects and callback objects are never 0.
  const std::string zero(8, '\0');
  // The reader only points into the string, which therefore has to outlive it. The second check
  // builds its own reader, so it starts at the first byte again.
  FfiBufferReader reader(reinterpret_cast<const std::uint8_t*>(zero.data()), zero.size());
  expectInternal<int>(Case::unexpectedNullPointer, [&] { return FfiConverterTypeMivoClient::read(reader); });
  FfiBufferReader again(reinterpret_cast<const std::uint8_t*>(zero.data()), zero.size());
  expectInternal<int>(Case::unexpectedNullPointer, [&] { return FfiConverterTypeLogSink::read(again); });
}

TEST(BindingDecoding, AValueInsideASequenceLeavesTheReaderAfterIt) {
  FfiQueryResult count{FfiResultShape::count, {}, {}, 7};
  const std::string one = encoded(count);
  const std::string two = encoded(std::vector<FfiQueryResult>{count, count});
  // Skipping the four-byte count puts the reader on the first element. The offset counts from
  // there, so after one read it must equal the size of one encoded value, where the second element
  // begins.
  FfiBufferReader reader(reinterpret_cast<const std::uint8_t*>(two.data()) + 4, two.size() - 4);
  EXPECT_EQ(FfiConverterTypeFfiQueryResult::read(reader), count);
  EXPECT_EQ(reader.offset(), static_cast<std::int64_t>(one.size()));
}

TEST(BindingValues, EqualityAndHashingFollowTheFields) {
  auto hash = [](const auto& v) { return std::hash<std::decay_t<decltype(v)>>{}(v); };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  FfiLinkSuggestion withNan{"n", FfiSuggestionKind::note, "t", nan, {}};
  // NaN differs from itself, so a record holding it is unequal even to the same object. An
  // identity shortcut in the comparison would break this.
  EXPECT_NE(withNan, withNan);
  FfiLinkSuggestion zero{"n", FfiSuggestionKind::note, "t", 0.0, {}};
  FfiLinkSuggestion negativeZero{"n", FfiSuggestionKind::note, "t", -0.0, {}};
  EXPECT_EQ(zero, negativeZero);
  // 0.0 and -0.0 compare equal though their bits differ, so a hash taken from the raw bits would
  // give equal records different hashes.
  EXPECT_EQ(hash(zero), hash(negativeZero));
  FfiCachedMediaUrl a{"m", "v", "u", 0.0};
  FfiCachedMediaUrl b{"m", "v", "u", -0.0};
  EXPECT_EQ(hash(a), hash(b));
  TextMap forward{{"a", "1"}, {"b", "2"}};
  TextMap inserted;
  // The same two entries go in the other way round; neither equality nor the hash may depend on
  // insertion order.
  inserted.emplace("b", "2");
  inserted.emplace("a", "1");
  FfiQueryRow r1{"i", "t", FfiRowKind::note, forward, {}};
  FfiQueryRow r2{"i", "t", FfiRowKind::note, inserted, {}};
  EXPECT_EQ(r1, r2);
  EXPECT_EQ(hash(r1), hash(r2));
  FfiCachedBookmark p1{"b", 1, {}, {}, {}, {}, {}, {}, Bytes{1, 2}};
  FfiCachedBookmark p2 = p1;
  // The payload is compared by content: one changed byte makes the records differ, and changing
  // the copy leaves the source as it was.
  p2.payload[1] = 3;
  EXPECT_NE(p1, p2);
  FeedBookmark a1;
  a1.id = "a";
  FeedBookmark b1;
  b1.id = "b";
  FfiFeedPage ab{{a1, b1}, {}};
  FfiFeedPage ba{{b1, a1}, {}};
  // In a list, unlike in a map, the order of the elements is part of the value.
  EXPECT_NE(ab, ba);
  // The two equal rows collapse into one, which works only if equal rows also hash alike.
  std::unordered_set<FfiTitleRow> rows{{"a", "t"}, {"a", "t"}, {"b", "t"}};
  EXPECT_EQ(rows.size(), 2u);
}

TEST(BindingErrors, DescriptionsEqualityAndHashing) {
  // Numbers appear bare in a description, texts in quotes.
  EXPECT_EQ(MivoError::Http(503, "down").errorDescription(),
            "MivoCore.MivoError.Http(status: 503, body: \"down\")");
  EXPECT_EQ(CompanionCryptoError::PayloadTooLarge().errorDescription(),
            "MivoCore.CompanionCryptoError.PayloadTooLarge");
  EXPECT_EQ(HostError::Failed("timeout").errorDescription(),
            "MivoCore.HostError.Failed(message: \"timeout\")");
  // what() gives the same form as errorDescription, with quotes and line breaks inside a text
  // escaped.
  EXPECT_EQ(std::string(MivoError::Store("a \"b\"\n").what()),
            "MivoCore.MivoError.Store(message: \"a \\\"b\\\"\\n\")");
  EXPECT_EQ(MivoError::Transport("x"), MivoError::Transport("x"));
  EXPECT_EQ(std::hash<MivoError>{}(MivoError::Transport("x")),
            std::hash<MivoError>{}(MivoError::Transport("x")));
  // The case counts as well as the message: equal texts under different cases are different
  // errors.
  EXPECT_NE(MivoError::Transport("x"), MivoError::Auth("x"));
  EXPECT_EQ(liftBytes<MivoError>(encoded(MivoError::Query("bad"))), MivoError::Query("bad"));
  // A complete value with one byte more, and a message that is missing.
  expectInternal<MivoError>(Case::incompleteData,
                            [] { return liftBytes<MivoError>(encoded(MivoError::Auth("a")) + "!"); });
  // Index 1 is a known case, so the failure comes from reading the message after it, not from the
  // index.
  expectInternal<MivoError>(Case::bufferOverflow,
                            [] { return liftBytes<MivoError>(std::string("\0\0\0\x01", 4)); });
  EXPECT_EQ(FfiInternalError(Case::unexpectedStaleHandle).errorDescription(),
            "The object in the handle map has been dropped already");
  EXPECT_EQ(FfiInternalError(Case::unexpectedStaleHandle).caseName(), "unexpectedStaleHandle");
}

}  // namespace
}  // namespace MivoCore::testing
