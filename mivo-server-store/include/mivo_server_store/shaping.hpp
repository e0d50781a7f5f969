// Document shaping shared by the store adapter and the routes: completes new documents with their
// defaults and applies patches. Pure functions (apart from fresh UUIDs); any thread.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace mivo_server_store::shaping {

using Json = nlohmann::json;

// A random version-4 UUID, lowercase and hyphenated.
std::string new_uuid();
// Copies each top-level member of `patch` into `target` when both are objects.
void merge_shallow(Json& target, const Json& patch);

Json shape_bookmark(const Json& document, const std::string& now);
void stamp_initial_status(Json& document);
// Inserts each missing preview member with its default, then the preview media ids and a display title.
void ensure_preview_defaults(Json& document, const std::string& now);
void link_preview_media(Json& document);
void ensure_display_title(Json& document);
Json normalize_bookmark_for_read(Json document, const std::string& now);
// True when `document` is an object that ensure_preview_defaults leaves as it is, whatever the time.
bool has_read_defaults(const Json& document);
void patch_bookmark(Json& document, const std::string& id, const Json& patch, const std::string& stamp);
inline void patch_day_item(Json& document, const std::string& id, const Json& patch,
                           const std::string& stamp) {
  patch_bookmark(document, id, patch, stamp);
}

std::string record_document_id(const Json& request);
Json record_data(const Json& request);
Json new_record(const std::string& collection, const std::string& document_id, const Json& request,
                const std::string& now);
void upsert_into_record(Json& document, const Json& request, const std::string& stamp);
void patch_record(Json& document, const Json& patch, const std::string& stamp);
Json default_profile(const std::string& now);
void ensure_profile_defaults(Json& profile, const std::string& now);
void mirror_profile_handle(Json& profile);

Json new_day(const std::string& day_key, const std::string& timezone, const std::string& now);
void patch_day(Json& document, const std::string& day_key, const Json& patch, const std::string& now);
Json shape_day_item(const Json& document, const std::string& day_key, const std::string& now);

Json shape_custom_collection(const Json& document, const std::string& now);
Json normalize_custom_collection(Json document);
Json collection_membership(const std::string& membership_id, const std::string& collection_id,
                           const std::string& bookmark_id, const std::string& added_at, std::uint64_t index,
                           const Json& bookmark);
Json membership_mutation(const Json& collection, const Json& items, const Json& changed_bookmark_ids);

}  // namespace mivo_server_store::shaping
