// The tolerant envelope of the v2 list answers: the rows stand under the answer's first or
// second list key, else in a top-level "data" list, else inside a "data" object under the
// same keys (and, where asked, its own "data"). A list read from a named key must hold only
// valid rows; a top-level "data" list that does not is passed over. Stateless; any thread.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "Data/V2RecordReader.hpp"

namespace mivo {

template <class Row>
using V2RowReader = std::function<Row(const nlohmann::json& value, const QString& path)>;

// Throws V2DecodingError for a row list under a named key that is not a list of valid rows.
template <class Row>
std::vector<Row> readRowList(const nlohmann::json& value, const QString& path, const V2RowReader<Row>& read) {
  if (!value.is_array()) throw V2DecodingError(("Expected an array at \"" + path + "\"").toStdString());
  std::vector<Row> rows;
  rows.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i)
    rows.push_back(read(value[i], path + QStringLiteral("[%1]").arg(i)));
  return rows;
}

template <class Row>
std::vector<Row> readListEnvelope(const nlohmann::json& root, const char* firstKey, const char* secondKey,
                                  bool innerData, const V2RowReader<Row>& read) {
  record::expectObject(root, QString());
  for (const char* key : {firstKey, secondKey}) {
    if (const auto* list = record::member(root, key)) return readRowList(*list, QString::fromUtf8(key), read);
  }
  const auto dataIt = root.find("data");
  if (dataIt == root.end()) return {};
  try {
    return readRowList(*dataIt, QStringLiteral("data"), read);
  } catch (const V2DecodingError&) {
    // Not a list of rows: perhaps an object that holds one.
  }
  if (!dataIt->is_object()) return {};
  std::vector<const char*> keys{firstKey, secondKey};
  if (innerData) keys.push_back("data");
  for (const char* key : keys) {
    if (const auto* list = record::member(*dataIt, key))
      return readRowList(*list, QStringLiteral("data.") + QString::fromUtf8(key), read);
  }
  return {};
}

}  // namespace mivo
