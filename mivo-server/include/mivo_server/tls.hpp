// TLS material: the self-signed P-256 certificate and its PKCS#8 key kept in
// the data directory's "tls" folder, reused when both files exist, with the
// SHA-256 fingerprint of the certificate's DER bytes. Runs on the start-up
// path only; install_crypto_provider may be called from any thread.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mivo_server::tls {

struct TlsMaterial {
  std::filesystem::path cert_path;
  std::filesystem::path key_path;
  std::string fingerprint;  // 64 lower-case hex digits
};

class TlsError : public std::exception {
 public:
  enum class Kind { Io, Generate, Corrupt };
  TlsError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)), what_(text()) {}
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  std::string text() const;
  std::string debug() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  Kind kind_;
  std::string message_;
  std::string what_;  // text()
};

// Throws TlsError.
TlsMaterial load_or_generate(const std::filesystem::path& dir, const std::vector<std::string>& names);
std::string fingerprint_of_der(std::string_view der);
// The DER bytes of the first CERTIFICATE block of a PEM text (lenient base64). Throws TlsError (Corrupt).
std::string first_certificate_der(std::string_view pem);
void install_crypto_provider();

}  // namespace mivo_server::tls
