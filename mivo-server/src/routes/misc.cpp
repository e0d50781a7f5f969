#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "mivo_server/embeddings.hpp"
#include "mivo_server/inline_share.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"
#include "mivo_server_store/index.hpp"
#include "mivo_server_store/shaping.hpp"
#include "routes/media_sync_routes.hpp"
#include "routes/record_routes.hpp"
#include "routes/route_modules.hpp"

namespace mivo_server::routes::misc {
namespace {

using envelope::ServerApiError;
using nlohmann::json;

constexpr std::uint64_t kCountCap = 10000;
constexpr std::uint64_t kSearchDefaultLimit = 25;
constexpr std::uint64_t kSearchMaxLimit = 100;

// How many UTF-8 characters `s` holds; an invalid byte is one character.
std::size_t character_count(std::string_view s) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  std::size_t count = 0;
  for (std::int32_t i = 0; i < length; ++count) {
    UChar32 c = 0;
    // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): ICU's macro steps its index itself
    U8_NEXT(bytes, i, length, c);
  }
  return count;
}

// `s` with each run of Unicode white space made one space and none left at either end: its words
// joined by single spaces.
std::string join_words(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  bool gap = false;
  for (std::int32_t i = 0; i < length;) {
    const auto start = i;
    UChar32 c = 0;
    // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): ICU's macro steps its index itself
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out.push_back(' ');
    gap = false;
    out.append(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

const std::string* string_at(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

json member_or(const json& object, const char* key, json fallback) {
  if (object.is_object())
    if (const auto it = object.find(key); it != object.end()) return *it;
  return fallback;
}

// Completes the profile for reading: defaults, the mirrored handle and a fresh avatar URL.
json completed_profile(json profile, const ExchangePtr& ex) {
  mivo_server_store::shaping::ensure_profile_defaults(profile, ex->state->clock->now_iso8601());
  mivo_server_store::shaping::mirror_profile_handle(profile);
  if (const auto* avatar = string_at(profile, "avatarMediaId"))
    profile["photoURL"] = media::read_url_for(*ex->state, ex->request, *avatar);
  return profile;
}

}  // namespace

// The answer raw() gives for the fixed members, written as text around the request's ids (the members
// in the same sorted order): health is asked often and builds no document.
// NOLINTNEXTLINE(performance-unnecessary-value-param): the signature every route handler has
void health(const ExchangePtr& ex, Respond respond) {
  // An id of visible ASCII (as ids are) needs only its quotes and backslashes escaped.
  const auto append_quoted = [](std::string& out, const std::string& value) {
    if (!text::is_visible_ascii(value)) {
      out.append(json(value).dump(-1, ' ', false, json::error_handler_t::replace));
      return;
    }
    out.push_back('"');
    for (const char c : value) {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back('"');
  };
  http::Response r;
  r.status = 200;
  r.headers.reserve(4);
  r.set_header("content-type", "application/json; charset=utf-8");
  r.body.reserve(192);
  r.body.append(R"({"apiVersion":"v2","correlationId":)");
  append_quoted(r.body, ex->ids.correlation_id);
  r.body.append(R"(,"mode":"self-hosted","requestId":)");
  append_quoted(r.body, ex->ids.request_id);
  r.body.append(R"(,"service":"mivo-server","status":"ok"})");
  ex->ids.apply_headers(r);
  respond(std::move(r));
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): the signature every route handler has
void self_host_stats(const ExchangePtr& ex, Respond respond) {
  respond(ex->ids.data(ex->state->metrics->snapshot()));
}

// Counted page by page, holding one page at a time.
std::uint64_t count_bookmarks(const SqliteStore& store) {
  return store.visit_bookmarks(kCountCap, [](json&&) {});
}

json build_profile_summary(const SqliteStore& store) {
  json profile = store.local_profile();
  mivo_server_store::shaping::ensure_profile_defaults(profile, store.clock().now_iso8601());
  mivo_server_store::shaping::mirror_profile_handle(profile);
  const auto bookmarks = count_bookmarks(store);
  store::ListOptions first_page;
  first_page.limit = 50;
  const auto plans = store.list_records("plans", first_page).items.size();
  const auto picks = store.list_records("picks", first_page).items.size();
  return {{"displayName", member_or(profile, "displayName", nullptr)},
          {"profileImageUrl", member_or(profile, "avatarUrl", nullptr)},
          {"username", member_or(profile, "username", nullptr)},
          {"instagramUsername", member_or(profile, "instagramUsername", nullptr)},
          {"bio", member_or(profile, "bio", nullptr)},
          {"socialLinks", member_or(profile, "socialLinks", nullptr)},
          {"counts", {{"bookmarks", bookmarks}, {"plans", plans}, {"picks", picks}}}};
}

json merge_profile_patch(const SqliteStore& store, json patch) {
  return store.modify_local_profile([&](json profile) {
    if (profile.is_object())
      for (auto& [key, value] : patch.items()) profile[key] = std::move(value);
    return profile;
  });
}

std::vector<std::string> snippet_terms(std::string_view query) {
  std::vector<std::string> terms;
  const std::string words = join_words(query);
  for (std::size_t at = 0; at < words.size();) {
    const auto end = std::min(words.find(' ', at), words.size());
    if (auto lower = mivo_server_store::index::to_lower(std::string_view(words).substr(at, end - at));
        lower.size() > 2)
      terms.push_back(std::move(lower));
    at = end + 1;
  }
  return terms;
}

std::optional<std::string> snippet_for(const store::SnippetFields& fields,
                                       const std::vector<std::string>& terms) {
  if (terms.empty()) return std::nullopt;
  for (const auto& field : fields) {
    if (!field) continue;
    const std::string& value = *field;
    const auto lower = mivo_server_store::index::to_lower(value);
    std::size_t p = std::string::npos;
    for (const auto& term : terms) p = std::min(p, lower.find(term));
    if (p == std::string::npos) continue;
    const std::size_t h = character_count(std::string_view(lower).substr(0, p));
    const std::size_t start = h >= 60 ? h - 60 : 0;
    // Characters start to h + 100 of the field, walked no further than that.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
    const auto length = static_cast<std::int32_t>(value.size());
    std::int32_t at = 0;
    std::size_t index = 0, from = 0;
    while (at < length && index < h + 100) {
      if (index == start) from = static_cast<std::size_t>(at);
      UChar32 c = 0;
      // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): ICU's macro steps its index itself
      U8_NEXT(bytes, at, length, c);
      ++index;
    }
    std::string window;
    if (start < index)
      window = join_words(std::string_view(value).substr(from, static_cast<std::size_t>(at) - from));
    if (h > 60) window.insert(0, "\u2026");
    if (at < length) window += "\u2026";
    if (!window.empty()) return window;
  }
  return std::nullopt;
}

void users_me(const ExchangePtr& ex, Respond respond) {
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store] { return std::make_pair(store->local_profile(), count_bookmarks(*store)); },
      [ex](std::pair<json, std::uint64_t> result) {
        json profile = completed_profile(std::move(result.first), ex);
        if (profile.is_object()) profile["stats"] = {{"totalBookmarks", result.second}};
        return ex->ids.data(std::move(profile));
      });
}

void profile_summary(const ExchangePtr& ex, Respond respond) {
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond), [store] { return build_profile_summary(*store); },
      [ex](json summary) { return ex->ids.data(std::move(summary)); });
}

void update_profile(const ExchangePtr& ex, Respond respond) {
  if (auto refused = refuse_deep_body(ex->ids, ex->request.body)) return respond(refused->to_response());
  json patch;
  try {
    patch = json::parse(ex->request.body);
  } catch (const json::exception&) {
    return respond(ServerApiError(ex->ids, 400, "invalid_request", "The profile patch was not valid JSON.")
                       .to_response());
  }
  if (!patch.is_object())
    return respond(ServerApiError(ex->ids, 400, "invalid_request", "The profile patch must be a JSON object.")
                       .to_response());
  auto store = ex->state->store;
  store_call(
      ex, std::move(respond),
      [store, patch = std::move(patch)] { return merge_profile_patch(*store, patch); },
      [ex](json stored) { return ex->ids.data(std::move(stored)); });
}

// The answer of a search page: each hit's stored read form spliced in as it is, with its rank and
// snippet ({"bookmark", "rank", "snippet"} in key order).
namespace {
http::Response search_answer(const Exchange& ex, const std::vector<std::string>& terms,
                             const store::SearchTextPage& page) {
  std::vector<std::string> items;
  items.reserve(page.items.size());
  std::uint64_t rank = 0;
  for (const auto& hit : page.items) {
    const auto snippet = snippet_for(hit.snippet_fields, terms);
    const std::string snippet_text =
        snippet ? json(*snippet).dump(-1, ' ', false, json::error_handler_t::replace) : std::string("null");
    std::string item;
    item.reserve(hit.document.size() + snippet_text.size() + 48);
    item.append(R"({"bookmark":)").append(hit.document).append(R"(,"rank":)");
    item.append(std::to_string(++rank)).append(R"(,"snippet":)").append(snippet_text).append("}");
    items.push_back(std::move(item));
  }
  return ex.ids.items_paged_texts(items, page.next_cursor);
}
}  // namespace

void search(const ExchangePtr& ex, Respond respond) {
  const auto query = ex->query();
  const auto value = [&](const char* key) -> std::optional<std::string> {
    const auto it = query.find(key);
    return it == query.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  const auto q = value("q");
  const std::string text(q ? text::trim(*q) : std::string_view());
  if (text.empty())
    return respond(ServerApiError(ex->ids, 400, "invalid_request", "q is required").to_response());

  store::SearchRequest request;
  request.query = text;
  const auto mode = value("mode");
  request.mode = store::parse_search_mode(mode ? std::optional<std::string_view>(*mode) : std::nullopt);
  request.limit = query_limit(query, kSearchDefaultLimit, kSearchMaxLimit);
  if (auto c = value("cursor"); c && !c->empty()) request.cursor = std::move(c);
  request.category = value("category");
  request.type = value("type");

  auto state = ex->state;
  std::vector<std::string> terms = snippet_terms(text);
  // The search asks for the question's vector (when the model is ready, never waiting for a load)
  // only when it needs one; without a vector the answer is lexical meanwhile.
  if (request.mode != store::SearchMode::Lexical) {
    request.embed_query = [state, query = request.query]() -> std::optional<store::QueryEmbedding> {
      try {
        return embeddings::question_embedding(*state, query);
      } catch (const std::exception&) {
        return std::nullopt;
      }
    };
  }
  // A search that is one short full-text read of a free read connection is answered here, without the
  // trip to the search pool and back; a longer one is interrupted after a thousand steps and goes
  // there, as do those that need the query's vector (without an embedder there is none). The time of
  // interrupted ones is lost to the thread's other connections: past its share, a thread leaves its
  // searches to the pool.
  if (state->inline_searches && state->inline_searches->may_start(InlineShare::Clock::now())) {
    const auto start = InlineShare::Clock::now();
    try {
      store::SearchRequest at_once = request;
      if (!state->embedding_queue) at_once.embed_query = nullptr;
      if (auto page = state->store->search_texts_at_once(at_once, state->clock->now_iso8601()))
        return respond(search_answer(*ex, terms, *page));
    } catch (const store::StoreServiceError& e) {
      return respond(from_store(ex->ids, e).to_response());
    }
    state->inline_searches->spent(start, InlineShare::Clock::now());
  }
  search_call(
      ex, std::move(respond),
      [state, request = std::move(request)] {
        return state->store->search_texts(request, state->clock->now_iso8601());
      },
      [ex, terms = std::move(terms)](const store::SearchTextPage& page) {
        return search_answer(*ex, terms, page);
      });
}

}  // namespace mivo_server::routes::misc

namespace mivo_server::routes {

void add_misc_routes(RouteTable& t) {
  using namespace misc;
  t.add("GET", "/health", health);
  t.add("GET", "/search", search);
  t.add("GET", "/self-host/stats", self_host_stats);
  t.add("GET", "/users/me", users_me);
  t.add("GET", "/profile/summary", profile_summary);
  t.add("PATCH", "/users/me/profile", update_profile);
}

}  // namespace mivo_server::routes
