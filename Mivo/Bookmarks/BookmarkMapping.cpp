/*
 * Builds a save from a server record in two layers. bookmarkFromPreview fills what a list shows,
 * with helpers that choose the type, date and thumbnail among several candidate fields;
 * bookmarkFromDetail starts from that result and lays the detail over it. Parts that arrive as
 * loose JSON pass through readPart, where a failure costs the part and not the save. keepDetailsOf
 * works the other way round, on a fresh preview mapping that is about to replace a more detailed
 * save.
 */
#include "Bookmarks/BookmarkMapping.hpp"

#include "Data/V2Date.hpp"
#include "Data/V2JSONValue.hpp"

namespace mivo {

namespace {

// A non-empty type from the server wins; otherwise the platform decides, whatever its letter case.
// An empty type with platform "Instagram" gives "ig_reel", and a platform not named here gives
// "link".
QString mappedType(const V2BookmarkPreviewDTO& preview) {
  if (preview.type && !preview.type->isEmpty()) return *preview.type;
  if (!preview.sourcePlatform) return QStringLiteral("link");
  QString platform = preview.sourcePlatform->toLower();
  if (platform == QLatin1String("youtube")) return platform;
  if (platform == QLatin1String("instagram")) return QStringLiteral("ig_reel");
  return QStringLiteral("link");
}

// Takes the first date that can be read, in the order saved, sort, created. An unreadable savedAt
// does not end the search: sortAt is tried next.
double mappedDate(const V2BookmarkPreviewDTO& preview) {
  for (const auto* text : {&preview.savedAt, &preview.sortAt, &preview.createdAt}) {
    if (!*text) continue;
    if (const auto date = parseV2Date(QVariant(**text))) return *date;
  }
  return kDistantPastEpochSeconds;
}

// The thumbnail's own media object comes first, then the separate thumbnail id. The primary media
// stands in only when kind or type says that it is an image; for other saves the result is none.
std::optional<QString> mappedThumbnailMedia(const V2BookmarkPreviewDTO& preview) {
  if (preview.thumbnail && preview.thumbnail->mediaObjectId) return preview.thumbnail->mediaObjectId;
  if (preview.thumbnailMediaId) return preview.thumbnailMediaId;
  const QString kind = preview.mediaKind.value_or(QString()).trimmed().toLower();
  const QString type = preview.type.value_or(QString()).trimmed().toLower();
  if (kind == QLatin1String("image") || type == QLatin1String("image") ||
      type == QLatin1String("youtube_image"))
    return preview.primaryMediaId;
  return std::nullopt;
}

template <class T>
std::optional<T> readPart(const QVariant& value) {
  try {
    return T::decode(V2JSONValue::fromAny(value).toJson());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// All or nothing: if the second of three entries does not read, the whole list is absent. An empty
// input gives an empty list, not an absent one.
std::optional<std::vector<Resource>> readResources(const QVariantList& values) {
  std::vector<Resource> resources;
  for (const QVariant& value : values) {
    auto resource = readPart<Resource>(value);
    if (!resource) return std::nullopt;
    resources.push_back(std::move(*resource));
  }
  return resources;
}

}  // namespace

Bookmark bookmarkFromPreview(const V2BookmarkPreviewDTO& preview, const QString& ownerID) {
  Bookmark b;
  // Fields that repeat a text share one copy of it.
  b.firestoreId = preview.id;
  b.docId = b.firestoreId;
  b.userId = ownerID;
  b.originalUrl = preview.sourcePermalinkUrl ? preview.sourcePermalinkUrl : preview.sourceOriginalSharedUrl;
  if (preview.sourcePermalinkUrl) b.permalinkUrl = b.originalUrl;
  b.type = mappedType(preview);
  b.createdAt = mappedDate(preview);
  b.title = preview.displayTitle;
  b.caption = preview.previewText;
  // The summary falls back from the preview text to the source's host, then to the platform's
  // name.
  b.summary = preview.previewText  ? b.caption
              : preview.sourceHost ? CompactText(preview.sourceHost)
                                   : CompactText(preview.platformDisplayName);
  if (!preview.tags.isEmpty()) b.tags = b.searchKeywords = preview.tags;
  b.takeaways = preview.takeaways;
  b.status = preview.status;
  b.activeProcessing = preview.isActivelyProcessing;
  if (preview.thumbnail) b.thumbnailUrl = preview.thumbnail->readUrl;
  b.thumbnailMediaObjectId = mappedThumbnailMedia(preview);
  b.category = preview.category;
  b.platform = preview.sourcePlatform;
  b.searchableText = b.caption;
  // Extras are touched only for share values, so that keepDetailsOf can skip its copying when
  // neither save has any.
  if (preview.shareId || preview.shareUrl) {
    BookmarkExtras& extras = b.editExtras();
    extras.shareId = preview.shareId;
    extras.shareUrl = preview.shareUrl;
  }
  return b;
}

void keepDetailsOf(Bookmark& mapped, const Bookmark& known) {
  mapped.caption = known.caption;
  if (mapped.hasExtras() || known.hasExtras()) {
    // Starts from the mapped save's own extras, so that the share values just received survive the
    // copying below.
    BookmarkExtras extras = mapped.extras();
    const BookmarkExtras& details = known.extras();
    extras.userNote = details.userNote;
    extras.transcript = details.transcript;
    extras.resources = details.resources;
    extras.recipe = details.recipe;
    extras.location = details.location;
    extras.youtubeInfo = details.youtubeInfo;
    extras.eventInfo = details.eventInfo;
    extras.entities = details.entities;
    mapped.setExtras(std::move(extras));
  }
  if (!mapped.searchableText) mapped.searchableText = known.searchableText;
  if (!mapped.takeaways) mapped.takeaways = known.takeaways;
}

Bookmark bookmarkFromDetail(const V2BookmarkDetailDTO& detail, const QString& ownerID) {
  Bookmark b = bookmarkFromPreview(detail.preview, ownerID);
  const V2BookmarkDetailDTO::Details& d = detail.details;
  BookmarkExtras extras = b.extras();
  // Replaces the preview's text only when the detail has one. The summary was set from the preview
  // before and does not follow this caption.
  if (d.caption) b.caption = d.caption;
  extras.userNote = d.userNote;
  if (d.searchableText) b.searchableText = d.searchableText;
  extras.transcript = d.transcript;
  if (d.takeaways) b.takeaways = d.takeaways;
  // The legacy field counts only when the details hold no recipe at all; a recipe there that fails
  // to read is not replaced by the legacy one.
  const auto recipe = d.recipe ? d.recipe : detail.legacyRecipe;
  extras.recipe = recipe ? readPart<RecipeInfo>(*recipe) : std::nullopt;
  const auto itinerary = d.itinerary ? d.itinerary : detail.legacyItinerary;
  extras.itinerary = itinerary ? readPart<ItineraryInfo>(*itinerary) : std::nullopt;
  // Resources under "details", else those at the top level (where self-host enrichment writes them).
  std::optional<QVariantList> resources = d.resources;
  if ((!resources || resources->isEmpty()) && detail.topLevelResources &&
      !detail.topLevelResources->isEmpty())
    resources = detail.topLevelResources;
  extras.resources = resources ? readResources(*resources) : std::nullopt;
  b.setExtras(std::move(extras));
  return b;
}

}  // namespace mivo
