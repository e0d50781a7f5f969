// The ingest cookie file: the logins made in the sign-in windows, in the Netscape cookie-file
// format the downloader reads ("cookies.txt" in "Mivo/ingest" under the user's data folder).
// The record of one cookie, the exact file text, the reader, the merge of newly captured
// cookies into the stored ones and the writer, which replaces the file in one step (an owner-only
// temporary file beside it, synced, then renamed) inside an owner-only folder. Readers on any
// thread see the old or the new file; writes come from the main thread.
#pragma once

#include <QNetworkCookie>
#include <QString>
#include <optional>
#include <vector>

namespace mivo {

struct SelfHostIngestCookie {
  QString domain;
  bool includeSubdomains = false;
  QString path;
  bool isSecure = false;
  std::optional<double> expiresAt;  // seconds since 1970
  QString name;
  QString value;
  bool isHTTPOnly = false;
  bool operator==(const SelfHostIngestCookie&) const = default;

  static SelfHostIngestCookie fromNetworkCookie(const QNetworkCookie& cookie);
};

// <data folder>/Mivo/ingest/cookies.txt; `dataFolder` empty: the user's own.
QString ingestCookieFilePath(const QString& dataFolder = {});
std::vector<SelfHostIngestCookie> parseNetscapeCookies(const QString& text);
QString netscapeLine(const SelfHostIngestCookie& cookie);
QString netscapeCookieFileText(const std::vector<SelfHostIngestCookie>& cookies);
std::vector<SelfHostIngestCookie> mergeIngestCookies(const std::vector<SelfHostIngestCookie>& existing,
                                                     const std::vector<SelfHostIngestCookie>& captured,
                                                     double nowSeconds);
// Merges `captured` into the file and returns the number of cookies it then holds; throws
// IngestCookieFileError with the system's description when the folder or file cannot be written.
int writeNetscapeCookieFile(const std::vector<SelfHostIngestCookie>& captured, const QString& path,
                            double nowSeconds);
void removeIngestCookieFile(const QString& path);
// The cookies the file holds now (none when it is missing or unreadable).
std::vector<SelfHostIngestCookie> readIngestCookieFile(const QString& path);
// Whether the file holds at least one cookie.
bool hasSavedLogin(const QString& path);

}  // namespace mivo
