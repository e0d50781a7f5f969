#include "tls_seal.hpp"

#include <openssl/bio.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <memory>
#include <new>

namespace mivo_server::server {
namespace {

// A write-only BIO appending to the std::vector<char> in its data pointer.
int append_write(BIO* bio, const char* data, int size) {
  auto* out = static_cast<std::vector<char>*>(BIO_get_data(bio));
  if (out == nullptr || size < 0) return -1;
  out->insert(out->end(), data, data + size);
  return size;
}

long append_ctrl(BIO*, int cmd, long, void*) {
  // Flushing succeeds (everything is already in the vector); nothing is ever pending.
  return cmd == BIO_CTRL_FLUSH ? 1 : 0;
}

const BIO_METHOD* append_method() {
  static const BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "mivo record buffer");
    if (m == nullptr) return static_cast<BIO_METHOD*>(nullptr);
    BIO_meth_set_write(m, append_write);
    BIO_meth_set_ctrl(m, append_ctrl);
    return m;
  }();
  return method;
}

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};

// Records leave in socket writes of at least this much (but for the last): one write of four
// full records costs the kernel, and the peer woken for each, a fraction of four writes. Gathering
// copies each record once, as OpenSSL reuses its buffer for the next.
constexpr std::size_t kSendAt = std::size_t{64} * 1024;

// The state behind a sending BIO: the socket, and what it has not taken yet.
struct Outlet {
  int fd = -1;
  std::vector<char>* unsent = nullptr;
  bool blocked = false;  // the socket refused more: everything else waits in `unsent`
  bool failed = false;
};

// Sends what it can of [data, data + size) without waiting; the count sent, blocked or failed noted.
std::size_t send_some(Outlet& o, const char* data, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    const auto n = ::send(o.fd, data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        o.blocked = true;
      else
        o.failed = true;
      break;
    }
  }
  return sent;
}

void flush(Outlet& o) {
  const auto sent = send_some(o, o.unsent->data(), o.unsent->size());
  o.unsent->erase(o.unsent->begin(), o.unsent->begin() + static_cast<std::ptrdiff_t>(sent));
}

int outlet_write(BIO* bio, const char* data, int size) {
  auto* o = static_cast<Outlet*>(BIO_get_data(bio));
  if (o == nullptr || size < 0 || o->failed) return -1;
  const auto n = static_cast<std::size_t>(size);
  std::size_t sent = 0;
  if (!o->blocked && o->unsent->empty() && n >= kSendAt) sent = send_some(*o, data, n);
  if (o->failed) return -1;
  o->unsent->insert(o->unsent->end(), data + sent, data + n);
  if (!o->blocked && o->unsent->size() >= kSendAt) flush(*o);
  return o->failed ? -1 : size;
}

const BIO_METHOD* outlet_method() {
  static const BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "mivo record outlet");
    if (m == nullptr) return static_cast<BIO_METHOD*>(nullptr);
    BIO_meth_set_write(m, outlet_write);
    BIO_meth_set_ctrl(m, append_ctrl);
    return m;
  }();
  return method;
}

// SSL_write of every piece with `sink` as the session's output BIO meanwhile.
bool write_through(SSL* ssl, BIO* sink, std::initializer_list<std::string_view> pieces) {
  // SSL_set0_wbio takes one reference and releases the one it held, so both BIOs keep an extra
  // reference here.
  BIO* own = SSL_get_wbio(ssl);
  if (own == nullptr || BIO_up_ref(own) != 1 || BIO_up_ref(sink) != 1) return false;
  SSL_set0_wbio(ssl, sink);
  bool ok = true;
  for (auto piece : pieces) {
    while (ok && !piece.empty()) {
      std::size_t written = 0;
      ok = SSL_write_ex(ssl, piece.data(), piece.size(), &written) == 1;
      piece.remove_prefix(written);
    }
  }
  SSL_set0_wbio(ssl, own);
  return ok;
}

}  // namespace

bool seal_records(SSL* ssl, std::initializer_list<std::string_view> pieces, std::vector<char>& out) {
  const auto* method = append_method();
  if (method == nullptr || !SSL_is_init_finished(ssl)) return false;
  std::unique_ptr<BIO, BioFree> sink(BIO_new(method));
  if (!sink) return false;
  BIO_set_data(sink.get(), &out);
  BIO_set_init(sink.get(), 1);

  std::size_t reserve = out.size();
  for (const auto piece : pieces) reserve += piece.size() + (piece.size() / 16384 + 1) * 64;
  out.reserve(reserve);

  // The session writes into `sink` meanwhile; its own output BIO comes back after.
  const std::size_t before = out.size();
  const bool ok = write_through(ssl, sink.get(), pieces);
  if (!ok) out.resize(before);
  return ok;
}

RecordOutlet::RecordOutlet() {
  const auto* method = outlet_method();
  bio_.reset(method ? BIO_new(method) : nullptr);
  if (!bio_) throw std::bad_alloc();
  BIO_set_init(bio_.get(), 1);
}

bool seal_and_send(SSL* ssl, int fd, std::initializer_list<std::string_view> pieces,
                   std::vector<char>& unsent, RecordOutlet& sink) {
  if (!SSL_is_init_finished(ssl)) return false;
  Outlet outlet{fd, &unsent};
  BIO_set_data(sink.bio(), &outlet);
  const bool sealed = write_through(ssl, sink.bio(), pieces);
  if (sealed && !outlet.failed && !outlet.blocked && !unsent.empty()) flush(outlet);
  BIO_set_data(sink.bio(), nullptr);
  return sealed && !outlet.failed;
}

bool seal_and_send(SSL* ssl, int fd, std::initializer_list<std::string_view> pieces,
                   std::vector<char>& unsent) {
  try {
    RecordOutlet outlet;
    return seal_and_send(ssl, fd, pieces, unsent, outlet);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace mivo_server::server
