// Resources mentioned by saves (films, books, songs, places, recipes, ...) and the two home
// projections of saves, DailyDiscovery and RediscoveryResult. Plain values with a JSON form
// (absent optional fields left out; required fields must be present on reading); the lenient
// parser of the backend's resource entries; the recipe item of a save. Any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <optional>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/ResourceTypes.hpp"
#include "Data/JSONCoding.hpp"

namespace mivo {

struct ResourceItem {
  std::optional<QString> docId;
  QString name;
  QString type;
  qint64 mentionCount = 1;
  std::optional<QString> searchQuery;
  QStringList bookmarkIds;
  std::optional<QUrl> imageUrl;
  std::optional<QString> subtitle;
  std::optional<QString> sourceBookmarkId;
  std::optional<QString> sourceBookmarkTitle;
  std::optional<QString> sourceUrl;
  std::optional<QStringList> ingredients, instructions, tips;
  std::optional<double> createdAt;

  // docId when non-empty, else the lower-cased type, "|" and the lower-cased name.
  QString id() const;
  std::optional<QUrl> upgradedImageURL(const ConfiguredArtworkHosts& configured = {}) const;
  bool needsArtworkLookup(const ConfiguredArtworkHosts& configured = {}) const;

  // The recipe item of one save.
  static ResourceItem recipeFrom(const Bookmark& bookmark);

  static ResourceItem decode(const nlohmann::json& value,
                             coding::DateForm dates = coding::DateForm::referenceSeconds,
                             const coding::CodingPath& path = {});
  nlohmann::json encode(coding::DateForm dates = coding::DateForm::referenceSeconds) const;
};

struct DailyDiscovery {
  QString connection;
  QString reason;
  QStringList sourceBookmarkIds;
  std::optional<QString> contentType;
  std::optional<QString> searchQuery;
  bool operator==(const DailyDiscovery&) const = default;

  static DailyDiscovery decode(const nlohmann::json& value, const coding::CodingPath& path = {});
  nlohmann::json encode() const;
};

struct RediscoveryResult {
  QString id;
  Bookmark bookmark;
  double score = 0;
  QString reason;

  static RediscoveryResult decode(const nlohmann::json& value,
                                  coding::DateForm dates = coding::DateForm::referenceSeconds,
                                  const coding::CodingPath& path = {});
  nlohmann::json encode(coding::DateForm dates = coding::DateForm::referenceSeconds) const;
};

// The order of resource lists: newest first (undated last), then more mentions, then name
// (locale-aware, case-insensitive). False for items neither of which comes first.
bool resourceItemPrecedes(const ResourceItem& a, const ResourceItem& b);
// The items in list order with only the first of each identity kept.
std::vector<ResourceItem> uniqueResourceItems(std::vector<ResourceItem> items);

// Lenient key lookups of the resource parser: the value of the first key that qualifies.
// Text: non-empty after trimming (returned trimmed), or a number as decimal text.
std::optional<QString> firstJSONString(const nlohmann::json& object, std::initializer_list<const char*> keys);
// A list: its texts unchanged and its numbers as decimal text, other elements dropped.
std::optional<QStringList> firstJSONStringArray(const nlohmann::json& object,
                                                std::initializer_list<const char*> keys);
// A number cut toward zero, or a text that is exactly a decimal integer; both within 64 bits.
std::optional<qint64> firstJSONInt(const nlohmann::json& object, std::initializer_list<const char*> keys);

// One entry of the backend's resource list, or none without a usable name or type. Never
// throws; `typeOverride` replaces the normalised type.
std::optional<ResourceItem> parseResourceItem(const nlohmann::json& entry,
                                              const std::optional<QString>& typeOverride = std::nullopt);

}  // namespace mivo
