#include "mivo_crypto/cipher.hpp"

#include "mivo_crypto/base64url.hpp"
#include "mivo_crypto/constants.hpp"
#include "mivo_crypto/error.hpp"
#include "primitives.hpp"
#include "strict_json.hpp"

#include <openssl/evp.h>

#include <chrono>
#include <limits>

#include "mivo_base/mutex.hpp"

namespace mivo_crypto {
namespace {

using constants::kMaxPayloadBytes;
using constants::kNonceBytes;
using constants::kTagBytes;
using detail::as_bytes;

[[noreturn]] void fail(CompanionCryptoError error) { throw CryptoError(error); }

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return out;
}

struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// nonce || ciphertext || tag, or nothing when OpenSSL fails.
std::optional<Bytes> aes_gcm_seal(const std::array<uint8_t, 32>& key, std::span<const uint8_t> plaintext,
                                  std::string_view aad, RandomSource& random) {
  Bytes out(kNonceBytes + plaintext.size() + kTagBytes);
  if (!random.fill(std::span(out).first(kNonceBytes))) return std::nullopt;
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t*>(aad.data()),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out.data() + kNonceBytes, &len, plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + kNonceBytes + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                          out.data() + kNonceBytes + plaintext.size()) != 1) {
    return std::nullopt;
  }
  return out;
}

std::optional<Bytes> aes_gcm_open(const std::array<uint8_t, 32>& key, std::span<const uint8_t> sealed,
                                  std::string_view aad) {
  const auto nonce = sealed.first(kNonceBytes);
  const auto body = sealed.subspan(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
  Bytes tag(sealed.end() - static_cast<std::ptrdiff_t>(kTagBytes), sealed.end());
  Bytes out(body.size());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const uint8_t*>(aad.data()),
                        static_cast<int>(aad.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out.data(), &len, body.data(), static_cast<int>(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &len) != 1) {
    return std::nullopt;
  }
  return out;
}

size_t bucket_for(size_t payload_len) {
  for (const size_t bucket : constants::kPaddingBuckets) {
    if (payload_len + 4 <= bucket) return bucket;
  }
  return constants::kPaddingBuckets[std::size(constants::kPaddingBuckets) - 1];
}

std::string json_string(std::string_view text) {
  return nlohmann::json(std::string(text)).dump();  // throws on invalid UTF-8
}

struct Envelope {
  int64_t version = 0;
  std::string sender;
  std::string message_id;
  int64_t sent_at_millis = 0;
  std::string sealed;
  std::optional<std::string> device_id;
  std::optional<std::string> signature;
};

// The envelope fields, or nothing when the JSON breaks the reading rules.
std::optional<Envelope> read_envelope(std::span<const uint8_t> bytes) {
  const auto doc =
      detail::parse_object(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  if (!doc) return std::nullopt;
  Envelope env;
  const auto version = doc->contains("v") ? detail::as_int64(doc->at("v")) : std::nullopt;
  const auto sent_at =
      doc->contains("sentAtMillis") ? detail::as_int64(doc->at("sentAtMillis")) : std::nullopt;
  const std::string* kind = detail::string_member(*doc, "kind");
  const std::string* sender = detail::string_member(*doc, "sender");
  const std::string* message_id = detail::string_member(*doc, "messageId");
  const std::string* sealed = detail::string_member(*doc, "sealed");
  if (!version || !sent_at || kind == nullptr || sender == nullptr || message_id == nullptr ||
      sealed == nullptr || *kind != constants::kEnvelopeKind) {
    // A wrong "kind" is a content fault rather than a reading fault, but fails the same way.
    return std::nullopt;
  }
  for (const auto& [key, slot] :
       {std::pair{"deviceId", &env.device_id}, std::pair{"signature", &env.signature}}) {
    const auto it = doc->find(key);
    if (it == doc->end() || it->is_null()) continue;
    if (!it->is_string()) return std::nullopt;
    *slot = it->get<std::string>();
  }
  env.version = *version;
  env.sender = *sender;
  env.message_id = *message_id;
  env.sent_at_millis = *sent_at;
  env.sealed = *sealed;
  return env;
}

}  // namespace

namespace detail {

std::string associated_data(int64_t version, std::string_view pair_id, std::string_view sender,
                            std::string_view message_id, int64_t sent_at_millis) {
  std::string out(constants::kEnvelopeAadLabel);
  out += std::to_string(version);
  out += '|';
  out += pair_id;
  out += '|';
  out += sender;
  out += '|';
  out += message_id;
  out += '|';
  out += std::to_string(sent_at_millis);
  return out;
}

std::string signing_message(int64_t version, std::string_view pair_id, std::string_view sender,
                            std::string_view message_id, int64_t sent_at_millis, std::string_view sealed) {
  std::string out(constants::kEnvelopeSignLabel);
  out += std::to_string(version);
  for (const std::string_view part : {pair_id, sender, message_id}) {
    out += '\n';
    out += part;
  }
  out += '\n';
  out += std::to_string(sent_at_millis);
  out += '\n';
  out += sealed;
  return out;
}

}  // namespace detail

int64_t now_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return millis < 0 ? 0 : millis;
}

// --- DeviceIdentity ---------------------------------------------------------------------------

DeviceIdentity::DeviceIdentity(std::string device_id, std::span<const uint8_t> private_key)
    : device_id_(std::move(device_id)) {
  if (private_key.size() < 24 || private_key.size() > 32) fail(CompanionCryptoError::InvalidDeviceProof);
  std::copy(private_key.begin(), private_key.end(),
            scalar_.begin() + static_cast<std::ptrdiff_t>(32 - private_key.size()));
  const auto point = detail::scalar_in_range(scalar_) ? detail::public_point(scalar_) : std::nullopt;
  if (!point) {
    detail::cleanse(scalar_);
    fail(CompanionCryptoError::InvalidDeviceProof);
  }
  public_key_ = *point;
}

DeviceIdentity::~DeviceIdentity() { detail::cleanse(scalar_); }

DeviceIdentity::DeviceIdentity(DeviceIdentity&& other) noexcept
    : device_id_(std::move(other.device_id_)), scalar_(other.scalar_), public_key_(other.public_key_) {
  detail::cleanse(other.scalar_);
}

DeviceIdentity& DeviceIdentity::operator=(DeviceIdentity&& other) noexcept {
  if (this != &other) {
    device_id_ = std::move(other.device_id_);
    scalar_ = other.scalar_;
    public_key_ = other.public_key_;
    detail::cleanse(other.scalar_);
  }
  return *this;
}

// --- PinnedPeer -------------------------------------------------------------------------------

PinnedPeer::PinnedPeer(std::string device_id, std::span<const uint8_t> public_key)
    : device_id_(std::move(device_id)) {
  const auto point = detail::decode_point(public_key);
  if (!point) fail(CompanionCryptoError::InvalidDeviceProof);
  public_key_ = *point;
}

// --- CompanionCipher --------------------------------------------------------------------------

CompanionCipher::CompanionCipher(std::span<const uint8_t> key, std::string pair_id,
                                 std::optional<DeviceIdentity> identity, std::optional<PinnedPeer> peer,
                                 std::shared_ptr<RandomSource> random)
    : pair_id_(std::move(pair_id)),
      identity_(std::move(identity)),
      peer_(std::move(peer)),
      random_(random ? std::move(random) : system_random()) {
  if (key.size() != constants::kKeyBytes) fail(CompanionCryptoError::InvalidPairingKey);
  std::copy(key.begin(), key.end(), key_.begin());
}

CompanionCipher::~CompanionCipher() { detail::cleanse(key_); }

std::unique_ptr<CompanionCipher> CompanionCipher::from_parts(std::span<const uint8_t> key,
                                                             std::string pair_id,
                                                             std::optional<std::string> identity_device_id,
                                                             std::optional<Bytes> identity_private_key,
                                                             std::optional<std::string> peer_device_id,
                                                             std::optional<Bytes> peer_public_key) {
  std::optional<DeviceIdentity> identity;
  if (identity_device_id.has_value() != identity_private_key.has_value()) {
    fail(CompanionCryptoError::InvalidDeviceProof);
  }
  if (identity_device_id) identity.emplace(std::move(*identity_device_id), *identity_private_key);
  if (identity_private_key) detail::cleanse(*identity_private_key);

  std::optional<PinnedPeer> peer;
  if (peer_device_id.has_value() != peer_public_key.has_value())
    fail(CompanionCryptoError::InvalidDeviceProof);
  if (peer_device_id) peer.emplace(std::move(*peer_device_id), *peer_public_key);

  return std::make_unique<CompanionCipher>(key, std::move(pair_id), std::move(identity), std::move(peer));
}

int64_t CompanionCipher::version() const {
  return identity_ && peer_ ? constants::kEnvelopeVersionSigned : constants::kEnvelopeVersionPlain;
}

Bytes CompanionCipher::seal(std::span<const uint8_t> payload, std::string_view sender) const {
  const auto message_id = detail::random_uuid_v4(*random_);
  if (!message_id) fail(CompanionCryptoError::EncryptionFailed);
  return seal_at(payload, sender, now_millis(), *message_id);
}

Bytes CompanionCipher::seal_at(std::span<const uint8_t> payload, std::string_view sender, int64_t now,
                               std::string_view message_id) const {
  if (payload.size() > kMaxPayloadBytes) fail(CompanionCryptoError::PayloadTooLarge);

  Bytes padded(bucket_for(payload.size()));
  const auto len = static_cast<uint32_t>(payload.size());
  padded[0] = static_cast<uint8_t>(len >> 24);
  padded[1] = static_cast<uint8_t>(len >> 16);
  padded[2] = static_cast<uint8_t>(len >> 8);
  padded[3] = static_cast<uint8_t>(len);
  std::copy(payload.begin(), payload.end(), padded.begin() + 4);
  if (!random_->fill(std::span(padded).subspan(4 + payload.size()))) {
    fail(CompanionCryptoError::EncryptionFailed);
  }

  const int64_t v = version();
  const auto sealed_bytes =
      aes_gcm_seal(key_, padded, detail::associated_data(v, pair_id_, sender, message_id, now), *random_);
  detail::cleanse(padded);
  if (!sealed_bytes) fail(CompanionCryptoError::EncryptionFailed);
  const std::string sealed = base64url::encode(*sealed_bytes);

  try {
    std::string out = "{\"v\":" + std::to_string(v) + ",\"kind\":" + json_string(constants::kEnvelopeKind) +
                      ",\"sender\":" + json_string(sender) + ",\"messageId\":" + json_string(message_id) +
                      ",\"sentAtMillis\":" + std::to_string(now) + ",\"sealed\":" + json_string(sealed);
    if (v == constants::kEnvelopeVersionSigned) {
      // NOLINTBEGIN(bugprone-unchecked-optional-access): the signed version is the one with an identity
      const std::string message = detail::signing_message(v, pair_id_, sender, message_id, now, sealed);
      const auto signature = detail::sign_digest(identity_->scalar_, detail::sha256(as_bytes(message)));
      if (!signature) fail(CompanionCryptoError::EncryptionFailed);
      out += ",\"deviceId\":" + json_string(identity_->device_id()) +
             ",\"signature\":" + json_string(base64url::encode(*signature));
      // NOLINTEND(bugprone-unchecked-optional-access)
    }
    out += '}';
    return Bytes(out.begin(), out.end());
  } catch (const nlohmann::json::exception&) {
    fail(CompanionCryptoError::EncryptionFailed);
  }
}

Bytes CompanionCipher::open(std::span<const uint8_t> envelope, std::string_view expected_sender) {
  return open_at(envelope, expected_sender, now_millis());
}

Bytes CompanionCipher::open_at(std::span<const uint8_t> envelope_bytes, std::string_view expected_sender,
                               int64_t now) {
  const auto env = read_envelope(envelope_bytes);
  if (!env ||
      (env->version != constants::kEnvelopeVersionPlain &&
       env->version != constants::kEnvelopeVersionSigned) ||
      env->sender != expected_sender || env->message_id.empty()) {
    fail(CompanionCryptoError::InvalidEnvelope);
  }
  const auto sealed = base64url::decode(env->sealed);
  if (!sealed) fail(CompanionCryptoError::InvalidEnvelope);

  if (env->version == constants::kEnvelopeVersionSigned) {
    if (!peer_ || env->device_id != peer_->device_id() || !env->signature) {
      fail(CompanionCryptoError::InvalidDeviceProof);
    }
    const auto signature = base64url::decode(*env->signature);
    if (!signature || signature->size() != 64) fail(CompanionCryptoError::InvalidDeviceProof);
    detail::RawSignature raw{};
    std::copy(signature->begin(), signature->end(), raw.begin());
    const std::string message = detail::signing_message(env->version, pair_id_, env->sender, env->message_id,
                                                        env->sent_at_millis, env->sealed);
    if (!detail::verify_digest(peer_->public_key(), raw, detail::sha256(as_bytes(message)))) {
      fail(CompanionCryptoError::InvalidDeviceProof);
    }
  } else if (peer_) {
    fail(CompanionCryptoError::InvalidDeviceProof);
  }

  const int64_t oldest = saturating_add(now, -constants::kMaxAgeMillis);
  if (env->sent_at_millis < oldest || env->sent_at_millis > saturating_add(now, constants::kMaxSkewMillis)) {
    fail(CompanionCryptoError::ExpiredEnvelope);
  }

  {
    mivo_base::MutexLock lock(seen_mutex_);
    std::erase_if(seen_messages_, [oldest](const auto& entry) { return entry.second < oldest; });
    if (seen_messages_.contains(env->message_id)) fail(CompanionCryptoError::ReplayedEnvelope);
  }

  if (sealed->size() < kNonceBytes + kTagBytes) fail(CompanionCryptoError::InvalidEnvelope);
  auto plain = aes_gcm_open(
      key_, *sealed,
      detail::associated_data(env->version, pair_id_, env->sender, env->message_id, env->sent_at_millis));
  if (!plain || plain->size() < 4) fail(CompanionCryptoError::InvalidEnvelope);
  const uint32_t len = (uint32_t{(*plain)[0]} << 24) | (uint32_t{(*plain)[1]} << 16) |
                       (uint32_t{(*plain)[2]} << 8) | uint32_t{(*plain)[3]};
  if (len > kMaxPayloadBytes || len > plain->size() - 4) {
    detail::cleanse(*plain);
    fail(CompanionCryptoError::InvalidEnvelope);
  }
  Bytes payload(plain->begin() + 4, plain->begin() + 4 + len);
  detail::cleanse(*plain);

  // Check and record in one step, so that of two concurrent opens of one envelope only one wins.
  mivo_base::MutexLock lock(seen_mutex_);
  if (!seen_messages_.emplace(env->message_id, env->sent_at_millis).second) {
    fail(CompanionCryptoError::ReplayedEnvelope);
  }
  return payload;
}

}  // namespace mivo_crypto
