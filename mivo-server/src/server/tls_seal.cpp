#include "tls_seal.hpp"

#include <openssl/bio.h>

#include <memory>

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

  // The session writes into `sink` meanwhile; its own output BIO comes back after. SSL_set0_wbio
  // takes one reference and releases the one it held, so both BIOs keep an extra reference here.
  BIO* own = SSL_get_wbio(ssl);
  if (own == nullptr || BIO_up_ref(own) != 1 || BIO_up_ref(sink.get()) != 1) return false;
  const std::size_t before = out.size();
  SSL_set0_wbio(ssl, sink.get());
  bool ok = true;
  for (auto piece : pieces) {
    while (ok && !piece.empty()) {
      std::size_t written = 0;
      ok = SSL_write_ex(ssl, piece.data(), piece.size(), &written) == 1;
      piece.remove_prefix(written);
    }
  }
  SSL_set0_wbio(ssl, own);
  if (!ok) out.resize(before);
  return ok;
}

}  // namespace mivo_server::server
