/*
 * Converts the part records of a save to and from JSON and tells whether some of them hold
 * anything worth showing. Each decode reads its fields through an ObjectReader that carries the
 * path for error messages, and each encode builds a fresh object under the same keys. The two must
 * change together: a key altered in one alone loses the field on a round trip. qHash also works on
 * the result of encode, so a field missing there no longer counts in the hash.
 */
#include "Bookmarks/BookmarkParts.hpp"

#include <cmath>

namespace mivo {

using coding::CodingPath;
using coding::ObjectReader;
using coding::put;

namespace {

bool hasItems(const std::optional<QStringList>& list) { return list && !list->isEmpty(); }

bool emptyOrAbsent(const std::optional<QStringList>& list) { return !list || list->isEmpty(); }

}  // namespace

Resource Resource::decode(const nlohmann::json& value, const CodingPath& path) {
  const ObjectReader r(value, path);
  // The values fill the struct by position, in the order its fields are declared. All three are
  // texts, so reordering the fields or these reads would mix them up without a compile error; the
  // other braced returns here depend on order in the same way.
  return {r.text("name"), r.text("type"), r.text("search_query")};
}

nlohmann::json Resource::encode() const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "name", name);
  put(o, "type", type);
  put(o, "search_query", search_query);
  return o;
}

// One sign is enough: isRecipe false with one ingredient counts as content, and so does isRecipe
// true with no lists. A title alone does not.
bool RecipeInfo::hasContent() const {
  return isRecipe.value_or(false) || hasItems(ingredients) || hasItems(instructions);
}

RecipeInfo RecipeInfo::decode(const nlohmann::json& value, const CodingPath& path) {
  const ObjectReader r(value, path);
  return {r.flag("isRecipe"), r.text("title"), r.texts("ingredients"), r.texts("instructions")};
}

nlohmann::json RecipeInfo::encode() const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "isRecipe", isRecipe);
  put(o, "title", title);
  put(o, "ingredients", ingredients);
  put(o, "instructions", instructions);
  return o;
}

ItineraryDay ItineraryDay::decode(const nlohmann::json& value, const CodingPath& path) {
  const ObjectReader r(value, path);
  return {r.text("day"), r.text("title"), r.texts("stops"), r.texts("notes")};
}

nlohmann::json ItineraryDay::encode() const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "day", day);
  put(o, "title", title);
  put(o, "stops", stops);
  put(o, "notes", notes);
  return o;
}

// As for a recipe, the flag, a day or a tip is enough; title, destination and duration alone are
// not.
bool ItineraryInfo::hasContent() const {
  return isItinerary.value_or(false) || (days && !days->empty()) || hasItems(tips);
}

ItineraryInfo ItineraryInfo::decode(const nlohmann::json& value, const CodingPath& path) {
  const ObjectReader r(value, path);
  ItineraryInfo info;
  info.isItinerary = r.flag("isItinerary");
  info.title = r.text("title");
  info.destination = r.text("destination");
  info.duration = r.text("duration");
  // Each day is read by its own decode. One day with a wrong JSON type fails the whole itinerary,
  // not just that day.
  info.days = r.records("days", &ItineraryDay::decode);
  info.tips = r.texts("tips");
  return info;
}

nlohmann::json ItineraryInfo::encode() const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "isItinerary", isItinerary);
  put(o, "title", title);
  put(o, "destination", destination);
  put(o, "duration", duration);
  coding::putRecords(o, "days", days);
  put(o, "tips", tips);
  return o;
}

LocationData LocationData::decode(const nlohmann::json& value, const CodingPath& path) {
  const ObjectReader r(value, path);
  // Latitude comes before longitude, as in the struct; both are plain numbers, so a swap would
  // compile.
  return {r.text("name"), r.text("address"), r.number("latitude"), r.number("longitude")};
}

nlohmann::json LocationData::encode() const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "name", name);
  put(o, "address", address);
  // A coordinate that is not finite has no JSON form; it is left out.
  if (latitude && std::isfinite(*latitude)) o["latitude"] = *latitude;
  // Each coordinate is judged alone: a latitude of 48.2 with an infinite longitude writes just the
  // latitude. Such a location hashes like one without a longitude, though the two are not equal.
  if (longitude && std::isfinite(*longitude)) o["longitude"] = *longitude;
  return o;
}

// The JSON kind picks the form: an object becomes structured data, a string a description.
// Anything else throws, a null passed in directly included.
GenericLocation GenericLocation::decode(const nlohmann::json& value, const CodingPath& path) {
  if (value.is_object()) {
    // A decoding error inside the object is swapped for the mismatch below, so the caller sees the
    // path of the location itself and not of the field that failed.
    try {
      return structured(LocationData::decode(value, path));
    } catch (const coding::JSONDecodingError&) {
      // Falls through to the type mismatch below.
    }
  } else if (value.is_string()) {
    return text(QString::fromStdString(value.get<std::string>()));
  }
  throw coding::JSONDecodingError(coding::JSONDecodingError::Kind::typeMismatch, path,
                                  QStringLiteral("Expected String or LocationData"));
}

nlohmann::json GenericLocation::encode() const {
  // asText is null unless the variant holds the description, which leaves LocationData as the one
  // alternative for the std::get below.
  if (const QString* description = asText()) return description->toStdString();
  return std::get<LocationData>(value).encode();
}

// Treats an empty id like a missing one for callers, while bookmarkId keeps the text as delivered
// and encode passes that on.
std::optional<QString> RelatedBookmark::id() const {
  if (bookmarkId && !bookmarkId->isEmpty()) return bookmarkId;
  return std::nullopt;
}

RelatedBookmark RelatedBookmark::decode(const nlohmann::json& value, const CodingPath& path) {
  const ObjectReader r(value, path);
  return {r.text("id"), r.text("title"), r.text("thumbnailUrl")};
}

nlohmann::json RelatedBookmark::encode() const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "id", bookmarkId);
  put(o, "title", title);
  put(o, "thumbnailUrl", thumbnailUrl);
  return o;
}

YouTubeInfo YouTubeInfo::decode(const nlohmann::json& value, const CodingPath& path) {
  const ObjectReader r(value, path);
  return {r.text("videoTitle"), r.text("channelName"), r.text("searchUrl")};
}

nlohmann::json YouTubeInfo::encode() const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "videoTitle", videoTitle);
  put(o, "channelName", channelName);
  put(o, "searchUrl", searchUrl);
  return o;
}

EventInfo EventInfo::decode(const nlohmann::json& value, const CodingPath& path) {
  const ObjectReader r(value, path);
  return {r.text("name"), r.text("date"), r.text("venue"), r.text("location"), r.text("link")};
}

nlohmann::json EventInfo::encode() const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "name", name);
  put(o, "date", date);
  put(o, "venue", venue);
  put(o, "location", location);
  put(o, "link", link);
  return o;
}

// An absent list and an empty one count the same here, but not for operator==: entities with an
// empty people list are isEmpty() and still differ from default ones.
bool BookmarkEntities::isEmpty() const {
  return emptyOrAbsent(people) && emptyOrAbsent(organizations) && emptyOrAbsent(places) &&
         emptyOrAbsent(topics);
}

BookmarkEntities BookmarkEntities::decode(const nlohmann::json& value, const CodingPath& path) {
  const ObjectReader r(value, path);
  return {r.texts("people"), r.texts("organizations"), r.texts("places"), r.texts("topics")};
}

nlohmann::json BookmarkEntities::encode() const {
  nlohmann::json o = nlohmann::json::object();
  put(o, "people", people);
  put(o, "organizations", organizations);
  put(o, "places", places);
  put(o, "topics", topics);
  return o;
}

}  // namespace mivo
