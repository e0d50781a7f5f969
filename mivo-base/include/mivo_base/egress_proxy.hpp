// EgressProxy: a loopback HTTP proxy put in front of one run of an outside program (yt-dlp, run
// by the server and by the application), so that every connection the program makes, redirects
// and re-resolved names included, reaches an allowed (by default: public, by the one address rule
// of mivo_base/address_rule.hpp) address only. It speaks CONNECT (https) and absolute-form requests
// (http); each destination name is resolved here, every address it resolves to must be allowed,
// and the connection goes to a checked address, so a name cannot resolve differently between the
// check and the connect. A refused destination is answered 403 and counted.
//
// Construct and destroy on one thread; connections are served on threads of its own, which the
// destructor stops and joins. url() and refused() may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mivo_base/address_rule.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_base/unique_fd.hpp"

namespace mivo_base::egress {

using address::Address;

// The addresses the system resolver gives for a name or an address text; empty when none.
std::vector<Address> resolve_system(const std::string& host);

class EgressProxy {
 public:
  using Allow = std::function<bool(const Address&)>;
  using Resolve = std::function<std::vector<Address>(const std::string& host)>;
  // Listens on 127.0.0.1 at a free port; throws std::system_error when it cannot. Destinations are
  // resolved by `resolve` and judged by `allow` (the system resolver and the public rule unless a
  // test gives others).
  explicit EgressProxy(Allow allow = {}, Resolve resolve = {});
  ~EgressProxy();
  EgressProxy(const EgressProxy&) = delete;
  EgressProxy& operator=(const EgressProxy&) = delete;

  // "http://127.0.0.1:<port>", for the program's --proxy.
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Destinations refused so far.
  std::size_t refused() const { return refused_.load(); }

 private:
  void accept_loop();
  void serve(int client);
  int connect_checked(const std::string& host, const std::string& port);

  Allow allow_;
  Resolve resolve_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> refused_{0};
  mivo_base::Mutex mutex_;
  std::vector<std::thread> connections_ GUARDED_BY(mutex_);
  std::thread acceptor_;
};

}  // namespace mivo_base::egress
