// Seals an answer into TLS records in one buffer, so it leaves with one socket write instead of one
// write per record.
//
// Thread safety: the session is used only for the call's length, by the thread that owns its
// connection; no read or write may be pending on the session's stream meanwhile.
#pragma once

#include <openssl/ssl.h>

#include <initializer_list>
#include <string_view>
#include <vector>

namespace mivo_server::server {

// Appends to `out` the records that carry `pieces`, in order, as SSL_write would send them, for a
// session whose handshake has finished. The session's own output is untouched and in place again
// afterwards. False when the session refuses to write (the connection must end); `out` then holds
// no partial record worth sending.
bool seal_records(SSL* ssl, std::initializer_list<std::string_view> pieces, std::vector<char>& out);

}  // namespace mivo_server::server
