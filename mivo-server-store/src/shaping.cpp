/*
 * Shapes client JSON into the documents the store keeps and fills in the members a reader expects,
 * with no database access. The time comes from the caller as text, so one write can stamp several
 * members alike. Shaping settles the id, then sets updatedAt and adds defaults for absent members.
 * Patching merges the client's members first and writes the identity and updatedAt over them, so a
 * patch cannot change those. A document that is not an object passes through without defaults.
 */
#include "mivo_server_store/shaping.hpp"

#include <openssl/rand.h>

#include <cctype>
#include <stdexcept>
#include <string_view>

#include "unicode.hpp"

namespace mivo_server_store::shaping {
namespace {

// A member that holds null counts as present, so set_default leaves an explicit null in place.
bool present(const Json& doc, const char* key) { return doc.find(key) != doc.end(); }

void set_default(Json& doc, const char* key, Json value) {
  if (!present(doc, key)) doc[key] = std::move(value);
}

using mivo_server_store::unicode::trim;

// The pointer leads into `doc`, so it must not be used after that member is replaced or removed.
const std::string* string_member(const Json& doc, const char* key) {
  auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

bool non_blank(const std::string* s) { return s && !trim(*s).empty(); }
bool non_empty(const std::string* s) { return s && !s->empty(); }

// A string id is kept as sent, even an empty one; an absent or non-string id is replaced by a new
// UUID.
std::string id_of(const Json& document) {
  if (document.is_object()) {
    if (const auto* id = string_member(document, "id")) return *id;
  }
  return new_uuid();
}

// Joins the four descriptor members, cuts them into lower-case words and compares whole words. A
// type of "Image/JPEG" gives "image" and "jpeg" and counts as a still image, while "images"
// matches nothing.
bool still_image(const Json& doc) {
  std::string descriptor;
  for (const char* key : {"mediaKind", "type", "sourcePlatform", "contentTypeIcon"}) {
    if (const auto* s = string_member(doc, key)) {
      if (!descriptor.empty()) descriptor += ' ';
      descriptor += *s;
    }
  }
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : descriptor) {
    const auto u = static_cast<unsigned char>(c);
    // isalnum depends on the locale for bytes of 0x80 and up; the second test makes each of them a
    // separator.
    if (std::isalnum(u) && u < 0x80) {
      piece += static_cast<char>(std::tolower(u));
    } else if (c == '_') {
      // The underscore stays inside a word, or "camera_roll" would be split and could not match.
      piece += c;
    } else {
      // A moved-from string has no specified content, so it is cleared before reuse. Two
      // separators in a row leave an empty piece, which equals none of the words.
      pieces.push_back(std::move(piece));
      piece.clear();
    }
  }
  pieces.push_back(std::move(piece));
  auto any = [&](std::initializer_list<std::string_view> words) {
    for (const auto& p : pieces) {
      for (auto w : words) {
        if (p == w) return true;
      }
    }
    return false;
  };
  // Video words are tested first and win: "image" together with "reel" is not a still image.
  if (any({"video", "reel", "reels", "short", "shorts", "clip"})) return false;
  return any({"image", "photo", "picture", "sidecar", "carousel", "screenshot", "camera_roll"});
}

}  // namespace

std::string new_uuid() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("random source unavailable");
  // Sets the version 4 and variant bits and keeps the other bits random: 0xFF becomes 0x4F in byte
  // 6 and 0xBF in byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 15];
  }
  return out;
}

// Members are replaced whole: {"a":{"x":1}} merged with {"a":{"y":2}} gives {"a":{"y":2}}. A null
// in the patch is stored as null and does not remove the member.
void merge_shallow(Json& target, const Json& patch) {
  if (!target.is_object() || !patch.is_object()) return;
  for (const auto& [key, value] : patch.items()) target[key] = value;
}

Json shape_bookmark(const Json& document, const std::string& now) {
  const std::string id = id_of(document);
  if (!document.is_object()) return document;
  Json doc = document;
  doc["id"] = id;
  set_default(doc, "createdAt", now);
  doc["updatedAt"] = now;
  set_default(doc, "sortAt", now);
  // Must run before ensure_preview_defaults, which would set an absent status to "ready" and so
  // hide that there is something to process.
  stamp_initial_status(doc);
  ensure_preview_defaults(doc, now);
  return doc;
}

void stamp_initial_status(Json& doc) {
  if (!doc.is_object() || present(doc, "status")) return;
  for (const char* key : {"url", "sourcePermalinkUrl", "sourceOriginalSharedUrl", "primaryMediaId"}) {
    if (non_blank(string_member(doc, key))) {
      doc["status"] = "processing";
      doc["isActivelyProcessing"] = true;
      return;
    }
  }
  doc["status"] = "ready";
}

// Adds what is absent and rewrites only a blank displayTitle, so a second run changes nothing;
// has_read_defaults relies on that. The thumbnail object is created before link_preview_media,
// which writes the media id into it.
void ensure_preview_defaults(Json& doc, const std::string& now) {
  if (!doc.is_object()) return;
  set_default(doc, "status", "ready");
  set_default(doc, "tags", Json::array());
  set_default(doc, "isTextOnly", false);
  set_default(doc, "savedAt", now);
  set_default(doc, "sortAt", now);
  set_default(doc, "createdAt", now);
  set_default(doc, "sourcePlatform", "app");
  set_default(doc, "entities", Json::object());
  set_default(doc, "resources", Json::array());
  set_default(doc, "evidence", Json{{"chunkCount", 0}, {"status", "ready"}, {"version", 1}});
  set_default(doc, "takeaways", Json::array());
  set_default(doc, "thumbnail", Json::object());
  set_default(doc, "updatedAt", now);
  link_preview_media(doc);
  ensure_display_title(doc);
}

// The preview id comes from thumbnailMediaId, else thumbnail.mediaObjectId, else primaryMediaId
// when the document describes a still image. It is then copied to whichever of the first two
// places lacks the member.
void link_preview_media(Json& doc) {
  if (!doc.is_object()) return;
  std::optional<std::string> id;
  if (const auto* s = string_member(doc, "thumbnailMediaId"); non_empty(s)) {
    id = *s;
  } else if (auto t = doc.find("thumbnail");
             t != doc.end() && t->is_object() && non_empty(string_member(*t, "mediaObjectId"))) {
    id = *string_member(*t, "mediaObjectId");
  } else if (const auto* p = string_member(doc, "primaryMediaId"); non_empty(p) && still_image(doc)) {
    id = *p;
  }
  if (id) {
    set_default(doc, "thumbnailMediaId", *id);
    if (auto t = doc.find("thumbnail"); t != doc.end() && t->is_object())
      set_default(*t, "mediaObjectId", *id);
  }
  if (const auto* p = string_member(doc, "primaryMediaId"); non_empty(p)) {
    set_default(doc, "primaryMedia", Json{{"mediaObjectId", *p}});
  }
}

void ensure_display_title(Json& doc) {
  if (!doc.is_object()) return;
  if (non_blank(string_member(doc, "displayTitle"))) return;
  if (const auto* title = string_member(doc, "title"); non_blank(title)) {
    doc["displayTitle"] = trim(*title);
    return;
  }
  for (const char* key : {"url", "sourcePermalinkUrl", "originalUrl"}) {
    const auto* s = string_member(doc, key);
    if (!s) continue;
    std::string_view rest = *s;
    if (auto at = rest.find("://"); at != std::string_view::npos) rest = rest.substr(at + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    std::string host = trim(rest);
    while (host.rfind("www.", 0) == 0) host.erase(0, 4);
    doc["displayTitle"] = host.empty() ? "Untitled" : host;
    return;
  }
  doc["displayTitle"] = "Untitled";
}

Json normalize_bookmark_for_read(Json document, const std::string& now) {
  ensure_preview_defaults(document, now);
  return document;
}

// Fills a copy and compares. The empty time does no harm: a time member that had to be added
// already makes the copy differ, whatever its value.
bool has_read_defaults(const Json& document) {
  if (!document.is_object()) return false;
  Json copy = document;
  ensure_preview_defaults(copy, std::string());
  return copy == document;
}

void patch_bookmark(Json& doc, const std::string& id, const Json& patch, const std::string& stamp) {
  merge_shallow(doc, patch);
  if (!doc.is_object()) return;
  // Written after the merge, so an "id" or "updatedAt" in the patch has no effect.
  doc["id"] = id;
  doc["updatedAt"] = stamp;
}

// Without a string documentId or id each call draws a new UUID, so a caller must resolve the id
// once and reuse it.
std::string record_document_id(const Json& request) {
  if (request.is_object()) {
    if (const auto* s = string_member(request, "documentId")) return *s;
    if (const auto* s = string_member(request, "id")) return *s;
  }
  return new_uuid();
}

Json record_data(const Json& request) {
  if (request.is_object()) {
    if (auto it = request.find("data"); it != request.end()) return *it;
  }
  // With no "data" member the whole request becomes the data, its title and status included.
  return request;
}

Json new_record(const std::string& collection, const std::string& document_id, const Json& request,
                const std::string& now) {
  auto member = [&](const char* key) -> Json {
    if (request.is_object()) {
      if (auto it = request.find(key); it != request.end()) return *it;
    }
    return nullptr;
  };
  return Json{{"id", document_id},          {"collection", collection},
              {"documentId", document_id},  {"title", member("title")},
              {"status", member("status")}, {"data", record_data(request)},
              {"createdAt", now},           {"updatedAt", now}};
}

void upsert_into_record(Json& doc, const Json& request, const std::string& stamp) {
  if (!doc.is_object()) return;
  // The data is replaced, not merged; title and status change only when the request has them.
  doc["data"] = record_data(request);
  doc["updatedAt"] = stamp;
  if (request.is_object()) {
    for (const char* key : {"title", "status"}) {
      if (auto it = request.find(key); it != request.end()) doc[key] = *it;
    }
  }
}

// Loose members go into the data after the patch's own "data", so they win over it. With stored
// data {"y":0}, the patch {"data":{"x":1},"title":"B"} gives data {"y":0,"x":1,"title":"B"} and
// also sets the record's title to "B".
void patch_record(Json& doc, const Json& patch, const std::string& stamp) {
  if (patch.is_object() && doc.is_object()) {
    if (auto p = patch.find("data"); p != patch.end()) {
      if (auto d = doc.find("data"); d != doc.end()) merge_shallow(*d, *p);
    }
    Json others = Json::object();
    for (const auto& [key, value] : patch.items()) {
      if (key == "id" || key == "data" || key == "createdAt" || key == "updatedAt" || key == "documentId" ||
          key == "collection") {
        continue;
      }
      others[key] = value;
    }
    if (!others.empty()) {
      if (!present(doc, "data")) doc["data"] = Json::object();
      merge_shallow(doc["data"], others);
    }
    for (const char* key : {"title", "status"}) {
      if (auto it = patch.find(key); it != patch.end()) doc[key] = *it;
    }
  }
  if (doc.is_object()) doc["updatedAt"] = stamp;
}

Json default_profile(const std::string& now) {
  return Json{{"id", "local"},
              {"publicProfileId", nullptr},
              {"firebaseUid", "self-hosted"},
              {"displayName", "Local"},
              {"handle", nullptr},
              {"username", nullptr},
              {"avatarUrl", nullptr},
              {"bio", nullptr},
              {"socialLinks", Json::object()},
              {"instagramUsername", nullptr},
              {"linkedProviders", Json::array()},
              {"stats", Json{{"totalBookmarks", 0}}},
              {"accountDeletion", Json{{"status", "none"}}},
              {"backendMode", "selfHosted"},
              {"createdAt", now},
              {"updatedAt", now}};
}

void ensure_profile_defaults(Json& profile, const std::string& now) {
  if (!profile.is_object()) return;
  const Json defaults = default_profile(now);
  for (const auto& [key, value] : defaults.items()) set_default(profile, key.c_str(), value);
}

// A null counts as missing here, so the null handle and username of default_profile are filled
// from the other one. When both are strings, neither changes.
void mirror_profile_handle(Json& profile) {
  if (!profile.is_object()) return;
  const auto* h = string_member(profile, "handle");
  const auto* u = string_member(profile, "username");
  if (h && !u) {
    profile["username"] = std::string(*h);
  } else if (u && !h) {
    profile["handle"] = std::string(*u);
  }
}

Json new_day(const std::string& day_key, const std::string& timezone, const std::string& now) {
  return Json{{"dayKey", day_key},
              {"timezone", timezone},
              {"status", "active"},
              {"createdAt", now},
              {"updatedAt", now}};
}

void patch_day(Json& doc, const std::string& day_key, const Json& patch, const std::string& now) {
  merge_shallow(doc, patch);
  if (!doc.is_object()) return;
  doc["dayKey"] = day_key;
  doc["updatedAt"] = now;
}

Json shape_day_item(const Json& document, const std::string& day_key, const std::string& now) {
  const std::string id = id_of(document);
  if (!document.is_object()) return document;
  Json doc = document;
  doc["id"] = id;
  doc["dayKey"] = day_key;
  set_default(doc, "kind", "text");
  set_default(doc, "createdAt", now);
  doc["updatedAt"] = now;
  return doc;
}

Json shape_custom_collection(const Json& document, const std::string& now) {
  const std::string id = id_of(document);
  if (!document.is_object()) return document;
  Json doc = document;
  doc["id"] = id;
  set_default(doc, "createdAt", now);
  doc["updatedAt"] = now;
  set_default(doc, "itemCount", 0);
  set_default(doc, "version", 1);
  return doc;
}

Json normalize_custom_collection(Json document) {
  if (document.is_object()) {
    set_default(document, "version", 1);
    set_default(document, "itemCount", 0);
  }
  return document;
}

// Builds one membership entry with the bookmark embedded. The title and thumbnail id are set on a
// copy, so the caller's document stays as it was; a bookmark that is not an object is embedded as
// null.
Json collection_membership(const std::string& membership_id, const std::string& collection_id,
                           const std::string& bookmark_id, const std::string& added_at, std::uint64_t index,
                           const Json& bookmark) {
  Json view = nullptr;
  if (bookmark.is_object()) {
    view = bookmark;
    const auto* display = string_member(bookmark, "displayTitle");
    view["title"] = display ? *display : std::string("Saved item");
    set_default(view, "thumbnailUrl", nullptr);
    Json thumb_id = nullptr;
    if (auto t = bookmark.find("thumbnail");
        t != bookmark.end() && t->is_object() && present(*t, "mediaObjectId")) {
      thumb_id = t->at("mediaObjectId");
    } else if (auto m = bookmark.find("thumbnailMediaId"); m != bookmark.end()) {
      thumb_id = *m;
    }
    view["thumbnailMediaId"] = std::move(thumb_id);
  }
  return Json{{"id", membership_id},       {"collectionId", collection_id},
              {"bookmarkId", bookmark_id}, {"addedAt", added_at},
              {"position", index},         {"reason", nullptr},
              {"addedBy", "user"},         {"createdAt", added_at},
              {"updatedAt", added_at},     {"bookmark", std::move(view)}};
}

Json membership_mutation(const Json& collection, const Json& items, const Json& changed_bookmark_ids) {
  return Json{{"collection", collection}, {"items", items}, {"changedBookmarkIds", changed_bookmark_ids}};
}

}  // namespace mivo_server_store::shaping
