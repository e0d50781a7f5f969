/*
 * Calls the exported entries as a host would: arguments are packed into buffers, a status is
 * passed last, and the result is decoded from the returned buffer. The status code decides how to
 * read the rest: 0 is success, 1 means the error buffer holds an encoded error value, and 2 means
 * it holds a plain message, as for a bad argument. Object handles carry references that a method
 * call consumes, so a handle needed again is cloned first. The tests cover buffers, the version
 * and checksum handshake, argument decoding, stand-alone functions, the cipher object and callback
 * handles.
 */
#include <gtest/gtest.h>

#include <array>

#include "contract.hpp"
#include "helpers.hpp"

namespace mivo_ffi::testing {
namespace {

// Copies the expected values out of the checksum table, giving a list that matches by construction
// and that a test can then alter.
std::vector<std::uint16_t> built_checksums() {
  std::vector<std::uint16_t> out;
  for (const auto& entry : kChecksumEntries) out.push_back(entry.expected);
  return out;
}

TEST(Frame, BufferEntriesCheckTheirInvariants) {
  Status s1;
  // A null pointer is accepted when the length is 0. The buffer that comes back still has a
  // non-null data pointer, so null must not be used as the sign of emptiness.
  FfiBuffer empty = ffi_buffer_from_bytes(FfiForeignBytes{0, nullptr}, &s1);
  EXPECT_EQ(s1.code(), 0);
  EXPECT_EQ(empty.length, 0u);
  EXPECT_EQ(empty.capacity, 0u);
  EXPECT_NE(empty.data, nullptr);
  Status s2;
  ffi_buffer_free(empty, &s2);
  // The all-zero buffer that never came from an allocation may be freed too. Both calls share one
  // status, so a failure in either shows in the check below.
  ffi_buffer_free(FfiBuffer{0, 0, nullptr}, &s2);
  EXPECT_EQ(s2.code(), 0);

  const uint8_t byte = 7;
  Status negative;
  // The pointer is valid here, so the negative length alone causes the refusal.
  ffi_buffer_from_bytes(FfiForeignBytes{-1, &byte}, &negative);
  EXPECT_EQ(negative.code(), 2);
  EXPECT_EQ(negative.error(), "bytes length negative or overflowed");
  Status null_data;
  ffi_buffer_from_bytes(FfiForeignBytes{5, nullptr}, &null_data);
  EXPECT_EQ(null_data.code(), 2);
  EXPECT_NE(null_data.error().find("null"), std::string::npos);

  // Two of these claim a size without any data, and the third points at a local variable with
  // sizes that contradict each other. They have to be refused before any release, since freeing a
  // local's address is undefined behaviour.
  for (FfiBuffer bad :
       {FfiBuffer{4, 0, nullptr}, FfiBuffer{0, 4, nullptr}, FfiBuffer{1, 2, const_cast<uint8_t*>(&byte)}}) {
    Status s;
    ffi_buffer_free(bad, &s);
    EXPECT_EQ(s.code(), 2);
    EXPECT_FALSE(s.error().empty());
  }
}

TEST(Frame, ContractCheckPassesAndFailsCleanlyOnAMismatch) {
  EXPECT_EQ(ffi_contract_version(), 29u);
  auto checksums = built_checksums();
  ASSERT_EQ(checksums.size(), std::size_t{MIVO_FFI_CHECKSUM_COUNT});
  // An empty optional means the interfaces agree; otherwise it holds the message to show.
  EXPECT_EQ(check_interface(29, checksums), std::nullopt);
  EXPECT_EQ(ffi_checksum_mivoclient_new(), MIVO_FFI_CHECKSUM_MIVOCLIENT_NEW);

  auto version = check_interface(28, checksums);
  ASSERT_TRUE(version);
  EXPECT_NE(version->find("contract version mismatch"), std::string::npos);
  EXPECT_NE(version->find("Clean and rebuild"), std::string::npos);

  // Flipping one bit of a single entry is enough to fail, and the message must name that entry.
  checksums[5] ^= 1;
  auto checksum = check_interface(29, checksums);
  ASSERT_TRUE(checksum);
  EXPECT_NE(checksum->find(std::string("interface checksum mismatch for ") + kChecksumEntries[5].name),
            std::string::npos);
  EXPECT_FALSE(check_interface(29, std::span(checksums).first(57)) == std::nullopt);
}

TEST(Frame, TextArgumentsMustBeUtf8) {
  Status s;
  ffi_detect_platform(buf("https://x.com/\xFF"), &s);
  ASSERT_EQ(s.code(), 2);
  EXPECT_EQ(s.error(), "Failed to convert arg 'url': invalid utf-8 sequence of 1 bytes from index 14");
  Status ok;
  EXPECT_EQ(take(ffi_detect_platform(buf("https://www.youtube.com/watch?v=1"), &ok)), "youtube");
  EXPECT_EQ(ok.code(), 0);
  EXPECT_EQ(ok.st.error_buf.data, nullptr);  // a success leaves the status untouched
}

TEST(Frame, ArgumentDecodingNamesTheFirstBadArgument) {
  FfiQueryRow row{"r", "T", FfiRowKind::note, {}, {}};
  Bytes rows = rt::encode(std::vector<FfiQueryRow>{row});
  // Counting back from the end: 4 bytes of empty tags, 4 of empty fields and 4 of kind, then + 3
  // for the kind's lowest byte. The encoding is 26 bytes long, so this is byte 17. The value 3 is
  // one past the last row kind.
  rows[rows.size() - 4 - 4 - 4 + 3] = 3;  // the kind of the only row
  Status s;
  ffi_run_query(buf("LIST"), buf(std::string_view(reinterpret_cast<const char*>(rows.data()), rows.size())),
                &s);
  ASSERT_EQ(s.code(), 2);
  EXPECT_EQ(s.error(), "Failed to convert arg 'rows': Invalid FfiRowKind enum value: 3");

  Status junk;
  // Input that is not a URL gives an absent result with code 0, not an error, so callers must
  // check the optional.
  EXPECT_EQ(dec<std::optional<std::string>>(ffi_normalize_url(buf("a b"), &junk)), std::nullopt);
  EXPECT_EQ(junk.code(), 0);
}

TEST(Frame, QueryFunctionsReportParseErrorsAsMivoError) {
  Status blank;
  ffi_query_source(buf("   "), &blank);
  ASSERT_EQ(blank.code(), 1);
  // With code 1 the error buffer is decoded as a value, so the variant and its text can be
  // compared together.
  EXPECT_EQ(blank.error_value<MivoError>(), MivoError::Query("MivoQuery is empty."));

  Status source;
  EXPECT_EQ(dec<FfiQuerySource>(ffi_query_source(buf("table from BOOKMARKS"), &source)),
            FfiQuerySource::bookmarks);

  // The bookmark sits between two notes. LIST with no source returns just the notes, so the second
  // result row is "Two" and the total is 2, not 3.
  std::vector<FfiQueryRow> rows = {{"n1", "One", FfiRowKind::note, {}, {}},
                                   {"b1", "B", FfiRowKind::bookmark, {}, {}},
                                   {"n2", "Two", FfiRowKind::note, {}, {}}};
  Status run;
  auto result = dec<FfiQueryResult>(ffi_run_query(buf("LIST"), enc(rows), &run));
  EXPECT_EQ(result.shape, FfiResultShape::list);
  EXPECT_EQ(result.columns, std::vector<std::string>{"title"});
  ASSERT_EQ(result.rows.size(), 2u);
  EXPECT_EQ(result.rows[1].cells, std::vector<std::string>{"Two"});
  EXPECT_EQ(result.total, 2u);
}

TEST(Frame, StandAloneFunctionsPassValuesThrough) {
  // One status serves the whole run of successful calls. Successes do not reset it, so the code
  // check at the end would show a failure from any of them.
  Status s;
  auto refs = dec<std::vector<FfiLinkRef>>(
      ffi_extract_wikilinks(buf("see [[Alpha]]"), enc(std::vector<FfiTitleRow>{{"n1", "Alpha"}}),
                            enc(std::vector<FfiTitleRow>{}), &s));
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(refs[0].kind, FfiLinkKind::note);
  EXPECT_EQ(refs[0].target_id, "n1");
  EXPECT_EQ(dec<std::optional<std::int64_t>>(ffi_wikilink_score(buf("Alpha"), buf("al"), &s)),
            std::optional<std::int64_t>(995));
  EXPECT_EQ(ffi_is_youtube_video_url(buf("https://youtu.be/abc"), &s), 1);
  EXPECT_EQ(ffi_is_instagram_reel(buf("https://instagram.com/reel/x"), &s), 1);
  EXPECT_EQ(dec<std::optional<std::string>>(ffi_normalize_url(buf("  example.com/a "), &s)),
            std::optional<std::string>("https://example.com/a"));
  // This is the well-known SHA-256 digest of empty input, written in lower-case hex. The pin check
  // that follows passes the same digest in upper case and must still match.
  EXPECT_EQ(take(ffi_certificate_sha256_hex(enc(Bytes{}), &s)),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(ffi_verify_pinned_certificate(
                buf("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"), enc(Bytes{}), &s),
            1);
  EXPECT_EQ(s.code(), 0);

  // The key goes out as pairing text and must come back as the same 32 bytes.
  Bytes key(32, 7);
  auto material = dec<FfiPairMaterial>(ffi_companion_pair_material(enc(key), &s));
  EXPECT_EQ(dec<Bytes>(ffi_parse_companion_pairing_key(buf(material.pairing_key), &s)), key);
  Status bad_key;
  ffi_companion_pair_material(enc(Bytes(31, 7)), &bad_key);
  ASSERT_EQ(bad_key.code(), 1);
  // The length is given explicitly because the literal starts with zero bytes and would otherwise
  // become an empty string. Index 1 is InvalidPairingKey, caused by the 31-byte key.
  EXPECT_EQ(bad_key.error(), std::string("\0\0\0\x01", 4));
  Status bad_link;
  ffi_parse_companion_pairing_payload(buf("mivo://companion-pair/x"), 0, &bad_link);
  ASSERT_EQ(bad_link.code(), 1);
  EXPECT_EQ(bad_link.error(), std::string("\0\0\0\x02", 4));
}

TEST(Frame, CipherObjectSealsOpensAndCountsReferences) {
  Bytes key(32, 1);
  Status s;
  // Both objects get the same key and pair id, so what one seals the other can open. The four
  // absent optionals leave out any device identity.
  void* mac = ffi_fficompanioncipher_new(enc(key), buf("pair"), enc(std::optional<std::string>()),
                                         enc(std::optional<Bytes>()), enc(std::optional<std::string>()),
                                         enc(std::optional<Bytes>()), &s);
  void* phone = ffi_fficompanioncipher_new(enc(key), buf("pair"), enc(std::optional<std::string>()),
                                           enc(std::optional<Bytes>()), enc(std::optional<std::string>()),
                                           enc(std::optional<Bytes>()), &s);
  ASSERT_EQ(s.code(), 0);
  ASSERT_NE(mac, nullptr);
  // Cloning returns the same pointer and adds a reference. From here mac holds two: seal consumes
  // one and the free at the end releases the other.
  EXPECT_EQ(ffi_fficompanioncipher_clone(mac, &s), mac);
  Bytes envelope = dec<Bytes>(ffi_fficompanioncipher_seal(mac, enc(Bytes{'h', 'i'}), buf("mac"), &s));
  EXPECT_EQ(dec<Bytes>(ffi_fficompanioncipher_open(ffi_fficompanioncipher_clone(phone, &s), enc(envelope),
                                                   buf("mac"), &s)),
            (Bytes{'h', 'i'}));
  Status replay;
  // The same object gets the same envelope a second time and answers with index 6,
  // ReplayedEnvelope. The clone is consumed by the failed call as well, so phone still needs just
  // one free.
  ffi_fficompanioncipher_open(ffi_fficompanioncipher_clone(phone, &s), enc(envelope), buf("mac"), &replay);
  ASSERT_EQ(replay.code(), 1);
  EXPECT_EQ(replay.error(), std::string("\0\0\0\x06", 4));
  EXPECT_EQ(s.code(), 0);
  ffi_fficompanioncipher_free(mac, &s);  // the reference the seal call did not consume was the clone
  ffi_fficompanioncipher_free(phone, &s);
  EXPECT_EQ(s.code(), 0);

  Status short_key;
  // A failed constructor returns null along with the error, so there is no handle to free.
  EXPECT_EQ(ffi_fficompanioncipher_new(enc(Bytes(31, 1)), buf("pair"), enc(std::optional<std::string>()),
                                       enc(std::optional<Bytes>()), enc(std::optional<std::string>()),
                                       enc(std::optional<Bytes>()), &short_key),
            nullptr);
  ASSERT_EQ(short_key.code(), 1);
  EXPECT_EQ(short_key.error(), std::string("\0\0\0\x01", 4));
  // Half an identity is refused rather than silently sealing without proof.
  Status half;
  EXPECT_EQ(ffi_fficompanioncipher_new(enc(key), buf("pair"), enc(std::optional<std::string>("dev")),
                                       enc(std::optional<Bytes>()), enc(std::optional<std::string>()),
                                       enc(std::optional<Bytes>()), &half),
            nullptr);
  ASSERT_EQ(half.code(), 1);
  // Index 8 is InvalidDeviceProof: a device id was given without the other identity values.
  EXPECT_EQ(half.error(), std::string("\0\0\0\x08", 4));

  Status null_free;
  ffi_fficompanioncipher_free(nullptr, &null_free);
  ASSERT_EQ(null_free.code(), 2);
  EXPECT_EQ(null_free.error(), "assertion failed: !ptr.is_null()");
}

// A log sink implemented by the core, reached through the opposite-direction entries.
class RecordingSink final : public LogSink {
 public:
  // Takes the message by value and moves it into the list, so each recorded line owns its text.
  void log(LogLevel level, std::string message) override { lines.emplace_back(level, std::move(message)); }
  std::vector<std::pair<LogLevel, std::string>> lines;
};

TEST(Frame, CoreMadeCallbackHandlesCloneIntoNewCells) {
  auto sink = std::make_shared<RecordingSink>();
  void* handle = rt::new_callback_handle<LogSink>(sink);
  Status s;
  // Unlike the cipher's clone, this returns a different pointer. Both handles lead to the same
  // sink, and each has to be consumed or freed once.
  void* other = ffi_logsink_clone(handle, &s);
  EXPECT_NE(other, handle);
  ffi_logsink_log(other, enc(LogLevel::warn), buf("hello"), &s);  // consumes `other`
  ASSERT_EQ(s.code(), 0);
  ASSERT_EQ(sink->lines.size(), 1u);
  EXPECT_EQ(sink->lines[0], std::make_pair(LogLevel::warn, std::string("hello")));

  Status zero_level;
  // Four zero bytes decode to index 0, which no variant has. The explicit length is needed because
  // the literal is nothing but zeros.
  ffi_logsink_log(ffi_logsink_clone(handle, &s), buf(std::string_view("\0\0\0\0", 4)), buf("x"), &zero_level);
  ASSERT_EQ(zero_level.code(), 2);
  EXPECT_EQ(zero_level.error(), "Failed to convert arg 'level': Invalid LogLevel enum value: 0");
  ffi_logsink_free(handle, &s);
  EXPECT_EQ(s.code(), 0);
  // Back to the test's own reference: the consumed clone, the clone passed to the failed call and
  // the freed handle have each let go of the sink.
  EXPECT_EQ(sink.use_count(), 1);
}

}  // namespace
}  // namespace mivo_ffi::testing
