// Handlers of the media, sync and misc routes: media upload and read URLs
// with thumbnail variants, the avatar, the change feed and its long-poll
// watch, profile and search, resources, place pins and insights. Handlers
// follow the Handler contract of routes.hpp; the helpers below them are pure
// or blocking as marked.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_server/routes.hpp"
#include "mivo_server_store/snippet_fields.hpp"

namespace mivo_server::routes::media {

// How many uploads may stream at once; more are refused until one ends.
inline constexpr unsigned kMaxConcurrentUploads = 4;

struct UploadSlots {
  std::atomic<unsigned> in_use{0};
};

// The body sink of PUT /media/:token/upload (streams into a spool file).
std::shared_ptr<http::BodySink> open_upload(const std::shared_ptr<const AppState>& state,
                                            const std::string& token, const http::Request& head);

void create_upload_url(const ExchangePtr& ex, Respond respond);
void upload_bytes(const ExchangePtr& ex, Respond respond);
void finalize(const ExchangePtr& ex, Respond respond);
void delete_media(const ExchangePtr& ex, Respond respond);
void read_url(const ExchangePtr& ex, Respond respond);
void content(const ExchangePtr& ex, Respond respond);
void avatar_upload_url(const ExchangePtr& ex, Respond respond);
void avatar_finalize(const ExchangePtr& ex, Respond respond);

nlohmann::json finalize_dto(const store::MediaObjectRecord& object);
// A read URL of the object for this request's origin, minted now.
std::string read_url_for(const AppState& state, const http::Request& request, const std::string& id);

}  // namespace mivo_server::routes::media

namespace mivo_server::routes::sync {
void changes(const ExchangePtr& ex, Respond respond);
void watch(const ExchangePtr& ex, Respond respond);
}  // namespace mivo_server::routes::sync

namespace mivo_server::routes::misc {
void users_me(const ExchangePtr& ex, Respond respond);
void profile_summary(const ExchangePtr& ex, Respond respond);
void update_profile(const ExchangePtr& ex, Respond respond);
void search(const ExchangePtr& ex, Respond respond);

// Blocking; pool only.
std::uint64_t count_bookmarks(const SqliteStore& store);
nlohmann::json build_profile_summary(const SqliteStore& store);
nlohmann::json merge_profile_patch(const SqliteStore& store, nlohmann::json patch);
// Pure.
// What a search hit's snippet looks for: the query's words (split at Unicode white space),
// lower-cased, those longer than two bytes.
std::vector<std::string> snippet_terms(std::string_view query);
// About 160 characters of the first snippet member holding a term, from 60 before the first term
// found, white space made single spaces, an ellipsis where it was cut; none when no member holds one.
std::optional<std::string> snippet_for(const mivo_server_store::service::SnippetFields& fields,
                                       const std::vector<std::string>& terms);
}  // namespace mivo_server::routes::misc

namespace mivo_server::routes::resources {
void summary(const ExchangePtr& ex, Respond respond);
void items(const ExchangePtr& ex, Respond respond);
void item_bookmarks(const ExchangePtr& ex, Respond respond);
void hide_item(const ExchangePtr& ex, Respond respond);
void place_pins(const ExchangePtr& ex, Respond respond);
void insights(const ExchangePtr& ex, Respond respond);

// Query helpers.
std::vector<std::string> parse_types(std::string_view raw_query);
// Blocking loaders; pool only.
std::vector<nlohmann::json> load_bookmarks(const SqliteStore& store);
std::vector<std::string> hidden_ids(const SqliteStore& store);
// The insights answer over the bookmarks load_bookmarks reads, gathered page by page.
nlohmann::json library_insights(const SqliteStore& store, const std::vector<std::string>& hidden);
}  // namespace mivo_server::routes::resources
