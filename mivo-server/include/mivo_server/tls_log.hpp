// The process's TLS diagnostic sink. Installed once at start, with the debug flag from
// "MIVO_TLS_DEBUG"; a later install changes nothing. It takes the records of the TLS layer (the TLS
// library, the stream adapter and the acceptor) and writes each as one line on standard error:
// errors and warnings always, information and debug records only with the debug flag, trace records
// never. Any thread may call every function.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct ssl_ctx_st;

namespace mivo_server::server {

enum class TlsLogLevel { Error, Warn, Info, Debug, Trace };

// False when a sink was installed already (its flag stays).
bool install_tls_log_sink(bool debug);
// One record; dropped when no sink is installed or its level is not written.
void tls_log(TlsLogLevel level, std::string_view target, std::string_view message);
// "mivo-zuvaduv tls [LEVEL] TARGET: MESSAGE\n", or none when a sink with `debug` drops the record.
std::optional<std::string> tls_log_line(bool debug, TlsLogLevel level, std::string_view target,
                                        std::string_view message);
// Hands the TLS library's own records of connections made with `context` (alerts sent and received,
// handshake progress) to the sink.
void forward_tls_library_records(ssl_ctx_st* context);

}  // namespace mivo_server::server
