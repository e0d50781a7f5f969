#include "mivo_backup/crypto.hpp"

#include <string>

#include "mivo_backup/set.hpp"
#include "test_support.hpp"

namespace mivo_backup::testing {
namespace {

using crypto::as_bytes;
using crypto::to_hex;

// Fixed vectors, computed once with independent tools (the argon2 and b3sum command-line
// programs and a separate ChaCha20-Poly1305 implementation).
constexpr const char* kPassphrase = "correct horse battery staple";
constexpr const char* kSalt = "mivo-salt-16byte";
constexpr const char* kKeyId = "768d4d47a8dbed2dbe7394420bba1600";
constexpr const char* kKeyCheck = "gh3MP1fYGfSIUxZACgzTYBOZ6pfkfk/G4uP4oGLx2oFCKbqoKB91vA==";
constexpr const char* kChunkPlain = "hello, chunk";
constexpr const char* kChunkId = "73ba66513fb2ccbd41856d729b68aa6edc1b70afa23f136c04c9478f63706adc";
constexpr const char* kSealedChunk = "434c6c3a37c2a4163b82d9c03e63bab97a788e5c485ed45fd06f3332";
constexpr const char* kManifestJson = R"({"version":1})";
constexpr const char* kSealedManifest =
    "5a4144495a4f5631b019941098030ba466ed2c553b55982d0e2865d61e2b388cadacb5049bd76502d8ae52c1887303ec18";

const std::string kEmptyId = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(BackupKeyVectors, MatchIndependentComputation) {
  const BackupKey key = BackupKey::derive(kPassphrase, as_bytes(kSalt), KdfParams{});
  EXPECT_EQ(key.key_id_hex(), kKeyId);
  EXPECT_EQ(crypto::base64_encode(key.seal_key_check()), kKeyCheck);
  EXPECT_EQ(crypto::sha256_hex(std::string_view(kChunkPlain)), kChunkId);
  const crypto::Bytes sealed = key.seal_chunk(kChunkId, as_bytes(kChunkPlain));
  EXPECT_EQ(to_hex(sealed), kSealedChunk);
  EXPECT_EQ(text_of(key.open_chunk(kChunkId, sealed)), kChunkPlain);
  const crypto::Bytes manifest = key.seal_manifest(as_bytes(kManifestJson));
  EXPECT_EQ(to_hex(manifest), kSealedManifest);
  EXPECT_EQ(text_of(key.open_manifest(manifest)), kManifestJson);

  // The same key opened from key information written in the file format.
  KeyInfo info;
  info.salt = crypto::base64_encode(as_bytes(kSalt));
  info.key_check = kKeyCheck;
  info.key_id = kKeyId;
  EXPECT_EQ(info.unlock(kPassphrase).key_id_hex(), kKeyId);
  EXPECT_EQ(capture_error([&] { info.unlock("Correct horse battery staple"); }).what(),
            std::string("that passphrase does not open this backup set"));

  // Stored parameters other than the defaults are honoured (1 MiB, 2 passes, 4 lanes).
  EXPECT_EQ(BackupKey::derive("pw", as_bytes("saltsaltsaltsalt"), {1024, 2, 4}).key_id_hex(),
            "c1fb6a0dc53865986223bc0c982d1a38");
}

TEST(BackupKey, PassphraseIsCheckedButNotTrimmed) {
  const auto salt = bytes_of("0123456789abcdef");
  for (const char* blank : {"", "   ", "\t\n", "\u00a0\u3000"}) {
    EXPECT_EQ(capture_error([&] { BackupKey::derive(blank, salt, {8, 1, 1}); }).kind(),
              error::Kind::PassphraseRequired)
        << blank;
  }
  const BackupKey plain = BackupKey::derive("secret", salt, {8, 1, 1});
  const BackupKey spaced = BackupKey::derive(" secret ", salt, {8, 1, 1});
  EXPECT_NE(plain.key_id_hex(), spaced.key_id_hex());
}

TEST(BackupKey, RefusesParametersOutsideLimits) {
  const auto salt = bytes_of("0123456789abcdef");
  const KdfParams refused[] = {
      {4, 1, 1},                       // below Argon2's minimum memory
      {8, 0, 1},                       // no pass
      {8, 1, 0},                       // no lane
      {16, 1, 4},                      // less than 8 KiB per lane
      {KDF_MAX_MEMORY_KIB + 1, 1, 1},  // a crafted file asking for too much memory
      {0xFFFFFFFFu, 3, 1},
      {64, KDF_MAX_ITERATIONS + 1, 1},
      {8 * 1024, 1, KDF_MAX_PARALLELISM + 1},
  };
  for (const KdfParams& p : refused) {
    const BackupError e = capture_error([&] { BackupKey::derive("pw", salt, p); });
    EXPECT_EQ(e.kind(), error::Kind::KeyDerivation)
        << p.memory_kib << " " << p.iterations << " " << p.parallelism;
    EXPECT_EQ(std::string(e.what()).rfind("key derivation failed: ", 0), 0u);
  }
  EXPECT_EQ(capture_error([&] { BackupKey::derive("pw", bytes_of("short"), {8, 1, 1}); }).kind(),
            error::Kind::KeyDerivation);
}

TEST(BackupKey, ChunksOpenOnlyUnderTheirOwnId) {
  const BackupKey key = fast_key();
  const auto a = bytes_of("piece a");
  const auto b = bytes_of("piece b");
  const std::string id_a = crypto::sha256_hex(a);
  const std::string id_b = crypto::sha256_hex(b);
  crypto::Bytes sealed = key.seal_chunk(id_a, a);
  EXPECT_EQ(key.seal_chunk(id_a, a), sealed);  // deterministic

  crypto::Bytes flipped = sealed;
  flipped[0] ^= 0x01;
  crypto::Bytes misfiled_for_b = sealed;
  const crypto::Bytes sealed_under_wrong_id = key.seal_chunk(id_b, a);
  const crypto::Bytes truncated(sealed.begin(), sealed.begin() + 15);
  const struct {
    std::string id;
    crypto::Bytes bytes;
  } cases[] = {{id_a, flipped}, {id_b, misfiled_for_b}, {id_b, sealed_under_wrong_id}, {id_a, truncated}};
  for (const auto& c : cases) {
    const BackupError e = capture_error([&] { key.open_chunk(c.id, c.bytes); });
    EXPECT_EQ(e.kind(), error::Kind::ChunkCorrupt);
    EXPECT_EQ(e.payload(), c.id);
  }
  const BackupKey other = fast_key("another passphrase");
  EXPECT_EQ(capture_error([&] { other.open_chunk(id_a, sealed); }).kind(), error::Kind::ChunkCorrupt);
}

TEST(BackupKey, RefusesIdsThatAreNotLowercaseSha256Hex) {
  const BackupKey key = fast_key();
  std::string upper = kEmptyId;
  upper[0] = 'E';
  for (const std::string& id : {upper, kEmptyId.substr(1), kEmptyId + "0", "g" + kEmptyId.substr(1)}) {
    EXPECT_EQ(capture_error([&] { key.seal_chunk(id, {}); }).kind(), error::Kind::ChunkCorrupt) << id;
    EXPECT_EQ(capture_error([&] { key.open_chunk(id, crypto::Bytes(16)); }).kind(),
              error::Kind::ChunkCorrupt);
  }
  EXPECT_EQ(capture_error([&] { key.seal_chunk("abc", {}); }).note(), "`abc` is not a sha256 hex id");
}

TEST(BackupKey, EmptyChunkIsSixteenBytes) {
  const BackupKey key = fast_key();
  EXPECT_EQ(crypto::sha256_hex(std::string_view()), kEmptyId);
  const crypto::Bytes sealed = key.seal_chunk(kEmptyId, {});
  EXPECT_EQ(sealed.size(), 16u);
  EXPECT_TRUE(key.open_chunk(kEmptyId, sealed).empty());
}

TEST(BackupKey, ManifestSealing) {
  const BackupKey key = fast_key();
  const auto json = bytes_of(R"({"a":1})");
  const crypto::Bytes sealed = key.seal_manifest(json);
  EXPECT_EQ(sealed.size(), 20 + json.size() + 16);
  EXPECT_EQ(key.seal_manifest(json), sealed);
  const BackupKey other = fast_key("different");
  const crypto::Bytes other_sealed = other.seal_manifest(json);
  EXPECT_FALSE(std::equal(sealed.begin() + 8, sealed.begin() + 20, other_sealed.begin() + 8));

  crypto::Bytes bad_magic = sealed;
  bad_magic[0] = 'X';
  crypto::Bytes flipped = sealed;
  flipped.back() ^= 0x80;
  for (const crypto::Bytes& bytes :
       {crypto::Bytes(sealed.begin(), sealed.begin() + 19),
        crypto::Bytes(sealed.begin(), sealed.begin() + 20), bad_magic, flipped}) {
    const BackupError e = capture_error([&] { key.open_manifest(bytes); });
    EXPECT_EQ(e.kind(), error::Kind::ChunkCorrupt);
    EXPECT_EQ(e.payload(), "manifest");
  }
  EXPECT_EQ(capture_error([&] { other.open_manifest(sealed); }).kind(), error::Kind::ChunkCorrupt);
}

TEST(KeyInfo, FileFormatAndCheckedFields) {
  KeyInfo info;
  info.salt = "bWl2by1zYWx0LTE2Ynl0ZQ==";
  info.key_check = kKeyCheck;
  info.key_id = kKeyId;
  EXPECT_EQ(info.to_json(),
            "{\n  \"kdf\": \"argon2id\",\n  \"salt\": \"bWl2by1zYWx0LTE2Ynl0ZQ==\",\n  \"params\": {\n"
            "    \"memoryKiB\": 65536,\n    \"iterations\": 3,\n    \"parallelism\": 1\n  },\n"
            "  \"keyCheck\": \"gh3MP1fYGfSIUxZACgzTYBOZ6pfkfk/G4uP4oGLx2oFCKbqoKB91vA==\",\n"
            "  \"keyId\": \"768d4d47a8dbed2dbe7394420bba1600\",\n  \"version\": 1\n}");
  const KeyInfo back = KeyInfo::from_json(info.to_json() + "\n  ");
  EXPECT_EQ(back.salt, info.salt);
  EXPECT_EQ(back.params, info.params);

  const std::string with_note = R"({"note":"x","kdf":"argon2id","salt":"c2FsdA==","params":{"memoryKiB":8,
      "iterations":1,"parallelism":1},"keyCheck":"","keyId":"","version":1})";
  EXPECT_EQ(KeyInfo::from_json(with_note).params.memory_kib, 8u);
  const std::string refused[] = {
      R"({"kdf":"argon2id","salt":"","params":{"memoryKiB":8,"iterations":1,"parallelism":1},"keyCheck":"","version":1})",
      R"({"kdf":"argon2id","salt":"","params":{"memoryKiB":8,"iterations":1},"keyCheck":"","keyId":"","version":1})",
      R"({"kdf":"argon2id","salt":"","params":{"memoryKiB":8,"iterations":1,"parallelism":1},"keyCheck":"","keyId":"","version":4294967296})",
      R"({"kdf":"argon2id","kdf":"argon2id","salt":"","params":{"memoryKiB":8,"iterations":1,"parallelism":1},"keyCheck":"","keyId":"","version":1})",
      R"({"kdf":"argon2id","salt":"","params":{"memoryKiB":-8,"iterations":1,"parallelism":1},"keyCheck":"","keyId":"","version":1}x)",
      "[1,2]",
      "",
  };
  for (const std::string& text : refused) {
    EXPECT_EQ(capture_error([&] { KeyInfo::from_json(text); }).kind(), error::Kind::Json) << text;
  }
  EXPECT_EQ(capture_error([&] { KeyInfo::from_json(refused[0]); }).payload(), "missing field `keyId`");
}

TEST(KeyInfo, UnlockRefusesUnsupportedMaterial) {
  KeyInfo info;
  info.salt = "c2FsdHNhbHRzYWx0";
  info.params = {8, 1, 1};
  const struct {
    void (*change)(KeyInfo&);
    std::string text;
  } cases[] = {
      {[](KeyInfo& k) { k.kdf = "scrypt"; },
       "unsupported backup key material: kdf `scrypt` is not supported"},
      {[](KeyInfo& k) { k.version = 2; },
       "unsupported backup key material: keyinfo version 2 is not supported"},
      {[](KeyInfo& k) { k.salt = "c2FsdA="; }, "unsupported backup key material: salt is not base64: "},
      {[](KeyInfo& k) { k.salt = "c2FsdB=="; }, "unsupported backup key material: salt is not base64: "},
      {[](KeyInfo& k) { k.key_check = "not base64!"; }, "that passphrase does not open this backup set"},
  };
  for (const auto& c : cases) {
    KeyInfo changed = info;
    c.change(changed);
    const std::string text = capture_error([&] { changed.unlock("pw"); }).what();
    EXPECT_EQ(text.substr(0, c.text.size()), c.text);
  }
}

TEST(KeyInfo, Base64IsStrict) {
  crypto::Bytes out;
  std::string why;
  EXPECT_TRUE(crypto::base64_decode("bWl2by1zYWx0LTE2Ynl0ZQ==", out, why));
  EXPECT_EQ(text_of(out), "mivo-salt-16byte");
  for (const char* bad : {"bWl2", "bWl", "bW=2", "bWk=bWk=", "bWl2*A==", "bWk"}) {
    EXPECT_EQ(crypto::base64_decode(bad, out, why), std::string(bad) == "bWl2") << bad;
  }
  EXPECT_EQ(crypto::base64_encode(bytes_of("ab")), "YWI=");
}

TEST(KeyInfo, SetCreatesOnceAndOpensWithSamePassphrase) {
  TempDir tmp;
  const BackupSet set(tmp.path() / "set");
  set.ensure_layout();
  const std::string created_id = set.open_or_create("first passphrase").key_id_hex();
  ASSERT_TRUE(set.exists());
  const KeyInfo info = set.read_keyinfo();
  EXPECT_EQ(info.key_id, created_id);
  EXPECT_EQ(info.params, KdfParams{});
  std::string why;
  crypto::Bytes salt;
  ASSERT_TRUE(crypto::base64_decode(info.salt, salt, why));
  EXPECT_EQ(salt.size(), 16u);
  EXPECT_EQ(info.key_check.size(), 56u);

  EXPECT_EQ(set.unlock("first passphrase").key_id_hex(), created_id);
  EXPECT_EQ(capture_error([&] { set.open_or_create("second passphrase"); }).kind(),
            error::Kind::WrongPassphrase);
  EXPECT_EQ(set.read_keyinfo().salt, info.salt);  // never rewritten
}

}  // namespace
}  // namespace mivo_backup::testing
