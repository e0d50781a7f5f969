/*
 * Turns a body into JSON and reads single members out of it, stopping at the first one that does
 * not fit. The order of calls is parse, expectObject, then the member readers, because a key
 * looked up in a non-object is simply not found. The optional readers share member(), which folds
 * absent and null into one case, and lists and objects leave as Qt variants by way of V2JSONValue.
 */
#include "Data/V2RecordReader.hpp"

#include "Data/V2JSONValue.hpp"

namespace mivo::record {

namespace {

// Both texts go into one arg() call, so a "%1" or "%2" that is part of a key in the path is not
// substituted again.
[[noreturn]] void fail(const QString& path, const char* what) {
  throw V2DecodingError(QStringLiteral("%1 at \"%2\"").arg(QString::fromLatin1(what), path).toStdString());
}

}  // namespace

nlohmann::json parse(const QByteArray& body) {
  try {
    // An empty body, or text after the first value, is a parse error too.
    return nlohmann::json::parse(body.constBegin(), body.constEnd());
  } catch (const nlohmann::json::exception& error) {
    throw V2DecodingError(error.what());
  }
}

QString keyPath(const QString& path, const char* key) {
  // "tags" under an empty path stays "tags"; under "save" it becomes "save.tags".
  return path.isEmpty() ? QString::fromUtf8(key) : path + QLatin1Char('.') + QString::fromUtf8(key);
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  // Points into `object`, so it is valid only while that object lives unchanged.
  return &*it;
}

void expectObject(const nlohmann::json& value, const QString& path) {
  if (!value.is_object()) fail(path, "Expected an object");
}

QString requiredText(const nlohmann::json& object, const char* key, const QString& path) {
  // Does its own lookup instead of using member(), so that an absent key and a null are reported
  // differently.
  const auto it = object.find(key);
  if (it == object.end()) fail(keyPath(path, key), "Missing key");
  if (it->is_null()) fail(keyPath(path, key), "Missing value");
  if (!it->is_string()) fail(keyPath(path, key), "Expected a text");
  return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> optionalText(const nlohmann::json& object, const char* key, const QString& path) {
  const nlohmann::json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) fail(keyPath(path, key), "Expected a text");
  return QString::fromStdString(value->get<std::string>());
}

std::optional<bool> optionalBool(const nlohmann::json& object, const char* key, const QString& path) {
  const nlohmann::json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) fail(keyPath(path, key), "Expected a Boolean");
  return value->get<bool>();
}

std::optional<double> optionalNumber(const nlohmann::json& object, const char* key, const QString& path) {
  const nlohmann::json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) fail(keyPath(path, key), "Expected a number");
  // Integers are accepted too; beyond 2^53 they may be rounded.
  return value->get<double>();
}

std::optional<QStringList> optionalTexts(const nlohmann::json& object, const char* key, const QString& path) {
  const nlohmann::json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_array()) fail(keyPath(path, key), "Expected a list");
  QStringList texts;
  for (std::size_t i = 0; i < value->size(); ++i) {
    const auto& item = (*value)[i];
    // A wrong third item of "tags" is reported at "tags[2]"; a null item fails as well.
    if (!item.is_string()) fail(keyPath(path, key) + QStringLiteral("[%1]").arg(i), "Expected a text");
    texts.push_back(QString::fromStdString(item.get<std::string>()));
  }
  return texts;
}

std::optional<QVariantMap> optionalObject(const nlohmann::json& object, const char* key,
                                          const QString& path) {
  const nlohmann::json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_object()) fail(keyPath(path, key), "Expected an object");
  return V2JSONValue::fromJson(*value).foundationObject().toMap();
}

std::optional<QVariantList> optionalArray(const nlohmann::json& object, const char* key,
                                          const QString& path) {
  const nlohmann::json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_array()) fail(keyPath(path, key), "Expected a list");
  return V2JSONValue::fromJson(*value).foundationObject().toList();
}

}  // namespace mivo::record
