#include "primitives.hpp"

#include <gcrypt.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "mivo_base/hex.hpp"

namespace mivo_crypto::detail {
namespace {

template <auto Fn>
struct Deleter {
  template <typename T>
  void operator()(T* p) const noexcept {
    Fn(p);
  }
};
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using SecretBnPtr = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using GroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using PointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using SigPtr = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>>;
using SexpPtr = std::unique_ptr<gcry_sexp, Deleter<gcry_sexp_release>>;
using MpiPtr = std::unique_ptr<gcry_mpi, Deleter<gcry_mpi_release>>;

GroupPtr p256() { return GroupPtr(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)); }

std::optional<PublicPoint> to_uncompressed(const EC_GROUP* group, const EC_POINT* point, BN_CTX* ctx) {
  PublicPoint out{};
  if (EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx) !=
      out.size()) {
    return std::nullopt;
  }
  return out;
}

void ensure_gcrypt() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) != 0) return;  // the host set it up
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) {
      std::fputs("mivo_crypto: libgcrypt is older than the headers it was built with\n", stderr);
      std::abort();
    }
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace

Digest sha256(std::span<const uint8_t> data) {
  Digest out{};
  SHA256(data.data(), data.size(), out.data());
  return out;
}

Digest hmac_sha256(std::span<const uint8_t> key, std::span<const uint8_t> message) {
  Digest out{};
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(),
       &len);
  return out;
}

std::optional<std::string> random_uuid_v4(RandomSource& random) {
  std::array<uint8_t, 16> b{};
  if (!random.fill(b)) return std::nullopt;
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  return mivo_base::hex::uuid_text(b);
}

bool scalar_in_range(std::span<const uint8_t, 32> value) {
  GroupPtr group = p256();
  BnPtr v(BN_bin2bn(value.data(), static_cast<int>(value.size()), nullptr));
  if (!group || !v) return false;
  const BIGNUM* order = EC_GROUP_get0_order(group.get());
  return !BN_is_zero(v.get()) && BN_cmp(v.get(), order) < 0;
}

std::optional<PublicPoint> public_point(const Scalar& scalar) {
  GroupPtr group = p256();
  SecretBnPtr d(BN_secure_new());
  BnCtxPtr ctx(BN_CTX_new());
  if (!group || !d || !ctx || BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), d.get()) == nullptr) {
    return std::nullopt;
  }
  PointPtr point(EC_POINT_new(group.get()));
  if (!point || EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, ctx.get()) != 1) {
    return std::nullopt;
  }
  return to_uncompressed(group.get(), point.get(), ctx.get());
}

std::optional<PublicPoint> decode_point(std::span<const uint8_t> encoded) {
  // Only the two SEC1 forms we accept; OpenSSL would also take the hybrid form.
  const bool uncompressed = encoded.size() == 65 && encoded[0] == 0x04;
  const bool compressed = encoded.size() == 33 && (encoded[0] == 0x02 || encoded[0] == 0x03);
  if (!uncompressed && !compressed) return std::nullopt;
  GroupPtr group = p256();
  BnCtxPtr ctx(BN_CTX_new());
  if (!group || !ctx) return std::nullopt;
  PointPtr point(EC_POINT_new(group.get()));
  if (!point ||
      EC_POINT_oct2point(group.get(), point.get(), encoded.data(), encoded.size(), ctx.get()) != 1 ||
      EC_POINT_is_on_curve(group.get(), point.get(), ctx.get()) != 1 ||
      EC_POINT_is_at_infinity(group.get(), point.get()) == 1) {
    return std::nullopt;
  }
  return to_uncompressed(group.get(), point.get(), ctx.get());
}

std::optional<RawSignature> sign_digest(const Scalar& scalar, const Digest& digest) {
  ensure_gcrypt();
  gcry_sexp_t raw_key = nullptr;
  if (gcry_sexp_build(&raw_key, nullptr, "(private-key (ecc (curve \"NIST P-256\") (d %b)))",
                      static_cast<int>(scalar.size()), scalar.data()) != 0) {
    return std::nullopt;
  }
  SexpPtr key(raw_key);
  gcry_sexp_t raw_data = nullptr;
  if (gcry_sexp_build(&raw_data, nullptr, "(data (flags rfc6979) (hash sha256 %b))",
                      static_cast<int>(digest.size()), digest.data()) != 0) {
    return std::nullopt;
  }
  SexpPtr data(raw_data);
  gcry_sexp_t raw_sig = nullptr;
  if (gcry_pk_sign(&raw_sig, data.get(), key.get()) != 0) return std::nullopt;
  SexpPtr sig(raw_sig);

  RawSignature out{};
  const char* names[] = {"r", "s"};
  for (size_t half = 0; half < 2; ++half) {
    SexpPtr token(gcry_sexp_find_token(sig.get(), names[half], 0));
    if (!token) return std::nullopt;
    MpiPtr value(gcry_sexp_nth_mpi(token.get(), 1, GCRYMPI_FMT_USG));
    if (!value) return std::nullopt;
    std::array<uint8_t, 32> buf{};
    size_t written = 0;
    if (gcry_mpi_print(GCRYMPI_FMT_USG, buf.data(), buf.size(), &written, value.get()) != 0 || written > 32) {
      return std::nullopt;
    }
    // Left-pad to 32 bytes.
    std::copy(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(written),
              out.begin() + static_cast<std::ptrdiff_t>(half * 32 + (32 - written)));
  }
  return out;
}

bool verify_digest(const PublicPoint& point, const RawSignature& signature, const Digest& digest) {
  const std::span<const uint8_t> sig(signature);
  if (!scalar_in_range(sig.first<32>()) || !scalar_in_range(sig.last<32>())) return false;

  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<uint8_t*>(point.data()),
                                        point.size()),
      OSSL_PARAM_construct_end(),
  };
  PkeyCtxPtr from_ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* raw_pkey = nullptr;
  if (!from_ctx || EVP_PKEY_fromdata_init(from_ctx.get()) != 1 ||
      EVP_PKEY_fromdata(from_ctx.get(), &raw_pkey, EVP_PKEY_PUBLIC_KEY, params) != 1) {
    return false;
  }
  PkeyPtr pkey(raw_pkey);

  SigPtr ecdsa(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
  if (!ecdsa || r == nullptr || s == nullptr || ECDSA_SIG_set0(ecdsa.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  unsigned char* der = nullptr;
  const int der_len = i2d_ECDSA_SIG(ecdsa.get(), &der);
  if (der_len <= 0) return false;
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> der_owner(
      der, [](unsigned char* p) { OPENSSL_free(p); });

  PkeyCtxPtr ctx(EVP_PKEY_CTX_new(pkey.get(), nullptr));
  return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
         EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(der_len), digest.data(), digest.size()) == 1;
}

void cleanse(std::span<uint8_t> secret) { OPENSSL_cleanse(secret.data(), secret.size()); }

}  // namespace mivo_crypto::detail

namespace mivo_crypto {
namespace {

class SystemRandom final : public RandomSource {
 public:
  bool fill(std::span<uint8_t> out) override {
    return out.empty() || RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
  }
};

}  // namespace

std::shared_ptr<RandomSource> system_random() {
  static const std::shared_ptr<RandomSource> source = std::make_shared<SystemRandom>();
  return source;
}

}  // namespace mivo_crypto
