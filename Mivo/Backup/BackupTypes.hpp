// The backup vocabulary shared by the coordinator, the mirror and every destination: the
// destination choice, one listed file, the destinations' errors, the safe-name and set-layout
// rules, and the listing of a local folder. Plain values and pure functions; any thread.
#pragma once

#include <QList>
#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Data/ServiceError.hpp"

namespace mivo {

enum class BackupDestination { none, localFolder, iCloud, googleDrive };

inline const QList<BackupDestination> kAllBackupDestinations = {
    BackupDestination::none, BackupDestination::localFolder, BackupDestination::iCloud,
    BackupDestination::googleDrive};

QString rawValue(BackupDestination destination);
QString label(BackupDestination destination);
// Exactly one of the four raw values; anything else gives none.
std::optional<BackupDestination> backupDestinationFromRaw(const QString& raw);

// One file of a backup set at a destination; `name` is its path inside the set, "/" between parts.
struct BackupSinkEntry {
  QString name;
  std::optional<qint64> size;
  bool operator==(const BackupSinkEntry&) const = default;
};

// A destination's failure; its description is the user message.
class BackupSinkError : public ServiceError {
 public:
  enum class Kind { notConfigured, accountUnavailable, transport, notFound, unsafeName };
  BackupSinkError(Kind kind, QString payload);
  static BackupSinkError notConfigured(QString message) { return {Kind::notConfigured, std::move(message)}; }
  static BackupSinkError accountUnavailable(QString message) {
    return {Kind::accountUnavailable, std::move(message)};
  }
  static BackupSinkError transport(QString message) { return {Kind::transport, std::move(message)}; }
  static BackupSinkError notFound(QString name) { return {Kind::notFound, std::move(name)}; }
  static BackupSinkError unsafeName(QString name) { return {Kind::unsafeName, std::move(name)}; }

  Kind kind() const { return kind_; }
  const QString& payload() const { return payload_; }
  const QString& description() const { return description_; }
  const char* what() const noexcept override { return utf8_.c_str(); }

 private:
  Kind kind_;
  QString payload_, description_;
  std::string utf8_;
};

// Not empty, at most 512 characters, no leading "/", no backslash or NUL, and every "/"-part
// non-empty and not starting with "." (so no ".", "..", hidden parts or doubled slashes).
bool isSafeBackupName(const QString& name);
// Whether the name belongs to a backup set's own layout: "keyinfo.json", "chunks/<file>" or
// "manifests/<file>.json.enc". Only such files are mirrored, listed at a destination or pruned.
bool isBackupSetName(const QString& name);
// The file below `root` for a safe name; none for an unsafe one.
std::optional<QString> backupFilePath(const QString& name, const QString& root);
// The set's files under a local folder (regular files with safe layout names, hidden files
// skipped), sorted by name; empty for a missing folder. Blocks on the file system.
std::vector<BackupSinkEntry> localBackupEntries(const QString& folder);

// The user-facing text of any failure of a backup operation.
QString describeBackupFailure(const std::exception& error);

}  // namespace mivo
