// Handlers of the library routes: bookmarks with their media items,
// reprocessing, related bookmarks and entity lookups, the home feed, daily
// discovery, the external metadata proxy, custom collections and smart
// import. Handlers follow the Handler contract of routes.hpp; the helpers
// below them are pure functions on values (run_ytdlp blocks), any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_base/mutex.hpp"
#include "mivo_server/routes.hpp"

namespace mivo_server::routes::bookmarks {

void list(const ExchangePtr& ex, Respond respond);
void create(const ExchangePtr& ex, Respond respond);
void get_one(const ExchangePtr& ex, Respond respond);
void update(const ExchangePtr& ex, Respond respond);
void remove(const ExchangePtr& ex, Respond respond);
void get_media_items(const ExchangePtr& ex, Respond respond);
void put_media_items(const ExchangePtr& ex, Respond respond);
void reprocess(const ExchangePtr& ex, Respond respond);
void related(const ExchangePtr& ex, Respond respond);
void entity_bookmarks(const ExchangePtr& ex, Respond respond);
void home(const ExchangePtr& ex, Respond respond);
void discovery_daily(const ExchangePtr& ex, Respond respond);

// The search words of a bookmark: title and preview text (240 characters each) and its first 8 tags.
std::string related_terms(const nlohmann::json& document);
// The entity category key of a `type` value ("person" -> "people"); other values lower-cased.
std::string entity_key_for(std::string_view type);
// Whether the bookmark's entities name `name` (trimmed, lower-cased), in `category` when given.
bool bookmark_names_entity(const nlohmann::json& document, const std::string& name,
                           const std::optional<std::string>& category);
// The stored form of one requested media item at `index` of a PUT for `slot`.
nlohmann::json media_item(const nlohmann::json& element, std::size_t index, const std::string& slot);
// Today's pick: `limit` saves from position (day * limit) mod n onwards, cyclically.
std::vector<nlohmann::json> daily_selection(const std::vector<nlohmann::json>& saves, std::uint64_t day,
                                            std::uint64_t limit);
// The user message asking for a sentence connecting two saves; their labels are quoted as untrusted.
std::string connection_prompt(const nlohmann::json& first, const nlohmann::json& second);
// The sentence in a model's answer: unquoted first line, at most 200 characters; else nothing.
std::optional<std::string> connection_sentence(std::string_view answer);

}  // namespace mivo_server::routes::bookmarks

namespace mivo_server::routes::external {

void get_external(const ExchangePtr& ex, Respond respond);
void post_external(const ExchangePtr& ex, Respond respond);

// Percent-encodes every UTF-8 byte except A-Z a-z 0-9 - . _ ~ (a space is %20), upper-case hex; used
// for each query key, value and path segment.
std::string urlencoding_encode(std::string_view text);
// "external/" and each segment of `rest` encoded, or nothing when a segment is ".." or `rest`
// begins with "/".
std::optional<std::string> upstream_path(std::string_view rest);

}  // namespace mivo_server::routes::external

namespace mivo_server::routes::custom_collections {

void list(const ExchangePtr& ex, Respond respond);
void create(const ExchangePtr& ex, Respond respond);
void remove(const ExchangePtr& ex, Respond respond);
void get_action(const ExchangePtr& ex, Respond respond);
void post_action(const ExchangePtr& ex, Respond respond);

}  // namespace mivo_server::routes::custom_collections

namespace mivo_server::routes::smart_import {

// Counts the yt-dlp runs under way; a run that finds every slot taken is not started.
class RunSlots {
 public:
  explicit RunSlots(std::size_t capacity) : free_(capacity) {}
  bool try_take();
  void give_back();

 private:
  mivo_base::Mutex mutex_;
  std::size_t free_ GUARDED_BY(mutex_);
};

inline constexpr std::size_t kMaxConcurrentRuns = 2;

void extract(const ExchangePtr& ex, Respond respond);
void create_bookmark(const ExchangePtr& ex, Respond respond);

// The lower-case host of a link without "www." prefixes, user information or port; nothing when empty.
std::optional<std::string> host_of(std::string_view url);
std::optional<std::string> platform_for_host(const std::optional<std::string>& host);
// Whether the link is http or https.
bool is_web_link(std::string_view url);
// Whether yt-dlp may fetch the link: its host is neither loopback, private, link-local nor
// otherwise local, by name or by any address it resolves to.
bool host_is_public(std::string_view url);
nlohmann::json minimal_evidence(const std::string& url);
nlohmann::json evidence_from_ytdlp(const nlohmann::json& info, const std::string& url);
// yt-dlp's metadata for the link, or nothing; killed with its process group after `limit`. With a
// `proxy` URL, every connection yt-dlp makes goes through it (--proxy).
std::optional<nlohmann::json> run_ytdlp(const std::string& program, const std::optional<std::string>& browser,
                                        const std::string& url, std::chrono::milliseconds limit,
                                        const std::optional<std::string>& proxy = std::nullopt);
// The bookmark document made from a smart-import request body; nothing without a usable link.
std::optional<nlohmann::json> smart_bookmark(const nlohmann::json& body);

}  // namespace mivo_server::routes::smart_import
