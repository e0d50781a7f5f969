/*
 * Reads the downloader's JSON description of a link into a metadata record, with an entry for each
 * object in its "entries" list. Fields go through small lenient readers that answer with nothing
 * for a missing, blank or wrongly typed value, so one bad field does not spoil the rest. Fallbacks
 * build on that: other keys, the thumbnail list and at last the entries' own pictures. The
 * functions share no changing state.
 */
#include "Ingest/IngestMetadata.hpp"

#include <QJsonArray>
#include <QRegularExpression>
#include <cmath>

namespace mivo::ingest {

namespace {

// The bounds are 2^63 either way, since casting a double outside the range of qint64 is undefined.
// 12.9 gives 12; NaN and infinities give none.
std::optional<qint64> truncated(double d) {
  if (!std::isfinite(d) || d <= -9.2233720368547758e18 || d >= 9.2233720368547758e18) return std::nullopt;
  return static_cast<qint64>(std::trunc(d));
}

std::optional<QUrl> parsedURL(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  QUrl url(*text, QUrl::StrictMode);
  // An address such as "//host/a.jpg" is valid to QUrl yet cannot be fetched on its own, so a
  // scheme is demanded.
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

template <typename... Keys>
std::optional<QString> firstString(const QJsonObject& o, Keys... keys) {
  for (const char* key : {keys...}) {
    if (auto s = jsonString(o.value(QLatin1String(key)))) return s;
  }
  return std::nullopt;
}

bool hasEnglishKey(const QJsonValue& value) {
  if (!value.isObject()) return false;
  const QStringList keys = value.toObject().keys();
  for (const QString& key : keys) {
    // Takes in regional keys such as "en-US"; the keys alone decide.
    if (key.toLower().startsWith(QStringLiteral("en"))) return true;
  }
  return false;
}

}  // namespace

std::optional<QString> jsonString(const QJsonValue& value) {
  if (!value.isString()) return std::nullopt;
  QString trimmed = value.toString().trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

std::optional<qint64> jsonInt(const QJsonValue& value) {
  if (value.isDouble()) {
    // The smallest qint64 serves as the mark for "no exact integer". Whole numbers above 2^53 thus
    // keep every digit, where a detour through double could round them; 12.7 falls through and
    // gives 12.
    const qint64 exact = value.toInteger(std::numeric_limits<qint64>::min());
    if (exact != std::numeric_limits<qint64>::min()) return exact;
    return truncated(value.toDouble());
  }
  if (value.isString()) {
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = value.toString();
    bool ok = false;
    if (integer.match(text).hasMatch()) {
      const qint64 n = text.toLongLong(&ok);
      if (ok) return n;
    }
    if (text.trimmed() != text || text.isEmpty()) return std::nullopt;
    // Reached by "12.5", which gives 12, and by digits too long for qint64, which truncated then
    // refuses.
    const double d = text.toDouble(&ok);
    if (ok) return truncated(d);
  }
  return std::nullopt;
}

// "20240131" becomes "2024-01-31T00:00:00Z". Only eight ASCII digits are asked for; the calendar
// is not consulted.
std::optional<QString> uploadDateTimestamp(const std::optional<QString>& text) {
  if (!text || text->size() != 8) return std::nullopt;
  for (QChar c : *text) {
    if (c < u'0' || c > u'9') return std::nullopt;
  }
  return text->left(4) + u'-' + text->mid(4, 2) + u'-' + text->mid(6, 2) + QStringLiteral("T00:00:00Z");
}

// A file extension settles it alone: "jpg" is no video even if "_type" says so. Without one,
// "_type" must be "video" and a duration or a "formats" key must back it.
bool isVideoObject(const QJsonObject& o) {
  if (const auto ext = jsonString(o.value(QStringLiteral("ext")))) {
    static const QStringList videos{QStringLiteral("mp4"),  QStringLiteral("m4v"), QStringLiteral("mov"),
                                    QStringLiteral("webm"), QStringLiteral("mkv"), QStringLiteral("flv")};
    return videos.contains(ext->toLower());
  }
  const auto type = jsonString(o.value(QStringLiteral("_type")));
  if (!type || type->toLower() != u"video") return false;
  return jsonInt(o.value(QStringLiteral("duration"))).has_value() || o.contains(QStringLiteral("formats"));
}

std::optional<QUrl> bestThumbnailURL(const QJsonValue& value) {
  if (!value.isArray()) return std::nullopt;
  const QJsonArray array = value.toArray();
  for (const QJsonValue item : array) {
    // One item that is not an object voids the whole list.
    if (!item.isObject()) return std::nullopt;
  }
  // yt-dlp orders thumbnails from worst to best, so the last usable address wins.
  for (qsizetype i = array.size() - 1; i >= 0; --i) {
    if (auto url = parsedURL(jsonString(array.at(i).toObject().value(QStringLiteral("url"))))) return url;
  }
  return std::nullopt;
}

SelfHostIngestEntry entryFromJSON(const QJsonObject& o) {
  SelfHostIngestEntry e;
  e.id = jsonString(o.value(QStringLiteral("id")));
  e.isVideo = isVideoObject(o);
  e.thumbnailURL = parsedURL(jsonString(o.value(QStringLiteral("thumbnail"))));
  if (!e.thumbnailURL) e.thumbnailURL = bestThumbnailURL(o.value(QStringLiteral("thumbnails")));
  return e;
}

SelfHostIngestMetadata metadataFromJSON(const QJsonObject& o, const QUrl& link) {
  SelfHostIngestMetadata m;
  m.title = jsonString(o.value(QStringLiteral("title")));
  m.caption = jsonString(o.value(QStringLiteral("description")));
  // The order is the preference, so the account identifier stands in as author only when no name
  // is given.
  m.author = firstString(o, "uploader", "channel", "creator", "uploader_id");
  m.authorHandle = firstString(o, "uploader_id", "channel_id");
  m.publishedAt = uploadDateTimestamp(jsonString(o.value(QStringLiteral("upload_date"))));
  m.durationSeconds = jsonInt(o.value(QStringLiteral("duration")));
  m.permalink = jsonString(o.value(QStringLiteral("webpage_url")));
  if (!m.permalink) m.permalink = link.toString(QUrl::FullyEncoded);
  m.likeCount = jsonInt(o.value(QStringLiteral("like_count")));
  m.viewCount = jsonInt(o.value(QStringLiteral("view_count")));
  m.commentCount = jsonInt(o.value(QStringLiteral("comment_count")));
  m.extractorKey = firstString(o, "extractor_key", "extractor");
  const QJsonValue entries = o.value(QStringLiteral("entries"));
  if (entries.isArray()) {
    for (const QJsonValue item : entries.toArray()) {
      // Items that are not objects, such as null, are dropped, so positions here can differ from
      // those in the JSON array.
      if (item.isObject()) m.entries.push_back(entryFromJSON(item.toObject()));
    }
  }
  m.thumbnailURL = parsedURL(jsonString(o.value(QStringLiteral("thumbnail"))));
  if (!m.thumbnailURL) m.thumbnailURL = bestThumbnailURL(o.value(QStringLiteral("thumbnails")));
  if (!m.thumbnailURL) {
    for (const auto& e : m.entries) {
      if (e.thumbnailURL) {
        m.thumbnailURL = e.thumbnailURL;
        break;
      }
    }
  }
  m.isVideo = isVideoObject(o) || std::any_of(m.entries.begin(), m.entries.end(),
                                              [](const SelfHostIngestEntry& e) { return e.isVideo; });
  m.hasEnglishCaptions = hasEnglishKey(o.value(QStringLiteral("subtitles"))) ||
                         hasEnglishKey(o.value(QStringLiteral("automatic_captions")));
  return m;
}

}  // namespace mivo::ingest
