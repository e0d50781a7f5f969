/*
 * Turns destination choices into raw texts and labels, judges which names may belong to a backup
 * set, and lists the set held in a local folder. The name rules build on one another: the
 * safe-name rule guards the building of paths, and the layout rule adds the few permitted places
 * on top of it. The folder listing applies the layout rule to what it reads from the chunk and
 * manifest folders.
 */
#include "Backup/BackupTypes.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "Data/FailureSentence.hpp"
#include "Data/V2Errors.hpp"

namespace mivo {

QString rawValue(BackupDestination destination) {
  switch (destination) {
    case BackupDestination::none:
      return QStringLiteral("none");
    case BackupDestination::localFolder:
      return QStringLiteral("local_folder");
    case BackupDestination::iCloud:
      return QStringLiteral("icloud");
    case BackupDestination::googleDrive:
      return QStringLiteral("google_drive");
  }
  // Reached only by a value outside the enum. With no default case above, a compiler can warn when
  // a new destination is left out.
  return QStringLiteral("none");
}

QString label(BackupDestination destination) {
  switch (destination) {
    case BackupDestination::none:
      return QStringLiteral("None");
    case BackupDestination::localFolder:
      return QStringLiteral("This computer (folder\u2026)");
    case BackupDestination::iCloud:
      return QStringLiteral("iCloud");
    case BackupDestination::googleDrive:
      return QStringLiteral("Google Drive");
  }
  return QStringLiteral("None");
}

// Compares with the texts of rawValue, so the two directions cannot drift apart; case and blanks
// count.
std::optional<BackupDestination> backupDestinationFromRaw(const QString& raw) {
  for (const BackupDestination d : kAllBackupDestinations)
    if (rawValue(d) == raw) return d;
  return std::nullopt;
}

// The payload is a file name for notFound and unsafeName, which get a sentence built around it;
// for the other kinds it is already the whole message.
BackupSinkError::BackupSinkError(Kind kind, QString payload) : kind_(kind), payload_(std::move(payload)) {
  switch (kind_) {
    case Kind::notFound:
      description_ = QStringLiteral("The backup is missing \u201C") + payload_ + QStringLiteral("\u201D.");
      break;
    case Kind::unsafeName:
      description_ =
          QStringLiteral("Refusing an unsafe backup file name \u201C") + payload_ + QStringLiteral("\u201D.");
      break;
    default:
      description_ = payload_;
  }
  // what() returns a pointer into this copy, so it has to live as long as the error does.
  utf8_ = description_.toStdString();
}

namespace {

// Counts characters as a reader sees them: a letter with a combining accent is two UTF-16 units
// but one step of the finder. Empty text gives 0.
qsizetype graphemeCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

}  // namespace

bool isSafeBackupName(const QString& name) {
  if (name.isEmpty()) return false;
  // A name holds no more characters than UTF-16 units: only a longer one needs counting.
  if (name.size() > 512 && graphemeCount(name) > 512) return false;
  if (name.startsWith(QLatin1Char('/'))) return false;
  if (name.contains(QLatin1Char('\\')) || name.contains(QChar(u'\0'))) return false;
  // The split keeps empty parts, so "chunks//a" and "chunks/" each yield one and are refused, as
  // "chunks/../a" is for its leading dot.
  const QStringList parts = name.split(QLatin1Char('/'));
  return std::all_of(parts.begin(), parts.end(), [](const QString& part) {
    return !part.isEmpty() && !part.startsWith(QLatin1Char('.'));
  });
}

bool isBackupSetName(const QString& name) {
  if (!isSafeBackupName(name)) return false;
  if (name == QLatin1String("keyinfo.json")) return true;
  const QStringList parts = name.split(QLatin1Char('/'));
  // Exactly one folder level is allowed: "chunks/a" has two parts and passes, "chunks/a/b" has
  // three and does not.
  if (parts.size() != 2) return false;
  if (parts[0] == QLatin1String("chunks")) return true;
  return parts[0] == QLatin1String("manifests") && parts[1].endsWith(QLatin1String(".json.enc"));
}

std::optional<QString> backupFilePath(const QString& name, const QString& root) {
  if (!isSafeBackupName(name)) return std::nullopt;
  QString path = root;
  for (const QString& part : name.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    // The slash is added only where it is missing, so the roots "/b" and "/b/" both turn
    // "chunks/a" into "/b/chunks/a".
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    path += part;
  }
  return path;
}

namespace {

// Appends the regular files directly in `dir` (symbolic links skipped) whose layout name, `prefix`
// and the file name, belongs to the set. Each file is looked up by its name in the open folder, one
// lookup a file, rather than by its whole path.
void appendSetFiles(const std::filesystem::path& dir, const QString& prefix,
                    std::vector<BackupSinkEntry>& entries) {
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(dir.c_str()), &::closedir);
  if (!folder) return;
  const int fd = ::dirfd(folder.get());
  while (const dirent* entry =
             ::readdir(folder.get())) {  // NOLINT(concurrency-mt-unsafe): a stream of its own
    // Some file systems do not report a type while reading a folder; such entries go on to the
    // lookup below, which settles it.
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    const QString name = prefix + QFile::decodeName(entry->d_name);
    if (!isBackupSetName(name)) continue;
    struct stat info{};
    // The lookup examines a link itself, not its target, so links fail the regular-file test. A
    // file that vanished since it was read from the folder is passed over too.
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    entries.push_back({name, static_cast<qint64>(info.st_size)});
  }
}

bool isRealDirectory(const std::filesystem::path& path) {
  std::error_code error;
  // The link itself is examined, so a "chunks" that is a link to a folder is not entered. A
  // missing path gives false as well.
  return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::directory;
}

}  // namespace

std::vector<BackupSinkEntry> localBackupEntries(const QString& folder) {
  std::vector<BackupSinkEntry> entries;
  const QFileInfo root(folder);
  if (!root.exists() || !root.isDir()) return entries;
  // Only the layout's own places can hold set files: the key at the top, chunks and manifests one
  // level down. Nothing else under the folder is walked.
  const std::filesystem::path top(QFile::encodeName(QDir::cleanPath(root.absoluteFilePath())).toStdString());
  std::error_code error;
  const auto keyinfo = std::filesystem::symlink_status(top / "keyinfo.json", error);
  if (!error && keyinfo.type() == std::filesystem::file_type::regular) {
    const auto size = std::filesystem::file_size(top / "keyinfo.json", error);
    if (!error) entries.push_back({QStringLiteral("keyinfo.json"), static_cast<qint64>(size)});
  }
  for (const char* place : {"chunks", "manifests"}) {
    const std::filesystem::path dir = top / place;
    if (isRealDirectory(dir)) appendSetFiles(dir, QLatin1String(place) + QLatin1Char('/'), entries);
  }
  // The system returns folder entries in no fixed order; sorting makes two listings of the same
  // files equal.
  std::sort(entries.begin(), entries.end(),
            [](const BackupSinkEntry& a, const BackupSinkEntry& b) { return a.name < b.name; });
  return entries;
}

QString describeBackupFailure(const std::exception& error) {
  // A BackupSinkError is a ServiceError and so ends here; failures of neither kind get the general
  // sentence.
  if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->userMessage();
  if (const auto* api = dynamic_cast<const V2ProductionAPIError*>(&error)) return api->userMessage();
  return failureSentence(error);
}

}  // namespace mivo
