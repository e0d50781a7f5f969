#include <algorithm>
#include <array>

#include "mivo_server/backup_routes.hpp"
#include "mivo_server/chat_routes.hpp"
#include "mivo_server/library_routes.hpp"
#include "mivo_server/media_sync_routes.hpp"
#include "mivo_server/record_routes.hpp"
#include "mivo_server/routes.hpp"
#include "mivo_server/text.hpp"

namespace mivo_server::routes {
namespace {

std::vector<std::string> split_segments(std::string_view path) {
  std::vector<std::string> out;
  if (text::starts_with(path, "/")) path.remove_prefix(1);
  while (true) {
    const auto slash = path.find('/');
    out.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// The handler of a route whose module is not built yet: the fallback answer.
void not_built(const ExchangePtr& ex, Respond respond) { respond(unsupported(ex->ids)); }

// Every route under /v2: method, path, handler.
void add_routes(RouteTable& t) {
  const Handler later = not_built;
  // Pairing and devices.
  t.add("POST", "/pairing/codes", pairing::create_code);
  t.add("GET", "/pairing/hosts", pairing::hosts);
  t.add("POST", "/pairing/redeem", pairing::redeem);
  t.add("GET", "/devices", pairing::list_devices);
  t.add("DELETE", "/devices/:id", pairing::revoke_device);
  // Bookmarks, media items, related, entities, home, discovery, external.
  namespace bm = bookmarks;
  namespace cc = custom_collections;
  t.add("GET", "/bookmarks", bm::list);
  t.add("POST", "/bookmarks", bm::create);
  t.add("GET", "/bookmarks/:id", bm::get_one);
  t.add("PATCH", "/bookmarks/:id", bm::update);
  t.add("DELETE", "/bookmarks/:id", bm::remove);
  t.add("GET", "/bookmarks/:id/media-items", bm::get_media_items);
  t.add("PUT", "/bookmarks/:id/media-items", bm::put_media_items);
  t.add("POST", "/bookmarks/:id/reanalyze", bm::reprocess);
  t.add("POST", "/bookmarks/:id/retry", bm::reprocess);
  t.add("GET", "/bookmarks/:id/related", bm::related);
  t.add("GET", "/entities/bookmarks", bm::entity_bookmarks);
  t.add("GET", "/home", bm::home);
  t.add("GET", "/discovery/daily", bm::discovery_daily);
  t.add("GET", "/external/*rest", external::get_external);
  t.add("POST", "/external/*rest", external::post_external);
  // Smart import and custom collections.
  t.add("POST", "/smart-import/extract", smart_import::extract);
  t.add("POST", "/bookmarks/smart-import", smart_import::create_bookmark);
  t.add("GET", "/custom-collections", cc::list);
  t.add("POST", "/custom-collections", cc::create);
  t.add("DELETE", "/custom-collections/:id", cc::remove);
  t.add("GET", "/custom-collections/:id/:action", cc::get_action);
  t.add("POST", "/custom-collections/:id/:action", cc::post_action);
  // Records, plans and day dumps.
  namespace dd = day_dumps;
  namespace rec = records;
  for (auto p : {"/day-dump", "/day-dumps"}) t.add("GET", p, dd::list_days);
  t.add("POST", "/day-dump", dd::capture);
  for (auto p : {"/day-dump/:day_key", "/day-dumps/:day_key"}) {
    t.add("PATCH", p, dd::patch_day);
    t.add("DELETE", p, dd::delete_day);
  }
  t.add("POST", "/day-dump/:day_key/archive", dd::archive_day);
  t.add("GET", "/day-dumps/:day_key", dd::get_day);
  t.add("POST", "/day-dumps/:day_key/ensure", dd::ensure_day);
  t.add("GET", "/day-dumps/:day_key/items", dd::list_items);
  t.add("POST", "/day-dumps/:day_key/items", dd::add_item);
  t.add("PATCH", "/day-dumps/:day_key/items/:item_id", dd::patch_item);
  t.add("DELETE", "/day-dumps/:day_key/items/:item_id", dd::delete_item);
  t.add("GET", "/collections/:collection/records", rec::list_generic);
  t.add("POST", "/collections/:collection/records", rec::create_generic);
  t.add("PATCH", "/collections/:collection/records/:document_id", rec::patch_generic);
  t.add("DELETE", "/collections/:collection/records/:document_id", rec::delete_generic);
  t.add("GET", "/notes", rec::list_notes);
  t.add("POST", "/notes", rec::create_note);
  t.add("PATCH", "/notes/:id", rec::patch_note);
  t.add("DELETE", "/notes/:id", rec::delete_note);
  t.add("GET", "/picks", rec::list_picks);
  t.add("POST", "/picks", rec::create_pick);
  t.add("PATCH", "/picks/:id", rec::patch_pick);
  t.add("DELETE", "/picks/:id", rec::delete_pick);
  t.add("GET", "/reminders", rec::list_reminders);
  t.add("POST", "/reminders", rec::create_reminder);
  t.add("PATCH", "/reminders/:id", rec::patch_reminder);
  t.add("DELETE", "/reminders/:id", rec::delete_reminder);
  t.add("GET", "/recent-searches", rec::list_recent_searches);
  t.add("POST", "/recent-searches", rec::create_recent_search);
  t.add("DELETE", "/recent-searches", rec::delete_all_recent_searches);
  t.add("DELETE", "/recent-searches/:id", rec::delete_recent_search);
  t.add("POST", "/plans/generate", rec::generate_plan);
  t.add("GET", "/plans", rec::list_plans);
  t.add("POST", "/plans", rec::create_plan);
  t.add("PATCH", "/plans/:id", rec::patch_plan);
  t.add("DELETE", "/plans/:id", rec::delete_plan);
  // Media, sync and miscellaneous.
  t.add("GET", "/health", misc::health);
  t.add("POST", "/media/upload-url", media::create_upload_url);
  t.add("POST", "/media/finalize", media::finalize);
  t.add("GET", "/media/:id/read-url", media::read_url);
  t.add("PUT", "/media/:id/upload", media::upload_bytes);
  t.add("GET", "/media/:id/content", media::content);
  t.add("DELETE", "/media/:id", media::delete_media);
  t.add("GET", "/sync/changes", sync::changes);
  t.add("GET", "/sync/watch", sync::watch);
  t.add("GET", "/resources/summary", resources::summary);
  t.add("GET", "/resources/items", resources::items);
  t.add("GET", "/resources/items/bookmarks", resources::item_bookmarks);
  t.add("DELETE", "/resources/items/:id", resources::hide_item);
  t.add("GET", "/places/pins", resources::place_pins);
  t.add("GET", "/insights", resources::insights);
  t.add("GET", "/search", misc::search);
  t.add("GET", "/self-host/stats", misc::self_host_stats);
  t.add("GET", "/users/me", misc::users_me);
  t.add("GET", "/profile/summary", misc::profile_summary);
  t.add("PATCH", "/users/me/profile", misc::update_profile);
  t.add("POST", "/users/me/avatar/upload-url", media::avatar_upload_url);
  t.add("POST", "/users/me/avatar/finalize", media::avatar_finalize);
  // Ask and memories.
  t.add("POST", "/chat/ask", chat::ask);
  t.add("GET", "/chat/sessions", chat::list_sessions);
  t.add("GET", "/chat/sessions/:session_id/messages", chat::list_messages);
  t.add("GET", "/mivo-memory", memories::list);
  t.add("DELETE", "/mivo-memory", memories::forget_all);
  t.add("DELETE", "/mivo-memory/:id", memories::forget_one);
  // Backup.
  t.add("POST", "/backup/run", backup::run);
  t.add("GET", "/backup/status", backup::status);
  t.add("POST", "/backup/restore", backup::restore);
  t.add("POST", "/backup/verify", backup::verify);
  t.add("POST", "/backup/passphrase/generate", backup::passphrase_generate);
}

bool is_upload_route(std::string_view method, const std::string& pattern) {
  return method == "PUT" && pattern == "/media/:id/upload";
}

// The path relative to /v2, or nothing when the path lies outside it.
std::optional<std::string> inner_path(std::string_view path) {
  if (path == "/v2") return std::string("/");
  if (!text::starts_with(path, "/v2/")) return std::nullopt;
  return std::string(path.substr(3));
}

constexpr std::array<std::string_view, 6> kQuietPrefixes = {
    "/chat/", "/pairing/", "/backup/", "/smart-import/", "/external/", "/plans/generate"};

}  // namespace

void RouteTable::add(std::string_view method, std::string_view pattern, Handler handler) {
  for (auto& r : routes_)
    if (r.pattern == pattern) {
      r.methods[std::string(method)] = std::move(handler);
      return;
    }
  Route r{std::string(pattern), split_segments(pattern), {}};
  r.methods[std::string(method)] = std::move(handler);
  routes_.push_back(std::move(r));
}

std::size_t RouteTable::route_count() const {
  std::size_t n = 0;
  for (const auto& r : routes_) n += r.methods.size();
  return n;
}

std::optional<RouteTable::Match> RouteTable::find(std::string_view path) const {
  const auto segments = split_segments(path);
  const Route* best = nullptr;
  std::vector<int> best_rank;
  for (const auto& r : routes_) {
    std::vector<int> rank;
    bool ok = true;
    bool rest = false;
    for (std::size_t i = 0; i < r.segments.size() && ok; ++i) {
      const auto& pat = r.segments[i];
      if (pat[0] == '*') {
        ok = i < segments.size() && !segments[i].empty();
        rank.push_back(0);
        rest = true;
      } else if (i >= segments.size()) {
        ok = false;
      } else if (pat[0] == ':') {
        ok = !segments[i].empty();
        rank.push_back(1);
      } else {
        ok = pat == segments[i];
        rank.push_back(2);
      }
    }
    if (!ok || (!rest && r.segments.size() != segments.size())) continue;
    if (!best || rank > best_rank) {
      best = &r;
      best_rank = std::move(rank);
    }
  }
  if (!best) return std::nullopt;
  Match m{&best->methods, best->pattern, {}};
  for (std::size_t i = 0; i < best->segments.size(); ++i) {
    const auto& pat = best->segments[i];
    if (pat[0] == ':') {
      m.params[pat.substr(1)] = http::percent_decode(segments[i], false);
    } else if (pat[0] == '*') {
      std::string joined;
      for (std::size_t k = i; k < segments.size(); ++k) joined += (k > i ? "/" : "") + segments[k];
      m.params[pat.substr(1)] = http::percent_decode(joined, false);
    }
  }
  return m;
}

http::Response unsupported(const envelope::RequestIds& ids) {
  return envelope::ApiError(ids, 404, "self_hosted_unsupported",
                            "This route is not available in self-hosted mode")
      .to_response();
}

Router::Router(std::shared_ptr<const AppState> state) : state_(std::move(state)) { add_routes(table_); }

std::shared_ptr<const Router> router(AppState state) {
  return std::make_shared<const Router>(std::make_shared<const AppState>(std::move(state)));
}

std::uint64_t Router::body_limit(std::string_view method, std::string_view path) const {
  if (const auto inner = inner_path(path)) {
    if (const auto m = table_.find(*inner); m && is_upload_route(method, m->pattern))
      return state_->config->max_upload_bytes;
    // Open to anyone: pairing redemption reads a small body; the others need none.
    if (auth::is_exempt(method, *inner)) return kUnauthenticatedBodyLimit;
  }
  return state_->config->max_body_bytes;
}

void Router::authorize(http::Request head, Respond respond) const {
  auto inner = inner_path(head.path);
  if (!inner) return respond(unsupported(envelope::RequestIds::from_headers(head)));
  auto ex = std::make_shared<Exchange>();
  ex->state = state_;
  ex->request = std::move(head);
  ex->path = std::move(*inner);
  request_guard(ex, std::move(respond), [](const ExchangePtr&, const Respond& admit) {
    http::Response r;
    r.status = kAdmitted;
    admit(std::move(r));
  });
}

std::shared_ptr<http::BodySink> Router::body_sink(const http::Request& head) const {
  if (const auto inner = inner_path(head.path))
    if (const auto m = table_.find(*inner); m && is_upload_route(head.method, m->pattern))
      return media::open_upload(state_, m->params.at("id"), head);
  return nullptr;
}

void Router::handle(http::Request request, Respond respond) const {
  auto inner = inner_path(request.path);
  if (!inner) {
    respond(unsupported(envelope::RequestIds::from_headers(request)));
    return;
  }
  auto ex = std::make_shared<Exchange>();
  ex->state = state_;
  ex->request = std::move(request);
  ex->path = std::move(*inner);

  const RouteTable* table = &table_;
  const Handler dispatch = [table](const ExchangePtr& e, Respond done) {
    const auto match = table->find(e->path);
    if (!match) return done(unsupported(e->ids));
    const auto it = match->methods->find(e->request.method);
    if (it == match->methods->end()) {
      http::Response r;
      r.status = 405;
      return done(std::move(r));
    }
    if (e->request.body_too_large) return done(http::payload_too_large());
    e->params = match->params;
    it->second(e, std::move(done));
  };
  const Handler guarded = [dispatch](const ExchangePtr& e, Respond done) {
    request_guard(e, std::move(done), dispatch);
  };
  const Handler notified = [guarded](const ExchangePtr& e, Respond done) {
    change_notifier(e, std::move(done), guarded);
  };
  count_requests(ex, std::move(respond), notified);
}

void count_requests(const ExchangePtr& ex, Respond respond, const Handler& next) {
  const auto& req = ex->request;
  const std::uint64_t bytes_in = req.declared_length.value_or(req.body_too_large ? 0 : req.body.size());
  auto metrics = ex->state->metrics;
  next(ex, [metrics, bytes_in, respond = std::move(respond)](http::Response r) {
    metrics->count_request(bytes_in, r.body.size());
    respond(std::move(r));
  });
}

void change_notifier(const ExchangePtr& ex, Respond respond, const Handler& next) {
  const std::string& method = ex->request.method;
  const bool write = method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
  const bool excluded = std::any_of(kQuietPrefixes.begin(), kQuietPrefixes.end(),
                                    [&](std::string_view p) { return text::starts_with(ex->path, p); }) ||
                        text::ends_with(ex->path, "/media/upload-url");
  auto changes = ex->state->changes;
  const bool may_bump = write && !excluded;
  next(ex, [changes, may_bump, respond = std::move(respond)](http::Response r) {
    if (may_bump && r.status >= 200 && r.status <= 299) changes->bump();
    respond(std::move(r));
  });
}

}  // namespace mivo_server::routes
