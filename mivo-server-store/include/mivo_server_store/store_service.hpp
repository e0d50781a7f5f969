// The values the server's store (mivo_server_store::sqlite::SqliteStore) takes and gives: list pages,
// devices, change sets, media records, search requests and pages. Plain values; any thread.
// Times in them are whole milliseconds since the Unix epoch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_server_store/media_blob_file.hpp"
#include "mivo_server_store/records.hpp"
#include "mivo_server_store/snippet_fields.hpp"
#include "mivo_server_store/store_service_error.hpp"

namespace mivo_server_store::service {

using Json = nlohmann::json;

struct ListOptions {
  std::optional<std::string> cursor;
  std::uint64_t limit = 50;
  std::map<std::string, std::string> filters;
};

struct Page {
  std::vector<Json> items;
  std::optional<std::string> next_cursor;
};

// Documents as compact JSON text, each in its read form: the stored document with every read default
// present (mivo_server_store::shaping::ensure_preview_defaults), invalid UTF-8 replaced.
struct TextPage {
  std::vector<std::string> items;
  std::optional<std::string> next_cursor;
};

struct Device {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> platform;
  std::string token_hash;
  std::optional<std::string> relay_token_hash;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> last_seen_at;
  std::optional<std::int64_t> revoked_at;

  // The API form: id, name, platform, createdAt, lastSeenAt, revokedAt, revoked, relayTokenHash.
  // The token hash is never part of it.
  Json to_json() const;
};

struct NewDevice {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> platform;
  std::string token_hash;
  std::optional<std::string> relay_token_hash;
  std::int64_t created_at = 0;
};

// Sync response keys: "bookmarks", "days", "items", "records", "customCollections",
// "customCollectionItems", "mediaObjects", "nextSince".
struct ChangeSet {
  std::vector<Json> bookmarks;
  std::vector<Json> days;
  std::vector<Json> day_items;
  std::vector<Json> records;
  std::vector<Json> custom_collections;
  std::vector<Json> collection_items;
  std::vector<Json> media_objects;
  std::int64_t next_since = 0;
};

using MediaStatus = mivo_server_store::store::MediaStatus;

struct NewMediaObject {
  std::string mime_type;
  std::string visibility;
  std::optional<std::string> bookmark_id;
  std::optional<std::string> role;
  std::optional<std::string> client_request_id;  // not used by the store
  std::uint64_t size_bytes = 0;
};

struct MediaFinalizeInput {
  std::optional<std::string> bookmark_id;
  std::optional<std::string> slot;
  std::optional<Json> client_metadata;
};

struct MediaObjectRecord {
  std::string id;
  MediaStatus status = MediaStatus::Pending;
  std::string mime_type;
  std::uint64_t size_bytes = 0;
  std::string visibility;
  std::optional<std::string> bookmark_id;
  std::optional<std::string> slot;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::uint64_t> duration_ms;
  std::string created_at;  // ISO-8601 UTC with milliseconds
  std::string updated_at;
};

enum class SearchMode { Lexical, Semantic, Hybrid };
// Absent: Hybrid; trimmed "fts"/"lexical"/"keyword": Lexical; "vector"/"semantic": Semantic;
// anything else: Hybrid.
SearchMode parse_search_mode(const std::optional<std::string_view>& text);

struct QueryEmbedding {
  std::string model;
  std::vector<float> vector;
};

struct SearchRequest {
  std::string query;
  std::optional<std::string> cursor;
  std::optional<std::string> category;
  std::optional<std::string> type;
  std::optional<QueryEmbedding> embedding;
  std::uint64_t limit = 20;
  SearchMode mode = SearchMode::Hybrid;
  // search_texts asks it for the query's embedding only when the search needs one and `embedding`
  // is absent (a hybrid first page with fewer than 3 full-text hits, or a semantic search); when it
  // gives none the search is lexical.
  std::function<std::optional<QueryEmbedding>()> embed_query;
};

struct SearchPage {
  std::vector<Json> items;
  std::optional<std::string> next_cursor;
};

// One search hit: the bookmark's read form as compact JSON, and the members a snippet is cut from.
struct SearchHitText {
  std::string document;
  SnippetFields snippet_fields;
};

// The SHA-256 (64 lowercase hex characters) and size of an upload, computed while it arrived.
struct SpoolDigest {
  std::string sha256;
  std::uint64_t size = 0;
};

struct SearchTextPage {
  std::vector<SearchHitText> items;
  std::optional<std::string> next_cursor;
};

struct ContextPassage {
  Json document;
  std::vector<std::string> passages;  // at most 3
};

// One record of a planned write: the collection and the document as upsert_record takes it.
struct RecordWrite {
  std::string collection;
  Json document;
};
// Given the live record read first (absent when none) and the live record count of the counted
// collection, names the records to upsert.
using RecordPlanner =
    std::function<std::vector<RecordWrite>(const std::optional<Json>& current, std::uint64_t count)>;
// A creation's stored document, and whether an earlier creation with the same key supplied it.
struct CreatedBookmark {
  Json document;
  bool replayed = false;
};

using PendingChunk = mivo_server_store::store::PendingChunk;
using EmbeddingCounts = mivo_server_store::store::EmbeddingCounts;
using Bytes = std::vector<std::uint8_t>;

// append_bookmark_texts_at_once's outcome: the page's next cursor (`page`) when it ran.
struct AppendedPage {
  bool ran = false;
  std::optional<std::string> page;
};

}  // namespace mivo_server_store::service
