/*
 * Creates P-256 private keys, derives their public keys, and signs and verifies with SHA-256, all
 * through OpenSSL. Keys and signatures cross the interface as fixed-size big-endian bytes, while
 * OpenSSL works with DER signatures, so sign converts from DER and verify back to it. Private
 * scalars are range-checked by scalarOf before use, and owning pointers release the OpenSSL
 * objects on early returns. Failures come back as nullopt or false.
 */
#include "Companion/CompanionP256.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <memory>

namespace mivo::p256 {
namespace {

// Takes the free function as a template argument, so the deleter is an empty type and each alias
// below is tied to the one function that matches its OpenSSL type.
template <auto Free>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using Signature = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;

struct OpenSSLFree {
  void operator()(unsigned char* p) const { OPENSSL_free(p); }
};

constexpr int kScalarBytes = 32;
constexpr int kPublicKeyBytes = 65;
constexpr qsizetype kSignatureBytes = qsizetype{2} * kScalarBytes;  // r then s
// Must name the same curve as the NID in group(): scalars are checked against that group, but keys
// are built from this name.
const char kGroupName[] = "prime256v1";

const unsigned char* bytes(const QByteArray& data) {
  return reinterpret_cast<const unsigned char*>(data.constData());
}

Group group() { return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

// The scalar when it lies in [1, n).
Number scalarOf(const EC_GROUP& curve, const QByteArray& privateKey) {
  // A shorter scalar is refused rather than padded, so a stored key has exactly one form.
  if (privateKey.size() != kScalarBytes) return nullptr;
  Number d(BN_bin2bn(bytes(privateKey), kScalarBytes, nullptr));
  if (!d || BN_is_zero(d.get()) || BN_cmp(d.get(), EC_GROUP_get0_order(&curve)) >= 0) return nullptr;
  return d;
}

// A key from its parts; the private scalar is optional.
Key makeKey(const BIGNUM* privateScalar, const QByteArray& publicKey) {
  ParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!builder) return nullptr;
  if (!OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kGroupName, 0) ||
      !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicKey.constData(),
                                        static_cast<size_t>(publicKey.size())))
    return nullptr;
  if (privateScalar && !OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, privateScalar))
    return nullptr;
  // The builder only refers to the pushed strings until this call copies them, so publicKey must
  // stay alive up to here.
  Params params(OSSL_PARAM_BLD_to_param(builder.get()));
  KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0) return nullptr;
  EVP_PKEY* made = nullptr;
  const int selection = privateScalar ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
  // Importing fails when the bytes do not decode to a point on the curve; verify relies on this
  // for public keys it is given.
  if (EVP_PKEY_fromdata(context.get(), &made, selection, params.get()) <= 0) return nullptr;
  return Key(made);
}

}  // namespace

std::optional<QByteArray> generatePrivateKey() {
  const Group curve = group();
  if (!curve) return std::nullopt;
  // Draws again instead of reducing modulo the order, which would favour some scalars. A draw is
  // rejected with a chance of about 1 in 2^32, so 16 failures in a row do not happen in practice.
  for (int attempt = 0; attempt < 16; ++attempt) {
    QByteArray candidate(kScalarBytes, Qt::Uninitialized);
    if (RAND_priv_bytes(reinterpret_cast<unsigned char*>(candidate.data()), kScalarBytes) != 1)
      return std::nullopt;
    if (scalarOf(*curve, candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<QByteArray> publicKeyOf(const QByteArray& privateKey) {
  const Group curve = group();
  if (!curve) return std::nullopt;
  const Number d = scalarOf(*curve, privateKey);
  if (!d) return std::nullopt;
  Point q(EC_POINT_new(curve.get()));
  // Computes d times the curve's generator; the two null pointers mean that no second point is
  // added.
  if (!q || EC_POINT_mul(curve.get(), q.get(), d.get(), nullptr, nullptr, nullptr) != 1) return std::nullopt;
  QByteArray encoded(kPublicKeyBytes, Qt::Uninitialized);
  const size_t written =
      EC_POINT_point2oct(curve.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED,
                         reinterpret_cast<unsigned char*>(encoded.data()), kPublicKeyBytes, nullptr);
  // The uncompressed form is one prefix byte, 04, followed by x and y of 32 bytes each: 1 + 32 +
  // 32 = 65.
  if (written != kPublicKeyBytes) return std::nullopt;
  return encoded;
}

std::optional<QByteArray> sign(const QByteArray& message, const QByteArray& privateKey) {
  const Group curve = group();
  if (!curve) return std::nullopt;
  const Number d = scalarOf(*curve, privateKey);
  const std::optional<QByteArray> publicKey = publicKeyOf(privateKey);
  if (!d || !publicKey) return std::nullopt;
  const Key key = makeKey(d.get(), *publicKey);
  DigestContext context(EVP_MD_CTX_new());
  if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    return std::nullopt;
  size_t length = 0;
  // With a null buffer this call only reports the largest possible DER size. The second call sets
  // length to the size really written, which can be smaller, so the parsing below uses length and
  // not der.size().
  if (EVP_DigestSign(context.get(), nullptr, &length, bytes(message), static_cast<size_t>(message.size())) !=
      1)
    return std::nullopt;
  QByteArray der(static_cast<qsizetype>(length), Qt::Uninitialized);
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &length, bytes(message),
                     static_cast<size_t>(message.size())) != 1)
    return std::nullopt;
  const unsigned char* cursor = bytes(der);
  const Signature parsed(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)));
  if (!parsed) return std::nullopt;
  QByteArray raw(kSignatureBytes, Qt::Uninitialized);
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  // DER drops leading zero bytes, so r or s may be shorter than 32 bytes. Padding on the left
  // keeps r at bytes 0 to 31 and s at 32 to 63.
  if (BN_bn2binpad(ECDSA_SIG_get0_r(parsed.get()), out, kScalarBytes) != kScalarBytes ||
      BN_bn2binpad(ECDSA_SIG_get0_s(parsed.get()), out + kScalarBytes, kScalarBytes) != kScalarBytes)
    return std::nullopt;
  return raw;
}

bool verify(const QByteArray& message, const QByteArray& signature, const QByteArray& publicKey) {
  if (signature.size() != kSignatureBytes || publicKey.size() != kPublicKeyBytes) return false;
  const Key key = makeKey(nullptr, publicKey);
  if (!key) return false;
  Signature parsed(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(bytes(signature), kScalarBytes, nullptr);
  BIGNUM* s = BN_bin2bn(bytes(signature) + kScalarBytes, kScalarBytes, nullptr);
  // On success set0 takes ownership of r and s, and parsed frees them later. They are freed by
  // hand only on this failure path, where BN_free accepts a null.
  if (!parsed || !r || !s || ECDSA_SIG_set0(parsed.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  // Because der starts as null, OpenSSL allocates the buffer itself, and it has to be released
  // with OPENSSL_free.
  const int length = i2d_ECDSA_SIG(parsed.get(), &der);
  if (length <= 0) return false;
  const std::unique_ptr<unsigned char, OpenSSLFree> owned(der);
  DigestContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    return false;
  // A mismatch gives 0 and an error may give a negative number, so the result is compared with 1;
  // a plain truth test would take an error for a match.
  return EVP_DigestVerify(context.get(), der, static_cast<size_t>(length), bytes(message),
                          static_cast<size_t>(message.size())) == 1;
}

}  // namespace mivo::p256
