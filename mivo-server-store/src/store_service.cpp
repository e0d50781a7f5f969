#include "mivo_server_store/store_service.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "mivo_server_store/shaping.hpp"
#include "mivo_server_store/time.hpp"

namespace mivo_server_store::service {

std::vector<Json> StoreService::all_bookmarks(std::uint64_t max) const {
  std::vector<Json> out;
  if (max == 0) return out;
  ListOptions options;
  for (;;) {
    options.limit = std::min<std::uint64_t>(max - out.size(), 200);
    Page page = list_bookmarks(options);
    const bool empty = page.items.empty();
    for (auto& item : page.items) out.push_back(std::move(item));
    if (empty || !page.next_cursor || out.size() >= max) return out;
    options.cursor = std::move(page.next_cursor);
  }
}

namespace {
std::string read_form_text(Json document, const std::string& now) {
  if (document.is_object()) mivo_server_store::shaping::ensure_preview_defaults(document, now);
  return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace

TextPage StoreService::list_bookmark_texts(const ListOptions& options, const std::string& now) const {
  Page page = list_bookmarks(options);
  TextPage out{{}, std::move(page.next_cursor)};
  out.items.reserve(page.items.size());
  for (auto& document : page.items) out.items.push_back(read_form_text(std::move(document), now));
  return out;
}

std::optional<std::string> StoreService::append_bookmark_texts(const ListOptions& options,
                                                               const std::string& now,
                                                               std::string& out) const {
  TextPage page = list_bookmark_texts(options, now);
  for (std::size_t i = 0; i < page.items.size(); ++i) {
    if (i > 0) out += ',';
    out += page.items[i];
  }
  return std::move(page.next_cursor);
}

StoreService::AppendedPage StoreService::append_bookmark_texts_at_once(const ListOptions&, const std::string&,
                                                                       std::string&) const {
  return {};
}

std::optional<SearchTextPage> StoreService::search_texts_at_once(const SearchRequest&,
                                                                 const std::string&) const {
  return std::nullopt;
}

SearchTextPage StoreService::search_texts(const SearchRequest& request, const std::string& now) const {
  SearchPage page = search(request);
  SearchTextPage out{{}, std::move(page.next_cursor)};
  out.items.reserve(page.items.size());
  for (auto& document : page.items) {
    Json source = Json::object();
    if (document.is_object()) {
      source["previewText"] = document.value("previewText", Json());
      Json details = document.value("details", Json());
      Json fields = Json::object();
      for (const char* key : {"searchableText", "caption", "longDescription"})
        fields[key] = details.is_object() ? details.value(key, Json()) : Json();
      source["details"] = std::move(fields);
    }
    out.items.push_back({read_form_text(std::move(document), now), std::move(source)});
  }
  return out;
}

std::optional<std::string> StoreService::bookmark_text(const std::string& id, const std::string& now) const {
  auto document = get_bookmark(id);
  if (!document) return std::nullopt;
  return read_form_text(std::move(*document), now);
}

Json Device::to_json() const {
  namespace t = mivo_server_store::time;
  auto opt_text = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
  auto opt_time = [](const std::optional<std::int64_t>& ms) {
    return ms ? Json(t::iso8601_from_unix_millis(*ms)) : Json(nullptr);
  };
  return Json{{"id", id},
              {"name", opt_text(name)},
              {"platform", opt_text(platform)},
              {"createdAt", t::iso8601_from_unix_millis(created_at)},
              {"lastSeenAt", opt_time(last_seen_at)},
              {"revokedAt", opt_time(revoked_at)},
              {"revoked", revoked_at.has_value()},
              {"relayTokenHash", opt_text(relay_token_hash)}};
}

std::filesystem::path StoreService::new_upload_spool() const {
  std::random_device rd;
  return std::filesystem::temp_directory_path() /
         ("mivo-upload-" + std::to_string(rd()) + "-" + std::to_string(rd()));
}

void StoreService::stage_media_file(const std::string& id, const std::filesystem::path& spool,
                                    const std::optional<SpoolDigest>&) const {
  std::ifstream in(spool, std::ios::binary);
  if (!in) throw StoreServiceError::storage("staging write failed: spool file unreadable");
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  write_media_blob(id, bytes);
  std::error_code ignored;
  std::filesystem::remove(spool, ignored);
}

SearchMode parse_search_mode(const std::optional<std::string_view>& text) {
  if (!text) return SearchMode::Hybrid;
  std::string_view t = *text;
  const auto b = t.find_first_not_of(" \t\r\n\f\v");
  t = b == std::string_view::npos ? std::string_view()
                                  : t.substr(b, t.find_last_not_of(" \t\r\n\f\v") - b + 1);
  if (t == "fts" || t == "lexical" || t == "keyword") return SearchMode::Lexical;
  if (t == "vector" || t == "semantic") return SearchMode::Semantic;
  return SearchMode::Hybrid;
}

}  // namespace mivo_server_store::service
