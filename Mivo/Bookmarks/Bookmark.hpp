// Bookmark: the application's record of one save with everything enrichment attached to it.
// A plain value (copies are independent) with its stored JSON form, its identity `id()` and
// equality over all 34 stored properties. Points in time are seconds since 1970 UTC. The local
// cache stores it with DateForm::referenceSeconds; records that embed it choose their own form.
// Every optional field is a SharedText or SharedPart: absent it costs a pointer, and copies of a
// save (and the fields that repeat one text: the preview as caption and searchable text, the tags
// as keywords, the link as permalink, the stored id) share one value, so a list of saves copied
// costs little beside the saves it copies. Texts are held a byte a character when ASCII: read
// them through view() where a copy as QString is not needed. The title and the long texts (the
// summary, the caption and the searchable text), which most saves have and a list does not repeat
// as a whole but in their words, are CompactTexts: a list's read codes them into one table of
// words (shareTexts).
// The owner and the kind are always there (absent reads as empty): every save of a list repeats
// the same few, so they too are one shared block each.
// The parts that few saves have (the list request fills none of them but the share link) are
// one shared block, absent together for the cost of a pointer: read them with their accessors,
// change them through editExtras().
// Any thread may read, copy, compare or code it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "Bookmarks/BookmarkParts.hpp"
#include "Data/CachedV2Record.hpp"
#include "Data/CompactText.hpp"
#include "Data/JSONCoding.hpp"
#include "Data/SharedPart.hpp"
#include "Data/SharedText.hpp"
#include "Data/SharedTexts.hpp"

namespace mivo {

// An optional list of texts of a save, shared by the saves and fields that repeat it.
using SharedTextList = SharedPart<QStringList>;

// The rarely present parts of a save (see Bookmark).
struct BookmarkExtras {
  SharedText messageId;
  SharedText userNote;
  SharedPart<std::vector<Resource>> resources;
  SharedPart<RecipeInfo> recipe;
  SharedPart<ItineraryInfo> itinerary;
  SharedPart<GenericLocation> location;
  SharedText transcript;
  SharedPart<std::vector<RelatedBookmark>> relatedBookmarks;
  SharedPart<YouTubeInfo> youtubeInfo;
  SharedPart<EventInfo> eventInfo;
  SharedPart<BookmarkEntities> entities;
  SharedText shareId;
  SharedText shareUrl;
  std::optional<double> lastSharedAt;

  // Texts by Unicode canonical equivalence.
  friend bool operator==(const BookmarkExtras& a, const BookmarkExtras& b);
};

struct Bookmark {
  // The backend's id of the save; not part of the JSON form.
  SharedText firestoreId;
  SharedText docId;
  SharedText userId;
  SharedText originalUrl;
  SharedText permalinkUrl;
  SharedText type;
  double createdAt = 0;
  CompactText title;
  CompactText summary;
  SharedTextList tags;
  CompactText caption;
  SharedTextList takeaways;
  SharedText status;
  SharedText thumbnailUrl;
  SharedText thumbnailMediaObjectId;
  SharedText category;
  SharedText platform;
  CompactText searchableText;
  SharedTextList searchKeywords;
  std::optional<bool> activeProcessing;

  // The rarely present parts; an empty block when the save has none of them.
  const BookmarkExtras& extras() const;
  bool hasExtras() const { return extras_.has_value(); }
  // The block to change, first copied when another save still shares it.
  BookmarkExtras& editExtras();
  // A block without any part present is not kept.
  void setExtras(BookmarkExtras extras);
  const SharedText& messageId() const { return extras().messageId; }
  const SharedText& userNote() const { return extras().userNote; }
  const SharedPart<std::vector<Resource>>& resources() const { return extras().resources; }
  const SharedPart<RecipeInfo>& recipe() const { return extras().recipe; }
  const SharedPart<ItineraryInfo>& itinerary() const { return extras().itinerary; }
  const SharedPart<GenericLocation>& location() const { return extras().location; }
  const SharedText& transcript() const { return extras().transcript; }
  const SharedPart<std::vector<RelatedBookmark>>& relatedBookmarks() const {
    return extras().relatedBookmarks;
  }
  const SharedPart<YouTubeInfo>& youtubeInfo() const { return extras().youtubeInfo; }
  const SharedPart<EventInfo>& eventInfo() const { return extras().eventInfo; }
  const SharedPart<BookmarkEntities>& entities() const { return extras().entities; }
  const SharedText& shareId() const { return extras().shareId; }
  const SharedText& shareUrl() const { return extras().shareUrl; }
  const std::optional<double>& lastSharedAt() const { return extras().lastSharedAt; }

  // firestoreId, else docId, else messageId (each only when non-empty), else
  // userId + "_" + type + "_" + whole seconds of createdAt since 1970 (truncated toward zero).
  QString id() const;
  // id() == other.id(), without making either when both have the server's id.
  bool hasSameID(const Bookmark& other) const;
  // id() == id, without making id() when the save has the server's id.
  bool hasID(const SharedText& id) const;
  // id() == id, without making id() when the save has a stored id.
  bool isID(QAnyStringView id) const;
  // The keys a save is known by: id(), then the server's id (firestoreId, else docId) and
  // messageId when set and not yet listed. A save is found by any of them.
  QStringList identityKeys() const;
  // identityKeys().contains(key), without making them when the save has a stored id.
  bool isKnownBy(QAnyStringView key) const;

  // Derived values that every view shows (rules in BookmarkDisplayRules.cpp). Pure; never fail.
  QString displayTitle() const;
  std::optional<QString> previewText() const;
  // "Reddit", "YouTube", "Instagram", "Spotify", "SoundCloud", "Note" or "Link".
  QString sourceName() const;
  std::optional<QUrl> thumbnailURL() const;
  bool isProcessing() const;
  bool isNote() const;
  bool isRecipe() const;
  bool isYouTube() const;
  std::optional<QString> youTubeVideoID() const;
  bool isInstagramReel() const;
  // System symbol names, rendered by the views.
  QString typeIconName() const;
  QString categoryIconName() const;

  // Throws coding::JSONDecodingError; nothing partial is returned. firestoreId and docId stay
  // absent. Equal texts the form repeats (the preview text as caption and searchable text, the
  // tags as keywords, the link as permalink) are read into one shared copy.
  static Bookmark decode(const nlohmann::json& value, coding::DateForm dates,
                         const coding::CodingPath& path = {});
  nlohmann::json encode(coding::DateForm dates) const;

  // Equal when all 34 properties are equal; texts by Unicode canonical equivalence.
  friend bool operator==(const Bookmark& a, const Bookmark& b);

  // The short texts that other saves of a list repeat (owner, type, category, platform, status,
  // tags) take `texts`' copy; texts the save repeats itself share one copy (see decode), and the
  // title and the long ones are coded into `texts`' table of words.
  void shareTexts(SharedTexts& texts);

  // What the local cache needs of a save (see Data/CachedV2Record.hpp).
  CachedSaveFields cacheFields() const;
  QByteArray encodeJSON() const;
  static Bookmark decodeJSON(const QByteArray& payload);
  void setStoredID(const QString& id) { firestoreId = docId = id; }

 private:
  SharedPart<BookmarkExtras> extras_;
};

// The whole seconds of a point in time as decimal text, or none when they do not fit a signed
// 64-bit integer (a corrupt date).
std::optional<QString> wholeSecondsText(double epochSeconds);

}  // namespace mivo
