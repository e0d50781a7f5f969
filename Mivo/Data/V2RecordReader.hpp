// Strict readers of record members from a parsed JSON object: an absent key or null gives none
// for optional members; a required member that is absent or null, or any member of the wrong
// JSON type, throws V2DecodingError naming the key's path. Stateless; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <nlohmann/json.hpp>
#include <optional>

namespace mivo::record {

// Parses a whole body; throws V2DecodingError when it is not one JSON value.
nlohmann::json parse(const QByteArray& body);

QString keyPath(const QString& path, const char* key);
// The member, or nullptr when it is absent or null.
const nlohmann::json* member(const nlohmann::json& object, const char* key);
// Throws unless the value is an object.
void expectObject(const nlohmann::json& value, const QString& path);

QString requiredText(const nlohmann::json& object, const char* key, const QString& path);
std::optional<QString> optionalText(const nlohmann::json& object, const char* key, const QString& path);
std::optional<bool> optionalBool(const nlohmann::json& object, const char* key, const QString& path);
std::optional<double> optionalNumber(const nlohmann::json& object, const char* key, const QString& path);
std::optional<QStringList> optionalTexts(const nlohmann::json& object, const char* key, const QString& path);
std::optional<QVariantMap> optionalObject(const nlohmann::json& object, const char* key, const QString& path);
std::optional<QVariantList> optionalArray(const nlohmann::json& object, const char* key, const QString& path);

}  // namespace mivo::record
