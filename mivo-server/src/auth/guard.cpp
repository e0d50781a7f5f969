/*
 * Decides whether a request may reach its handler. request_guard checks the origin, host and peer
 * address first, then lets exempt routes through, and otherwise requires a bearer token that is
 * either the configured pairing token or one belonging to a paired device. Device tokens are
 * looked up by hash on the blocking pool, so the answer may come after request_guard has returned.
 * Failed attempts are reported to a throttle, which can turn later refusals into a "too many"
 * reply.
 */
#include "mivo_server/pairing.hpp"
#include "mivo_server/routes.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"

namespace mivo_server::routes {
namespace {

using envelope::ServerApiError;

// A Host header that is missing or holds other than visible ASCII gives way to the request's
// authority; with neither, the empty string goes to the allow list.
std::string host_text(const http::Request& req) {
  if (const auto* host = req.header("host"); host && text::is_visible_ascii(*host)) return *host;
  if (req.authority) return *req.authority;
  return {};
}

// An empty result stands for a missing header, unprintable content and another scheme alike. The 7
// skips "Bearer " with its space, and the trim allows for extra spaces around the token.
std::string bearer_token(const http::Request& req) {
  const auto* value = req.header("authorization");
  if (!value || !text::is_visible_ascii(*value) || !text::starts_with(*value, "Bearer ")) return {};
  return std::string(text::trim(std::string_view(*value).substr(7)));
}

// Milliseconds, compared with unix_millis below.
constexpr std::int64_t kTouchInterval = 60000;

}  // namespace

void request_guard(const ExchangePtr& ex, Respond respond, const Handler& next) {
  const auto& state = *ex->state;
  const auto& req = ex->request;
  ex->ids = envelope::RequestIds::from_headers(req);
  // Must follow the assignment above, which replaces the whole ids object. Both come before the
  // first check so that each refusal carries the request's ids.
  ex->ids.clock = state.clock;
  const auto& ids = ex->ids;

  if (const auto* origin = req.header("origin"); origin && !origin->empty())
    return respond(
        ServerApiError(ids, 403, "origin_not_allowed", "This server does not serve browser origins")
            .to_response());
  if (!state.config->host_is_allowed(host_text(req)))
    return respond(
        ServerApiError(ids, 403, "host_not_allowed", "This server was not addressed by a name it serves")
            .to_response());
  if (!state.config->allow_remote_peers && req.peer && !auth::peer_is_local(*req.peer))
    return respond(
        ServerApiError(ids, 403, "peer_not_local", "This server answers devices on the local network")
            .to_response());

  const bool redeem = req.method == "POST" && ex->path == "/pairing/redeem";
  // Redemption attempts are counted apart from bearer failures, so trouble with one does not use
  // up the other's allowance.
  auto throttle = redeem ? state.pairing_throttle : state.auth_throttle;
  // The throttle's key is text made from the address: only the paths that ask the throttle make it.
  const std::optional<IpAddr> peer = req.peer;
  const auto blocked = [&]() -> std::optional<http::Response> {
    if (const auto left = throttle->blocked_for(auth::peer_key(peer)))
      return auth::too_many(ids, std::chrono::duration_cast<std::chrono::seconds>(*left).count());
    return std::nullopt;
  };

  if (auth::is_exempt(req.method, ex->path)) {
    // Only redemption proves or fails a secret the throttle guards; the media
    // routes check their own URL tokens, and an expired URL is no attack.
    if (!redeem) return next(ex, std::move(respond));
    if (auto refusal = blocked()) return respond(std::move(*refusal));
    // Wraps the reply to let the throttle see the status the handler chose. throttle and peer are
    // captured by value because the handler may answer after this function has returned.
    return next(ex, [throttle, peer, respond = std::move(respond)](http::Response r) {
      throttle->observe(auth::peer_key(peer), r.status);
      respond(std::move(r));
    });
  }

  // A caller with a valid token is never refused by the throttle, and what
  // a handler answers it (a missing right, say) is no failed authentication.
  const auto pass = [ex, throttle, peer, next](auth::Credential credential, Respond done) {
    // The credential has to be in place before next runs, since the handler finds out from the
    // exchange who is calling.
    ex->credential = std::move(credential);
    if (ex->request.connection) ex->request.connection->authenticated();
    next(ex, [throttle, peer, done = std::move(done)](http::Response r) {
      if (r.status >= 200 && r.status <= 299) throttle->succeeded(peer);
      done(std::move(r));
    });
  };
  const auto refuse = [ex, throttle, peer](const Respond& done, std::string_view code,
                                           std::string_view message) {
    const auto key = auth::peer_key(peer);
    // A caller already blocked gets the "too many" reply and the failure is not observed again;
    // otherwise the 401 is recorded before it is sent.
    if (const auto left = throttle->blocked_for(key))
      return done(auth::too_many(ex->ids, std::chrono::duration_cast<std::chrono::seconds>(*left).count()));
    throttle->observe(key, 401);
    done(ServerApiError(ex->ids, 401, std::string(code), std::string(message)).to_response());
  };
  const auto unauthorized = [refuse](const Respond& done) {
    refuse(done, "unauthorized", "Invalid or missing bearer token");
  };

  const auto token = bearer_token(req);
  // The pairing token is tried first, which spares that caller a store lookup. The constant-time
  // comparison keeps the response time from showing how much of a guess was right.
  if (auth::constant_time_eq(token, state.config->pairing_token))
    return pass(auth::MacCredential{}, std::move(respond));
  if (token.empty()) return unauthorized(respond);

  auto hash = mivo_server::pairing::token_hash(token);
  auto store = state.store;
  // Both closures hold their own copies of the store and the hash, as they run after the locals
  // here may be gone.
  state.blocking->run(
      [store, hash] { return store->device_for_token_hash(hash); },
      [ex, hash, store, pass, refuse, unauthorized,
       respond = std::move(respond)](Outcome<std::optional<store::Device>> outcome) mutable {
        // The rest of the request's handling runs here, on the pool thread.
        continue_request(*ex, respond, [&](Respond reply) {
          auto* found = std::get_if<0>(&outcome);
          // A failed lookup, an unknown token and a hash mismatch get the same reply, so the
          // caller cannot tell them apart.
          if (!found || !*found || !auth::constant_time_eq((*found)->token_hash, hash))
            return unauthorized(reply);
          const auto& device = **found;
          // Checked only after the hash has matched, so just the holder of a once valid token
          // learns that the device was unpaired.
          if (device.revoked_at)
            return refuse(reply, "device_revoked", "This device was unpaired from the computer");
          const auto now = ex->state->clock->unix_millis();
          // Limits writes to one a minute per device under steady use: last seen at 100000, a
          // request at 159999 writes nothing and one at 160000 does. The write is detached, so the
          // reply does not wait for it.
          if (!device.last_seen_at || now - *device.last_seen_at >= kTouchInterval) {
            ex->state->blocking->detach([store, id = device.id, now] { store->touch_device(id, now); });
          }
          pass(auth::DeviceCredential{device.id}, std::move(reply));
        });
      });
}

}  // namespace mivo_server::routes
