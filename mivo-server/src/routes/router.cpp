/*
 * Matches request paths to the handlers that the route modules register and runs requests under
 * /v2 through one chain. The constructor fills the table; after that this code only reads it. A
 * request passes count_requests, change_notifier, request_guard and last the dispatch, which picks
 * route and method. The answer comes back through the wrapped Respond callbacks in reverse order,
 * and there the change counter is bumped and the metrics are counted. body_limit, authorize and
 * body_sink settle questions about a request from its head, by the same prefix rule.
 */
#include <algorithm>
#include <array>
#include <boost/container/small_vector.hpp>

#include "mivo_server/routes.hpp"
#include "mivo_server/text.hpp"
#include "routes/media_sync_routes.hpp"
#include "routes/route_modules.hpp"

namespace mivo_server::routes {
namespace {

// The result has at least one segment: "/" gives one empty segment, "/media/:id/upload" gives
// "media", ":id" and "upload". A trailing slash adds an empty segment, so "/a/" does not match the
// pattern "/a". segment_views must cut the same way, or patterns and paths no longer line up.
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

// Every route under /v2, area by area; each module adds its own.
void add_routes(RouteTable& t) {
  add_pairing_routes(t);
  add_bookmark_routes(t);
  add_external_routes(t);
  add_smart_import_routes(t);
  add_custom_collection_routes(t);
  add_day_dump_routes(t);
  add_record_routes(t);
  add_plan_generation_routes(t);
  add_misc_routes(t);
  add_media_routes(t);
  add_sync_routes(t);
  add_resource_routes(t);
  add_chat_routes(t);
  add_memory_routes(t);
  add_backup_routes(t);
}

bool is_upload_route(std::string_view method, std::string_view pattern) {
  return method == "PUT" && pattern == "/media/:id/upload";
}

// The path relative to /v2, or nothing when the path lies outside it.
std::optional<std::string> inner_path(std::string_view path) {
  if (path == "/v2") return std::string("/");
  if (!text::starts_with(path, "/v2/")) return std::nullopt;
  return std::string(path.substr(3));
}

// Writes under these prefixes do not bump the change counter. The match is on plain text: "/chat/"
// leaves out "/chat" itself, while "/plans/generate" also covers longer paths that begin with it.
constexpr std::array<std::string_view, 6> kQuietPrefixes = {
    "/chat/", "/pairing/", "/backup/", "/smart-import/", "/external/", "/plans/generate"};

}  // namespace

// One Route holds all methods of a pattern, which lets the dispatch tell a wrong method from an
// unknown path. Adding the same method and pattern again replaces the earlier handler.
void RouteTable::add(std::string_view method, std::string_view pattern, Handler handler) {
  for (auto& r : routes_)
    if (r.pattern == pattern) {
      r.methods[std::string(method)] = std::move(handler);
      return;
    }
  Route r{std::string(pattern), split_segments(pattern), {}, false};
  r.rest = std::any_of(r.segments.begin(), r.segments.end(),
                       [](const std::string& segment) { return !segment.empty() && segment[0] == '*'; });
  r.methods[std::string(method)] = std::move(handler);
  routes_.push_back(std::move(r));
}

namespace {
// The path's segments as views into it (find runs on every request: no copies, and no allocation for
// a path of a usual depth).
using Segments = boost::container::small_vector<std::string_view, 8>;
Segments segment_views(std::string_view path) {
  Segments out;
  if (text::starts_with(path, "/")) path.remove_prefix(1);
  while (true) {
    const auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}
}  // namespace

std::optional<RouteTable::Match> RouteTable::find(std::string_view path) const {
  const auto segments = segment_views(path);
  const Route* best = nullptr;
  // Each segment's rank (2 literal, 1 capture, 0 rest), compared in order: the higher wins.
  using Rank = boost::container::small_vector<int, 8>;
  Rank best_rank;
  Rank rank;
  for (const auto& r : routes_) {
    // Without a rest segment only a route of the path's depth can match.
    if (!r.rest && r.segments.size() != segments.size()) continue;
    rank.clear();
    bool ok = true;
    for (std::size_t i = 0; i < r.segments.size() && ok; ++i) {
      const auto& pat = r.segments[i];
      if (pat[0] == '*') {
        ok = i < segments.size() && !segments[i].empty();
        rank.push_back(0);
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
    if (!ok) continue;
    if (!best || rank > best_rank) {
      best = &r;
      best_rank.swap(rank);
    }
  }
  if (!best) return std::nullopt;
  // The match points into the table, so it is good only while no route is added.
  Match m{&best->methods, best->pattern, {}};
  for (std::size_t i = 0; i < best->segments.size(); ++i) {
    const auto& pat = best->segments[i];
    if (pat[0] == ':') {
      // Decoding comes after the split, so "%2F" in a capture becomes part of its value and does
      // not separate segments.
      m.params[pat.substr(1)] = http::percent_decode(segments[i], false);
    } else if (pat[0] == '*') {
      std::string joined;
      for (std::size_t k = i; k < segments.size(); ++k) {
        if (k > i) joined += '/';
        joined += segments[k];
      }
      m.params[pat.substr(1)] = http::percent_decode(joined, false);
    }
  }
  return m;
}

http::Response unsupported(const envelope::RequestIds& ids) {
  return envelope::ServerApiError(ids, 404, "self_hosted_unsupported",
                                  "This route is not available in self-hosted mode")
      .to_response();
}

// make_chain only keeps the table's address, so it may run before add_routes fills the table. The
// chain then relies on the table staying at that address.
Router::Router(std::shared_ptr<const AppState> state)
    : state_(std::move(state)), chain_(make_chain(&table_)) {
  add_routes(table_);
}

std::shared_ptr<const Router> router(AppState state) {
  return std::make_shared<const Router>(std::make_shared<const AppState>(std::move(state)));
}

// Method and path alone decide: a media upload gets its own limit, an exempt route the small one,
// and the rest, paths outside /v2 included, the general one.
std::uint64_t Router::body_limit(std::string_view method, std::string_view path) const {
  if (const auto inner = inner_path(path)) {
    // Only a PUT can be an upload: other methods need no route lookup here.
    if (method == "PUT")
      if (const auto m = table_.find(*inner); m && is_upload_route(method, m->pattern))
        return state_->config->max_upload_bytes;
    // Open to anyone: pairing redemption reads a small body; the others need none.
    if (auth::is_exempt(method, *inner)) return kUnauthenticatedBodyLimit;
  }
  return state_->config->max_body_bytes;
}

envelope::RequestIds Router::ids_of(const http::Request& request) const {
  auto ids = envelope::RequestIds::from_headers(request);
  ids.clock = state_->clock;
  return ids;
}

// Runs the guard alone, without counting or bumping. The last handler answers kAdmitted in place
// of a real route, so another status means the guard did not let the request through.
void Router::authorize(http::Request head, Respond respond) const {
  auto inner = inner_path(head.path);
  if (!inner) return respond(unsupported(ids_of(head)));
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
  // Paths outside /v2 are answered before count_requests, so they do not show in the metrics.
  auto inner = inner_path(request.path);
  if (!inner) {
    respond(unsupported(ids_of(request)));
    return;
  }
  auto ex = std::make_shared<Exchange>();
  ex->state = state_;
  ex->request = std::move(request);
  ex->path = std::move(*inner);

  count_requests(ex, std::move(respond), chain_);
}

// The chain after count_requests, made once: a request copies none of it.
Handler Router::make_chain(const RouteTable* table) {
  // The order of the checks fixes the answer: unknown path 404, wrong method 405, then an
  // oversized body, and only then the handler. The guard wraps all of this, so a caller it refuses
  // does not learn which routes exist.
  Handler dispatch = [table](const ExchangePtr& e, Respond done) {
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
  Handler guarded = [dispatch = std::move(dispatch)](const ExchangePtr& e, Respond done) {
    request_guard(e, std::move(done), dispatch);
  };
  return [guarded = std::move(guarded)](const ExchangePtr& e, Respond done) {
    change_notifier(e, std::move(done), guarded);
  };
}

void count_requests(const ExchangePtr& ex, Respond respond, const Handler& next) {
  const auto& req = ex->request;
  // Taken before next runs, since a handler may consume the body. A declared length counts even
  // when the body was too large to keep; without one, such a body counts as 0.
  const std::uint64_t bytes_in = req.declared_length.value_or(req.body_too_large ? 0 : req.body.size());
  next(ex, [ex, bytes_in, respond = std::move(respond)](http::Response r) {
    ex->state->metrics->count_request(bytes_in, r.body_size());
    respond(std::move(r));
  });
}

void change_notifier(const ExchangePtr& ex, Respond respond, const Handler& next) {
  const std::string& method = ex->request.method;
  const bool write = method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
  const bool excluded = std::any_of(kQuietPrefixes.begin(), kQuietPrefixes.end(),
                                    [&](std::string_view p) { return text::starts_with(ex->path, p); }) ||
                        text::ends_with(ex->path, "/media/upload-url");
  // Reads change nothing: their answer goes straight back.
  if (!write || excluded) return next(ex, std::move(respond));
  next(ex, [ex, respond = std::move(respond)](http::Response r) {
    // The bump comes before the answer, so a client that starts watching after its write is
    // compared with the new generation. A failed write, such as a 400, bumps nothing.
    if (r.status >= 200 && r.status <= 299) ex->state->changes->bump();
    respond(std::move(r));
  });
}

}  // namespace mivo_server::routes
