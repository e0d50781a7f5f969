// The part records of a save: resources it mentions, recipe, itinerary, location, related
// saves, video and event details, and named entities. Plain values with a strict JSON form
// (every field optional; missing or null means absent; a wrong JSON type at any depth fails;
// other keys ignored), equality and hashing field by field. Any thread.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>
#include <vector>

#include "Data/JSONCoding.hpp"

namespace mivo {

#define MIVO_PART_RECORD(Type)                                                          \
  static Type decode(const nlohmann::json& value, const coding::CodingPath& path = {}); \
  nlohmann::json encode() const;                                                        \
  bool operator==(const Type&) const = default;                                         \
  friend size_t qHash(const Type& part, size_t seed = 0) { return hashEncoded(part.encode(), seed); }

struct Resource {
  std::optional<QString> name, type;
  std::optional<QString> search_query;  // coded as "search_query"
  MIVO_PART_RECORD(Resource)
};

struct RecipeInfo {
  std::optional<bool> isRecipe;
  std::optional<QString> title;
  std::optional<QStringList> ingredients, instructions;
  bool hasContent() const;
  MIVO_PART_RECORD(RecipeInfo)
};

struct ItineraryDay {
  std::optional<QString> day, title;
  std::optional<QStringList> stops, notes;
  MIVO_PART_RECORD(ItineraryDay)
};

struct ItineraryInfo {
  std::optional<bool> isItinerary;
  std::optional<QString> title, destination, duration;
  std::optional<std::vector<ItineraryDay>> days;
  std::optional<QStringList> tips;
  bool hasContent() const;
  MIVO_PART_RECORD(ItineraryInfo)
};

struct LocationData {
  std::optional<QString> name, address;
  std::optional<double> latitude, longitude;
  MIVO_PART_RECORD(LocationData)
};

// A free-form place description or structured place data; in JSON a bare string or an object.
struct GenericLocation {
  std::variant<QString, LocationData> value;

  static GenericLocation text(QString description) { return {std::move(description)}; }
  static GenericLocation structured(LocationData data) { return {std::move(data)}; }
  const QString* asText() const { return std::get_if<QString>(&value); }
  const LocationData* asStructured() const { return std::get_if<LocationData>(&value); }
  MIVO_PART_RECORD(GenericLocation)
};

struct RelatedBookmark {
  std::optional<QString> bookmarkId;  // coded as "id"
  std::optional<QString> title, thumbnailUrl;
  // The related save's id; none when the entry carries no usable (non-empty) id.
  std::optional<QString> id() const;
  MIVO_PART_RECORD(RelatedBookmark)
};

struct YouTubeInfo {
  std::optional<QString> videoTitle, channelName, searchUrl;
  MIVO_PART_RECORD(YouTubeInfo)
};

struct EventInfo {
  std::optional<QString> name;
  std::optional<QString> date;  // as delivered, not parsed
  std::optional<QString> venue, location, link;
  MIVO_PART_RECORD(EventInfo)
};

struct BookmarkEntities {
  std::optional<QStringList> people, organizations, places, topics;
  bool isEmpty() const;
  MIVO_PART_RECORD(BookmarkEntities)
};

#undef MIVO_PART_RECORD

}  // namespace mivo
