// BookmarkTimedCache: one computed value with the time it was computed, as the local record
// cache keeps the home projections. JSON {"value": <the value's own form>, "savedAt": seconds
// since 2001-01-01 00:00:00 UTC}; both keys required. Plain value; any thread.
#pragma once

#include <QByteArray>
#include <vector>

#include "Bookmarks/ResourceItem.hpp"
#include "Data/JSONCoding.hpp"

namespace mivo {

namespace timed {
// Each cached type needs an encodeValue overload here and a matching decodeValue specialization
// below, and the two must agree on the JSON form.
inline nlohmann::json encodeValue(const DailyDiscovery& value) { return value.encode(); }
inline nlohmann::json encodeValue(const std::vector<ResourceItem>& items) {
  nlohmann::json array = nlohmann::json::array();
  for (const ResourceItem& item : items) array.push_back(item.encode());
  return array;
}
// Declared without a general body, so a type lacking a specialization fails the build instead of
// being decoded wrongly.
template <class T>
T decodeValue(const nlohmann::json& value, const coding::CodingPath& path);
template <>
inline DailyDiscovery decodeValue<DailyDiscovery>(const nlohmann::json& value,
                                                  const coding::CodingPath& path) {
  return DailyDiscovery::decode(value, path);
}
template <>
inline std::vector<ResourceItem> decodeValue<std::vector<ResourceItem>>(const nlohmann::json& value,
                                                                        const coding::CodingPath& path) {
  if (!value.is_array()) coding::typeMismatch(path, "Array");
  std::vector<ResourceItem> items;
  items.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The position is added to the path, so a failure in the third item is reported at index 2. No
    // item is skipped: an exception from one ends the decoding of the whole list.
    items.push_back(ResourceItem::decode(value[i], coding::DateForm::referenceSeconds,
                                         coding::appended(path, coding::CodingKey::position(qsizetype(i)))));
  }
  return items;
}
}  // namespace timed

template <class T>
struct BookmarkTimedCache {
  T value;
  double savedAt = 0;  // seconds since 1970

  QByteArray encodeJSON() const {
    nlohmann::json object = nlohmann::json::object();
    object["value"] = timed::encodeValue(value);
    // In memory the time counts from 1970, in JSON from 2001, which is 978307200 seconds later: a
    // savedAt of 978307260 is written as 60.
    object["savedAt"] = coding::encodeDate(savedAt, coding::DateForm::referenceSeconds);
    return coding::dumpJSON(object);
  }
  static BookmarkTimedCache decodeJSON(const QByteArray& payload) {
    const nlohmann::json object = coding::parseJSON(payload);
    const coding::ObjectReader reader(object, {});
    // Braced initializers run left to right, so when both keys are missing, "value" is the one
    // reported.
    return {timed::decodeValue<T>(reader.required("value"), reader.pathTo("value")),
            reader.requiredDate("savedAt", coding::DateForm::referenceSeconds)};
  }
};

}  // namespace mivo
