// The tolerant envelope of the v2 list answers: the rows stand under the answer's first or
// second list key, else in a top-level "data" list, else inside a "data" object under the
// same keys (and, where asked, its own "data"). A list read from a named key must hold only
// valid rows; a top-level "data" list that does not is passed over. Stateless; any thread.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "Data/JSONCoding.hpp"

namespace mivo {

template <class Row>
using V2RowReader = std::function<Row(const nlohmann::json& value, const coding::CodingPath& path)>;

// Throws coding::JSONDecodingError for a row list under a named key that is not a list of
// valid rows, or for a root that is not an object.
template <class Row>
std::vector<Row> readListEnvelope(const nlohmann::json& root, const char* firstKey, const char* secondKey,
                                  bool innerData, const V2RowReader<Row>& read) {
  const coding::ObjectReader answer(root, {});
  for (const char* key : {firstKey, secondKey}) {
    if (const auto* list = answer.member(key)) return coding::readList(*list, answer.pathTo(key), read);
  }
  const auto dataIt = root.find("data");
  if (dataIt == root.end()) return {};
  try {
    return coding::readList(*dataIt, answer.pathTo("data"), read);
  } catch (const coding::JSONDecodingError&) {
    // Not a list of rows: perhaps an object that holds one.
  }
  if (!dataIt->is_object()) return {};
  const coding::ObjectReader data(*dataIt, answer.pathTo("data"));
  std::vector<const char*> keys{firstKey, secondKey};
  if (innerData) keys.push_back("data");
  for (const char* key : keys) {
    if (const auto* list = data.member(key)) return coding::readList(*list, data.pathTo(key), read);
  }
  return {};
}

}  // namespace mivo
