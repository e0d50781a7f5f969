/*
 * Writes TLS log lines to stderr once a process-wide sink has been installed. OpenSSL's info
 * callback turns alerts and handshake events into messages for tls_log, which reads the sink, has
 * tls_log_line filter and format, and writes the result. Until install_tls_log_sink succeeds,
 * tls_log drops every message.
 */
#include "mivo_server/tls_log.hpp"

#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>

namespace mivo_server::server {

namespace {

enum class Sink { none, quiet, debug };

std::atomic<Sink>& installed_sink() {
  static std::atomic<Sink> sink{Sink::none};
  return sink;
}

constexpr std::string_view kLibrary = "openssl";

void on_library_record(const SSL* ssl, int where, int value) {
  // An alert event packs the alert's level and description into value, which the SSL_alert_* calls
  // unpack. The write bit tells a sent alert from a received one.
  if ((where & SSL_CB_ALERT) != 0) {
    const bool fatal = std::string_view(SSL_alert_type_string(value)) == "F";
    const bool sent = (where & SSL_CB_WRITE) != 0;
    std::string message = sent ? "sending " : "received ";
    message += fatal ? "fatal alert " : "warning alert ";
    message += SSL_alert_desc_string_long(value);
    tls_log(fatal ? TlsLogLevel::Warn : TlsLogLevel::Debug, kLibrary, message);
    return;
  }
  if ((where & SSL_CB_HANDSHAKE_START) != 0) tls_log(TlsLogLevel::Debug, kLibrary, "handshake started");
  if ((where & SSL_CB_HANDSHAKE_DONE) != 0) {
    std::string message = "handshake done: ";
    message += SSL_get_version(ssl);
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl)) {
      message += " ";
      message += SSL_CIPHER_get_name(cipher);
    }
    tls_log(TlsLogLevel::Debug, kLibrary, message);
  }
  if ((where & SSL_CB_LOOP) != 0) tls_log(TlsLogLevel::Trace, kLibrary, SSL_state_string_long(ssl));
}

}  // namespace

bool install_tls_log_sink(bool debug) {
  Sink expected = Sink::none;
  // The exchange succeeds only while the sink is still none, so the first call fixes the mode.
  // Later calls return false and change nothing, whatever debug they pass.
  return installed_sink().compare_exchange_strong(expected, debug ? Sink::debug : Sink::quiet);
}

std::optional<std::string> tls_log_line(bool debug, TlsLogLevel level, std::string_view target,
                                        std::string_view message) {
  // Trace has no entry in kNames, so it must leave here in either mode, before the level is used
  // as an index.
  if (level == TlsLogLevel::Trace) return std::nullopt;
  if (!debug && (level == TlsLogLevel::Info || level == TlsLogLevel::Debug)) return std::nullopt;
  // Indexed by the level's numeric value, so the order must match TlsLogLevel.
  static constexpr const char* kNames[] = {"ERROR", "WARN", "INFO", "DEBUG"};
  std::string line = "mivo-zuvaduv tls [";
  line += kNames[static_cast<int>(level)];
  line += "] ";
  line += target;
  line += ": ";
  line += message;
  line += "\n";
  return line;
}

void tls_log(TlsLogLevel level, std::string_view target, std::string_view message) {
  const Sink sink = installed_sink().load();
  if (sink == Sink::none) return;
  const auto line = tls_log_line(sink == Sink::debug, level, target, message);
  // One write per record, so records from different threads never interleave.
  if (line) [[maybe_unused]]
    auto n = ::write(STDERR_FILENO, line->data(), line->size());
}

void forward_tls_library_records(ssl_ctx_st* context) {
  SSL_CTX_set_info_callback(context, on_library_record);
}

}  // namespace mivo_server::server
