#include "mivo_api/client.hpp"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <thread>

#include "mivo_api/json.hpp"
#include "mivo_base/ascii.hpp"
#include "mivo_base/mutex.hpp"
#include "mivo_base/percent.hpp"

namespace mivo_api::client {

using http_cache::CachedHttpResponse;
using http_cache::HttpCacheRule;
using transport::HttpRequest;

namespace {

double now_secs() {
  auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return secs.count() < 0 ? 0.0 : static_cast<double>(secs.count());
}

std::uint64_t now_whole_secs() {
  auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  return secs.count() < 0 ? 0 : static_cast<std::uint64_t>(secs.count());
}

std::string_view strip_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

using mivo_base::ascii::lower;

bool is_loopback_host(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(), lower);
  if (host == "localhost" || host == "[::1]") return true;
  // Dotted IPv4 in 127.0.0.0/8.
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 0;
  std::size_t i = 0;
  while (i <= host.size()) {
    std::size_t end = host.find('.', i);
    if (end == std::string::npos) end = host.size();
    if (end == i || end - i > 3) return false;
    int value = 0;
    for (std::size_t k = i; k < end; ++k) {
      if (host[k] < '0' || host[k] > '9') return false;
      value = value * 10 + (host[k] - '0');
    }
    if (value > 255) return false;
    ++parts;
    i = end + 1;
  }
  return parts == 4;
}

// Plain http:// is accepted only towards this machine.
bool is_insecure_base_url(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return false;
  std::string scheme(url.substr(0, scheme_end));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), lower);
  if (scheme != "http") return false;
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host;
  if (!authority.empty() && authority.front() == '[') {
    host = authority.substr(0, authority.find(']') + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return !is_loopback_host(std::string(host));
}

// UTF-8 with each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    std::size_t k = 1;
    if (len != 0) {
      for (; k < len && i + k < in.size(); ++k) {
        auto c = static_cast<unsigned char>(in[i + k]);
        if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) break;
      }
    }
    if (len != 0 && k == len) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out.append("\xEF\xBF\xBD");
      i += k;  // the maximal valid prefix is one replacement
    }
  }
  return out;
}

std::string unicode_upper(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t wide_len = 0;
  u_strFromUTF8WithSub(nullptr, 0, &wide_len, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  status = U_ZERO_ERROR;
  std::u16string wide(static_cast<std::size_t>(wide_len), u'\0');
  u_strFromUTF8WithSub(wide.data(), wide_len, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
  if (U_FAILURE(status)) return std::string(text);
  std::u16string upper(wide.size() * 3 + 1, u'\0');
  status = U_ZERO_ERROR;
  int32_t upper_len =
      u_strToUpper(upper.data(), static_cast<int32_t>(upper.size()), wide.data(), wide_len, "", &status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out(static_cast<std::size_t>(upper_len) * 3 + 1, '\0');
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, upper.data(), upper_len, &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

struct Revalidation {
  std::string token;
  std::string url;
  std::string owner;
  std::string namespace_;
  std::string key;
  CachedHttpResponse cached;
  double stale_secs = 0;
  std::optional<cache_write_guard::CacheWriteGuard::Ticket> ticket;
  std::shared_ptr<cache_write_guard::CacheWriteGuard> guard;
  std::shared_ptr<transport::HttpTransport> transport;
  std::shared_ptr<http_cache::HttpCacheStorage> storage;
  std::shared_ptr<http_cache::RefreshInflight> inflight;
};

// One conditional refresh of a stored response; reports nothing.
void revalidation_thread(const Revalidation& r) {
  struct Release {
    const Revalidation& r;
    ~Release() { r.inflight->finish(r.key); }
  } release{r};

  HttpRequest req;
  req.method = "GET";
  req.url = r.url;
  req.headers.push_back({"Authorization", "Bearer " + r.token});
  req.headers.push_back({"Accept", "application/json"});
  if (r.cached.etag) req.headers.push_back({"If-None-Match", *r.cached.etag});
  if (r.cached.last_modified) req.headers.push_back({"If-Modified-Since", *r.cached.last_modified});
  auto res = r.transport->execute(req);
  if (!res) return;
  const double now = now_secs();
  const auto status = res->status;
  if (status == 304 || (status >= 200 && status <= 299)) {
    CachedHttpResponse fresh;
    fresh.saved_at_epoch_secs = now;
    fresh.etag = res->header("ETag");
    fresh.last_modified = res->header("Last-Modified");
    if (status == 304) {
      fresh.body = r.cached.body;
      if (!fresh.etag) fresh.etag = r.cached.etag;
      if (!fresh.last_modified) fresh.last_modified = r.cached.last_modified;
    } else {
      fresh.body = std::move(res->body);
    }
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): taken when the revalidation was queued
    r.guard->commit(*r.ticket, [&] { r.storage->put(r.owner, r.namespace_, r.key, fresh, r.stale_secs); });
  } else if (status == 401 || status == 403) {
    // The account no longer may read this: keep no copy to serve.
    r.storage->remove(r.owner, r.namespace_, r.key);
  }
}

}  // namespace

MivoApiClient::MivoApiClient(std::string_view base_url, std::string platform, std::string app_version,
                             std::shared_ptr<transport::HttpTransport> transport,
                             std::shared_ptr<transport::TokenProvider> token_provider)
    : base_url_(strip_trailing_slashes(base_url)),
      platform_(std::move(platform)),
      app_version_(std::move(app_version)),
      insecure_base_url_(is_insecure_base_url(base_url_)),
      transport_(std::move(transport)),
      token_provider_(std::move(token_provider)),
      revalidations_(std::make_shared<http_cache::RefreshInflight>()),
      write_guard_(std::make_shared<cache_write_guard::CacheWriteGuard>()),
      pool_(std::make_unique<http_cache::RevalidationPool>(2)) {}

MivoApiClient::~MivoApiClient() {
  // A refresh still running finishes on its own thread and stores nothing.
  write_guard_->discard_owner(std::nullopt);
}

std::shared_ptr<MivoApiClient> MivoApiClient::new_with_self_host(
    std::string_view base_url, std::string platform, std::string app_version,
    std::shared_ptr<transport::HttpTransport> transport,
    std::shared_ptr<transport::TokenProvider> token_provider, self_host::SelfHostConfig config) {
  auto client = std::make_shared<MivoApiClient>(base_url, std::move(platform), std::move(app_version),
                                                std::move(transport), std::move(token_provider));
  client->set_self_host_config(std::move(config));
  return client;
}

// ---- authentication ----

self_host::SelfHostConfig MivoApiClient::self_host_config() const {
  mivo_base::ReaderLock lock(auth_mu_);
  return auth_;
}

void MivoApiClient::set_self_host_config(self_host::SelfHostConfig config) {
  {
    mivo_base::WriterLock lock(auth_mu_);
    auth_ = std::move(config);
  }
  mivo_base::MutexLock lock(token_mu_);
  cached_token_.reset();
}

std::optional<std::string> MivoApiClient::pinned_cert_sha256() const {
  return self_host_config().pinned_cert_sha256;
}

bool MivoApiClient::is_self_hosted() const { return self_host_config().bearer_token.has_value(); }

void MivoApiClient::set_active_owner(std::optional<std::string> owner_uid) {
  std::optional<std::string> previous;
  {
    mivo_base::MutexLock lock(owner_mu_);
    if (owner_uid_ == owner_uid) return;
    previous = std::exchange(owner_uid_, std::move(owner_uid));
  }
  // Responses fetched for the previous account are not stored any more.
  if (previous) write_guard_->discard_owner(*previous);
  mivo_base::MutexLock lock(token_mu_);
  cached_token_.reset();
}

std::optional<std::string> MivoApiClient::active_owner() const {
  mivo_base::MutexLock lock(owner_mu_);
  return owner_uid_;
}

Expected<std::string, ApiError> MivoApiClient::access_token() {
  {
    auto config = self_host_config();
    if (config.pin_error) return unexpected(ApiError::auth(*config.pin_error));
    if (config.bearer_token) return *config.bearer_token;
  }
  {
    mivo_base::MutexLock lock(token_mu_);
    if (cached_token_ && cached_token_->expires_at_epoch_secs > now_whole_secs() + 60)
      return cached_token_->token;
  }
  auto fresh = token_provider_->fresh_token();
  if (!fresh) return unexpected(ApiError::auth(std::move(fresh.error())));
  mivo_base::MutexLock lock(token_mu_);
  cached_token_ = CachedToken{fresh->token, fresh->expires_at_epoch_secs};
  return std::move(fresh->token);
}

std::optional<ApiError> MivoApiClient::insecure_url_error() const {
  if (!insecure_base_url_) return std::nullopt;
  return ApiError::transport("refusing plain http:// to a host other than this machine: " + base_url_);
}

Expected<HttpResponse, ApiError> MivoApiClient::send(std::string method, std::string url,
                                                     std::optional<std::string> body,
                                                     std::vector<HttpHeader> headers) {
  if (auto e = insecure_url_error()) return unexpected(std::move(*e));
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers.reserve(headers.size() + 2);
  request.headers.push_back({"Authorization", {}});
  request.headers.push_back({"Accept", "application/json"});
  std::move(headers.begin(), headers.end(), std::back_inserter(request.headers));
  request.body = std::move(body);
  bool first_attempt = true;
  while (true) {
    auto token = access_token();
    if (!token) return unexpected(std::move(token.error()));
    request.headers.front().value = "Bearer " + *token;  // a retry after a 401 carries a fresh token

    auto result = transport_->execute(request);
    if (!result) return unexpected(ApiError::transport(std::move(result.error())));
    HttpResponse& response = *result;
    const auto status = response.status;
    if (status >= 200 && status <= 299) return std::move(response);
    if (first_attempt && status == 401 && !self_host_config().bearer_token) {
      {
        mivo_base::MutexLock lock(token_mu_);
        cached_token_.reset();
      }
      first_attempt = false;
      continue;
    }
    if (first_attempt && status >= 502 && status <= 504) {
      std::this_thread::sleep_for(std::chrono::milliseconds(350));
      first_attempt = false;
      continue;
    }
    return unexpected(ApiError::http(status, lossy_utf8(response.body)));
  }
}

// ---- bookmark pages ----

std::vector<std::string> clean_list_values(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const std::string& v : values) {
    std::string_view trimmed = self_host::trim_unicode(v);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  return out;
}

std::string MivoApiClient::feed_query(const FeedListOptions& options,
                                      const std::optional<std::string>& cursor,
                                      std::optional<std::uint32_t> limit) {
  std::string query;
  auto add = [&](std::string_view key, std::string_view value) {
    if (value.empty()) return;
    query += query.empty() ? '?' : '&';
    query += key;
    query += '=';
    query += mivo_base::percent::encode(value);
  };
  auto add_list = [&](std::string_view key, const std::vector<std::string>& values) {
    std::vector<std::string> cleaned = clean_list_values(values);
    std::sort(cleaned.begin(), cleaned.end());
    cleaned.erase(std::unique(cleaned.begin(), cleaned.end()), cleaned.end());
    for (const std::string& v : cleaned) add(key, v);
  };
  auto add_bool = [&](std::string_view key, std::optional<bool> value) {
    if (value) add(key, *value ? "true" : "false");
  };
  if (cursor) add("cursor", *cursor);
  if (limit) add("limit", std::to_string(*limit));
  if (options.status) add("status", *options.status);
  if (options.category) add("category", *options.category);
  add_list("category", options.categories);
  if (options.content_type) add("type", *options.content_type);
  add_list("type", options.content_types);
  if (options.source_platform) add("sourcePlatform", *options.source_platform);
  add_list("sourcePlatform", options.source_platforms);
  add_bool("archived", options.archived);
  add_bool("pinned", options.pinned);
  add_bool("includeThumbnailReadUrls", options.include_thumbnail_read_urls);
  return query;
}

namespace {
// A list page.
Expected<BookmarkPage, ApiError> fetch_list_page(MivoApiClient& client, const std::string& url) {
  auto response =
      client.get_cached(url, [](std::string_view body) { return decode_list_response(body).has_value(); });
  if (!response) return unexpected(std::move(response.error()));
  auto decoded = decode_list_response(response->body);
  if (!decoded) return unexpected(std::move(decoded.error()));
  return BookmarkPage{std::move(decoded->data), std::move(decoded->paging.next_cursor)};
}
}  // namespace

Expected<BookmarkPage, ApiError> MivoApiClient::list_bookmarks(const std::optional<std::string>& cursor,
                                                               std::optional<std::uint32_t> limit,
                                                               const FeedListOptions& options) {
  return fetch_list_page(*this, base_url_ + "/bookmarks" + feed_query(options, cursor, limit));
}

Expected<BookmarkPage, ApiError> MivoApiClient::load_feed(const std::optional<std::string>& cursor,
                                                          std::uint32_t limit,
                                                          bool include_thumbnail_read_urls) {
  std::string url = base_url_ + "/bookmarks?limit=" + std::to_string(limit);
  if (!include_thumbnail_read_urls) url += "&includeThumbnailReadUrls=false";
  if (cursor) url += "&cursor=" + mivo_base::percent::encode(*cursor);
  return fetch_list_page(*this, url);
}

Expected<BookmarkPage, ApiError> MivoApiClient::load_home(const std::optional<std::string>& cursor,
                                                          std::optional<std::uint32_t> limit,
                                                          const FeedListOptions& options) {
  const std::string url = base_url_ + "/home" + feed_query(options, cursor, limit);
  auto response =
      get_cached(url, [](std::string_view body) { return decode_home_response(body).has_value(); });
  if (!response) return unexpected(std::move(response.error()));
  auto decoded = decode_home_response(response->body);
  if (!decoded) return unexpected(std::move(decoded.error()));

  auto& sections = decoded->data.sections;
  std::vector<mivo_types::home::BookmarkPreview> chosen;
  auto recent = std::find_if(sections.begin(), sections.end(),
                             [](const auto& s) { return s.id == "recent_bookmarks"; });
  if (recent != sections.end()) {
    chosen = std::move(recent->items);
  } else {
    for (auto& section : sections) {
      std::move(section.items.begin(), section.items.end(), std::back_inserter(chosen));
    }
  }
  BookmarkPage page;
  page.items = reread_previews(std::move(chosen));
  page.next_cursor = home_next_cursor(decoded->data.extra);
  if (!page.next_cursor) page.next_cursor = home_next_cursor(decoded->extra);
  return page;
}

// ---- response cache ----

void MivoApiClient::configure_http_cache(http_cache::HttpCacheRules rules,
                                         std::shared_ptr<http_cache::HttpCacheStorage> storage) {
  {
    mivo_base::WriterLock lock(rules_mu_);
    cache_rules_ = std::move(rules);
  }
  mivo_base::WriterLock lock(store_mu_);
  cache_store_ = std::move(storage);
}

Expected<HttpResponse, ApiError> MivoApiClient::get_cached(const std::string& url,
                                                           const BodyTest& body_test) {
  auto plain = [&] { return send("GET", url, std::nullopt, {}); };
  auto owner = active_owner();
  if (!owner) return plain();
  std::shared_ptr<http_cache::HttpCacheStorage> storage;
  {
    mivo_base::ReaderLock lock(store_mu_);
    storage = cache_store_;
  }
  if (!storage) return plain();
  std::optional<HttpCacheRule> rule;
  {
    mivo_base::ReaderLock lock(rules_mu_);
    if (!cache_rules_) return plain();
    const std::string path = http_cache::url_path(url);
    for (const HttpCacheRule& r : cache_rules_->rules) {
      if (http_cache::path_matches(r.path, r.prefix, path)) {
        rule = r;
        break;
      }
    }
  }
  if (!rule) return plain();

  const std::string key = http_cache::canonical_key(url);
  const double now = now_secs();
  auto ticket = write_guard_->begin(*owner, rule->namespace_);
  if (auto cached = storage->get(*owner, rule->namespace_, key); cached && body_test(cached->body)) {
    if (now - cached->saved_at_epoch_secs >= rule->fresh_secs) {
      spawn_revalidation(*owner, *rule, key, url, *cached, storage);
    }
    HttpResponse hit;
    hit.status = 200;
    hit.body = std::move(cached->body);
    return hit;
  }

  auto response = plain();
  if (!response) return response;
  CachedHttpResponse copy;
  copy.body = response->body;
  copy.etag = response->header("ETag");
  copy.last_modified = response->header("Last-Modified");
  copy.saved_at_epoch_secs = now;
  write_guard_->commit(ticket, [&] { storage->put(*owner, rule->namespace_, key, copy, rule->stale_secs); });
  return response;
}

void MivoApiClient::spawn_revalidation(const std::string& owner, const HttpCacheRule& rule,
                                       const std::string& key, const std::string& url,
                                       const CachedHttpResponse& cached,
                                       std::shared_ptr<http_cache::HttpCacheStorage> storage) {
  if (insecure_base_url_) return;
  if (!revalidations_->begin(key)) return;
  auto token = access_token();
  if (!token) {
    revalidations_->finish(key);
    return;
  }
  auto job = std::make_shared<Revalidation>();
  job->token = std::move(*token);
  job->url = url;
  job->owner = owner;
  job->namespace_ = rule.namespace_;
  job->key = key;
  job->cached = cached;
  job->stale_secs = rule.stale_secs;
  job->ticket.emplace(write_guard_->begin(owner, rule.namespace_));
  job->guard = write_guard_;
  job->transport = transport_;
  job->storage = std::move(storage);
  job->inflight = revalidations_;
  http_cache::RevalidationPool::Job work{[job] { revalidation_thread(*job); },
                                         [job] { job->inflight->finish(job->key); }};
  if (!pool_->submit(std::move(work))) revalidations_->finish(key);
}

std::vector<std::string> MivoApiClient::invalidate_path(std::string_view path) {
  auto owner = active_owner();
  if (!owner) return {};
  std::shared_ptr<http_cache::HttpCacheStorage> storage;
  {
    mivo_base::ReaderLock lock(store_mu_);
    storage = cache_store_;
  }
  if (!storage) return {};
  mivo_base::ReaderLock lock(rules_mu_);
  if (!cache_rules_) return {};
  for (const auto& rule : cache_rules_->invalidations) {
    if (!http_cache::path_matches(rule.path, rule.prefix, path)) continue;
    std::vector<std::string> namespaces = rule.namespaces;
    if (!namespaces.empty()) {
      write_guard_->discard_namespaces(*owner, namespaces);
      storage->delete_namespaces(*owner, namespaces);
    }
    return namespaces;
  }
  return {};
}

void MivoApiClient::note_cache_cleared(std::optional<std::string_view> owner) {
  write_guard_->discard_owner(owner);
}

void MivoApiClient::wait_for_revalidations() { pool_->wait_idle(); }

// ---- mutations ----

Expected<void, ApiError> MivoApiClient::send_mutation(std::string_view method, std::string_view path,
                                                      std::optional<std::string> body,
                                                      std::string_view idempotency_key,
                                                      std::string_view correlation_id) {
  std::string upper = unicode_upper(method);
  if (upper != "PUT" && upper != "POST" && upper != "PATCH" && upper != "DELETE") {
    return unexpected(ApiError::http(0, "invalid mutation method: " + upper));
  }
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string url = base_url_ + "/" + std::string(path);
  std::vector<HttpHeader> headers{{"x-mivo-app-version", app_version_},
                                  {"x-mivo-client-platform", platform_},
                                  {"x-correlation-id", std::string(correlation_id)},
                                  {"Idempotency-Key", std::string(idempotency_key)}};
  if (body) headers.push_back({"Content-Type", "application/json"});
  auto response = send(std::move(upper), url, std::move(body), std::move(headers));
  if (!response) return unexpected(std::move(response.error()));
  invalidate_path(http_cache::url_path(url));
  return {};
}

// ---- change feed ----

namespace {
std::optional<std::int64_t> next_since(const nlohmann::json& page) {
  if (!page.is_object()) return std::nullopt;
  auto it = page.find("nextSince");
  if (it == page.end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(v);
    }
  }
  return std::nullopt;
}

// Whether one kind's entries keep to the page's limit: at most `limit`, or more only where every
// entry past the limit has the update time of the last entry within it (one millisecond the server
// keeps whole).
bool within_changes_page(const nlohmann::json& entries, std::size_t limit) {
  if (entries.size() <= limit) return true;
  const auto updated = [](const nlohmann::json& entry) -> const nlohmann::json* {
    if (!entry.is_object()) return nullptr;
    const auto it = entry.find("updatedAt");
    return it != entry.end() && it->is_string() ? &*it : nullptr;
  };
  const nlohmann::json* boundary = limit > 0 ? updated(entries[limit - 1]) : nullptr;
  if (!boundary) return false;
  for (std::size_t i = limit; i < entries.size(); ++i) {
    const nlohmann::json* time = updated(entries[i]);
    if (!time || *time != *boundary) return false;
  }
  return true;
}
}  // namespace

Expected<sync_pull::SyncPullReport, sync_pull::SyncError> MivoApiClient::sync_pull(
    sync_pull::SyncCache& sink) {
  using sync_pull::SyncError;
  sync_pull::SyncPullReport report;
  if (!self_host_config().bearer_token) return report;
  auto owner = active_owner();
  if (!owner) return report;
  const std::string server_key = self_host_config().pinned_cert_sha256.value_or(base_url_);

  auto stored = sink.sync_watermark(*owner, server_key);
  if (!stored) return unexpected(SyncError::store(std::move(stored.error())));
  std::int64_t since = std::max<std::int64_t>(stored->value_or(0), 0);
  const std::string base_path(strip_trailing_slashes(http_cache::url_path(base_url_)));

  // Each page asks for at most kChangesPageSize entries of each kind. The server never splits one
  // update millisecond across two pages, so a kind may hold more when the entries past the limit
  // share the update time of the last one within it; any other larger page ends the pull, as every
  // pager of the application ends on a page larger than it asked for.
  constexpr std::uint32_t kChangesPageSize = 200;
  for (int page_no = 0; page_no < 200; ++page_no) {
    auto response = send("GET",
                         base_url_ + "/sync/changes?since=" + std::to_string(since) +
                             "&limit=" + std::to_string(kChangesPageSize),
                         std::nullopt, {});
    if (!response) return unexpected(SyncError::api(std::move(response.error())));
    auto page = json::parse_value(response->body);
    if (!page) return unexpected(SyncError::api(ApiError::decode(std::move(page.error()))));
    if (const auto data = page->is_object() ? page->find("data") : page->end();
        page->is_object() && data != page->end() && data->is_object())
      for (const auto& [kind, entries] : data->items())
        if (entries.is_array() && !within_changes_page(entries, kChangesPageSize))
          return unexpected(SyncError::api(
              ApiError::decode("the server returned more changes in one page than asked for")));
    auto outcome = sync_pull::apply_changes(*page, *owner, sink, report);
    if (!outcome) return unexpected(std::move(outcome.error()));

    std::vector<std::string_view> paths;
    if (outcome->bookmarks_changed) paths.push_back("/bookmarks");
    if (outcome->collections_changed) paths.push_back("/custom-collections");
    for (std::string_view p : paths) {
      for (std::string& ns : invalidate_path(base_path + std::string(p))) {
        auto& seen = report.invalidated_namespaces;
        if (std::find(seen.begin(), seen.end(), ns) == seen.end()) seen.push_back(std::move(ns));
      }
    }

    const std::int64_t next = next_since(*page).value_or(since);
    if (since >= next) return report;
    since = next;
    if (auto stored_ok = sink.set_sync_watermark(*owner, server_key, since); !stored_ok) {
      return unexpected(SyncError::store(std::move(stored_ok.error())));
    }
    if (outcome->entries == 0) return report;
  }
  return report;
}

}  // namespace mivo_api::client
