/*
 * Derives a note's id, display texts and hash, and converts notes to and from JSON. encode() and
 * decode() must stay mirror images, key for key, because decode() demands nearly all that encode()
 * writes; decodeV2() reads the server's form into the same struct. Both decoders fill a local Note
 * and return it at the end, so a throw midway leaves the caller nothing half read. The cache form
 * carries no stored ids, so id() falls back to owner and creation time until setStoredID() is
 * called.
 */
#include "Data/Note.hpp"

#include "Data/UserCharacters.hpp"

#include <QTextBoundaryFinder>
#include <cmath>

#include "Data/TrimBlanks.hpp"
#include "Data/V2Date.hpp"

namespace mivo {

using coding::CodingPath;
using coding::DateForm;
using coding::ObjectReader;

namespace {

// Every break listed fits in one UTF-16 unit, so testing single QChars is enough. CR LF counts as
// two breaks, which is harmless to callers that skip empty lines.
bool isLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

}  // namespace

QString Note::id() const {
  if (firestoreId) return *firestoreId;
  if (docId) return *docId;
  // For userId "u1" and createdAt 1700000000.9 the id is "u1_1700000000". A time that yields no
  // integer gives "u1_0".
  const auto seconds = coding::checkedInt64(createdAt, true);
  return userId + QLatin1Char('_') + (seconds ? QString::number(*seconds) : QStringLiteral("0"));
}
QStringList nonEmptyLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  // Runs one step past the last character so that a final line without a break is taken too; the
  // size test must come before text.at(i). "a\r\n\nb" gives "a" and "b". A line of spaces counts
  // as non-empty and is kept.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i == text.size() || isLineBreak(text.at(i))) {
      if (i > start) lines.push_back(text.mid(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

QString Note::displayTitle() const {
  QString trimmed = title.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  // Only the first non-empty line counts; find it without splitting the whole body.
  qsizetype start = 0;
  while (start < body.size() && isLineBreak(body.at(start))) ++start;
  if (start < body.size()) {
    qsizetype end = start;
    while (end < body.size() && !isLineBreak(body.at(end))) ++end;
    const QString line = trimBlanksAndTabs(body.mid(start, end - start));
    // Only this one line is tried: if it holds nothing but blanks, the title is "Untitled" even
    // when later lines have text.
    if (!line.isEmpty()) return firstUserCharacters(line, 80);
  }
  return QStringLiteral("Untitled");
}

std::optional<QString> Note::tagSummary() const {
  if (tags.isEmpty()) return std::nullopt;
  // mid() stops at the end of the list, so one or two tags need no special case.
  return tags.mid(0, 3).join(QStringLiteral(" \u00B7 "));
}

nlohmann::json Note::encode() const {
  nlohmann::json object = nlohmann::json::object();
  coding::put(object, "userId", userId);
  // In memory 978307200 is the start of 2001 in UTC, so a createdAt of 978307260 is written as 60.
  object["createdAt"] = coding::encodeDate(createdAt, DateForm::referenceSeconds);
  object["updatedAt"] = coding::encodeDate(updatedAt, DateForm::referenceSeconds);
  coding::put(object, "title", title);
  coding::put(object, "body", body);
  coding::put(object, "tags", tags);
  // Must start as an object: a default json value is null, so a note without properties would be
  // written as null and decode() would reject it.
  nlohmann::json props = nlohmann::json::object();
  for (auto it = properties.begin(); it != properties.end(); ++it)
    props[it.key().toStdString()] = it.value().toStdString();
  object["properties"] = std::move(props);
  coding::put(object, "icon", icon);
  object["pinned"] = pinned;
  coding::putDate(object, "archivedAt", archivedAt, DateForm::referenceSeconds);
  object["outgoingLinks"] = coding::encodeList(outgoingLinks);
  return object;
}

Note Note::decode(const nlohmann::json& value) {
  const ObjectReader reader(value, {});
  Note note;
  note.userId = reader.requiredText("userId");
  note.createdAt = reader.requiredDate("createdAt", DateForm::referenceSeconds);
  note.updatedAt = reader.requiredDate("updatedAt", DateForm::referenceSeconds);
  note.title = reader.requiredText("title");
  note.body = reader.requiredText("body");
  note.tags = reader.requiredTexts("tags");
  const nlohmann::json& props = reader.required("properties");
  // Without this test an array or a number would reach it.key(), which throws nlohmann's own
  // exception instead of the JSONDecodingError that callers expect.
  if (!props.is_object()) coding::typeMismatch(reader.pathTo("properties"), "Dictionary<String, String>");
  for (auto it = props.begin(); it != props.end(); ++it) {
    // The path includes the property's key, so an error names the exact entry whose value is not
    // text.
    const CodingPath at =
        coding::appended(reader.pathTo("properties"), coding::CodingKey::key(it.key().c_str()));
    note.properties.insert(QString::fromStdString(it.key()), coding::readText(it.value(), at));
  }
  note.icon = reader.text("icon");
  note.pinned = reader.requiredFlag("pinned");
  note.archivedAt = reader.date("archivedAt", DateForm::referenceSeconds);
  note.outgoingLinks = reader.requiredRecords(
      "outgoingLinks",
      [](const nlohmann::json& link, const CodingPath& at) { return LinkRef::decode(link, at); });
  return note;
}

QByteArray Note::encodeJSON() const { return coding::dumpJSON(encode()); }

Note Note::decodeJSON(const QByteArray& payload) { return decode(coding::parseJSON(payload)); }

Note Note::decodeV2(const nlohmann::json& value, const CodingPath& path, double now) {
  // Both required dates fall back to the same `now`, so a note with neither readable gets equal
  // creation and update times. The keys themselves must still be present.
  const auto dateOr = [now](const QString& text) {
    return parseV2DateText(text.toStdString()).value_or(now);
  };
  const ObjectReader reader(value, path);
  Note note;
  note.firestoreId = note.docId = reader.requiredText("id");
  note.title = reader.requiredText("title");
  note.body = reader.requiredText("body");
  note.tags = reader.requiredTexts("tags");
  const ObjectReader properties(reader.required("properties"), reader.pathTo("properties"));
  for (auto it = properties.json().begin(); it != properties.json().end(); ++it) {
    const char* key = it.key().c_str();
    note.properties.insert(QString::fromUtf8(key), coding::readText(it.value(), properties.pathTo(key)));
  }
  // An empty optional marks a link to leave out; the others keep their order.
  for (auto& link : reader.requiredRecords("outgoingLinks", &LinkRef::decodeV2)) {
    if (link) note.outgoingLinks.push_back(std::move(*link));
  }
  note.icon = reader.text("icon");
  note.pinned = reader.requiredFlag("pinned");
  const std::optional<QString> archivedAt = reader.text("archivedAt");
  note.createdAt = dateOr(reader.requiredText("createdAt"));
  note.updatedAt = dateOr(reader.requiredText("updatedAt"));
  // Assigned without the fallback to `now`: an unreadable text leaves the note unarchived rather
  // than archived at a made-up time.
  if (archivedAt) note.archivedAt = parseV2DateText(archivedAt->toStdString());
  return note;
}

// Each optional is hashed with its has_value(), so an unset icon and an empty one, which compare
// unequal, feed different input. A field added to Note joins the defaulted operator== by itself
// but must be added here by hand.
size_t qHash(const Note& note, size_t seed) noexcept {
  size_t h = qHashMulti(seed, note.firestoreId.value_or(QString()), note.firestoreId.has_value(),
                        note.docId.value_or(QString()), note.docId.has_value(), note.userId, note.createdAt,
                        note.updatedAt, note.title, note.body, note.tags);
  // QMap iterates in key order, so equal maps hash alike however they were filled.
  for (auto it = note.properties.begin(); it != note.properties.end(); ++it)
    h = qHashMulti(h, it.key(), it.value());
  h = qHashMulti(h, note.icon.value_or(QString()), note.icon.has_value(), note.pinned,
                 note.archivedAt.value_or(0.0), note.archivedAt.has_value());
  // Each hash seeds the next, so the order of links counts, as it does in comparison.
  for (const LinkRef& link : note.outgoingLinks) h = qHash(link, h);
  return h;
}

}  // namespace mivo
