/*
 * Flattens one save into nested maps that QML reads by key. detailPageData calls a helper for each
 * larger section, and the helper asks the rule functions what applies and turns the answer into
 * strings, numbers, URLs and lists. Recipe, location, event, YouTube and related saves carry a
 * "show" flag; when it is false the map holds no other key, so the page has to test it first.
 * Nothing is kept between calls, so a changed save needs a new map.
 */
#include "Bookmarks/BookmarkDetailPageData.hpp"

#include "Data/CountText.hpp"
#include "Data/OptionalVariant.hpp"

#include <QVariantList>

#include "Bookmarks/BookmarkDetailRules.hpp"
#include "Bookmarks/BookmarkLinks.hpp"
#include "Bookmarks/MentionRules.hpp"
#include "Bookmarks/RecipeRules.hpp"

namespace mivo {

namespace {

// An absent link becomes an invalid QVariant, which QML reads as undefined. The thumbnail and
// preview keys use an empty QUrl for the same case.
QVariant optionalURL(const std::optional<QUrl>& url) { return url ? QVariant(*url) : QVariant(); }

// The enum value is the index into the table, so the names must keep the order in which KindTint
// declares its values, and a new tint needs its name here too.
QString tintName(KindTint tint) {
  static const char* kNames[] = {"red", "orange", "purple", "gray", "accent", "blue", "green"};
  return QLatin1String(kNames[static_cast<int>(tint)]);
}

// Indexed like tintName: MediaPreviewKind::image is value 3 and gives "image". Reordering the enum
// without this table would send the page the wrong kind.
QString previewKindName(MediaPreviewKind kind) {
  static const char* kNames[] = {"none", "voiceNote", "reddit", "image", "typeIcon"};
  return QLatin1String(kNames[static_cast<int>(kind)]);
}

QVariantMap header(const Bookmark& bookmark, const QLocale& locale) {
  QVariantList rows;
  for (const MetadataRow& row : metadataRows(bookmark, locale))
    rows << QVariantMap{{"label", row.label}, {"value", row.value}, {"accent", row.accent}};
  // With the action none, title and icon stay empty; hasPrimary spares the page from comparing
  // actions.
  const PrimaryButton primary = primaryButton(bookmark);
  const auto share = shareURL(bookmark);
  const auto thumbnail = bookmark.thumbnailURL();
  return {{"displayTitle", bookmark.displayTitle()},
          {"thumbnailMediaObjectId", bookmark.thumbnailMediaObjectId.value_or(QString())},
          {"thumbnailURL", thumbnail ? *thumbnail : QUrl()},
          {"typeIconName", bookmark.typeIconName()},
          {"metadata", rows},
          {"hasPrimary", primary.action != PrimaryAction::none},
          {"primaryTitle", primary.title},
          {"primaryIcon", primary.icon},
          {"hasShare", share.has_value()},
          {"shareURL", optionalURL(share)}};
}

// The kind "image" always comes with a filled url, because mediaPreviewKind reports it only when
// previewImageURL has a value. Voice notes and Reddit saves may carry a url as well, so the page
// should choose by kind and not by url.
QVariantMap preview(const Bookmark& bookmark) {
  const auto url = previewImageURL(bookmark);
  return {{"kind", previewKindName(mediaPreviewKind(bookmark))},
          {"height", mediaPreviewHeight(bookmark)},
          {"url", url ? *url : QUrl()},
          {"isYouTube", bookmark.isYouTube()},
          {"caption", bookmark.caption.value_or(QString())},
          {"typeIconName", bookmark.typeIconName()},
          {"accessibleName", QStringLiteral("Preview for ") + bookmark.displayTitle()}};
}

QVariantList takeaways(const Bookmark& bookmark) {
  QVariantList rows;
  // This section has no "show" flag: absent and empty takeaways both give an empty list.
  if (!bookmark.takeaways) return rows;
  for (qsizetype i = 0; i < bookmark.takeaways->size(); ++i) {
    const TakeawaySplit split = splitTakeaway(bookmark.takeaways->at(i));
    // Counts from one and pads to two digits with zeros: index 0 gives "01", index 9 gives "10",
    // index 99 gives "100".
    rows << QVariantMap{{"number", QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'))},
                        {"title", split.title},
                        {"detail", split.detail}};
  }
  return rows;
}

QVariantMap recipe(const Bookmark& bookmark) {
  const auto shown = recipeToShow(bookmark);
  if (!shown) return {{"show", false}};
  // The dish name is sent only when it adds something: a recipe titled "Ramen" in a save displayed
  // as "Ramen" gives an empty dishName, so the heading is not repeated.
  const QString title = shown->title.value_or(QString());
  return {{"show", true},
          {"dishName", !title.isEmpty() && title != bookmark.displayTitle() ? title : QString()},
          {"ingredients", shown->ingredients.value_or(QStringList())},
          {"steps", shown->instructions.value_or(QStringList())}};
}

QVariantMap mentions(const Bookmark& bookmark) {
  QVariantList cards;
  for (const Resource& resource : mentionResources(bookmark.resources())) {
    const ResourceCardLook look = resourceCardLook(resource);
    cards << QVariantMap{{"name", resource.name.value_or(QString())},
                         {"symbol", look.symbol},
                         {"tint", tintName(look.tint)},
                         {"tileHeight", look.tileHeight},
                         {"trailingSymbol", look.trailingSymbol},
                         {"typeLabel", look.typeLabel},
                         {"helpText", look.helpText}};
  }
  QVariantList categories;
  QString summary;
  // Guards both dereferences of entities() below. Without entities the summary and categories stay
  // empty, yet the section still shows if there are cards.
  const bool hasEntities = bookmark.entities() && !bookmark.entities()->isEmpty();
  if (hasEntities) {
    for (const EntityCategory& category : entityCategories(*bookmark.entities())) {
      categories << QVariantMap{
          {"title", category.title},
          {"symbol", category.symbol},
          {"tint", tintName(category.tint)},
          {"items", category.items},
          {"countText", countText(category.items.size()) + QStringLiteral(" detected")}};
    }
    summary = entitySummaryText(*bookmark.entities());
  }
  return {{"show", hasEntities || !cards.isEmpty()},
          {"cards", cards},
          {"hasEntities", hasEntities},
          {"entitySummary", summary},
          {"entityCategories", categories}};
}

QVariantMap location(const Bookmark& bookmark) {
  if (!bookmark.location()) return {{"show", false}};
  // A location is either plain text or structured. Once asText returns null the structured form is
  // taken as present and dereferenced, so a third form would need its own branch before that.
  if (const QString* text = bookmark.location()->asText())
    return {{"show", true}, {"name", *text}, {"address", QVariant()}};
  const LocationData* place = bookmark.location()->asStructured();
  return {
      {"show", true}, {"name", optionalVariant(place->name)}, {"address", optionalVariant(place->address)}};
}

// The page learns only whether the link is a web link, not the link itself; opening it has to go
// back to the save.
QVariantMap event(const Bookmark& bookmark) {
  if (!bookmark.eventInfo()) return {{"show", false}};
  const EventInfo& info = *bookmark.eventInfo();
  return {{"show", true},
          {"name", optionalVariant(info.name)},
          {"date", optionalVariant(info.date)},
          {"venue", optionalVariant(info.venue)},
          {"location", optionalVariant(info.location)},
          {"hasLink", webURL(info.link).has_value()}};
}

QVariantMap youTube(const Bookmark& bookmark) {
  if (!showsYouTube(bookmark)) return {{"show", false}};
  // The dereference relies on showsYouTube, which is true only when the info exists and has a
  // video title or a channel name. One of the two may still be missing.
  const YouTubeInfo& info = *bookmark.youtubeInfo();
  return {{"show", true},
          {"videoTitle", optionalVariant(info.videoTitle)},
          {"channelName", optionalVariant(info.channelName)},
          {"hasSearch", webURL(info.searchUrl).has_value()}};
}

QVariantList relatedColumn(const std::vector<RelatedBookmark>& items) {
  QVariantList cards;
  for (const RelatedBookmark& item : items) {
    // The thumbnail text passes through webURL, so a link with a scheme other than http or https
    // ends up as an empty URL.
    const auto thumbnail = item.thumbnailUrl ? webURL(*item.thumbnailUrl) : std::nullopt;
    cards << QVariantMap{{"id", optionalVariant(item.bookmarkId)},
                         {"title", item.title.value_or(QStringLiteral("Untitled save"))},
                         {"thumbnailURL", thumbnail ? *thumbnail : QUrl()},
                         {"clickable", item.bookmarkId.has_value()}};
  }
  return cards;
}

QVariantMap related(const Bookmark& bookmark) {
  if (!bookmark.relatedBookmarks() || bookmark.relatedBookmarks()->empty()) return {{"show", false}};
  // Five saves give positions 0, 2, 4 on the left and 1, 3 on the right, so reading row by row
  // keeps their order. A single save leaves the right list empty.
  const auto [left, right] = twoColumns(*bookmark.relatedBookmarks());
  return {{"show", true}, {"left", relatedColumn(left)}, {"right", relatedColumn(right)}};
}

// The save's resources as they are, for the sections other areas add to the page.
QVariantList resourceEntries(const Bookmark& bookmark) {
  QVariantList entries;
  // value_or returns a vector by value, which the loop keeps alive until it ends; absent resources
  // give no entries.
  for (const Resource& resource : bookmark.resources().value_or(std::vector<Resource>{}))
    entries << QVariantMap{{"name", resource.name.value_or(QString())},
                           {"type", resource.type.value_or(QString())},
                           {"searchQuery", resource.search_query.value_or(QString())}};
  return entries;
}

}  // namespace

QVariantMap detailPageData(const Bookmark& bookmark, const QLocale& locale) {
  // showsTranscript has checked that the transcript is present before it is dereferenced;
  // otherwise the key holds undefined. hasNote is false for an absent note and for an empty one,
  // which look alike in userNote.
  return {{"id", bookmark.id()},
          {"header", header(bookmark, locale)},
          {"preview", preview(bookmark)},
          {"takeaways", takeaways(bookmark)},
          {"recipe", recipe(bookmark)},
          {"userNote", bookmark.userNote().value_or(QString())},
          {"hasNote", bookmark.userNote() && !bookmark.userNote()->isEmpty()},
          {"mentions", mentions(bookmark)},
          {"transcript", showsTranscript(bookmark) ? QVariant(*bookmark.transcript()) : QVariant()},
          {"location", location(bookmark)},
          {"event", event(bookmark)},
          {"youTube", youTube(bookmark)},
          {"related", related(bookmark)},
          {"resources", resourceEntries(bookmark)}};
}

}  // namespace mivo
