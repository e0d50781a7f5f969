/*
 * Stores typed settings as text in UserDefaults and parses them back, with one reader and one
 * writer for each type plus a trimming text reader. Readers return none both for an absent key and
 * for text that does not parse, so a caller cannot tell the two apart. Nothing is cached here:
 * each read parses the stored text again.
 */
#include "SelfHost/SelfHostDefaults.hpp"

#include <QJsonArray>
#include <QJsonDocument>

namespace mivo::selfhost {

std::optional<bool> readBool(const UserDefaults& defaults, const QString& key) {
  const auto text = defaults.string(key);
  if (!text) return std::nullopt;
  // The match is exact and case-sensitive: "1" reads as true, but "True" or "true " reads as none.
  if (*text == QLatin1String("true") || *text == QLatin1String("1")) return true;
  if (*text == QLatin1String("false") || *text == QLatin1String("0")) return false;
  return std::nullopt;
}

void writeBool(UserDefaults& defaults, const QString& key, bool value) {
  defaults.setString(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

std::optional<qint64> readInteger(const UserDefaults& defaults, const QString& key) {
  const auto text = defaults.string(key);
  if (!text) return std::nullopt;
  bool ok = false;
  const qint64 value = text->toLongLong(&ok);
  return ok ? std::optional<qint64>(value) : std::nullopt;
}

void writeInteger(UserDefaults& defaults, const QString& key, qint64 value) {
  defaults.setString(key, QString::number(value));
}

std::optional<QStringList> readStringList(const UserDefaults& defaults, const QString& key) {
  const auto text = defaults.string(key);
  if (!text) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
  if (!document.isArray()) return std::nullopt;
  QStringList list;
  for (const QJsonValue item : document.array()) {
    // One element that is not a string voids the whole list: ["a", 1] gives none, while [] gives
    // an empty list.
    if (!item.isString()) return std::nullopt;
    list.append(item.toString());
  }
  return list;
}

void writeStringList(UserDefaults& defaults, const QString& key, const QStringList& value) {
  defaults.setString(
      key,
      QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(value)).toJson(QJsonDocument::Compact)));
}

std::optional<QString> readTrimmed(const UserDefaults& defaults, const QString& key) {
  auto text = defaults.string(key);
  if (!text) return std::nullopt;
  QString trimmed = text->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

}  // namespace mivo::selfhost
