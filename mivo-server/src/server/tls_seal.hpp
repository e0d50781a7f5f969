// Seals an answer into TLS records, either into one buffer, so it leaves with one socket write
// instead of one write per record, or straight onto a non-blocking socket as it is sealed, in
// writes of several records, so a large answer is never held whole once sealed.
//
// Thread safety: the session is used only for the call's length, by the thread that owns its
// connection; no read or write may be pending on the session's stream meanwhile.
#pragma once

#include <openssl/ssl.h>

#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

namespace mivo_server::server {

// Appends to `out` the records that carry `pieces`, in order, as SSL_write would send them, for a
// session whose handshake has finished. The session's own output is untouched and in place again
// afterwards. False when the session refuses to write (the connection must end); `out` then holds
// no partial record worth sending.
bool seal_records(SSL* ssl, std::initializer_list<std::string_view> pieces, std::vector<char>& out);

// The sending side seal_and_send writes records through, made once and kept by a connection for
// all its answers: making one takes a lock that every thread shares. One thread at a time.
class RecordOutlet {
 public:
  RecordOutlet();  // throws std::bad_alloc
  BIO* bio() const { return bio_.get(); }

 private:
  struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
  };
  std::unique_ptr<BIO, BioFree> bio_;
};

// As seal_records, but the records go to the non-blocking socket `fd` as they are sealed, gathered
// into writes of 64 KiB (the last may be shorter): `unsent` is left holding, in order, only what the
// socket did not take at once, for the caller to send when it has room. False when sealing or the
// socket failed.
bool seal_and_send(SSL* ssl, int fd, std::initializer_list<std::string_view> pieces,
                   std::vector<char>& unsent, RecordOutlet& outlet);
// The same through an outlet of its own.
bool seal_and_send(SSL* ssl, int fd, std::initializer_list<std::string_view> pieces,
                   std::vector<char>& unsent);

}  // namespace mivo_server::server
