// Typed reads and writes of the self-host user defaults over the string-valued UserDefaults:
// booleans as "true"/"false", integers in decimal, string lists as a JSON array. A value that
// does not read as the asked type counts as absent. Any thread (UserDefaults is locked).
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "Platform/UserDefaults.hpp"

namespace mivo::selfhost {

std::optional<bool> readBool(const UserDefaults& defaults, const QString& key);
void writeBool(UserDefaults& defaults, const QString& key, bool value);
std::optional<qint64> readInteger(const UserDefaults& defaults, const QString& key);
void writeInteger(UserDefaults& defaults, const QString& key, qint64 value);
std::optional<QStringList> readStringList(const UserDefaults& defaults, const QString& key);
void writeStringList(UserDefaults& defaults, const QString& key, const QStringList& value);
// Trimmed of white space at both ends; none when absent or empty after trimming.
std::optional<QString> readTrimmed(const UserDefaults& defaults, const QString& key);

}  // namespace mivo::selfhost
