#include "Ingest/IngestCookieFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>
#include <cerrno>
#include <cmath>
#include <map>
#include <system_error>

#include "Data/ServiceError.hpp"
#include "Ingest/IngestCookieFileError.hpp"

namespace mivo {

namespace {

bool isLineBreak(QChar c) {
  const ushort u = c.unicode();
  return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString cookieKey(const SelfHostIngestCookie& c) {
  return c.domain.toLower() + QChar(0x01) + c.path + QChar(0x01) + c.name;
}

[[noreturn]] void fail(const QString& what, int error) {
  throw IngestCookieFileError(what + QStringLiteral(": ") +
                              QString::fromLocal8Bit(std::generic_category().message(error).c_str()));
}

// Creates every missing folder of `folder` and makes the last one owner-only.
void makeOwnerOnlyFolder(const QString& folder) {
  if (!QDir().mkpath(folder)) fail(QStringLiteral("Could not create ") + folder, errno ? errno : EACCES);
  if (::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
    fail(QStringLiteral("Could not protect ") + folder, errno);
}

void writeAllOrFail(int fd, const QByteArray& bytes, const QString& path) {
  qsizetype written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(QStringLiteral("Could not write ") + path, errno);
    }
    written += n;
  }
}

}  // namespace

SelfHostIngestCookie SelfHostIngestCookie::fromNetworkCookie(const QNetworkCookie& cookie) {
  SelfHostIngestCookie c;
  c.domain = cookie.domain();
  c.includeSubdomains = c.domain.startsWith(u'.');
  c.path = cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path();
  c.isSecure = cookie.isSecure();
  if (!cookie.isSessionCookie() && cookie.expirationDate().isValid()) {
    c.expiresAt = static_cast<double>(cookie.expirationDate().toMSecsSinceEpoch()) / 1000.0;
  }
  c.name = QString::fromUtf8(cookie.name());
  c.value = QString::fromUtf8(cookie.value());
  c.isHTTPOnly = cookie.isHttpOnly();
  return c;
}

QString ingestCookieFilePath(const QString& dataFolder) {
  QString base = dataFolder;
  if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.local/share");
  return QDir(base).filePath(QStringLiteral("Mivo/ingest/cookies.txt"));
}

std::vector<SelfHostIngestCookie> parseNetscapeCookies(const QString& text) {
  std::vector<SelfHostIngestCookie> cookies;
  QString line;
  auto take = [&]() {
    bool blank = true;
    for (QChar c : line) {
      if (c != u'\t' && c.category() != QChar::Separator_Space) {
        blank = false;
        break;
      }
    }
    if (blank) return;
    QString body = line;
    bool httpOnly = false;
    if (body.startsWith(QStringLiteral("#HttpOnly_"))) {
      body = body.mid(10);
      httpOnly = true;
    } else if (body.startsWith(u'#')) {
      return;
    }
    const QStringList fields = body.split(u'\t');
    if (fields.size() < 7) return;
    SelfHostIngestCookie c;
    c.domain = fields[0];
    c.includeSubdomains = fields[1].toUpper() == u"TRUE";
    c.path = fields[2];
    c.isSecure = fields[3].toUpper() == u"TRUE";
    bool ok = false;
    const double expiry = fields[4].toDouble(&ok);
    if (ok && std::isfinite(expiry) && expiry > 0 && fields[4].trimmed() == fields[4]) c.expiresAt = expiry;
    c.name = fields[5];
    c.value = fields.mid(6).join(u'\t');
    c.isHTTPOnly = httpOnly;
    cookies.push_back(c);
  };
  for (QChar c : text) {
    if (isLineBreak(c)) {
      take();
      line.clear();
    } else {
      line.append(c);
    }
  }
  take();
  return cookies;
}

QString netscapeLine(const SelfHostIngestCookie& c) {
  QString expiry = QStringLiteral("0");
  if (c.expiresAt) {
    const double rounded = std::round(*c.expiresAt);  // halves away from zero
    if (std::isfinite(rounded) && rounded > -9.2e18 && rounded < 9.2e18) {
      expiry = QString::number(static_cast<qint64>(rounded));
    }
  }
  return QStringList{c.isHTTPOnly ? QStringLiteral("#HttpOnly_") + c.domain : c.domain,
                     c.includeSubdomains ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                     c.path.isEmpty() ? QStringLiteral("/") : c.path,
                     c.isSecure ? QStringLiteral("TRUE") : QStringLiteral("FALSE"),
                     expiry,
                     c.name,
                     c.value}
      .join(u'\t');
}

QString netscapeCookieFileText(const std::vector<SelfHostIngestCookie>& cookies) {
  QStringList lines{
      QStringLiteral("# Netscape HTTP Cookie File"),
      QStringLiteral("# Written by Mivo from Settings › Self-Hosting › Ingestion. Do not edit."), QString()};
  for (const auto& c : cookies) lines.append(netscapeLine(c));
  return lines.join(u'\n') + u'\n';
}

std::vector<SelfHostIngestCookie> mergeIngestCookies(const std::vector<SelfHostIngestCookie>& existing,
                                                     const std::vector<SelfHostIngestCookie>& captured,
                                                     double nowSeconds) {
  QStringList order;
  std::map<QString, SelfHostIngestCookie> table;
  auto visit = [&](const SelfHostIngestCookie& c) {
    const QString key = cookieKey(c);
    if (c.expiresAt && nowSeconds >= *c.expiresAt) {
      table.erase(key);
      return;
    }
    if (table.find(key) == table.end()) order.append(key);
    table.insert_or_assign(key, c);
  };
  for (const auto& c : existing) visit(c);
  for (const auto& c : captured) visit(c);
  std::vector<SelfHostIngestCookie> out;
  QSet<QString> emitted;
  for (const QString& key : order) {
    const auto it = table.find(key);
    if (it == table.end() || emitted.contains(key)) continue;
    emitted.insert(key);
    out.push_back(it->second);
  }
  return out;
}

std::vector<SelfHostIngestCookie> readIngestCookieFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  const QString text = QString::fromUtf8(bytes);
  if (text.toUtf8() != bytes) return {};  // not UTF-8
  return parseNetscapeCookies(text);
}

bool hasSavedLogin(const QString& path) { return !readIngestCookieFile(path).empty(); }

int writeNetscapeCookieFile(const std::vector<SelfHostIngestCookie>& captured, const QString& path,
                            double nowSeconds) {
  const QString folder = QFileInfo(path).absolutePath();
  makeOwnerOnlyFolder(folder);
  const auto merged = mergeIngestCookies(readIngestCookieFile(path), captured, nowSeconds);
  const QByteArray bytes = netscapeCookieFileText(merged).toUtf8();

  // A new owner-only file beside the old one, synced, then renamed over it.
  const QString temporary =
      QDir(folder).filePath(QStringLiteral(".cookies-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                            QStringLiteral(".tmp"));
  const QByteArray tmpName = QFile::encodeName(temporary);
  const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) fail(QStringLiteral("Could not create ") + temporary, errno);
  try {
    if (::fchmod(fd, 0600) != 0) fail(QStringLiteral("Could not protect ") + temporary, errno);
    writeAllOrFail(fd, bytes, temporary);
    if (::fsync(fd) != 0) fail(QStringLiteral("Could not write ") + temporary, errno);
  } catch (...) {
    ::close(fd);
    ::unlink(tmpName.constData());
    throw;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(tmpName.constData());
    fail(QStringLiteral("Could not write ") + temporary, error);
  }
  if (::rename(tmpName.constData(), QFile::encodeName(path).constData()) != 0) {
    const int error = errno;
    ::unlink(tmpName.constData());
    fail(QStringLiteral("Could not replace ") + path, error);
  }
  return static_cast<int>(merged.size());
}

void removeIngestCookieFile(const QString& path) { QFile::remove(path); }

}  // namespace mivo
