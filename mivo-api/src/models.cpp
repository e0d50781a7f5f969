// Schemas of the v2 list and home documents and their typed extraction.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "json_schema.hpp"
#include "mivo_api/client.hpp"

namespace mivo_api::client {
namespace {

using ::mivo_api::json::detail::Field;
using ::mivo_api::json::detail::Kind;
using ::mivo_api::json::detail::Presence;
using ::mivo_api::json::detail::Schema;
using nlohmann::json;
namespace bm = mivo_types::bookmarks;
namespace home = mivo_types::home;

constexpr auto R = Presence::Required;
constexpr auto O = Presence::Optional;
constexpr auto D = Presence::Defaulted;

// Fields in the order their records list them (that is the order missing keys are reported in).
extern const Schema kThumbnail, kPrimaryMedia, kEvidence, kPreview, kPaging, kList, kAnnouncement, kSection,
    kHomeFeed, kHome;

constexpr std::array kThumbnailFields{
    Field{"aspectRatio", Kind::Number, O}, Field{"blurhash", Kind::Text, O},
    Field{"dominantColor", Kind::Text, O}, Field{"expiresAt", Kind::Text, O},
    Field{"height", Kind::Number, O},      Field{"mediaObjectId", Kind::Text, O},
    Field{"readUrl", Kind::Text, O},       Field{"status", Kind::Text, O},
    Field{"width", Kind::Number, O}};
constexpr std::array kPrimaryMediaFields{
    Field{"durationMs", Kind::Number, O}, Field{"expiresAt", Kind::Text, O},
    Field{"mediaObjectId", Kind::Text, O}, Field{"readUrl", Kind::Text, O}, Field{"status", Kind::Text, O}};
constexpr std::array kEvidenceFields{Field{"chunkCount", Kind::Number, R}, Field{"sourceHash", Kind::Text, O},
                                     Field{"status", Kind::Text, O}, Field{"version", Kind::Number, R}};
constexpr std::array kPreviewFields{
    Field{"category", Kind::Text, O},
    Field{"contentTypeIcon", Kind::Text, O},
    Field{"createdAt", Kind::Text, R},
    Field{"displayTitle", Kind::Text, R},
    Field{"entities", Kind::AnyObject, D},
    Field{"evidence", Kind::Record, R, &kEvidence},
    Field{"id", Kind::Text, R},
    Field{"isActivelyProcessing", Kind::Bool, O},
    Field{"isTextOnly", Kind::Bool, R},
    Field{"mediaKind", Kind::Text, O},
    Field{"platformDisplayName", Kind::Text, O},
    Field{"previewText", Kind::Text, O},
    Field{"primaryMedia", Kind::Record, O, &kPrimaryMedia},
    Field{"primaryMediaId", Kind::Text, O},
    Field{"resources", Kind::AnyArray, D},
    Field{"savedAt", Kind::Text, R},
    Field{"shareId", Kind::Text, O},
    Field{"shareUrl", Kind::Text, O},
    Field{"sortAt", Kind::Text, R},
    Field{"sourceHost", Kind::Text, O},
    Field{"sourceOriginalSharedUrl", Kind::Text, O},
    Field{"sourcePermalinkUrl", Kind::Text, O},
    Field{"sourcePlatform", Kind::Text, R},
    Field{"status", Kind::Text, R},
    Field{"statusReason", Kind::Text, O},
    Field{"tags", Kind::TextArray, R},
    Field{"takeaways", Kind::TextArray, D},
    Field{"thumbnail", Kind::Record, R, &kThumbnail},
    Field{"thumbnailMediaId", Kind::Text, O},
    Field{"type", Kind::Text, O},
    Field{"updatedAt", Kind::Text, R},
};
constexpr std::array kPagingFields{Field{"nextCursor", Kind::Text, O}};
constexpr std::array kListFields{
    Field{"correlationId", Kind::Text, O}, Field{"data", Kind::RecordArray, R, &kPreview},
    Field{"paging", Kind::Record, R, &kPaging}, Field{"requestId", Kind::Text, O}};
constexpr std::array kAnnouncementFields{Field{"buttonTitle", Kind::Text, R},
                                         Field{"buttonUrl", Kind::Text, O}, Field{"id", Kind::Text, R},
                                         Field{"subtitle", Kind::Text, R}, Field{"title", Kind::Text, R}};
constexpr std::array kSectionFields{Field{"id", Kind::Text, R},
                                    Field{"items", Kind::RecordArray, R, &kPreview},
                                    Field{"title", Kind::Text, R}};
constexpr std::array kHomeFeedFields{Field{"announcement", Kind::Record, O, &kAnnouncement},
                                     Field{"sections", Kind::RecordArray, R, &kSection}};
constexpr std::array kHomeFields{Field{"correlationId", Kind::Text, O},
                                 Field{"data", Kind::Record, R, &kHomeFeed},
                                 Field{"requestId", Kind::Text, O}};

const Schema kThumbnail{"BookmarkThumbnail", kThumbnailFields};
const Schema kPrimaryMedia{"BookmarkPrimaryMedia", kPrimaryMediaFields};
const Schema kEvidence{"BookmarkEvidence", kEvidenceFields};
const Schema kPreview{"BookmarkPreview", kPreviewFields};
const Schema kPaging{"BookmarkListPaging", kPagingFields};
const Schema kList{"BookmarkListResponse", kListFields};
const Schema kAnnouncement{"HomeAnnouncement", kAnnouncementFields};
const Schema kSection{"HomeSection", kSectionFields};
const Schema kHomeFeed{"HomeFeed", kHomeFeedFields};
const Schema kHome{"HomeFeedResponse", kHomeFields};

// NOLINTBEGIN(bugprone-unchecked-optional-access): each object is checked against its schema before
// it is decoded, so a member the schema requires is there.

// Moves members out of a validated object; what is left becomes `extra`.
class Take {
 public:
  explicit Take(json& object) : o_(object) {}

  std::optional<json> raw(std::string_view key) {
    auto it = o_.find(key);
    if (it == o_.end()) return std::nullopt;
    json v = std::move(*it);
    o_.erase(it);
    return v;
  }
  std::string text(std::string_view key) { return std::move(raw(key)->get_ref<std::string&>()); }
  std::optional<std::string> opt_text(std::string_view key) {
    auto v = raw(key);
    if (!v || v->is_null()) return std::nullopt;
    return std::move(v->get_ref<std::string&>());
  }
  double number(std::string_view key) { return raw(key)->get<double>(); }
  std::optional<double> opt_number(std::string_view key) {
    auto v = raw(key);
    if (!v || v->is_null()) return std::nullopt;
    return v->get<double>();
  }
  std::optional<bool> opt_bool(std::string_view key) {
    auto v = raw(key);
    if (!v || v->is_null()) return std::nullopt;
    return v->get<bool>();
  }
  std::vector<std::string> texts(std::string_view key) {
    std::vector<std::string> out;
    auto v = raw(key);
    if (!v) return out;
    out.reserve(v->size());
    for (json& e : *v) out.push_back(std::move(e.get_ref<std::string&>()));
    return out;
  }
  json value_or(std::string_view key, json fallback) {
    auto v = raw(key);
    return v ? std::move(*v) : std::move(fallback);
  }
  json rest() { return std::move(o_); }

 private:
  json& o_;
};

bm::BookmarkThumbnail thumbnail_from(json& o) {
  Take t(o);
  bm::BookmarkThumbnail r;
  r.aspect_ratio = t.opt_number("aspectRatio");
  r.blurhash = t.opt_text("blurhash");
  r.dominant_color = t.opt_text("dominantColor");
  r.expires_at = t.opt_text("expiresAt");
  r.height = t.opt_number("height");
  r.media_object_id = t.opt_text("mediaObjectId");
  r.read_url = t.opt_text("readUrl");
  r.status = t.opt_text("status");
  r.width = t.opt_number("width");
  r.extra = t.rest();
  return r;
}

bm::BookmarkPrimaryMedia primary_media_from(json& o) {
  Take t(o);
  bm::BookmarkPrimaryMedia r;
  r.duration_ms = t.opt_number("durationMs");
  r.expires_at = t.opt_text("expiresAt");
  r.media_object_id = t.opt_text("mediaObjectId");
  r.read_url = t.opt_text("readUrl");
  r.status = t.opt_text("status");
  r.extra = t.rest();
  return r;
}

bm::BookmarkEvidence evidence_from(json& o) {
  Take t(o);
  bm::BookmarkEvidence r;
  r.chunk_count = t.number("chunkCount");
  r.source_hash = t.opt_text("sourceHash");
  r.status = t.opt_text("status");
  r.version = t.number("version");
  r.extra = t.rest();
  return r;
}

bm::BookmarkPreview preview_from(json& o) {
  Take t(o);
  bm::BookmarkPreview r;
  r.category = t.opt_text("category");
  r.content_type_icon = t.opt_text("contentTypeIcon");
  r.created_at = t.text("createdAt");
  r.display_title = t.text("displayTitle");
  r.entities = t.value_or("entities", json::object());
  {
    auto e = t.raw("evidence");
    r.evidence = evidence_from(*e);
  }
  r.id = t.text("id");
  r.is_actively_processing = t.opt_bool("isActivelyProcessing");
  r.is_text_only = t.raw("isTextOnly")->get<bool>();
  r.media_kind = t.opt_text("mediaKind");
  r.platform_display_name = t.opt_text("platformDisplayName");
  r.preview_text = t.opt_text("previewText");
  if (auto pm = t.raw("primaryMedia"); pm && !pm->is_null()) r.primary_media = primary_media_from(*pm);
  r.primary_media_id = t.opt_text("primaryMediaId");
  r.resources = t.value_or("resources", json::array());
  r.saved_at = t.text("savedAt");
  r.share_id = t.opt_text("shareId");
  r.share_url = t.opt_text("shareUrl");
  r.sort_at = t.text("sortAt");
  r.source_host = t.opt_text("sourceHost");
  r.source_original_shared_url = t.opt_text("sourceOriginalSharedUrl");
  r.source_permalink_url = t.opt_text("sourcePermalinkUrl");
  r.source_platform = t.text("sourcePlatform");
  r.status = t.text("status");
  r.status_reason = t.opt_text("statusReason");
  r.tags = t.texts("tags");
  r.takeaways = t.texts("takeaways");
  {
    auto th = t.raw("thumbnail");
    r.thumbnail = thumbnail_from(*th);
  }
  r.thumbnail_media_id = t.opt_text("thumbnailMediaId");
  r.type = t.opt_text("type");
  r.updated_at = t.text("updatedAt");
  r.extra = t.rest();
  return r;
}

std::vector<bm::BookmarkPreview> previews_from(json& array) {
  std::vector<bm::BookmarkPreview> out;
  out.reserve(array.size());
  for (json& e : array) out.push_back(preview_from(e));
  return out;
}

}  // namespace

Expected<bm::BookmarkListResponse, ApiError> decode_list_response(std::string_view body) {
  auto doc = ::mivo_api::json::detail::parse_strict(body, kList);
  if (!doc) return unexpected(ApiError::decode(std::move(doc.error())));
  Take t(*doc);
  bm::BookmarkListResponse r;
  r.correlation_id = t.opt_text("correlationId");
  {
    auto data = t.raw("data");
    r.data = previews_from(*data);
  }
  {
    auto paging = t.raw("paging");
    Take p(*paging);
    r.paging.next_cursor = p.opt_text("nextCursor");
    r.paging.extra = p.rest();
  }
  r.request_id = t.opt_text("requestId");
  r.extra = t.rest();
  return r;
}

Expected<home::HomeFeedResponse, ApiError> decode_home_response(std::string_view body) {
  auto doc = ::mivo_api::json::detail::parse_strict(body, kHome);
  if (!doc) return unexpected(ApiError::decode(std::move(doc.error())));
  Take t(*doc);
  home::HomeFeedResponse r;
  r.correlation_id = t.opt_text("correlationId");
  {
    auto data = t.raw("data");
    Take d(*data);
    if (auto a = d.raw("announcement"); a && !a->is_null()) {
      Take at(*a);
      home::HomeAnnouncement ann;
      ann.button_title = at.text("buttonTitle");
      ann.button_url = at.opt_text("buttonUrl");
      ann.id = at.text("id");
      ann.subtitle = at.text("subtitle");
      ann.title = at.text("title");
      ann.extra = at.rest();
      r.data.announcement = std::move(ann);
    }
    auto sections = d.raw("sections");
    r.data.sections.reserve(sections->size());
    for (json& s : *sections) {
      Take st(s);
      home::HomeSection section;
      section.id = st.text("id");
      {
        auto items = st.raw("items");
        section.items = previews_from(*items);
      }
      section.title = st.text("title");
      section.extra = st.rest();
      r.data.sections.push_back(std::move(section));
    }
    r.data.extra = d.rest();
  }
  r.request_id = t.opt_text("requestId");
  r.extra = t.rest();
  return r;
}
// NOLINTEND(bugprone-unchecked-optional-access)

std::optional<std::string> home_next_cursor(const nlohmann::json& extra) {
  if (!extra.is_object()) return std::nullopt;
  if (auto paging = extra.find("paging"); paging != extra.end() && paging->is_object()) {
    if (auto c = paging->find("nextCursor"); c != paging->end() && c->is_string())
      return c->get<std::string>();
  }
  if (auto c = extra.find("nextCursor"); c != extra.end() && c->is_string()) return c->get<std::string>();
  return std::nullopt;
}

std::vector<bm::BookmarkPreview> reread_previews(std::vector<home::BookmarkPreview> previews) {
  return previews;
}

}  // namespace mivo_api::client
