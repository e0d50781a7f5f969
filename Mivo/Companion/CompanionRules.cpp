/*
 * Small pure functions for the companion: hashing, unpadded Base64, checks on attachment metadata
 * and file names, version and delay arithmetic, and a ledger of request ids. Text limits count
 * grapheme clusters, and a cluster is judged by its first code point. The ledger travels as JSON
 * text: read it, mark a request in it, write it back; the functions keep nothing between calls, so
 * the caller must store the result.
 */
#include "Companion/CompanionRules.hpp"

#include "Data/UserCharacters.hpp"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

namespace mivo {
namespace {

// Counts user-perceived characters (grapheme clusters).
bool isLetterOrNumber(const QString& cluster) {
  // Only the first code point decides, so a letter followed by combining marks passes whole. An
  // empty cluster gives 0, which is neither letter nor number.
  const char32_t first = cluster.toUcs4().value(0);
  return QChar::isLetterOrNumber(first);
}

}  // namespace

QString companionSHA256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString companionAccountHash(const QString& accountID) {
  const QByteArray digest = QCryptographicHash::hash(accountID.toUtf8(), QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.left(12).toHex());
}

QString base64URLUnpadded(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> fromBase64URLUnpadded(const QString& text) {
  // A length of 4n + 1 leaves one character with 6 bits, too few for a byte, so 5 characters can
  // never be valid. Empty text passes and decodes to an empty array.
  if (text.contains(QLatin1Char('=')) || text.size() % 4 == 1) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(
      text.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  return decoded.decoded;
}

qint64 companionChunkCount(qint64 byteCount) {
  if (byteCount <= 0) return 0;
  // Adding one less than the chunk size rounds up: 65,536 bytes give 1 and 65,537 give 131,072 /
  // 65,536 = 2.
  return (byteCount + kCompanionChunkBytes - 1) / kCompanionChunkBytes;
}

bool isValidAttachmentMetadata(const MivoCompanionAttachmentMetadata& metadata) {
  const qsizetype idLength = userCharacterCount(metadata.id);
  if (idLength < 1 || idLength > 64) return false;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, metadata.id);
  qsizetype start = 0;
  // toNextBoundary returns -1 past the end, which stops the loop; each turn looks at the cluster
  // from start up to end.
  for (qsizetype end = finder.toNextBoundary(); end > 0; start = end, end = finder.toNextBoundary()) {
    const QString cluster = metadata.id.mid(start, end - start);
    if (cluster != QLatin1String("-") && cluster != QLatin1String("_") && !isLetterOrNumber(cluster))
      return false;
  }
  if (metadata.sha256.size() != 64) return false;
  // Upper-case hex digits pass as well as lower-case ones. The test against 127 keeps the Latin-1
  // upper half out whatever the locale says.
  for (const QChar c : metadata.sha256)
    if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 127) return false;
  // Trimming serves only the emptiness test; the 255 limit counts the name with its outer spaces.
  if (metadata.filename.trimmed().isEmpty() || userCharacterCount(metadata.filename) > 255) return false;
  if (metadata.contentType.isEmpty() || userCharacterCount(metadata.contentType) > 160) return false;
  return metadata.byteCount >= 1 && metadata.byteCount <= kCompanionMaxAttachmentBytes;
}

QString safeAttachmentFileName(const QString& name) {
  QString last = name;
  // Only "/" separates folders here; a backslash stays in the name and turns into "_" below.
  // "a/b:c.txt" becomes "b_c.txt", and a name ending in "/" leaves nothing and ends as
  // "attachment".
  const qsizetype slash = last.lastIndexOf(QLatin1Char('/'));
  if (slash >= 0) last = last.mid(slash + 1);
  QString safe;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, last);
  qsizetype start = 0;
  for (qsizetype end = finder.toNextBoundary(); end > 0; start = end, end = finder.toNextBoundary()) {
    const QString cluster = last.mid(start, end - start);
    const bool kept = cluster == QLatin1String(".") || cluster == QLatin1String("-") ||
                      cluster == QLatin1String("_") || cluster == QLatin1String(" ") ||
                      isLetterOrNumber(cluster);
    safe += kept ? cluster : QStringLiteral("_");
  }
  // Cutting comes before trimming, so a space left at the end by the cut goes too.
  safe = firstUserCharacters(safe, 120).trimmed();
  if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
    return QStringLiteral("attachment");
  return safe;
}

QString companionAppVersion(const std::optional<QString>& bundleVersion) {
  QString fallback = QStringLiteral("1.0.16");
  if (!bundleVersion) return fallback;
  const QStringList pieces = bundleVersion->split(QLatin1Char('.'), Qt::SkipEmptyParts);
  if (pieces.size() != 2 && pieces.size() != 3) return fallback;
  for (const QString& piece : pieces)
    for (const QChar c : piece)
      if (!c.isDigit()) return fallback;
  if (pieces.size() == 3) return *bundleVersion;
  return pieces[0] + QLatin1Char('.') + pieces[1] + QStringLiteral(".0");
}

// From 1,000 ms the waits run 2,000, 4,000, 8,000, 16,000 and then stay at 20,000.
int nextRelayDelayMs(int previousMs) { return std::min(previousMs * 2, kRelayMaxDelayMs); }

CompanionLedger readCompanionLedger(const std::optional<QString>& stored) {
  CompanionLedger ledger;
  if (!stored) return ledger;
  const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
  if (!document.isObject()) return ledger;
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // Returns a new empty ledger, so entries read before the bad one are dropped as well.
    if (!it.value().isDouble()) return {};  // not a map of ids to times: counts as empty
    ledger[it.key()] = it.value().toDouble();
  }
  return ledger;
}

QString writeCompanionLedger(const CompanionLedger& ledger) {
  QJsonObject object;
  for (const auto& [id, time] : ledger) object.insert(id, time);
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool markCompanionRequest(CompanionLedger& ledger, const QString& requestID, double nowSeconds) {
  const double cutoff = nowSeconds - kCompanionLedgerWindowSeconds;
  // Pruning comes before the lookup, so an id older than the window counts as new again. With now
  // at 100,000 the cutoff is 13,600, and an entry at exactly 13,600 stays.
  std::erase_if(ledger, [cutoff](const auto& entry) { return entry.second < cutoff; });
  // A repeat keeps its first time, so repeating an id does not lengthen its stay.
  if (ledger.contains(requestID)) return false;
  ledger[requestID] = nowSeconds;
  if (ledger.size() > static_cast<std::size_t>(kCompanionLedgerSize)) {
    std::vector<std::pair<QString, double>> entries(ledger.begin(), ledger.end());
    // Newest first, so the resize drops the oldest: 101 entries lose one.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    entries.resize(kCompanionLedgerSize);
    ledger = CompanionLedger(entries.begin(), entries.end());
  }
  return true;
}

}  // namespace mivo
