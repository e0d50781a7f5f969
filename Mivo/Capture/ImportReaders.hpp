// The bookmark import readers: a browser's bookmark store or an export file turned into a flat
// list of ImportedBookmark in the file's order (Chromium's JSON bookmark file, a Safari property
// list in XML or binary form, a bookmark HTML export, a CSV export). They only read: no
// de-duplication, no address checks beyond each format's rules. Every reader refuses a file over
// `maxFileBytes` and a file holding more than `maxItems` items, with an ImportError. Pure
// functions; any thread (the sheet runs them on the pool).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <vector>

#include "Data/ServiceError.hpp"

namespace mivo {

enum class ImportSource { chrome, safari, raindrop, html, csv };

// "Chrome", "Safari", "Raindrop.io", "HTML", "CSV": the label shown, also the raw value.
QString importSourceLabel(ImportSource source);
std::optional<ImportSource> importSourceFromLabel(const QString& label);

struct ImportedBookmark {
  QUuid id;
  QString url;
  QString title;
  std::optional<QString> folder;
  std::optional<QDateTime> dateAdded;
  ImportSource source = ImportSource::html;
  std::optional<QStringList> tags;
};

class ImportError : public ServiceError {
 public:
  using ServiceError::ServiceError;
};

inline constexpr const char* kParseFailedMessage = "Failed to parse bookmark file";

struct ImportLimits {
  qint64 maxFileBytes = qint64(128) << 20;
  qsizetype maxItems = 500000;
};

namespace importers {

// The whole file, refused when missing, unreadable or larger than the limit.
QByteArray readFile(const QString& path, const ImportLimits& limits = {});
// The Chromium-family bookmark file of the "Default" profile under `configHome` (Google Chrome
// first, then Chromium); none when neither exists.
std::optional<QString> chromeBookmarksFile(const QString& configHome);

std::vector<ImportedBookmark> readChrome(const QByteArray& json, const ImportLimits& limits = {});
std::vector<ImportedBookmark> readSafari(const QByteArray& plist, const ImportLimits& limits = {});
std::vector<ImportedBookmark> readHTML(const QByteArray& utf8, const ImportLimits& limits = {});
std::vector<ImportedBookmark> readCSV(const QByteArray& utf8, ImportSource source,
                                      const ImportLimits& limits = {});
// The cells of one CSV line: commas outside quotes separate, quotes toggle and are dropped, each
// cell trimmed of spaces and tabs.
QStringList splitCSVLine(const QString& line);
// Microseconds since 1601 as text to a date; none when not a whole signed 64-bit number.
std::optional<QDateTime> chromeDate(const std::string& text);

}  // namespace importers

}  // namespace mivo
