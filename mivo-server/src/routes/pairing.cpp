/*
 * Lets the host computer issue short-lived codes that other devices exchange for tokens, and lets
 * it list and revoke those devices. create_code stores a code with its expiry; redeem spends the
 * code and creates the device, keeping hashes in the record while the plain tokens go out in the
 * answer. Handlers check the caller or input first, then pass store work to store_call with a
 * second function that builds the response. Both pairing answers start from connection_payload.
 */
#include "mivo_server/pairing.hpp"

#include "mivo_server/routes.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"
#include "mivo_server_store/shaping.hpp"
#include "routes/route_modules.hpp"

namespace mivo_server::routes::pairing {
namespace {

using envelope::ServerApiError;
using nlohmann::json;

// create_code also reports this lifetime as a literal 120 seconds in expiresInSeconds, so the two
// must change together.
constexpr std::int64_t kCodeLifetimeMs = 120000;

http::Response mac_required(const ExchangePtr& ex) {
  return ServerApiError(ex->ids, 403, "mac_token_required",
                        "Only the computer hosting this library can manage pairing")
      .to_response();
}

// Used both for a malformed code and for one the store does not accept, so the caller gets the
// same answer in either case.
http::Response pairing_invalid(const ExchangePtr& ex) {
  return ServerApiError(ex->ids, 401, "pairing_invalid",
                        "That pairing code is not valid. Ask the computer for a new one.")
      .to_response();
}

// "hosts", "fingerprint" and "relay" of the code and hosts answers.
json connection_payload(const ExchangePtr& ex) {
  const auto& state = *ex->state;
  const auto& relay = state.config->relay;
  return {{"hosts", hosts_json(state, ex->request)},
          {"fingerprint", state.fingerprint ? json(*state.fingerprint) : json(nullptr)},
          {"relay", relay ? relay->to_json() : json(nullptr)}};
}

json optional_text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

json optional_time(const std::optional<std::int64_t>& ms) {
  return ms ? json(util::iso8601_from_unix_millis(*ms)) : json(nullptr);
}

}  // namespace

// Prefers the address the client used to reach the server, first the request authority and then a
// usable Host header. Without either it builds one from the bind address and first configured
// port, so bind ::1 with port 8675 gives "[::1]:8675". pairing_hosts then turns that one address
// into the list.
json hosts_json(const AppState& state, const http::Request& request) {
  std::string host;
  if (request.authority && !request.authority->empty()) {
    host = *request.authority;
  } else if (const auto* h = request.header("host"); h && !h->empty() && text::is_visible_ascii(*h)) {
    host = *h;
  } else {
    const auto& bind = state.config->bind;
    host = bind.is_unspecified() ? "127.0.0.1"
           : bind.is_v6()        ? "[" + bind.to_string() + "]"
                                 : bind.to_string();
    host += ":" + std::to_string(state.config->ports.empty() ? 8675 : state.config->ports.front());
  }
  json out = json::array();
  for (const auto& h : state.config->pairing_hosts(host, state.bound_port)) out.push_back(h.to_json());
  return out;
}

std::optional<std::string> trimmed(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const auto t = text::trim(*value);
  // Keep the first 120 characters (UTF-8 code points).
  std::size_t end = 0, count = 0;
  // Each pass takes one lead byte plus the continuation bytes (10xxxxxx) after it, so the cut
  // never splits a character of valid UTF-8. For "é", bytes C3 A9, end moves to 2 while count
  // moves to 1.
  while (end < t.size() && count < 120) {
    ++end;
    while (end < t.size() && (static_cast<unsigned char>(t[end]) & 0xc0) == 0x80) ++end;
    ++count;
  }
  // Blank text becomes nullopt, which device_json writes as null rather than as an empty name.
  if (end == 0) return std::nullopt;
  return std::string(t.substr(0, end));
}

json device_json(const store::Device& d) {
  return {{"id", d.id},
          {"name", optional_text(d.name)},
          {"platform", optional_text(d.platform)},
          {"createdAt", util::iso8601_from_unix_millis(d.created_at)},
          {"lastSeenAt", optional_time(d.last_seen_at)},
          {"revokedAt", optional_time(d.revoked_at)},
          {"relayTokenHash", optional_text(d.relay_token_hash)}};
}

void create_code(const ExchangePtr& ex, Respond respond) {
  if (!ex->caller_is_mac()) return respond(mac_required(ex));
  auto code = mivo_server::pairing::new_pairing_code();
  // Fixed once here, so the stored expiry and the expiresAt in the answer are the same instant. A
  // clock at 1000 gives 121000.
  const auto expires = ex->state->clock->unix_millis() + kCodeLifetimeMs;
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond), [store, code, expires] { store->put_pairing_code(code, expires); },
      [ex, code, expires](std::monostate) {
        auto data = connection_payload(ex);
        data["code"] = code;
        data["expiresAt"] = util::iso8601_from_unix_millis(expires);
        data["expiresInSeconds"] = 120;
        return ex->ids.data(std::move(data));
      });
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the signature every route handler has
void hosts(const ExchangePtr& ex, Respond respond) { respond(ex->ids.data(connection_payload(ex))); }

void redeem(const ExchangePtr& ex, Respond respond) {
  auto parsed = json_object(ex->ids, ex->request.body);
  if (auto* error = std::get_if<ServerApiError>(&parsed)) return respond(error->to_response());
  const auto& body = std::get<json>(parsed);
  // A missing code is handled as empty text, and the shape check then settles it before any token
  // is made or the store is called.
  const auto code = mivo_server::pairing::normalize_code(util::str_field(body, "code").value_or(""));
  if (!mivo_server::pairing::has_code_shape(code)) return respond(pairing_invalid(ex));

  const auto now = ex->state->clock->unix_millis();
  auto relay = ex->state->config->relay;
  store::NewDevice device;
  device.id = mivo_server_store::shaping::new_uuid();
  device.name = trimmed(util::str_field(body, "name"));
  device.platform = trimmed(util::str_field(body, "platform"));
  device.created_at = now;
  // The record receives only the hash, so the plain token is captured separately for the answer;
  // it could not be recovered from the device afterwards.
  auto token = mivo_server::pairing::new_device_token();
  device.token_hash = mivo_server::pairing::token_hash(token);
  std::optional<std::string> relay_token;
  if (relay) {
    // The relay gets a token of its own, independent of the one for this server, and only when a
    // relay is configured.
    relay_token = mivo_server::pairing::new_device_token();
    device.relay_token_hash = mivo_server::pairing::token_hash(*relay_token);
  }
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, code, now, device]() -> std::optional<store::Device> {
        // The code must be accepted before the device is created. In the other order, a refused
        // code would leave a device behind.
        if (!store->redeem_pairing_code(code, now)) return std::nullopt;
        return store->create_device(device);
      },
      [ex, token, relay, relay_token](std::optional<store::Device> created) {
        if (!created) return pairing_invalid(ex);
        json relay_json = nullptr;
        if (relay && relay_token)
          relay_json = {{"relayId", relay->relay_id}, {"token", *relay_token}, {"url", relay->url}};
        auto data = connection_payload(ex);
        // Replaces the general relay entry from connection_payload with one that carries this
        // device's relay token, or with null when there is no relay.
        data["relay"] = std::move(relay_json);
        data["deviceId"] = created->id;
        data["token"] = token;
        data["name"] = optional_text(created->name);
        data["platform"] = optional_text(created->platform);
        return ex->ids.data(std::move(data));
      });
}

void list_devices(const ExchangePtr& ex, Respond respond) {
  if (!ex->caller_is_mac()) return respond(mac_required(ex));
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond), [store] { return store->list_devices(); },
      [ex](const std::vector<store::Device>& devices) {
        json list = json::array();
        for (const auto& d : devices) list.push_back(device_json(d));
        return ex->ids.data_mirrored_status(200, "devices", std::move(list));
      });
}

void revoke_device(const ExchangePtr& ex, Respond respond) {
  if (!ex->caller_is_mac()) return respond(mac_required(ex));
  // The name must match the ":id" segment of the route registered in add_pairing_routes.
  const auto id = ex->params.at("id");
  const auto now = ex->state->clock->unix_millis();
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond), [store, id, now] { return store->revoke_device(id, now); },
      [ex, id](bool found) {
        if (!found)
          return ServerApiError(ex->ids, 404, "not_found", "device `" + id + "` not found").to_response();
        return ex->ids.raw(200, {{"success", true}, {"data", {{"id", id}, {"revoked", true}}}});
      });
}

}  // namespace mivo_server::routes::pairing

namespace mivo_server::routes {

void add_pairing_routes(RouteTable& t) {
  using namespace pairing;
  t.add("POST", "/pairing/codes", create_code);
  t.add("GET", "/pairing/hosts", hosts);
  t.add("POST", "/pairing/redeem", redeem);
  t.add("GET", "/devices", list_devices);
  t.add("DELETE", "/devices/:id", revoke_device);
}

}  // namespace mivo_server::routes
