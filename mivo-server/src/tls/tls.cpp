/*
 * Keeps a self-signed certificate and its private key as two PEM files in a directory, and reports
 * the SHA-256 fingerprint of the certificate's DER form. load_or_generate reads the pair when both
 * files exist; otherwise it makes a P-256 key, has make_certificate sign a certificate for the
 * wanted names, and writes both. The fingerprint is the same either way, because the base64 body
 * of the PEM file decodes to the DER bytes that were hashed at generation. The helpers report
 * failures as TlsError, whose kind separates file trouble, failed generation and unreadable stored
 * material.
 */
#include "mivo_server/tls.hpp"

#include <fcntl.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <vector>

#include "mivo_base/base64.hpp"
#include "mivo_server/ip.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"

namespace mivo_server::tls {
namespace {

// The free function is a template argument, so the deleter holds no state and needs no function
// pointer stored beside each object.
template <typename T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using NamesPtr = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES, GENERAL_NAMES_free>>;
using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

// Adds the oldest queued OpenSSL error to the message, then empties this thread's queue so that a
// later failure does not report a stale cause.
[[noreturn]] void generate_failed(const std::string& what) {
  std::string detail = what;
  if (const auto code = ERR_get_error(); code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    detail += ": ";
    detail += buf;
  }
  ERR_clear_error();
  throw TlsError(TlsError::Kind::Generate, detail);
}

// The error number is a parameter because callers that must close a descriptor first save errno
// before close can overwrite it.
[[noreturn]] void io_failed(const std::filesystem::path& path, int err) {
  throw TlsError(TlsError::Kind::Io, path.string() + ": " + std::generic_category().message(err));
}

// Fails as Corrupt, naming the file and the cause, unless `path` holds a PEM private key.
void check_private_key(const std::filesystem::path& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) io_failed(path, errno);
  // Errors left by earlier OpenSSL calls are dropped here, so the code read below belongs to this
  // parse.
  ERR_clear_error();
  PKeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (key) return;
  std::string cause = "no PEM private key";
  if (const auto code = ERR_get_error(); code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    cause += " (" + std::string(buf) + ")";
  }
  ERR_clear_error();
  throw TlsError(TlsError::Kind::Corrupt, path.string() + ": " + cause);
}

// BIO_get_mem_data points into the BIO's own memory; the text is copied so that it outlives the
// BIO.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(len));
}

// Writes the file whole; it is created with `mode`, and an existing file is narrowed to it.
void write_file(const std::filesystem::path& path, const std::string& content, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) io_failed(path, errno);
  // The mode given to open applies only to a file it creates. A key file that already exists is
  // narrowed here, before any content is written to it; with 0644 an existing file keeps its mode.
  if (mode == 0600 && ::fchmod(fd, mode) != 0) {
    const int err = errno;
    ::close(fd);
    io_failed(path, err);
  }
  // write may take fewer bytes than offered, so the loop goes on from `done`; an interrupted call
  // is repeated from the same place.
  std::size_t done = 0;
  while (done < content.size()) {
    const auto n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      io_failed(path, err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) io_failed(path, errno);
}

X509Ptr make_certificate(EVP_PKEY* key, const std::vector<std::string>& names) {
  X509Ptr cert(X509_new());
  if (!cert) generate_failed("could not allocate a certificate");
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions such
  // as the alternative names below.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  util::random_bytes(serial, sizeof serial);
  // With the top bit cleared the number stays below 2^127, so its DER integer fits in 16 bytes
  // without a leading zero byte.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // 1975-01-01T00:00:00Z to 4096-01-01T00:00:00Z.
  if (!ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), "19750101000000Z") ||
      !ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), "40960101000000Z"))
    generate_failed("could not set the validity period");
  X509_NAME* subject = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("mivo-zuvaduv self-signed"), -1, -1, 0);
  // The issuer is the subject itself, and the key placed in the certificate is also the one that
  // signs it: this makes it self-signed.
  X509_set_issuer_name(cert.get(), subject);
  X509_set_pubkey(cert.get(), key);

  NamesPtr sans(GENERAL_NAMES_new());
  // Each name once: the bind address is often also a name asked for by itself.
  std::vector<std::string> listed;
  for (const auto& given : names) {
    // Addresses are compared by the text to_string gives, other names exactly as given, so
    // "Localhost" and "localhost" are two entries.
    const auto parsed = IpAddr::parse(given);
    const std::string name = parsed ? parsed->to_string() : given;
    if (std::find(listed.begin(), listed.end(), name) != listed.end()) continue;
    listed.push_back(name);
    GENERAL_NAME* gn = GENERAL_NAME_new();
    if (parsed) {
      const auto& ip = parsed;
      ASN1_OCTET_STRING* oct = ASN1_OCTET_STRING_new();
      // An IP entry holds the raw address bytes, 4 or 16 of them, not its text.
      ASN1_OCTET_STRING_set(oct, ip->bytes().data(), ip->is_v6() ? 16 : 4);
      // The set0 call hands `oct` over to `gn`, and the push below hands `gn` over to `sans`, so
      // freeing `sans` releases all of them.
      GENERAL_NAME_set0_value(gn, GEN_IPADD, oct);
    } else {
      // DNS entries are IA5 strings, which are ASCII only; an internationalised name has to come
      // in its xn-- form. `gn` is not in `sans` yet at this point, so it is freed by hand before
      // the throw.
      for (unsigned char c : name)
        if (c >= 0x80) {
          GENERAL_NAME_free(gn);
          generate_failed("the name `" + name + "` is not ASCII");
        }
      ASN1_IA5STRING* ia5 = ASN1_IA5STRING_new();
      ASN1_STRING_set(ia5, name.data(), static_cast<int>(name.size()));
      GENERAL_NAME_set0_value(gn, GEN_DNS, ia5);
    }
    sk_GENERAL_NAME_push(sans.get(), gn);
  }
  // The extension is encoded from `sans`, which stays owned here. It has to be in place before the
  // signing below, because the signature covers the extensions too.
  if (!X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, sans.get(), 0, X509V3_ADD_DEFAULT))
    generate_failed("could not add the subject alternative names");
  if (!X509_sign(cert.get(), key, EVP_sha256())) generate_failed("could not sign the certificate");
  return cert;
}

}  // namespace

std::string TlsError::text() const {
  switch (kind_) {
    case Kind::Io:
      return "tls material i/o failed: " + message_;
    case Kind::Generate:
      return "certificate generation failed: " + message_;
    case Kind::Corrupt:
      return "stored certificate is unreadable: " + message_;
  }
  return {};
}

std::string TlsError::debug() const {
  const char* name = kind_ == Kind::Io ? "Io" : kind_ == Kind::Generate ? "Generate" : "Corrupt";
  return std::string(name) + "(" + text::debug_quoted(message_) + ")";
}

std::string fingerprint_of_der(std::string_view der) { return util::sha256_hex(der); }

// Gathers the base64 lines between the first BEGIN and END markers and decodes them; text before
// the block and any later certificates are ignored. Lines may end in LF or CRLF.
std::string first_certificate_der(std::string_view pem) {
  std::string body;
  bool inside = false;
  while (!pem.empty()) {
    const auto nl = pem.find('\n');
    auto line = pem.substr(0, nl);
    // After a last line without a newline the view becomes empty, which ends the loop.
    pem = nl == std::string_view::npos ? std::string_view{} : pem.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!inside) {
      inside = text::starts_with(line, "-----BEGIN CERTIFICATE-----");
      continue;
    }
    if (text::starts_with(line, "-----END CERTIFICATE-----")) break;
    body += line;
  }
  if (body.empty()) throw TlsError(TlsError::Kind::Corrupt, "no certificate block");
  // PEM bodies wrap their lines and pad; white space and '=' are skipped wherever they stand.
  constexpr mivo_base::base64::DecodeRules kPemRules{mivo_base::base64::Alphabet::standard,
                                                     mivo_base::base64::Padding::ignored, true, false};
  auto der = mivo_base::base64::decode(body, kPemRules);
  if (!der) throw TlsError(TlsError::Kind::Corrupt, "invalid base64");
  return std::move(*der);
}

// Both files must exist for the pair to be loaded. If one is missing, a new pair is made and the
// leftover file is overwritten, because a new key needs a new certificate. `names` matters only
// when generating: a loaded certificate keeps the names it was made with.
TlsMaterial load_or_generate(const std::filesystem::path& dir, const std::vector<std::string>& names) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw TlsError(TlsError::Kind::Io, dir.string() + ": " + ec.message());
  TlsMaterial m{dir / "server-cert.pem", dir / "server-key.pem", {}};

  struct stat st{};
  if (::stat(m.cert_path.c_str(), &st) == 0 && ::stat(m.key_path.c_str(), &st) == 0) {
    std::ifstream in(m.cert_path, std::ios::binary);
    if (!in) io_failed(m.cert_path, errno);
    std::stringstream buf;
    buf << in.rdbuf();
    const auto pem = buf.str();
    if (!text::is_valid_utf8(pem)) throw TlsError(TlsError::Kind::Io, "stream did not contain valid UTF-8");
    m.fingerprint = fingerprint_of_der(first_certificate_der(pem));
    // The key is parsed here only to check that it is readable; its value is discarded.
    check_private_key(m.key_path);
    return m;
  }

  // Without any names, the certificate covers this machine's loopback name and IPv4 address.
  const std::vector<std::string> use =
      names.empty() ? std::vector<std::string>{"localhost", "127.0.0.1"} : names;
  PKeyPtr key(EVP_EC_gen("P-256"));
  if (!key) generate_failed("could not generate a P-256 key");
  auto cert = make_certificate(key.get(), use);

  BioPtr cert_bio(BIO_new(BIO_s_mem()));
  BioPtr key_bio(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_X509(cert_bio.get(), cert.get()) ||
      !PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
    generate_failed("could not encode the certificate or key");
  // The certificate is public and may be read by everyone; the key is for its owner alone.
  write_file(m.cert_path, bio_text(cert_bio.get()), 0644);
  write_file(m.key_path, bio_text(key_bio.get()), 0600);

  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, which is why it is released with
  // OPENSSL_free after hashing.
  const int len = i2d_X509(cert.get(), &der);
  if (len <= 0) generate_failed("could not encode the certificate");
  m.fingerprint =
      fingerprint_of_der(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len)));
  OPENSSL_free(der);
  return m;
}

void install_crypto_provider() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  });
}

}  // namespace mivo_server::tls
