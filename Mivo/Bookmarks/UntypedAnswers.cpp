/*
 * Turns loosely shaped answers into JSON and digs object lists out of them, giving null or an
 * empty list where nothing fits.
 */
#include "Bookmarks/UntypedAnswers.hpp"

#include <algorithm>

#include "Data/V2JSONValue.hpp"

namespace mivo {

namespace {

bool isObjectArray(const nlohmann::json& value) {
  // An empty array passes too, since all_of holds for no elements, so an empty list under an early
  // key ends the search.
  return value.is_array() && std::all_of(value.begin(), value.end(),
                                         [](const nlohmann::json& element) { return element.is_object(); });
}

std::vector<nlohmann::json> elements(const nlohmann::json& array) { return {array.begin(), array.end()}; }

}  // namespace

nlohmann::json answerJSON(const QVariant& answer) {
  try {
    return V2JSONValue::fromAny(answer).toJson();
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::vector<nlohmann::json> jsonObjectArray(const nlohmann::json& value,
                                            std::initializer_list<const char*> keys) {
  if (isObjectArray(value)) return elements(value);
  if (!value.is_object()) return {};
  for (const char* key : keys) {
    const auto it = value.find(key);
    if (it != value.end() && isObjectArray(*it)) return elements(*it);
  }
  // Reached when no key fits; {"data":{"items":[{}]}} with the key "items" is found on the second
  // call.
  if (const auto data = value.find("data"); data != value.end()) return jsonObjectArray(*data, keys);
  return {};
}

}  // namespace mivo
