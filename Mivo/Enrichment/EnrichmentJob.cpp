/*
 * Turns a saved document's JSON into the job that the enrichment steps work from, and judges
 * whether a title says anything about the save. make() reads the fields and records which of them
 * are already filled, so that later steps can leave those alone. Address, media id and type decide
 * the target version. The title tests compare against the job's own url and currentTitle, so they
 * need a job that make() has filled.
 */
#include <QSet>

#include "Data/V2SaveFields.hpp"
#include "Enrichment/EnrichmentRecords.hpp"

namespace mivo {

namespace {

// A missing field and one that is not a string both give an empty string, which matches none of
// the type names compared below.
QString lowerString(const QJsonValue& document, const QString& key) {
  const auto value = jsonMember(document, key);
  return value && value->isString() ? value->toString().toLower() : QString();
}

bool hasTrimmed(const QJsonValue& document, const QString& key) {
  return jsonTrimmedString(jsonMember(document, key)).has_value();
}

const QSet<QString>& placeholderWords() {
  static const QSet<QString> words{
      QStringLiteral("image"),      QStringLiteral("photo"),    QStringLiteral("picture"),
      QStringLiteral("screenshot"), QStringLiteral("untitled"), QStringLiteral("new bookmark"),
      QStringLiteral("bookmark"),   QStringLiteral("video"),    QStringLiteral("file"),
      QStringLiteral("note"),       QStringLiteral("link")};
  return words;
}

}  // namespace

// The keys are tried in this order and the first that yields text wins. The text is returned
// unparsed; parsedSaveURL decides whether it is an address.
std::optional<QString> SelfHostEnrichmentJob::saveURL(const QJsonValue& document) {
  for (const char* key : {saveKey::url, saveKey::sourcePermalinkUrl, saveKey::sourceOriginalSharedUrl})
    if (auto text = jsonTrimmedString(jsonMember(document, QString::fromLatin1(key)))) return text;
  return std::nullopt;
}

namespace {

std::optional<QUrl> parsedSaveURL(const QJsonValue& document) {
  const auto text = SelfHostEnrichmentJob::saveURL(document);
  if (!text) return std::nullopt;
  // Strict mode rejects malformed text instead of repairing it. The scheme test is needed as well,
  // because QUrl accepts "example.com/a" as a valid relative address.
  QUrl url(*text, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

}  // namespace

// Either field is enough: a type of "voice" counts whatever the media kind says.
bool SelfHostEnrichmentJob::isVoiceNoteDocument(const QJsonValue& document) {
  const QString type = lowerString(document, QLatin1String(saveKey::type));
  const QString kind = lowerString(document, QLatin1String(saveKey::mediaKind));
  return type == QLatin1String("voice_note") || type == QLatin1String("voice") ||
         kind == QLatin1String("audio") || kind == QLatin1String("voice_note");
}

bool SelfHostEnrichmentJob::isImageLikeDocument(const QJsonValue& document) {
  // Matches whole words, not substrings. The fields are joined with spaces so that the end of one
  // cannot merge with the start of the next.
  QStringList parts;
  for (const char* key :
       {saveKey::mediaKind, saveKey::type, saveKey::sourcePlatform, saveKey::contentTypeIcon}) {
    const auto value = jsonMember(document, QString::fromLatin1(key));
    if (value && value->isString()) parts << value->toString();
  }
  static const QSet<QString> words{QStringLiteral("image"),       QStringLiteral("photo"),
                                   QStringLiteral("picture"),     QStringLiteral("screenshot"),
                                   QStringLiteral("camera_roll"), QStringLiteral("carousel"),
                                   QStringLiteral("sidecar")};
  const QString text = parts.join(QLatin1Char(' ')).toLower();
  QString word;
  // Tests the collected word and clears it either way. Between two separators the word is empty,
  // which is not in the set, so runs of separators do no harm.
  const auto flush = [&] {
    const bool hit = words.contains(word);
    word.clear();
    return hit;
  };
  for (const QChar c : text) {
    // The underscore belongs to a word, or "camera_roll" could never match. So "image/jpeg" splits
    // and hits on "image", while "my_photo" stays one word and does not.
    if (c.isLetterOrNumber() || c == QLatin1Char('_')) {
      word += c;
    } else if (flush()) {
      return true;
    }
  }
  // The last word has no separator after it and is tested here.
  return flush();
}

// The order decides: a voice note gets 4 even when it has a stored media id, which alone would
// give 3. Only a save with no media id, a parsable address and a host that handlesHost accepts
// gets 9. An empty handlesHost counts as a refusal.
qint64 SelfHostEnrichmentJob::targetVersionOf(const QJsonValue& document, const HandlesHost& handlesHost) {
  if (isVoiceNoteDocument(document)) return 4;
  if (hasTrimmed(document, QLatin1String(saveKey::primaryMediaId))) return 3;
  const auto url = parsedSaveURL(document);
  if (!url) return 3;
  if (handlesHost && handlesHost(*url)) return 9;
  return 3;
}

SelfHostEnrichmentJob SelfHostEnrichmentJob::make(const QString& id, const QJsonValue& document,
                                                  const HandlesHost& handlesHost) {
  SelfHostEnrichmentJob job;
  job.id = id;
  job.url = parsedSaveURL(document);
  job.primaryMediaID = jsonTrimmedString(jsonMember(document, QLatin1String(saveKey::primaryMediaId)));
  job.isImageLike = isImageLikeDocument(document);
  job.isVoiceNote = isVoiceNoteDocument(document);
  const auto title = jsonMember(document, QLatin1String(saveKey::displayTitle));
  job.currentTitle = title && title->isString() ? title->toString() : QString();
  // A text that starts with "Saved from " and has at most 80 UTF-16 units does not count as a
  // preview, so the steps may replace it; with 81 units it does count.
  if (const auto preview = jsonTrimmedString(jsonMember(document, QLatin1String(saveKey::previewText))))
    job.hasPreviewText = !preview->startsWith(QLatin1String("Saved from ")) || preview->size() > 80;
  job.hasCategory = hasTrimmed(document, QLatin1String(saveKey::category));
  job.hasPlatformName = hasTrimmed(document, QLatin1String(saveKey::platformDisplayName));
  job.hasSourceHost = hasTrimmed(document, QLatin1String(saveKey::sourceHost));
  job.tags = jsonStringList(jsonMember(document, QLatin1String(saveKey::tags)));
  job.takeaways = jsonStringList(jsonMember(document, QLatin1String(saveKey::takeaways)));
  job.targetVersion = targetVersionOf(document, handlesHost);
  job.document = document;
  return job;
}

bool isGenericPlatformTitle(const QString& text) {
  const QString s = text.trimmed().toLower();
  if (s.isEmpty()) return true;
  for (const char* prefix : {"saved from ", "video by ", "photo by ", "post by ", "reel by "})
    if (s.startsWith(QLatin1String(prefix))) return true;
  // Plain characters, not a pattern: one of them, or the end of the text, must come right after
  // the platform name. "Anna on Instagram: hello" is generic because of the colon, while "notes on
  // xylophones" contains " on x" but goes on with "y" and is not.
  static const QString follow = QStringLiteral(":\"'(\u00B7-\u2013\u2014");
  for (const char* platform : {"instagram", "tiktok", "threads", "facebook", "pinterest", "youtube", "vimeo",
                               "twitter", "x", "linkedin", "reddit"}) {
    const QString needle = QStringLiteral(" on ") + QLatin1String(platform);
    const qsizetype at = s.indexOf(needle);
    if (at < 0) continue;
    const qsizetype after = at + needle.size();
    if (after >= s.size() || follow.contains(s[after])) return true;
  }
  return false;
}

// Goes from tests on the text alone to tests against the save's own address, which need a url.
bool SelfHostEnrichmentJob::isPlaceholderTitle(const QString& title) const {
  const QString t = title.trimmed();
  if (t.isEmpty()) return true;
  if (placeholderWords().contains(t.toLower())) return true;
  if (isGenericPlatformTitle(t)) return true;
  if (!url) return false;
  if (t == url->toString(QUrl::FullyEncoded)) return true;
  const QString host = url->host();
  if (host.isEmpty()) return false;
  return t == host || QStringLiteral("www.") + t == host || t == QStringLiteral("www.") + host;
}

bool SelfHostEnrichmentJob::hasPlaceholderTitle() const { return isPlaceholderTitle(currentTitle); }

// A title is replaced only when the current one is a placeholder and the found one is not, so one
// placeholder never takes the place of another.
std::optional<QString> SelfHostEnrichmentJob::betterTitle(const std::optional<QString>& found) const {
  if (!found || !hasPlaceholderTitle() || isPlaceholderTitle(*found)) return std::nullopt;
  return found;
}

}  // namespace mivo
