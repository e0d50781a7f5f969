/*
 * Turns manifest JSON into an OfflineModelManifest and back, and decides whether its contents are
 * acceptable. decode() checks shape and types only, reading numbers and strings through integer()
 * and text(), whose errors name the place and key. validate() then judges the values against each
 * other and against the expected id, so it has to pass before sizes or paths are relied on.
 * validate() and weightsPath() share completeSplit(), so both agree on which split sets count as
 * whole.
 */
#include "LocalAI/Models/OfflineModelManifest.hpp"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <map>

#include "LocalAI/Models/OfflineModelTypes.hpp"

namespace mivo {

namespace {

using Error = OfflineModelManagerError;

[[noreturn]] void decodingFailure(const QString& detail) {
  throw OfflineModelFailure(QStringLiteral("The offline model manifest could not be read: ") + detail + u'.');
}

// Accepts whole numbers up to 9.0e15 in magnitude. That bound lies below 2^53 (about 9.007e15), so
// the double used for the checks holds each accepted value exactly. 12.0 passes, while 12.5, "12"
// and null throw. Negative numbers pass here and are left for validate() to refuse.
qint64 integer(const QJsonObject& object, const QString& key, const QString& where) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined()) decodingFailure(where + QStringLiteral(" has no \"") + key + u'"');
  const double number = value.toDouble(std::nan(""));
  if (!value.isDouble() || std::isnan(number) || std::floor(number) != number || std::abs(number) > 9.0e15) {
    decodingFailure(where + QStringLiteral(" has a \"") + key + QStringLiteral("\" that is not an integer"));
  }
  return value.toInteger();
}

// A null value is not undefined, so it gets the "not text" message rather than the "has no" one.
// An empty string passes.
QString text(const QJsonObject& object, const QString& key, const QString& where) {
  const QJsonValue value = object.value(key);
  if (value.isUndefined()) decodingFailure(where + QStringLiteral(" has no \"") + key + u'"');
  if (!value.isString())
    decodingFailure(where + QStringLiteral(" has a \"") + key + QStringLiteral("\" that is not text"));
  return value.toString();
}

bool isHexDigest(const QString& digest) {
  if (digest.size() != 64) return false;
  for (QChar c : digest) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) return false;
  }
  return true;
}

// The anchors tie the match to the whole relative path, so "sub/model-00001-of-00002.gguf" is not
// a split part. The pattern is compiled once, on first use.
const QRegularExpression& splitPart() {
  static const QRegularExpression pattern(QStringLiteral("^model-(\\d{5})-of-(\\d{5})\\.gguf$"));
  return pattern;
}

// The complete set of split parts, by part count; empty when the paths hold none or an
// incomplete or inconsistent set.
std::optional<int> completeSplit(const QSet<QString>& paths) {
  std::optional<int> count;
  QSet<int> parts;
  for (const QString& path : paths) {
    const auto match = splitPart().match(path);
    if (!match.hasMatch()) continue;
    const int part = match.captured(1).toInt(), of = match.captured(2).toInt();
    // One bad name spoils the whole set: "model-00003-of-00002.gguf" has a part beyond its count,
    // and names that disagree on the count cannot belong together.
    if (of < 1 || part < 1 || part > of || (count && *count != of)) return std::nullopt;
    count = of;
    parts.insert(part);
  }
  // The parts are distinct and lie in 1..count, so an equal size proves that none is missing. With
  // only part 2 of 2 present, the size is 1 against 2 and the set is refused.
  if (!count || parts.size() != *count) return std::nullopt;
  return count;
}

}  // namespace

// Stops at the first problem and returns no partial manifest. An empty "files" list, a negative
// size or an odd path still decodes; validate() catches those.
OfflineModelManifest OfflineModelManifest::decode(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError) decodingFailure(error.errorString());
  if (!document.isObject()) decodingFailure(QStringLiteral("it is not a JSON object"));
  const QJsonObject root = document.object();
  const QString where = QStringLiteral("the manifest");
  OfflineModelManifest manifest;
  manifest.schemaVersion = integer(root, QStringLiteral("schemaVersion"), where);
  manifest.modelID = text(root, QStringLiteral("modelID"), where);
  manifest.version = text(root, QStringLiteral("version"), where);
  manifest.totalSize = integer(root, QStringLiteral("totalSize"), where);
  const QJsonValue files = root.value(QStringLiteral("files"));
  if (!files.isArray()) decodingFailure(QStringLiteral("the manifest has no \"files\" list"));
  int index = 0;
  for (const auto& value : files.toArray()) {
    // Entries are numbered from 1 in the error text, so the first one is "file entry 1".
    const QString entryWhere = QStringLiteral("file entry ") + QString::number(++index);
    if (!value.isObject()) decodingFailure(entryWhere + QStringLiteral(" is not an object"));
    const QJsonObject object = value.toObject();
    FileEntry entry;
    entry.path = text(object, QStringLiteral("path"), entryWhere);
    const QJsonValue byteSize = object.value(QStringLiteral("byteSize"));
    // A null "byteSize" counts as absent and falls back to "size". One of the wrong type does not
    // fall back: it throws, even beside a good "size". When neither key is there, the error names
    // "size".
    const bool hasByteSize = !byteSize.isUndefined() && !byteSize.isNull();
    entry.byteSize =
        integer(object, hasByteSize ? QStringLiteral("byteSize") : QStringLiteral("size"), entryWhere);
    entry.sha256 = text(object, QStringLiteral("sha256"), entryWhere);
    manifest.files.push_back(std::move(entry));
  }
  return manifest;
}

// Sizes are written under "byteSize" whichever key they were read from, so a decoded manifest
// survives encode() and decode() unchanged.
QByteArray OfflineModelManifest::encode() const {
  QJsonArray list;
  for (const FileEntry& entry : files) {
    list.append(QJsonObject{{QStringLiteral("path"), entry.path},
                            {QStringLiteral("byteSize"), entry.byteSize},
                            {QStringLiteral("sha256"), entry.sha256}});
  }
  return QJsonDocument(QJsonObject{{QStringLiteral("schemaVersion"), schemaVersion},
                                   {QStringLiteral("modelID"), modelID},
                                   {QStringLiteral("version"), version},
                                   {QStringLiteral("totalSize"), totalSize},
                                   {QStringLiteral("files"), list}})
      .toJson(QJsonDocument::Indented);
}

// Throws at the first rule broken, so the checks' order decides which error is reported: a wrong
// schema is named before a wrong id, and both before any fault in the files.
void OfflineModelManifest::validate(const QString& expectedModelID) const {
  if (schemaVersion != 1) throw Error::unsupportedManifestSchema(schemaVersion);
  if (modelID != expectedModelID) throw Error::unexpectedModelID(modelID);
  if (version.trimmed().isEmpty()) throw Error::simple(Error::Case::invalidManifest);
  if (files.empty() || totalSize <= 0) throw Error::simple(Error::Case::invalidManifest);
  QSet<QString> paths;
  qint64 sum = 0;
  for (const FileEntry& entry : files) {
    // Called for its throw; the returned path is the same string and is not needed.
    validatedRelativePath(entry.path);
    if (entry.byteSize < 1 || !isHexDigest(entry.sha256) || paths.contains(entry.path)) {
      throw Error::simple(Error::Case::invalidManifest);
    }
    paths.insert(entry.path);
    // Each decoded size is at most 9.0e15, but 1025 entries of that size would exceed the qint64
    // range, so the addition itself is checked.
    if (__builtin_add_overflow(sum, entry.byteSize, &sum)) throw Error::simple(Error::Case::invalidManifest);
  }
  // Files of 100 and 50 bytes under a total of 200 are reported as expected 200, actual 150.
  if (sum != totalSize) throw Error::manifestSizeMismatch(totalSize, sum);
  // Once this passes, weightsPath() cannot return an empty string. A "model.gguf" is enough by
  // itself; split parts beside it are then not examined.
  if (!paths.contains(QStringLiteral("model.gguf")) && !completeSplit(paths)) {
    throw Error::simple(Error::Case::invalidManifest);
  }
}

// Judges the text alone, without touching the disk. Backslash and the null character are refused
// anywhere in the path, a slash only at the start or where it leaves an empty piece.
QString OfflineModelManifest::validatedRelativePath(const QString& path) {
  const auto refuse = [&] { return OfflineModelManagerError::pathTraversal(path); };
  if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(QChar(0)))
    throw refuse();
  for (const QString& piece : path.split(u'/')) {
    // "a//b" and "a/" both split into an empty piece and are refused. Dots are compared with the
    // whole piece, so "a/../b" is refused while ".hidden" and "a..b" pass.
    if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String("..")) throw refuse();
  }
  return path;
}

// "model.gguf" wins over a split set when both are listed. The result is empty if the manifest has
// neither, which can happen only when validate() has not passed.
QString OfflineModelManifest::weightsPath() const {
  QSet<QString> paths;
  for (const FileEntry& entry : files) paths.insert(entry.path);
  if (paths.contains(QStringLiteral("model.gguf"))) return QStringLiteral("model.gguf");
  if (const auto count = completeSplit(paths)) {
    // Pads the count to five digits to rebuild the listed name: 3 gives
    // "model-00001-of-00003.gguf". A complete set is certain to contain part 1.
    return QStringLiteral("model-00001-of-%1.gguf").arg(*count, 5, 10, QLatin1Char('0'));
  }
  return {};
}

// Hashing gives a flat name of fixed length (64 digits plus the suffix), so a path with folders in
// it needs no subfolder for its resume data.
QString resumeDataFileName(const QString& relativePath) {
  return QString::fromLatin1(
             QCryptographicHash::hash(relativePath.toUtf8(), QCryptographicHash::Sha256).toHex()) +
         QStringLiteral(".resume");
}

}  // namespace mivo
