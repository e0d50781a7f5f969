/*
 * Derives a key from a passphrase with Argon2id and uses it to seal and open chunks, manifests and
 * a key check with ChaCha20-Poly1305. KeyInfo::create makes the salt and key for a new set;
 * KeyInfo::unlock derives the key again from the stored salt and costs, and tests it on the key
 * check before returning it. Nonces come from content digests instead of a random source, so the
 * same content sealed under the same key gives the same bytes. The hashing, Base64 and random
 * helpers at the end serve these steps and outside callers.
 */
#include "mivo_backup/crypto.hpp"

#include <argon2.h>
#include <blake3.h>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

#include "json_record.hpp"
#include "mivo_base/base64.hpp"
#include "mivo_base/hex.hpp"

namespace mivo_backup::crypto {

namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Unicode White_Space code points, as UTF-8.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Whether the text holds only white space (invalid UTF-8 counts as content).
bool is_blank(std::string_view text) {
  // Decodes one character per turn: E3 80 80 becomes 3 << 12 = U+3000, which is white space.
  // Four-byte sequences and cut-off ones count as content, as no white space lies above U+3000.
  // Empty text is blank.
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    char32_t c = 0;
    std::size_t len = 1;
    if (b0 < 0x80) {
      c = b0;
    } else if ((b0 & 0xE0) == 0xC0 && i + 1 < text.size()) {
      c = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
      len = 2;
    } else if ((b0 & 0xF0) == 0xE0 && i + 2 < text.size()) {
      c = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
          (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
      len = 3;
    } else {
      return false;
    }
    if (!is_white_space(c)) return false;
    i += len;
  }
  return true;
}

// The two parts are joined without a separator. That is unambiguous for nonce_for, whose parts
// both have a fixed size.
Digest blake3_of(ByteView a, ByteView b) {
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, a.data(), a.size());
  blake3_hasher_update(&hasher, b.data(), b.size());
  Digest out{};
  blake3_hasher_finalize(&hasher, out.data(), out.size());
  return out;
}

// ChaCha20-Poly1305 seal: ciphertext followed by the tag. False on a cipher failure.
bool aead_seal(const std::array<std::uint8_t, KEY_BYTES>& key, const Nonce& nonce, ByteView aad,
               ByteView plain, std::uint8_t* out) {
  // out must have room for plain.size() + TAG_BYTES. The update with a null output feeds the
  // associated data, which is authenticated but not stored. The cipher keeps the length of the
  // text, so the tag goes right behind it, and it can be fetched only after the final call.
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  return ctx &&
         EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data()) == 1 &&
         EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1 &&
         EVP_EncryptUpdate(ctx.get(), out, &len, plain.data(), static_cast<int>(plain.size())) == 1 &&
         EVP_EncryptFinal_ex(ctx.get(), out + plain.size(), &len) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, TAG_BYTES, out + plain.size()) == 1;
}

// ChaCha20-Poly1305 open of ciphertext+tag. False when it does not authenticate.
bool aead_open(const std::array<std::uint8_t, KEY_BYTES>& key, const Nonce& nonce, ByteView aad,
               ByteView sealed, Bytes& plain) {
  // Input too short to hold a tag is refused here, before n could wrap below zero; plain is then
  // left as it was.
  if (sealed.size() < TAG_BYTES) return false;
  const std::size_t n = sealed.size() - TAG_BYTES;
  plain.resize(n);
  std::array<std::uint8_t, TAG_BYTES> tag{};
  std::memcpy(tag.data(), sealed.data() + n, TAG_BYTES);
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // The text is decrypted before the tag is checked: the final call compares the tag, which must
  // be set before it. Until then plain holds unproven bytes, so a failure wipes and empties it.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data()) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1 &&
      EVP_DecryptUpdate(ctx.get(), plain.data(), &len, sealed.data(), static_cast<int>(n)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, TAG_BYTES, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plain.data() + n, &len) == 1;
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    plain.clear();
  }
  return ok;
}

// The 32 bytes a chunk id names; ChunkCorrupt for anything but 64 lowercase hex characters.
Digest chunk_digest(std::string_view id) {
  Digest decoded{};
  if (!decode_chunk_id(id, decoded)) {
    throw BackupError::chunk_corrupt(id, "`" + std::string(id) + "` is not a sha256 hex id");
  }
  return decoded;
}

// The digest is fixed, so the key check has one nonce per key. It goes with one plaintext, the
// label, and sealing it again gives the same bytes.
Digest key_check_digest() { return sha256(as_bytes(KEY_CHECK_LABEL)); }

}  // namespace

// ---- BackupKey ----

BackupKey::BackupKey(const std::array<std::uint8_t, KEY_BYTES>& key,
                     const std::array<std::uint8_t, KEY_ID_BYTES>& id)
    : key_(key), key_id_(id) {}

// Moving a std::array copies it, so the source has to be wiped explicitly or a second copy of the
// key would stay in memory. A moved-from object must not be used to seal or open.
BackupKey::BackupKey(BackupKey&& other) noexcept : key_(other.key_), key_id_(other.key_id_) { other.wipe(); }

BackupKey& BackupKey::operator=(BackupKey&& other) noexcept {
  // Without this test, self-assignment would wipe the key it is meant to keep.
  if (this != &other) {
    key_ = other.key_;
    key_id_ = other.key_id_;
    other.wipe();
  }
  return *this;
}

BackupKey::~BackupKey() { wipe(); }

// OPENSSL_cleanse is used because a plain memset on an object about to die may be optimised away.
void BackupKey::wipe() { OPENSSL_cleanse(key_.data(), key_.size()); }

// The upper limits are checked before Argon2 runs, because unlock passes costs read from stored
// key material and a huge memory cost would be allocated first: 1048576 KiB is 1 GiB. Values that
// are too low, or a salt that is too short, are left to argon2_ctx, whose error becomes a
// key_derivation failure.
BackupKey BackupKey::derive(std::string_view passphrase, ByteView salt, const KdfParams& params) {
  if (is_blank(passphrase)) throw BackupError::passphrase_required();
  if (params.memory_kib > KDF_MAX_MEMORY_KIB) {
    throw BackupError::key_derivation("memory cost " + std::to_string(params.memory_kib) +
                                      " KiB is above the accepted maximum of " +
                                      std::to_string(KDF_MAX_MEMORY_KIB) + " KiB");
  }
  if (params.iterations > KDF_MAX_ITERATIONS) {
    throw BackupError::key_derivation("time cost " + std::to_string(params.iterations) +
                                      " is above the accepted maximum of " +
                                      std::to_string(KDF_MAX_ITERATIONS));
  }
  if (params.parallelism > KDF_MAX_PARALLELISM) {
    throw BackupError::key_derivation("parallelism " + std::to_string(params.parallelism) +
                                      " is above the accepted maximum of " +
                                      std::to_string(KDF_MAX_PARALLELISM));
  }
  std::array<std::uint8_t, KEY_BYTES> key{};
  // All lanes are computed on the caller's thread: the engine starts no threads of its own.
  argon2_context ctx{};
  ctx.out = key.data();
  ctx.outlen = static_cast<std::uint32_t>(key.size());
  // The context wants a non-const pointer, but with the default flags Argon2 does not clear the
  // password, so the caller's text is not written to.
  ctx.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(passphrase.data()));
  ctx.pwdlen = static_cast<std::uint32_t>(passphrase.size());
  ctx.salt = const_cast<std::uint8_t*>(salt.data());
  ctx.saltlen = static_cast<std::uint32_t>(salt.size());
  ctx.t_cost = params.iterations;
  ctx.m_cost = params.memory_kib;
  // The lane count is part of the result, so it must match the stored value; the number of threads
  // changes only the speed.
  ctx.lanes = params.parallelism;
  ctx.threads = 1;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  // The casts above would cut a longer length down to 32 bits, so such input is refused before the
  // call.
  const int rc = passphrase.size() > 0xFFFFFFFFu || salt.size() > 0xFFFFFFFFu ? ARGON2_PWD_TOO_LONG
                                                                              : argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) {
    OPENSSL_cleanse(key.data(), key.size());
    throw BackupError::key_derivation(argon2_error_message(rc));
  }
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, KEY_ID_LABEL.data(), KEY_ID_LABEL.size());
  blake3_hasher_update(&hasher, key.data(), key.size());
  std::array<std::uint8_t, KEY_ID_BYTES> id{};
  blake3_hasher_finalize(&hasher, id.data(), id.size());
  // The hasher has absorbed the key, so its state is wiped as well.
  OPENSSL_cleanse(&hasher, sizeof hasher);
  BackupKey out(key, id);
  OPENSSL_cleanse(key.data(), key.size());
  return out;
}

std::string BackupKey::key_id_hex() const { return to_hex(key_id_); }

// Takes the first bytes of BLAKE3 over the digest followed by the key id. A nonce must not serve
// two different texts under one key; tying it to the content digest means that a repeat goes with
// the same content.
Nonce BackupKey::nonce_for(const Digest& digest) const {
  const Digest full = blake3_of(digest, key_id_);
  Nonce nonce{};
  std::memcpy(nonce.data(), full.data(), nonce.size());
  return nonce;
}

Bytes BackupKey::seal_chunk(std::string_view id, ByteView plaintext) const {
  Bytes out;
  seal_chunk_into(id, plaintext, out);
  return out;
}

// id must be the SHA-256 of plaintext: the nonce is built from it, and open_chunk_into rejects a
// chunk whose content hashes to something else. id is also the associated data, so a sealed chunk
// does not open under another id.
void BackupKey::seal_chunk_into(std::string_view id, ByteView plaintext, Bytes& out) const {
  const Digest decoded = chunk_digest(id);
  out.resize(plaintext.size() + TAG_BYTES);
  if (!aead_seal(key_, nonce_for(decoded), as_bytes(id), plaintext, out.data())) {
    out.clear();
    throw BackupError::chunk_corrupt(id);
  }
}

Bytes BackupKey::open_chunk(std::string_view id, ByteView sealed) const {
  Bytes plain;
  open_chunk_into(id, sealed, plain);
  return plain;
}

// The tag shows that the chunk was sealed with this key under this id; the hash then shows that
// the content is what the id names. out is emptied when the hash differs, so no mismatched content
// reaches the caller.
void BackupKey::open_chunk_into(std::string_view id, ByteView sealed, Bytes& out) const {
  const Digest decoded = chunk_digest(id);
  if (!aead_open(key_, nonce_for(decoded), as_bytes(id), sealed, out)) throw BackupError::chunk_corrupt(id);
  if (sha256(out) != decoded) {
    out.clear();
    throw BackupError::chunk_corrupt(id, "plaintext does not hash to its id");
  }
}

// The layout is magic, nonce, ciphertext, tag. The nonce has to be stored because it comes from
// the digest of the JSON, which the reader does not have before opening; for a chunk the id
// supplies that digest.
Bytes BackupKey::seal_manifest(ByteView json) const {
  const Nonce nonce = nonce_for(sha256(json));
  const std::size_t head = MANIFEST_MAGIC.size() + NONCE_BYTES;
  Bytes out(head + json.size() + TAG_BYTES);
  std::memcpy(out.data(), MANIFEST_MAGIC.data(), MANIFEST_MAGIC.size());
  std::memcpy(out.data() + MANIFEST_MAGIC.size(), nonce.data(), nonce.size());
  if (!aead_seal(key_, nonce, as_bytes(MANIFEST_LABEL), json, out.data() + head)) {
    throw BackupError::chunk_corrupt("manifest");
  }
  return out;
}

Bytes BackupKey::open_manifest(ByteView sealed) const {
  const std::size_t head = MANIFEST_MAGIC.size() + NONCE_BYTES;
  // The size test comes first: it keeps memcmp, the nonce copy and subspan within the input. A
  // body too short for a tag is left to aead_open.
  if (sealed.size() < head || std::memcmp(sealed.data(), MANIFEST_MAGIC.data(), MANIFEST_MAGIC.size()) != 0) {
    throw BackupError::chunk_corrupt("manifest", "not a sealed manifest");
  }
  Nonce nonce{};
  std::memcpy(nonce.data(), sealed.data() + MANIFEST_MAGIC.size(), nonce.size());
  Bytes plain;
  if (!aead_open(key_, nonce, as_bytes(MANIFEST_LABEL), sealed.subspan(head), plain)) {
    throw BackupError::chunk_corrupt("manifest");
  }
  return plain;
}

// Seals a known label, so that opens_key_check can tell a wrong key without reading a chunk.
Bytes BackupKey::seal_key_check() const {
  Bytes out(KEY_CHECK_LABEL.size() + TAG_BYTES);
  if (!aead_seal(key_, nonce_for(key_check_digest()), as_bytes(KEY_CHECK_LABEL), as_bytes(KEY_CHECK_LABEL),
                 out.data())) {
    throw BackupError::key_derivation("could not seal the key check");
  }
  return out;
}

bool BackupKey::opens_key_check(ByteView sealed) const {
  Bytes plain;
  if (!aead_open(key_, nonce_for(key_check_digest()), as_bytes(KEY_CHECK_LABEL), sealed, plain)) return false;
  return plain.size() == KEY_CHECK_LABEL.size() &&
         std::memcmp(plain.data(), KEY_CHECK_LABEL.data(), plain.size()) == 0;
}

// ---- KeyInfo ----

std::pair<KeyInfo, BackupKey> KeyInfo::create(std::string_view passphrase) {
  if (is_blank(passphrase)) throw BackupError::passphrase_required();
  std::array<std::uint8_t, SALT_BYTES> salt{};
  random_bytes(salt);
  KeyInfo info;
  info.salt = base64_encode(salt);
  // The key has to exist first: both the key check and the key id are made from it.
  BackupKey key = BackupKey::derive(passphrase, salt, info.params);
  info.key_check = base64_encode(key.seal_key_check());
  info.key_id = key.key_id_hex();
  return {std::move(info), std::move(key)};
}

// The kdf and version are checked before the slow derivation. A key check that is not Base64 is
// reported like one that does not open, as a wrong passphrase.
BackupKey KeyInfo::unlock(std::string_view passphrase) const {
  if (kdf != "argon2id") throw BackupError::unsupported_key_material("kdf `" + kdf + "` is not supported");
  if (version != KEYINFO_VERSION) {
    throw BackupError::unsupported_key_material("keyinfo version " + std::to_string(version) +
                                                " is not supported");
  }
  Bytes salt_bytes;
  std::string why;
  if (!base64_decode(salt, salt_bytes, why))
    throw BackupError::unsupported_key_material("salt is not base64: " + why);
  BackupKey key = BackupKey::derive(passphrase, salt_bytes, params);
  Bytes check;
  if (!base64_decode(key_check, check, why) || !key.opens_key_check(check))
    throw BackupError::wrong_passphrase();
  return key;
}

std::string KeyInfo::to_json() const {
  nlohmann::ordered_json params_json;
  params_json["memoryKiB"] = params.memory_kib;
  params_json["iterations"] = params.iterations;
  params_json["parallelism"] = params.parallelism;
  nlohmann::ordered_json j;
  j["kdf"] = kdf;
  j["salt"] = salt;
  j["params"] = std::move(params_json);
  j["keyCheck"] = key_check;
  j["keyId"] = key_id;
  j["version"] = version;
  // dump throws when a string is not valid UTF-8; callers get that as a BackupError.
  try {
    return j.dump(2);
  } catch (const nlohmann::json::exception& e) {
    throw BackupError::json(e.what());
  }
}

// Checks shape and types but not whether the values are usable: unlock judges kdf, version and
// Base64, and derive judges the costs.
KeyInfo KeyInfo::from_json(std::string_view text) {
  const nlohmann::json value = detail::parse_strict(text);
  const detail::Record rec(value, {"kdf", "salt", "params", "keyCheck", "keyId", "version"},
                           "struct KeyInfo");
  KeyInfo info;
  info.kdf = detail::read_string(rec.required("kdf"), "kdf");
  info.salt = detail::read_string(rec.required("salt"), "salt");
  const detail::Record p(rec.required("params"), {"memoryKiB", "iterations", "parallelism"},
                         "struct KdfParams");
  info.params.memory_kib = detail::read_u32(p.required("memoryKiB"), "memoryKiB");
  info.params.iterations = detail::read_u32(p.required("iterations"), "iterations");
  info.params.parallelism = detail::read_u32(p.required("parallelism"), "parallelism");
  info.key_check = detail::read_string(rec.required("keyCheck"), "keyCheck");
  info.key_id = detail::read_string(rec.required("keyId"), "keyId");
  info.version = detail::read_u32(rec.required("version"), "version");
  return info;
}

// ---- hashing, hex, Base64, randomness ----

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  // The destructor does not run when a constructor throws, so the context is freed here; freeing
  // null does nothing.
  if (ctx_ == nullptr || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1) {
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(ByteView bytes) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), bytes.data(), bytes.size());
}

// Ends the hash: the context is not set up again, so neither update nor finish may follow.
Digest Sha256::finish() {
  Digest out{};
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len);
  return out;
}

Digest sha256(ByteView bytes) {
  Digest out{};
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

std::string sha256_hex(ByteView bytes) { return to_hex(sha256(bytes)); }

// Reads in pieces of 65536 bytes, so memory use does not grow with the file. The size returned is
// the count of bytes hashed, not a separate stat, so digest and size describe the same data even
// if the file grows meanwhile.
std::pair<std::string, std::uint64_t> sha256_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw BackupError::io(std::error_code(errno, std::system_category()), path);
  Sha256 hasher;
  std::vector<std::uint8_t> buffer(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      const std::error_code ec(errno, std::system_category());
      ::close(fd);
      throw BackupError::io(ec, path);
    }
    if (n == 0) break;
    hasher.update(ByteView(buffer.data(), static_cast<std::size_t>(n)));
    total += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  return {to_hex(hasher.finish()), total};
}

std::string to_hex(ByteView bytes) { return mivo_base::hex::encode(bytes); }

// Only lowercase is accepted, so one digest has one spelling; the id also serves as file name and
// associated data. out is untouched on failure.
bool decode_chunk_id(std::string_view id, Digest& out) {
  if (id.size() != 2 * out.size()) return false;
  const auto bytes = mivo_base::hex::decode(id, mivo_base::hex::Digits::lower_only);
  if (!bytes) return false;
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return true;
}

std::string base64_encode(ByteView bytes) {
  return mivo_base::base64::encode(bytes, mivo_base::base64::Alphabet::standard,
                                   mivo_base::base64::Padding::required);
}

// out is emptied first and stays empty on failure; error is set only on failure. A bad byte 33 at
// position 5 gives "Invalid symbol 33, offset 5."
bool base64_decode(std::string_view text, Bytes& out, std::string& error) {
  out.clear();
  using Kind = mivo_base::base64::DecodeError::Kind;
  mivo_base::base64::DecodeError why;
  const auto bytes = mivo_base::base64::decode(text, mivo_base::base64::DecodeRules{}, &why);
  if (bytes) {
    out.assign(bytes->begin(), bytes->end());
    return true;
  }
  const std::string where = std::to_string(why.byte) + ", offset " + std::to_string(why.offset) + ".";
  switch (why.kind) {
    case Kind::length:
      error = "Invalid input length.";
      break;
    case Kind::padding:
      error = "Invalid padding.";
      break;
    case Kind::symbol:
      error = "Invalid symbol " + where;
      break;
    case Kind::last_symbol:
      error = "Invalid last symbol " + where;
      break;
  }
  return false;
}

// getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes on
// until out is full. On failure it throws, and the partly filled buffer must not be used.
void random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw BackupError::randomness(std::error_code(errno, std::system_category()).message());
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace mivo_backup::crypto
