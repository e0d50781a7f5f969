#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "mivo_server/tls.hpp"
#include "mivo_server/tls_log.hpp"
#include "mivo_testing/temp_dir.hpp"

namespace mivo_server::tls {
namespace {

class TlsMaterialTest : public ::testing::Test {
 protected:
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }

  mivo_testing::TempDir temp_{"mivo-tls"};
  const std::filesystem::path& dir_ = temp_.path();
};

TEST_F(TlsMaterialTest, GeneratesOnceThenReuses) {
  const auto tls_dir = dir_ / "tls";
  // A name given twice is listed once.
  const auto first =
      load_or_generate(tls_dir, {"localhost", "192.168.1.20", "mac.local", "192.168.1.20", "localhost"});
  EXPECT_EQ(first.fingerprint.size(), 64u);
  EXPECT_EQ(first.fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat(first.key_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(read(first.key_path).find("-----BEGIN PRIVATE KEY-----"), std::string::npos);

  const auto pem = read(first.cert_path);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(cert, nullptr);
  auto* sans = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  ASSERT_EQ(sk_GENERAL_NAME_num(sans), 3);
  EXPECT_EQ(sk_GENERAL_NAME_value(sans, 0)->type, GEN_DNS);
  EXPECT_EQ(sk_GENERAL_NAME_value(sans, 1)->type, GEN_IPADD);
  EXPECT_EQ(sk_GENERAL_NAME_value(sans, 2)->type, GEN_DNS);
  GENERAL_NAMES_free(sans);
  unsigned char* der = nullptr;
  const int len = i2d_X509(cert, &der);
  EXPECT_EQ(fingerprint_of_der(std::string_view(reinterpret_cast<char*>(der), static_cast<std::size_t>(len))),
            first.fingerprint);
  OPENSSL_free(der);
  X509_free(cert);

  const auto again = load_or_generate(tls_dir, {"other"});
  EXPECT_EQ(again.fingerprint, first.fingerprint);
  EXPECT_EQ(read(again.cert_path), pem);

  // Lenient reading: text before the block, CRLF line ends, a second block.
  std::string crlf;
  for (char c : pem) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  write(first.cert_path, "note\n" + crlf + "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
  EXPECT_EQ(load_or_generate(tls_dir, {}).fingerprint, first.fingerprint);

  // Only the certificate present: both are made anew.
  std::filesystem::remove(first.key_path);
  EXPECT_NE(load_or_generate(tls_dir, {}).fingerprint, first.fingerprint);
}

TEST_F(TlsMaterialTest, CorruptCertificate) {
  const auto tls_dir = dir_ / "tls";
  load_or_generate(tls_dir, {});
  const std::pair<const char*, const char*> cases[] = {
      {"-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "no certificate block"},
      {"-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n", "no certificate block"},
      {"-----BEGIN CERTIFICATE-----\nAA!A\n-----END CERTIFICATE-----\n", "invalid base64"},
  };
  for (const auto& [content, message] : cases) {
    write(tls_dir / "server-cert.pem", content);
    try {
      load_or_generate(tls_dir, {});
      ADD_FAILURE() << content;
    } catch (const TlsError& e) {
      EXPECT_EQ(e.kind(), TlsError::Kind::Corrupt);
      EXPECT_EQ(e.text(), std::string("stored certificate is unreadable: ") + message);
    }
  }
  EXPECT_EQ(first_certificate_der("-----BEGIN CERTIFICATE-----\nQUJD\r\n= \t\n"), "ABC");
}

TEST_F(TlsMaterialTest, NonAsciiNameFailsGeneration) {
  try {
    load_or_generate(dir_ / "tls", {"m\xc3\xa4"
                                    "c.local"});
    ADD_FAILURE();
  } catch (const TlsError& e) {
    EXPECT_EQ(e.kind(), TlsError::Kind::Generate);
  }
}

}  // namespace
}  // namespace mivo_server::tls

TEST(TlsLogSink, LinesByLevelAndOneInstallPerProcess) {
  using mivo_server::server::tls_log_line;
  using mivo_server::server::TlsLogLevel;
  struct Case {
    bool debug;
    TlsLogLevel level;
    std::optional<std::string> line;
  };
  const std::vector<Case> cases{
      {false, TlsLogLevel::Error, "mivo-zuvaduv tls [ERROR] openssl: m\n"},
      {false, TlsLogLevel::Warn, "mivo-zuvaduv tls [WARN] openssl: m\n"},
      {false, TlsLogLevel::Info, std::nullopt},
      {false, TlsLogLevel::Debug, std::nullopt},
      {true, TlsLogLevel::Info, "mivo-zuvaduv tls [INFO] openssl: m\n"},
      {true, TlsLogLevel::Debug, "mivo-zuvaduv tls [DEBUG] openssl: m\n"},
      {true, TlsLogLevel::Trace, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tls_log_line(c.debug, c.level, "openssl", "m"), c.line) << static_cast<int>(c.level);
  EXPECT_TRUE(mivo_server::server::install_tls_log_sink(false));
  EXPECT_FALSE(mivo_server::server::install_tls_log_sink(true));
}
