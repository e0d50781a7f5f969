/*
 * Converts notes and their links between the in-memory form, JSON and the profile records, and
 * derives the texts shown for a note. Encoding and decoding mirror each other: both use the same
 * key names and the same date form, so a change on one side needs the same change on the other.
 * Profile records take a separate path that copies field by field and brings the stored ids along,
 * which JSON does not. The text helpers split and shorten lines by code unit or by grapheme, and
 * the displayed title is built from them. The hash functions at the end cover the same fields, ids
 * included.
 */
#include "Notes/Note.hpp"

#include <QTextBoundaryFinder>
#include <cmath>

#include "Data/V2ProfileRecords.hpp"

namespace mivo {

using coding::CodingPath;
using coding::DateForm;
using coding::ObjectReader;

namespace {

// CR and LF each count as a break of their own, so "\r\n" is two breaks with an empty piece
// between them; callers have to skip empty pieces.
bool isLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Narrower than QString::trimmed(), which strips all Unicode white space: a no-break space stays.
bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

LinkTargetKind kindOf(V2NoteLinkKind kind) {
  switch (kind) {
    case V2NoteLinkKind::note:
      return LinkTargetKind::note;
    case V2NoteLinkKind::bookmark:
      return LinkTargetKind::bookmark;
    case V2NoteLinkKind::entity:
      return LinkTargetKind::entity;
    case V2NoteLinkKind::tag:
      return LinkTargetKind::tag;
  }
  // Reached only by a value outside the four enumerators; the switch has no default, so a compiler
  // can warn when a new kind is not handled.
  return LinkTargetKind::note;
}

}  // namespace

// These words are both the "kind" value in JSON and the prefix of LinkRef::id(), so changing one
// makes links encoded earlier fail to decode.
QString rawValue(LinkTargetKind kind) {
  switch (kind) {
    case LinkTargetKind::note:
      return QStringLiteral("note");
    case LinkTargetKind::bookmark:
      return QStringLiteral("bookmark");
    case LinkTargetKind::entity:
      return QStringLiteral("entity");
    case LinkTargetKind::tag:
      return QStringLiteral("tag");
  }
  return {};
}

// Searches by way of rawValue(), so the two directions cannot disagree, but a new kind must also
// be added to this list. The match is exact: "Note" gives nullopt.
std::optional<LinkTargetKind> linkTargetKindFromRawValue(const QString& raw) {
  for (LinkTargetKind kind :
       {LinkTargetKind::note, LinkTargetKind::bookmark, LinkTargetKind::entity, LinkTargetKind::tag}) {
    if (raw == rawValue(kind)) return kind;
  }
  return std::nullopt;
}

// The prefix keeps a note and a bookmark with the same target apart: target "42" gives "note:42"
// or "bookmark:42". Two links to one target share the id even when their rawText differs.
QString LinkRef::id() const { return rawValue(kind) + QLatin1Char(':') + targetId; }

nlohmann::json LinkRef::encode() const {
  nlohmann::json object = nlohmann::json::object();
  coding::put(object, "kind", rawValue(kind));
  coding::put(object, "targetId", targetId);
  coding::put(object, "rawText", rawText);
  coding::put(object, "displayTitle", displayTitle);
  return object;
}

LinkRef LinkRef::decode(const nlohmann::json& value, const CodingPath& path) {
  const ObjectReader reader(value, path);
  const QString kindText = reader.requiredText("kind");
  const auto kind = linkTargetKindFromRawValue(kindText);
  // An unknown kind is an error rather than a default, and the error carries the path to "kind"
  // within the surrounding document.
  if (!kind) {
    throw coding::JSONDecodingError(
        coding::JSONDecodingError::Kind::dataCorrupted, reader.pathTo("kind"),
        QStringLiteral("Cannot initialize LinkTargetKind from invalid String value ") + kindText);
  }
  return LinkRef{*kind, reader.requiredText("targetId"), reader.requiredText("rawText"),
                 reader.requiredText("displayTitle")};
}

// Presence decides, not content: a set but empty firestoreId still wins. Without either id the
// result is built from the user and the creation time, so user "u1" with createdAt 700000000 gives
// "u1_700000000". A time that does not convert to an integer gives "u1_0".
QString Note::id() const {
  if (firestoreId) return *firestoreId;
  if (docId) return *docId;
  const auto seconds = coding::checkedInt64(createdAt, true);
  return userId + QLatin1Char('_') + (seconds ? QString::number(*seconds) : QStringLiteral("0"));
}

// Cuts between graphemes, so a surrogate pair or a letter with its combining mark is not split.
// For "e", a combining acute and "x" with count 1, the first boundary is at 2 and both code units
// of the accented letter are kept.
QString leadingGraphemes(const QString& text, int count) {
  if (text.size() <= count) return text;  // never more graphemes than code units
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int taken = 0;
  while (taken < count) {
    // The text ran out before count was reached: it has many code units but few graphemes, so it
    // is returned whole.
    if (finder.toNextBoundary() < 0) return text;
    ++taken;
  }
  return text.left(finder.position());
}

QStringList nonEmptyLines(const QString& text) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    // The index runs one past the last character so that a final line without a break is stored
    // too; the size test must come first because at() may not be called there. "a\r\nb" gives "a"
    // and "b".
    if (i == text.size() || isLineBreak(text.at(i))) {
      if (i > start) lines.push_back(text.mid(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

QString trimmedBlanks(const QString& text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && isBlank(text.at(begin))) ++begin;
  while (end > begin && isBlank(text.at(end - 1))) --end;
  // For a text of blanks only, begin has met end, and the result is empty.
  return text.mid(begin, end - begin);
}

// A title from the body is cut to 80 graphemes, while the note's own title is returned at full
// length.
QString Note::displayTitle() const {
  QString trimmed = title.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  // Only the first non-empty line counts; find it without splitting the whole body.
  qsizetype start = 0;
  while (start < body.size() && isLineBreak(body.at(start))) ++start;
  // A first line of only spaces or tabs still counts as the first line, so the body "\n  \nPlan"
  // gives "Untitled".
  if (start < body.size()) {
    qsizetype end = start;
    while (end < body.size() && !isLineBreak(body.at(end))) ++end;
    const QString line = trimmedBlanks(body.mid(start, end - start));
    if (!line.isEmpty()) return leadingGraphemes(line, 80);
  }
  return QStringLiteral("Untitled");
}

// Tags a, b, c, d give "a · b · c", with no sign that more exist; nullopt lets the caller tell a
// note without tags.
std::optional<QString> Note::tagSummary() const {
  if (tags.isEmpty()) return std::nullopt;
  return tags.mid(0, 3).join(QStringLiteral(" \u00B7 "));
}

// firestoreId and docId are not written, so a note that went through encode() and decode() answers
// id() with the value built from user and creation time.
nlohmann::json Note::encode() const {
  nlohmann::json object = nlohmann::json::object();
  coding::put(object, "userId", userId);
  object["createdAt"] = coding::encodeDate(createdAt, DateForm::referenceSeconds);
  object["updatedAt"] = coding::encodeDate(updatedAt, DateForm::referenceSeconds);
  coding::put(object, "title", title);
  coding::put(object, "body", body);
  coding::put(object, "tags", tags);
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
  // Must precede the loop: key() on a JSON iterator is valid only for objects and throws for an
  // array.
  if (!props.is_object()) coding::typeMismatch(reader.pathTo("properties"), "Dictionary<String, String>");
  for (auto it = props.begin(); it != props.end(); ++it) {
    // Each entry gets its own path, so an error about a value names the property it belongs to.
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

// Unlike decode(), this keeps both ids, so id() stays the stored one.
Note Note::fromProfile(const V2ProfileNote& profile) {
  Note note;
  note.firestoreId = profile.firestoreId;
  note.docId = profile.docId;
  note.userId = profile.userId;
  note.createdAt = profile.createdAt;
  note.updatedAt = profile.updatedAt;
  note.title = profile.title;
  note.body = profile.body;
  note.tags = profile.tags;
  note.properties = profile.properties;
  note.icon = profile.icon;
  note.pinned = profile.pinned;
  note.archivedAt = profile.archivedAt;
  note.outgoingLinks.reserve(profile.outgoingLinks.size());
  for (const V2NoteLinkRef& link : profile.outgoingLinks)
    note.outgoingLinks.push_back(LinkRef{kindOf(link.kind), link.targetId, link.rawText, link.displayTitle});
  return note;
}

size_t qHash(const LinkRef& link, size_t seed) noexcept {
  return qHashMulti(seed, static_cast<int>(link.kind), link.targetId, link.rawText, link.displayTitle);
}

// Each optional is hashed together with its has_value(), since value_or() alone would make an
// unset icon and an empty one, or an unset archivedAt and 0.0, look the same.
size_t qHash(const Note& note, size_t seed) noexcept {
  size_t h = qHashMulti(seed, note.firestoreId.value_or(QString()), note.firestoreId.has_value(),
                        note.docId.value_or(QString()), note.docId.has_value(), note.userId, note.createdAt,
                        note.updatedAt, note.title, note.body, note.tags);
  for (auto it = note.properties.begin(); it != note.properties.end(); ++it)
    h = qHashMulti(h, it.key(), it.value());
  h = qHashMulti(h, note.icon.value_or(QString()), note.icon.has_value(), note.pinned,
                 note.archivedAt.value_or(0.0), note.archivedAt.has_value());
  // Each link is seeded with the hash so far, which makes the order of the links count.
  for (const LinkRef& link : note.outgoingLinks) h = qHash(link, h);
  return h;
}

}  // namespace mivo
