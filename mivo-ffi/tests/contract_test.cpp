// The exported interface held against its layout, written here independently of the generator:
// every record's fields in order with their boundary types, every enumeration's variants, every
// error's variants with their fields, and every entry's C signature. Each record gets distinct
// sample values; their bytes are written by hand by the boundary encoding (big-endian numbers,
// 4-byte counts, tag bytes) and must equal what the generated codec writes, and decoding those
// bytes must give the values back with nothing left over. A field added, dropped, retyped or
// moved in any record, or a variant added to any enumeration, fails here.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "generated/types.hpp"

namespace mivo_ffi::testing {
namespace {

// The hand encoder's output and the source of distinct sample values.
struct Hand {
  // Raw bytes sit in a std::string, which may hold zeros and compares directly with the generated
  // output once that is copied into a string.
  std::string bytes;
  int next = 0;  // advanced by every sample, so no two fields hold the same value

  // Appends the low `width` bytes of the value, highest byte first. The number 404 at width 2 goes
  // through shifts 8 and 0 and gives 01 94; bits above the width are dropped.
  void be(std::uint64_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8)
      bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
  // Texts, byte arrays, maps and sequences open with this prefix, so an empty one still takes four
  // zero bytes.
  void count(std::size_t n) { be(n, 4); }
};

// Boundary types: the C++ type the interface declares for each, a sample, and its bytes.
template <class C, int Width>
struct Number {
  using Cpp = C;
  // Starting from 0x0102 keeps the two low bytes different and nonzero, so a swapped byte order
  // shows even in a two-byte number: 01 02 against 02 01.
  static Cpp sample(Hand& h) { return static_cast<Cpp>(0x0102 + h.next++); }
  static void put(Hand& h, Cpp v) {
    // A double travels as its bit pattern, where a plain cast would turn 0.5 into 0. The test must
    // be constexpr because std::bit_cast to 64 bits does not compile for the narrower integer
    // types.
    if constexpr (std::is_same_v<C, double>) {
      h.be(std::bit_cast<std::uint64_t>(v), 8);
    } else {
      // The cast sign-extends a negative value, so the bytes written are its two's complement
      // form.
      h.be(static_cast<std::uint64_t>(v), Width);
    }
  }
};
using U16 = Number<std::uint16_t, 2>;
using U32 = Number<std::uint32_t, 4>;
using U64 = Number<std::uint64_t, 8>;
using I64 = Number<std::int64_t, 8>;
// Inherits the bit-pattern writer and replaces the sample alone. Halves are exact in binary, so
// decoded values can be compared with == and need no tolerance.
struct F64 : Number<double, 8> {
  static double sample(Hand& h) { return 0.5 + h.next++; }
};
struct Bool {
  using Cpp = bool;
  // A boolean has just two values, so samples alternate with the counter. In FfiFeedListOptions
  // the counter stands at 10, 11 and 12 for the last three fields, giving true, false, true, and
  // neighbours that trade places are noticed.
  static bool sample(Hand& h) { return h.next++ % 2 == 0; }
  static void put(Hand& h, bool v) { h.be(v ? 1 : 0, 1); }
};
struct Text {
  using Cpp = std::string;
  static Cpp sample(Hand& h) { return "t" + std::to_string(h.next++); }
  // The count is in bytes, not characters, and no terminator follows: "t0" becomes 00 00 00 02 74
  // 30.
  static void put(Hand& h, const Cpp& v) {
    h.count(v.size());
    h.bytes += v;
  }
};
struct Blob {
  using Cpp = Bytes;
  // The leading zero and the 0xFF, a byte that never occurs in UTF-8, would expose a codec that
  // treated byte arrays as C strings or as text.
  static Cpp sample(Hand& h) { return Bytes{0, static_cast<std::uint8_t>(h.next++), 0xFF}; }
  static void put(Hand& h, const Cpp& v) {
    h.count(v.size());
    h.bytes.append(v.begin(), v.end());
  }
};
struct Map {
  using Cpp = TextMap;
  // Braced initialisation evaluates left to right, so the key takes the lower number. With a
  // single entry the bytes do not depend on the map's iteration order.
  static Cpp sample(Hand& h) { return Cpp{{Text::sample(h), Text::sample(h)}}; }
  // The count is of entries, and each key is followed directly by its value. One entry of
  // two-character texts takes 4 + 6 + 6 = 16 bytes.
  static void put(Hand& h, const Cpp& v) {
    h.count(v.size());
    for (const auto& [key, value] : v) {
      Text::put(h, key);
      Text::put(h, value);
    }
  }
};
template <class T>
struct Opt {
  using Cpp = std::optional<typename T::Cpp>;
  static Cpp sample(Hand& h) { return T::sample(h); }  // present, so its inner layout is held too
  // An absent value is a lone 0 byte; a present one is a 1 and then the value, so a present empty
  // text takes five bytes. Samples never take the absent branch, and the smallest-encoding check
  // in record() covers that side instead.
  static void put(Hand& h, const Cpp& v) {
    h.be(v ? 1 : 0, 1);
    if (v) T::put(h, *v);
  }
};
template <class T>
struct Seq {
  using Cpp = std::vector<typename T::Cpp>;
  // Two elements make both the count and the element order visible. Separate statements fix the
  // order in which the elements draw their numbers.
  static Cpp sample(Hand& h) {
    Cpp out;
    out.push_back(T::sample(h));
    out.push_back(T::sample(h));
    return out;
  }
  // The prefix counts elements, not bytes, so a reader has to know the element type to find where
  // the sequence ends.
  static void put(Hand& h, const Cpp& v) {
    h.count(v.size());
    for (const auto& e : v) T::put(h, e);
  }
};
// The number of variants is stated by hand here and bounds the samples. The index written is the
// enumerator's own value, so this works only while enumerators are numbered from 1.
template <class E, int Variants>
struct Enum {
  using Cpp = E;
  static constexpr int kVariants = Variants;
  // Stays within 1 to Variants, because the decoder refuses 0 and anything past the last index.
  // With 4 variants a counter of 5 gives 5 % 4 + 1 = 2.
  static Cpp sample(Hand& h) { return static_cast<E>(h.next++ % Variants + 1); }
  static void put(Hand& h, Cpp v) { h.be(static_cast<std::uint32_t>(v), 4); }
};

// A record's fields in order: its boundary type and the member that holds it.
template <class T, class R, class M>
struct Field {
  // M is deduced from the record itself, so a member that changes type, say from a 32-bit to a
  // 64-bit number, stops the build here before any test runs.
  static_assert(std::is_same_v<typename T::Cpp, M>,
                "the field's declared type differs from its boundary type");
  using Type = T;
  // A pointer to member rather than a value, so the same field description serves for filling a
  // record and for reading one.
  M R::* member;
};
// T is named by the caller while R and M come from the pointer. A layout therefore never restates
// a member's C++ type, and the check in Field compares two independent sources.
template <class T, class R, class M>
constexpr Field<T, R, M> field(M R::* member) {
  return {member};
}

// Declared without a definition, so using Rec on a record that has no MIVO_LAYOUT fails to compile
// instead of testing nothing.
template <class R>
struct Layout;

// Gives a whole record the same sample and put interface as a plain boundary type. That is what
// lets records nest, as in Opt<Rec<FeedThumbnail>> or Seq<Rec<HttpHeader>>.
template <class R>
struct Rec {
  using Cpp = R;
  static Cpp sample(Hand& h) {
    R value{};
    // The fold over the comma operator runs strictly left to right, so fields draw their sample
    // numbers in layout order, and a nested record uses up its numbers before the next field
    // starts.
    std::apply([&](auto... f) { ((value.*f.member = decltype(f)::Type::sample(h)), ...); },
               Layout<R>::fields());
    return value;
  }
  // Fields are joined with no names, separators or record length, so position alone ties bytes to
  // a field. Two fields of the same type that trade places give the same size, and only their
  // distinct samples reveal it.
  static void put(Hand& h, const Cpp& v) {
    std::apply([&](auto... f) { (decltype(f)::Type::put(h, v.*f.member), ...); }, Layout<R>::fields());
  }
};

// Specialises Layout for one record. The field list is variadic because it contains commas, and
// the field count is taken from the tuple so that it cannot drift from the list.
#define MIVO_LAYOUT(R, ...)                                                                      \
  template <>                                                                                    \
  struct Layout<R> {                                                                             \
    static constexpr std::size_t kFields = std::tuple_size_v<decltype(std::tuple(__VA_ARGS__))>; \
    static auto fields() { return std::tuple(__VA_ARGS__); }                                     \
  }
// Pairs a boundary type with a member. The preprocessor splits arguments at commas even inside
// angle brackets, so Enum<LogLevel, 4> could not be written as T directly; the aliases below give
// such types comma-free names.
#define F(T, R, m) field<T>(&R::m)

using LogLevelT = Enum<LogLevel, 4>;
using LinkKindT = Enum<FfiLinkKind, 4>;
using OutcomeT = Enum<FfiMutationOutcome, 2>;
using SourceT = Enum<FfiQuerySource, 3>;
using ShapeT = Enum<FfiResultShape, 3>;
using RowKindT = Enum<FfiRowKind, 2>;
using SuggestionKindT = Enum<FfiSuggestionKind, 2>;

// Feed, cache and sync records.
MIVO_LAYOUT(FeedPrimaryMedia, F(Opt<Text>, FeedPrimaryMedia, media_object_id),
            F(Opt<Text>, FeedPrimaryMedia, read_url), F(Opt<Text>, FeedPrimaryMedia, expires_at),
            F(Opt<Text>, FeedPrimaryMedia, status), F(Opt<F64>, FeedPrimaryMedia, duration_ms));
// Nine optionals and nothing else, so a record with no values set encodes to nine zero bytes.
MIVO_LAYOUT(FeedThumbnail, F(Opt<Text>, FeedThumbnail, media_object_id),
            F(Opt<Text>, FeedThumbnail, read_url), F(Opt<Text>, FeedThumbnail, expires_at),
            F(Opt<Text>, FeedThumbnail, status), F(Opt<F64>, FeedThumbnail, width),
            F(Opt<F64>, FeedThumbnail, height), F(Opt<F64>, FeedThumbnail, aspect_ratio),
            F(Opt<Text>, FeedThumbnail, blurhash), F(Opt<Text>, FeedThumbnail, dominant_color));
// The two numbers are not optional: with both texts absent the record still takes 1 + 4 + 4 + 1 =
// 10 bytes.
MIVO_LAYOUT(FeedEvidence, F(Opt<Text>, FeedEvidence, status), F(U32, FeedEvidence, chunk_count),
            F(U32, FeedEvidence, version), F(Opt<Text>, FeedEvidence, source_hash));
// The smallest size of 67 given further down adds up from this list: ten texts at 4 bytes,
// seventeen optionals at 1, two booleans at 1 and two sequences at 4, so 40 + 17 + 2 + 8. An
// absent nested record costs one byte, whatever its own size.
MIVO_LAYOUT(FeedBookmark, F(Text, FeedBookmark, id), F(Text, FeedBookmark, display_title),
            F(Opt<Text>, FeedBookmark, preview_text), F(Text, FeedBookmark, source_platform),
            F(Opt<Text>, FeedBookmark, platform_display_name), F(Opt<Text>, FeedBookmark, source_host),
            F(Opt<Text>, FeedBookmark, source_permalink_url),
            F(Opt<Text>, FeedBookmark, source_original_shared_url), F(Opt<Text>, FeedBookmark, category),
            F(Opt<Text>, FeedBookmark, content_type), F(Opt<Text>, FeedBookmark, content_type_icon),
            F(Opt<Text>, FeedBookmark, media_kind), F(Bool, FeedBookmark, is_text_only),
            F(Text, FeedBookmark, status), F(Opt<Text>, FeedBookmark, status_reason),
            F(Bool, FeedBookmark, is_actively_processing), F(Opt<Text>, FeedBookmark, primary_media_id),
            F(Opt<Rec<FeedPrimaryMedia>>, FeedBookmark, primary_media),
            F(Opt<Text>, FeedBookmark, thumbnail_media_id),
            F(Opt<Rec<FeedThumbnail>>, FeedBookmark, thumbnail),
            F(Opt<Rec<FeedEvidence>>, FeedBookmark, evidence), F(Seq<Text>, FeedBookmark, tags),
            F(Opt<Text>, FeedBookmark, share_id), F(Opt<Text>, FeedBookmark, share_url),
            F(Seq<Text>, FeedBookmark, takeaways), F(Text, FeedBookmark, entities_json),
            F(Text, FeedBookmark, resources_json), F(Text, FeedBookmark, saved_at),
            F(Text, FeedBookmark, sort_at), F(Text, FeedBookmark, created_at),
            F(Text, FeedBookmark, updated_at));
MIVO_LAYOUT(FfiFeedPage, F(Seq<Rec<FeedBookmark>>, FfiFeedPage, bookmarks),
            F(Opt<Text>, FfiFeedPage, next_cursor));
// An optional boolean has three states on the wire: 00 for absent, 01 00 for false and 01 01 for
// true. Retyping one as a plain boolean would lose the difference between absent and false.
MIVO_LAYOUT(FfiFeedListOptions, F(Opt<Text>, FfiFeedListOptions, status),
            F(Opt<Text>, FfiFeedListOptions, category), F(Seq<Text>, FfiFeedListOptions, categories),
            F(Opt<Text>, FfiFeedListOptions, content_type), F(Seq<Text>, FfiFeedListOptions, content_types),
            F(Opt<Text>, FfiFeedListOptions, source_platform),
            F(Seq<Text>, FfiFeedListOptions, source_platforms), F(Opt<Bool>, FfiFeedListOptions, archived),
            F(Opt<Bool>, FfiFeedListOptions, pinned),
            F(Opt<Bool>, FfiFeedListOptions, include_thumbnail_read_urls));
// Here tags is one optional text, while in FeedBookmark it is a sequence of texts; the two
// encodings are not interchangeable.
MIVO_LAYOUT(FfiCachedBookmark, F(Text, FfiCachedBookmark, id),
            F(F64, FfiCachedBookmark, created_at_epoch_secs), F(Opt<Text>, FfiCachedBookmark, title),
            F(Opt<Text>, FfiCachedBookmark, summary), F(Opt<Text>, FfiCachedBookmark, tags),
            F(Opt<Text>, FfiCachedBookmark, caption), F(Opt<Text>, FfiCachedBookmark, note),
            F(Opt<Text>, FfiCachedBookmark, category), F(Blob, FfiCachedBookmark, payload));
MIVO_LAYOUT(FfiCachedRecord, F(Text, FfiCachedRecord, id), F(Blob, FfiCachedRecord, payload),
            F(Opt<F64>, FfiCachedRecord, expires_at_epoch_secs));
MIVO_LAYOUT(FfiCachedMediaUrl, F(Text, FfiCachedMediaUrl, media_object_id),
            F(Text, FfiCachedMediaUrl, variant), F(Text, FfiCachedMediaUrl, url),
            F(F64, FfiCachedMediaUrl, valid_until_epoch_secs));
// The optional payload keeps no payload, a single 00, apart from an empty one, which is 01
// followed by a zero count.
MIVO_LAYOUT(FfiQueuedMutation, F(Text, FfiQueuedMutation, id), F(Text, FfiQueuedMutation, owner_uid),
            F(Text, FfiQueuedMutation, method), F(Text, FfiQueuedMutation, path),
            F(Opt<Blob>, FfiQueuedMutation, payload), F(Text, FfiQueuedMutation, idempotency_key),
            F(F64, FfiQueuedMutation, created_at_epoch_secs), F(I64, FfiQueuedMutation, attempt_count),
            F(Opt<Text>, FfiQueuedMutation, last_error));
MIVO_LAYOUT(FfiDrainSummary, F(U32, FfiDrainSummary, applied), F(U32, FfiDrainSummary, discarded),
            F(Bool, FfiDrainSummary, stopped_on_transient));
// Six 32-bit numbers in a row have the same size and type, so a swap among them changes neither
// the length nor the build. The differing sample values are what catch it.
MIVO_LAYOUT(SyncPullReport, F(U32, SyncPullReport, applied), F(U32, SyncPullReport, removed),
            F(U32, SyncPullReport, bookmarks_applied), F(U32, SyncPullReport, records_applied),
            F(U32, SyncPullReport, collections_applied), F(U32, SyncPullReport, memberships_applied),
            F(Seq<Text>, SyncPullReport, invalidated_namespaces));
// Transport, notes, query and companion records.
MIVO_LAYOUT(HttpHeader, F(Text, HttpHeader, name), F(Text, HttpHeader, value));
MIVO_LAYOUT(FfiHttpRequest, F(Text, FfiHttpRequest, method), F(Text, FfiHttpRequest, url),
            F(Seq<Rec<HttpHeader>>, FfiHttpRequest, headers), F(Opt<Blob>, FfiHttpRequest, body));
// The body comes before the headers here, the reverse of FfiHttpRequest, so neither list can be
// copied from the other.
MIVO_LAYOUT(FfiHttpResponse, F(U16, FfiHttpResponse, status), F(Blob, FfiHttpResponse, body),
            F(Seq<Rec<HttpHeader>>, FfiHttpResponse, headers));
// The trailing underscore in namespace_ is there because namespace is a C++ keyword. Names never
// reach the wire, so it does not affect the bytes.
MIVO_LAYOUT(FfiHttpCacheRule, F(Text, FfiHttpCacheRule, path), F(Bool, FfiHttpCacheRule, prefix),
            F(Text, FfiHttpCacheRule, namespace_), F(F64, FfiHttpCacheRule, fresh_secs),
            F(F64, FfiHttpCacheRule, stale_secs));
MIVO_LAYOUT(FfiHttpInvalidationRule, F(Text, FfiHttpInvalidationRule, path),
            F(Bool, FfiHttpInvalidationRule, prefix), F(Seq<Text>, FfiHttpInvalidationRule, namespaces));
MIVO_LAYOUT(FfiAuthToken, F(Text, FfiAuthToken, token), F(U64, FfiAuthToken, expires_at_epoch_secs));
MIVO_LAYOUT(FfiTitleRow, F(Text, FfiTitleRow, id), F(Text, FfiTitleRow, title));
MIVO_LAYOUT(FfiLinkRef, F(LinkKindT, FfiLinkRef, kind), F(Text, FfiLinkRef, target_id),
            F(Text, FfiLinkRef, raw_text), F(Text, FfiLinkRef, display_title));
MIVO_LAYOUT(FfiNoteCandidate, F(Text, FfiNoteCandidate, id), F(Text, FfiNoteCandidate, title),
            F(Seq<Text>, FfiNoteCandidate, tags), F(Text, FfiNoteCandidate, body));
MIVO_LAYOUT(FfiLinkSuggestion, F(Text, FfiLinkSuggestion, id), F(SuggestionKindT, FfiLinkSuggestion, kind),
            F(Text, FfiLinkSuggestion, title), F(F64, FfiLinkSuggestion, score),
            F(Seq<Text>, FfiLinkSuggestion, reasons));
// The only record laid out here with a map field; its rows travel as an argument of ffi_run_query.
MIVO_LAYOUT(FfiQueryRow, F(Text, FfiQueryRow, id), F(Text, FfiQueryRow, title),
            F(RowKindT, FfiQueryRow, kind), F(Map, FfiQueryRow, fields), F(Seq<Text>, FfiQueryRow, tags));
MIVO_LAYOUT(FfiQueryResultRow, F(Text, FfiQueryResultRow, id), F(Text, FfiQueryResultRow, title),
            F(RowKindT, FfiQueryResultRow, kind), F(Seq<Text>, FfiQueryResultRow, cells));
MIVO_LAYOUT(FfiQueryResult, F(ShapeT, FfiQueryResult, shape), F(Seq<Text>, FfiQueryResult, columns),
            F(Seq<Rec<FfiQueryResultRow>>, FfiQueryResult, rows), F(U32, FfiQueryResult, total));
MIVO_LAYOUT(FfiPairMaterial, F(Text, FfiPairMaterial, pairing_key), F(Text, FfiPairMaterial, pair_id));
MIVO_LAYOUT(FfiCompanionPairingPayload, F(Text, FfiCompanionPairingPayload, enrollment_id),
            F(Text, FfiCompanionPairingPayload, secret), F(Text, FfiCompanionPairingPayload, pairing_key),
            F(Text, FfiCompanionPairingPayload, pair_id),
            F(I64, FfiCompanionPairingPayload, expires_at_millis),
            F(Text, FfiCompanionPairingPayload, mac_device_id),
            F(Text, FfiCompanionPairingPayload, mac_public_key),
            F(Text, FfiCompanionPairingPayload, mac_display_name));

// One record: its name, its field count as laid out, and its smallest encoding where the layout
// gives one (every text and byte array empty, every optional absent, every sequence empty).
struct RecordCase {
  // Also becomes the test's name suffix, so it must be unique in the list and made of characters
  // valid in an identifier.
  const char* name;
  std::size_t fields;
  std::size_t smallest;  // 0: not given
  // Hides the record type behind one signature, so cases for different records can sit in a single
  // parameter list. It receives the two numbers above as arguments.
  std::function<void(std::size_t, std::size_t)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in RecordCase's namespace.
// Without it a failing case would be printed as a dump of the struct's raw bytes.
void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }

// Builds the case for R. The lambda captures nothing, because the record type is fixed by the
// template argument and the numbers arrive when it is called.
template <class R>
RecordCase record(const char* name, std::size_t smallest = 0) {
  return {name, Layout<R>::kFields, smallest, [](std::size_t fields, std::size_t least) {
            Hand h;
            const R value = Rec<R>::sample(h);
            Rec<R>::put(h, value);
            const Bytes generated = rt::encode(value);
            EXPECT_EQ(std::string(generated.begin(), generated.end()), h.bytes) << "encoding";
            R back{};
            // Decodes the hand-written bytes, not the generated ones, so an encoder and decoder
            // that share the same mistake cannot cancel each other out.
            EXPECT_NO_THROW(back = rt::decode<R>(h.bytes)) << "decoding the hand bytes";
            EXPECT_TRUE(back == value) << "decoded values";
            // A decoder that stops at the last field it knows would accept this extra byte, and so
            // would miss a field appended by the other side.
            EXPECT_ANY_THROW(rt::decode<R>(h.bytes + std::string(1, '\0'))) << "a byte left over";
            EXPECT_GT(fields, 0u);
            // R{} has empty texts and sequences and absent optionals, so its size is the sum of
            // the fixed parts. For FfiHttpResponse that is 2 + 4 + 4 = 10.
            if (least != 0) EXPECT_EQ(rt::encode(R{}).size(), least) << "smallest encoding";
          }};
}

class RecordLayout : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordLayout, EncodesAndDecodesFieldForFieldAsLaidOut) {
  const RecordCase& c = GetParam();
  // Adds the record's name to each failure inside check, whose own messages say just which step
  // went wrong.
  SCOPED_TRACE(c.name);
  c.check(c.fields, c.smallest);
}

// A record needs a line here as well as its layout to get a case of its own. The sizes are worked
// out by hand from the layouts: 4 for a text, byte array or sequence, 1 for an optional or
// boolean, and a number's own width. The final lambda turns the record's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    EveryRecord, RecordLayout,
    ::testing::Values(
        record<FeedBookmark>("FeedBookmark", 67), record<FeedPrimaryMedia>("FeedPrimaryMedia", 5),
        record<FeedThumbnail>("FeedThumbnail", 9), record<FeedEvidence>("FeedEvidence", 10),
        record<FfiFeedPage>("FfiFeedPage", 5), record<FfiFeedListOptions>("FfiFeedListOptions", 19),
        record<FfiCachedBookmark>("FfiCachedBookmark", 22), record<FfiCachedRecord>("FfiCachedRecord", 9),
        record<FfiCachedMediaUrl>("FfiCachedMediaUrl", 20),
        record<FfiQueuedMutation>("FfiQueuedMutation", 38), record<FfiDrainSummary>("FfiDrainSummary", 9),
        record<SyncPullReport>("SyncPullReport", 28), record<HttpHeader>("HttpHeader", 8),
        record<FfiHttpRequest>("FfiHttpRequest", 13), record<FfiHttpResponse>("FfiHttpResponse", 10),
        record<FfiHttpCacheRule>("FfiHttpCacheRule"),
        record<FfiHttpInvalidationRule>("FfiHttpInvalidationRule"), record<FfiAuthToken>("FfiAuthToken", 12),
        record<FfiTitleRow>("FfiTitleRow", 8), record<FfiLinkRef>("FfiLinkRef"),
        record<FfiNoteCandidate>("FfiNoteCandidate", 16), record<FfiLinkSuggestion>("FfiLinkSuggestion"),
        record<FfiQueryRow>("FfiQueryRow"), record<FfiQueryResultRow>("FfiQueryResultRow"),
        record<FfiQueryResult>("FfiQueryResult"), record<FfiPairMaterial>("FfiPairMaterial", 8),
        record<FfiCompanionPairingPayload>("FfiCompanionPairingPayload", 36)),
    [](const auto& info) { return std::string(info.param.name); });

// Enumerations: each variant's index, counted from 1 in declared order, and no index past the last.
template <class E>
std::vector<std::int32_t> indexes(std::initializer_list<E> variants) {
  // Only EXPECT checks can be used in this function, since GoogleTest's ASSERT macros return
  // without a value and need a void function.
  std::vector<std::int32_t> out;
  for (E v : variants) {
    const Bytes bytes = rt::encode(v);
    EXPECT_EQ(rt::decode<E>(std::string(bytes.begin(), bytes.end())), v);
    // Collects the enumerator's own value, which the caller compares with 1, 2, 3 and so on.
    // Together with the round trip above, this holds both the numbering and the declared order.
    out.push_back(static_cast<std::int32_t>(v));
    EXPECT_EQ(bytes.size(), 4u);
  }
  Hand h;
  // Uses the 4-byte count writer to produce an index one past the end, for example 5 for the four
  // log levels. If the interface gains a variant there, this decodes and the test fails until the
  // list is extended.
  h.count(variants.size() + 1);
  EXPECT_ANY_THROW(rt::decode<E>(h.bytes)) << "an index past the last variant";
  EXPECT_ANY_THROW(rt::decode<E>(std::string(4, '\0'))) << "index 0";
  return out;
}

TEST(EnumLayout, EveryVariantHasItsIndexAndThereAreNoOthers) {
  using V = std::vector<std::int32_t>;
  // The parentheses around V{...} keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(indexes({LogLevel::debug, LogLevel::info, LogLevel::warn, LogLevel::error}), (V{1, 2, 3, 4}));
  EXPECT_EQ(indexes({FfiLinkKind::note, FfiLinkKind::bookmark, FfiLinkKind::entity, FfiLinkKind::tag}),
            (V{1, 2, 3, 4}));
  EXPECT_EQ(indexes({FfiMutationOutcome::applied, FfiMutationOutcome::enqueued}), (V{1, 2}));
  EXPECT_EQ(indexes({FfiQuerySource::notes, FfiQuerySource::bookmarks, FfiQuerySource::all}), (V{1, 2, 3}));
  EXPECT_EQ(indexes({FfiResultShape::table, FfiResultShape::list, FfiResultShape::count}), (V{1, 2, 3}));
  EXPECT_EQ(indexes({FfiRowKind::note, FfiRowKind::bookmark}), (V{1, 2}));
  EXPECT_EQ(indexes({FfiSuggestionKind::note, FfiSuggestionKind::bookmark}), (V{1, 2}));
}

// Error values: the variant's index, then its fields.
TEST(ErrorLayout, EveryVariantIsItsIndexThenItsFields) {
  // Pairs generated bytes with hand-written ones, so errors of different C++ types can share one
  // table.
  struct Case {
    Bytes generated;
    std::string hand;
  };
  const auto text = [](std::string_view s) {
    Hand h;
    Text::put(h, std::string(s));
    return h.bytes;
  };
  const auto index = [](std::uint32_t i) {
    Hand h;
    h.be(i, 4);
    return h.bytes;
  };
  // The Http case reads in full 00 00 00 03, 01 94, 00 00 00 01, 78: index 3, status 404 in two
  // bytes, then the text. HostError numbers its variants from 1 on its own, so an index means
  // nothing without knowing which error type is expected.
  const std::vector<Case> cases = {
      {rt::encode(MivoError::Transport("a")), index(1) + text("a")},
      {rt::encode(MivoError::Auth("b")), index(2) + text("b")},
      {rt::encode(MivoError::Http(404, "x")), index(3) + std::string("\x01\x94", 2) + text("x")},
      {rt::encode(MivoError::Decode("d")), index(4) + text("d")},
      {rt::encode(MivoError::Store("s")), index(5) + text("s")},
      {rt::encode(MivoError::Query("q")), index(6) + text("q")},
      {rt::encode(HostError::Failed("timeout")), index(1) + text("timeout")},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(c.generated.begin(), c.generated.end()), c.hand);
  using C = CompanionCryptoError::Variant;
  // These variants carry no fields, so the four index bytes are the whole encoding. The list's
  // order is the contract: position i must encode as i + 1.
  const std::vector<C> crypto = {C::InvalidPairingKey, C::InvalidPairingCode, C::PayloadTooLarge,
                                 C::InvalidEnvelope,   C::ExpiredEnvelope,    C::ReplayedEnvelope,
                                 C::EncryptionFailed,  C::InvalidDeviceProof};
  for (std::size_t i = 0; i < crypto.size(); ++i) {
    CompanionCryptoError e;
    e.variant = crypto[i];
    const Bytes bytes = rt::encode(e);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), index(static_cast<std::uint32_t>(i + 1)));
  }
  EXPECT_EQ(rt::decode<MivoError>(index(3) + std::string("\x01\x94", 2) + text("x")).body, "x");
  // Each index is one past the last variant of its type: 7 after six, 2 after one and 9 after
  // eight. A well-formed text follows where the variants carry one, leaving the index as the
  // reason for refusal.
  EXPECT_ANY_THROW(rt::decode<MivoError>(index(7) + text("x")));
  EXPECT_ANY_THROW(rt::decode<HostError>(index(2) + text("x")));
  EXPECT_ANY_THROW(rt::decode<CompanionCryptoError>(index(9)));
}

// Entries: the C signature of every operation as laid out. Values that travel in a buffer are an
// FfiBuffer, a boolean a signed byte, a number itself, an object a handle, a host callback object
// its 64-bit host handle; the call status comes last.
using B = FfiBuffer;
using S = FfiCallStatus*;
using H = void*;
// Checked entirely at compile time, so a changed signature stops the build and the message names
// the entry. The type is variadic because a function pointer's parameter list contains commas.
#define MIVO_SIGNATURE(entry, ...) \
  static_assert(std::is_same_v<decltype(&entry), __VA_ARGS__>, #entry " has another signature")

// Stand-alone functions.
MIVO_SIGNATURE(ffi_certificate_sha256_hex, B (*)(B, S));
MIVO_SIGNATURE(ffi_companion_device_id, B (*)(B, S));
MIVO_SIGNATURE(ffi_companion_pair_material, B (*)(B, S));
MIVO_SIGNATURE(ffi_detect_platform, B (*)(B, S));
MIVO_SIGNATURE(ffi_extract_wikilinks, B (*)(B, B, B, S));
MIVO_SIGNATURE(ffi_is_instagram_reel, std::int8_t (*)(B, S));
MIVO_SIGNATURE(ffi_is_youtube_video_url, std::int8_t (*)(B, S));
MIVO_SIGNATURE(ffi_normalize_url, B (*)(B, S));
MIVO_SIGNATURE(ffi_parse_companion_pairing_key, B (*)(B, S));
// The second argument is a plain 64-bit number passed by value, so just the first one needs
// decoding from a buffer.
MIVO_SIGNATURE(ffi_parse_companion_pairing_payload, B (*)(B, std::int64_t, S));
MIVO_SIGNATURE(ffi_query_source, B (*)(B, S));
MIVO_SIGNATURE(ffi_run_query, B (*)(B, B, S));
MIVO_SIGNATURE(ffi_verify_pinned_certificate, std::int8_t (*)(B, B, S));
// Returns a buffer, not a number, because the score is optional and a bare integer has no way to
// say absent.
MIVO_SIGNATURE(ffi_wikilink_score, B (*)(B, B, S));
// The companion cipher.
MIVO_SIGNATURE(ffi_fficompanioncipher_open, B (*)(H, B, B, S));
MIVO_SIGNATURE(ffi_fficompanioncipher_seal, B (*)(H, B, B, S));
// Core-made callback objects.
MIVO_SIGNATURE(ffi_ffihttptransport_execute, B (*)(H, B, S));
// With no return value, the call status is the sole sign of whether the call succeeded.
MIVO_SIGNATURE(ffi_ffioutboxstore_enqueue, void (*)(H, B, S));
MIVO_SIGNATURE(ffi_ffioutboxstore_pending, B (*)(H, B, std::uint32_t, S));
MIVO_SIGNATURE(ffi_ffioutboxstore_complete, void (*)(H, B, B, S));
MIVO_SIGNATURE(ffi_ffioutboxstore_record_failure, void (*)(H, B, B, B, S));
MIVO_SIGNATURE(ffi_ffitokenprovider_fresh_token, B (*)(H, S));
MIVO_SIGNATURE(ffi_logsink_log, void (*)(H, B, B, S));
// The client.
MIVO_SIGNATURE(ffi_mivoclient_cache_bookmark, B (*)(H, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_cache_delete_all_records, void (*)(H, B, S));
MIVO_SIGNATURE(ffi_mivoclient_cache_delete_bookmark, void (*)(H, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_cache_delete_record, void (*)(H, B, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_cache_delete_records, void (*)(H, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_cache_load_bookmarks, B (*)(H, B, std::uint32_t, S));
MIVO_SIGNATURE(ffi_mivoclient_cache_load_records, B (*)(H, B, B, std::uint32_t, S));
MIVO_SIGNATURE(ffi_mivoclient_cache_merge_bookmarks, void (*)(H, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_cache_prune_expired_records, void (*)(H, double, S));
MIVO_SIGNATURE(ffi_mivoclient_cache_record, B (*)(H, B, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_cache_replace_bookmarks, void (*)(H, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_cache_replace_records, void (*)(H, B, B, B, S));
// Mixes buffers with a 32-bit number and a signed byte, so a host binding that passes either of
// those as a buffer would misread each argument after it.
MIVO_SIGNATURE(ffi_mivoclient_cache_search_bookmarks, B (*)(H, B, B, B, std::uint32_t, std::int8_t, S));
MIVO_SIGNATURE(ffi_mivoclient_cache_upsert_bookmark, void (*)(H, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_cache_upsert_record, void (*)(H, B, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_cached_media_url, B (*)(H, B, B, B, double, S));
MIVO_SIGNATURE(ffi_mivoclient_clear_cached_data, void (*)(H, B, S));
MIVO_SIGNATURE(ffi_mivoclient_configure_http_cache, void (*)(H, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_delete_media_urls, void (*)(H, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_drain_outbox, B (*)(H, B, S));
MIVO_SIGNATURE(ffi_mivoclient_http_cache_invalidate, void (*)(H, B, S));
MIVO_SIGNATURE(ffi_mivoclient_is_self_hosted, std::int8_t (*)(H, S));
MIVO_SIGNATURE(ffi_mivoclient_list_bookmarks, B (*)(H, B, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_load_feed, B (*)(H, B, std::uint32_t, std::int8_t, S));
MIVO_SIGNATURE(ffi_mivoclient_load_home_feed, B (*)(H, B, B, B, S));
// The count comes back directly, so a caller has to look at the status before relying on it.
MIVO_SIGNATURE(ffi_mivoclient_outbox_pending_count, std::uint32_t (*)(H, B, S));
MIVO_SIGNATURE(ffi_mivoclient_perform_or_enqueue, B (*)(H, B, B, B, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_pinned_cert_sha256, B (*)(H, S));
MIVO_SIGNATURE(ffi_mivoclient_set_active_owner, void (*)(H, B, S));
MIVO_SIGNATURE(ffi_mivoclient_set_self_host_config, void (*)(H, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_store_media_url, void (*)(H, B, B, S));
MIVO_SIGNATURE(ffi_mivoclient_suggest_links, B (*)(H, B, B, B, B, std::uint32_t, S));
MIVO_SIGNATURE(ffi_mivoclient_sync_pull, B (*)(H, S));
// The constructors.
MIVO_SIGNATURE(ffi_fficompanioncipher_new, H (*)(B, B, B, B, B, B, S));
// Constructors take no handle and return one. The three 64-bit arguments sit between buffers, and
// their order matters because swapping them would still satisfy this signature.
MIVO_SIGNATURE(ffi_mivoclient_new,
               H (*)(B, B, B, std::uint64_t, std::uint64_t, std::uint64_t, B, B, B, B, B, S));
// The frame's own entries.
MIVO_SIGNATURE(ffi_buffer_free, void (*)(B, S));
// Takes FfiForeignBytes, a view of the caller's memory, where the other entries take an FfiBuffer.
MIVO_SIGNATURE(ffi_buffer_from_bytes, B (*)(FfiForeignBytes, S));
// Has neither arguments nor a call status, so it cannot report a failure and can be called before
// anything else is agreed.
MIVO_SIGNATURE(ffi_contract_version, std::uint32_t (*)());

// frame_test.cpp passes the same number to check_interface, so a new contract version has to be
// changed in both places.
TEST(EntryLayout, TheContractVersionIsTheOneLaidOut) { EXPECT_EQ(ffi_contract_version(), 29u); }

}  // namespace
}  // namespace mivo_ffi::testing
