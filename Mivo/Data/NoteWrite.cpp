/*
 * Keeps a note as it was, the same note with the changes laid on, and a bit for each changed
 * field. Changes enter through take; change turns the marked fields back into a patch, and over
 * merges them with a third note, the server's. The merge helpers all take base, local and remote
 * in that order, and a merged field goes into the patch only if it differs from the remote one.
 * The JSON form stores both notes and the bits, which is all a later merge needs.
 */
#include "Data/NoteWrite.hpp"

#include <QSet>
#include <algorithm>
#include <utility>

#include "Data/JSONCoding.hpp"
#include "Data/RecordEdit.hpp"

namespace mivo {

namespace {

// encodeJSON writes these bits as one number, so a stored write is read correctly only while each
// field keeps its bit.
enum Field : std::uint32_t {
  kTitle = 1U << 0U,
  kBody = 1U << 1U,
  kLinks = 1U << 2U,
  kTags = 1U << 3U,
  kProperties = 1U << 4U,
  kIcon = 1U << 5U,
  kPinned = 1U << 6U,
  kArchived = 1U << 7U,
};

QString mergedText(const QString& base, const QString& local, const QString& remote) {
  return RecordEdit::mergeField(base, local, remote, true).toString();
}

// A value only one side changed takes that side's; both changed, this write's.
template <class T>
T mergedValue(const T& base, const T& local, const T& remote) {
  // With base false, local true and remote false the result is true; with local still false,
  // whatever the server holds wins.
  return local == base ? remote : local;
}

// The server's tags with this write's additions and removals.
QStringList mergedTags(const QStringList& base, const QStringList& local, const QStringList& remote) {
  // Base [a, b], local [a, c] and remote [a, b, d] give [a, d, c]: b was removed here, d was added
  // on the server, and c is appended after the server's own order.
  QStringList merged;
  for (const QString& tag : remote)
    if (local.contains(tag) || !base.contains(tag)) merged << tag;
  for (const QString& tag : local)
    if (!base.contains(tag) && !merged.contains(tag)) merged << tag;
  return merged;
}

QMap<QString, QString> mergedProperties(const QMap<QString, QString>& base,
                                        const QMap<QString, QString>& local,
                                        const QMap<QString, QString>& remote) {
  QMap<QString, QString> merged = remote;
  // Keys found only in the remote map are not visited, so they stay as the server has them.
  QSet<QString> keys(base.keyBegin(), base.keyEnd());
  keys.unite(QSet<QString>(local.keyBegin(), local.keyEnd()));
  for (const QString& key : keys) {
    const auto before = base.constFind(key);
    const auto after = local.constFind(key);
    const bool had = before != base.constEnd(), has = after != local.constEnd();
    // The order of the tests matters: the iterators are dereferenced only when both point at an
    // entry. A key removed here goes even if the server changed its value.
    if (had == has && (!has || *before == *after)) continue;  // this write left the key alone
    if (has)
      merged.insert(key, *after);
    else
      merged.remove(key);
  }
  return merged;
}

std::vector<LinkRef> unitedLinks(std::vector<LinkRef> remote, const std::vector<LinkRef>& local) {
  for (const LinkRef& link : local)
    if (std::find(remote.begin(), remote.end(), link) == remote.end()) remote.push_back(link);
  return remote;
}

}  // namespace

// written_ copies base_ after the move into it, which relies on base_ being declared first.
NoteWrite::NoteWrite(Note base, const NotePatch& change) : base_(std::move(base)), written_(base_) {
  take(change);
}

// Bits are added and not cleared here, so a field set back to its base value still counts as
// changed.
void NoteWrite::take(const NotePatch& change) {
  change.applyTo(written_);
  const auto mark = [this](bool set, Field field) {
    if (set) fields_ |= field;
  };
  mark(change.title.has_value(), kTitle);
  mark(change.body.has_value(), kBody);
  mark(change.outgoingLinks.has_value(), kLinks);
  mark(change.tags.has_value(), kTags);
  mark(change.properties.has_value(), kProperties);
  mark(change.icon.has_value(), kIcon);
  mark(change.pinned.has_value(), kPinned);
  mark(change.archivedAt.has_value(), kArchived);
}

NotePatch NoteWrite::change() const {
  NotePatch out;
  const auto has = [this](Field field) { return (fields_ & field) != 0; };
  if (has(kTitle)) out.title = written_.title;
  if (has(kBody)) out.body = written_.body;
  if (has(kLinks)) out.outgoingLinks = written_.outgoingLinks;
  if (has(kTags)) out.tags = written_.tags;
  if (has(kProperties)) out.properties = written_.properties;
  // In a patch an unset icon means no change, so a removed icon is sent as an empty text.
  if (has(kIcon)) out.icon = written_.icon.value_or(QString());
  if (has(kPinned)) out.pinned = written_.pinned;
  if (has(kArchived)) out.archivedAt = written_.archivedAt;
  return out;
}

NotePatch NoteWrite::over(const Note& remote) const {
  NotePatch out;
  const auto has = [this](Field field) { return (fields_ & field) != 0; };
  // Skipping values the server already holds is what leaves the patch empty when nothing remains
  // to be sent.
  const auto send = [](auto& member, auto value, const auto& held) {
    if (value != held) member = std::move(value);
  };
  // Merged before the other fields because the links depend on it; with the body unmarked it
  // equals the remote body, so the links take the plain merge.
  const QString body = has(kBody) ? mergedText(base_.body, written_.body, remote.body) : remote.body;
  if (has(kTitle)) send(out.title, mergedText(base_.title, written_.title, remote.title), remote.title);
  if (has(kBody)) send(out.body, body, remote.body);
  if (has(kLinks)) {
    // A body holding both sides' texts holds both sides' links.
    const bool bothBodies = body != written_.body && body != remote.body;
    send(out.outgoingLinks,
         bothBodies ? unitedLinks(remote.outgoingLinks, written_.outgoingLinks)
                    : mergedValue(base_.outgoingLinks, written_.outgoingLinks, remote.outgoingLinks),
         remote.outgoingLinks);
  }
  if (has(kTags)) send(out.tags, mergedTags(base_.tags, written_.tags, remote.tags), remote.tags);
  if (has(kProperties))
    send(out.properties, mergedProperties(base_.properties, written_.properties, remote.properties),
         remote.properties);
  if (has(kIcon)) {
    const std::optional<QString> icon = mergedValue(base_.icon, written_.icon, remote.icon);
    if (icon != remote.icon) out.icon = icon.value_or(QString());
  }
  if (has(kPinned))
    send(out.pinned, mergedValue(base_.pinned, written_.pinned, remote.pinned), remote.pinned);
  if (has(kArchived))
    send(out.archivedAt, mergedValue(base_.archivedAt, written_.archivedAt, remote.archivedAt),
         remote.archivedAt);
  return out;
}

// The bits add up: a title write (1) followed by a tags write (8) has fields 9.
NoteWrite NoteWrite::then(const NotePatch& later) const {
  NoteWrite joined = *this;
  joined.take(later);
  return joined;
}

NoteWrite NoteWrite::beside() const {
  NoteWrite rest = *this;
  // Bits and values go together: fields 9 becomes 8, and the written text returns to the base so
  // that written() shows no change the bits have dropped.
  rest.fields_ &= ~(kTitle | kBody | kLinks);
  rest.written_.title = base_.title;
  rest.written_.body = base_.body;
  rest.written_.outgoingLinks = base_.outgoingLinks;
  return rest;
}

QByteArray NoteWrite::encodeJSON() const {
  nlohmann::json object = nlohmann::json::object();
  object["id"] = base_.id().toStdString();
  object["base"] = base_.encode();
  object["written"] = written_.encode();
  object["fields"] = fields_;
  return coding::dumpJSON(object);
}

NoteWrite NoteWrite::decodeJSON(const QByteArray& payload) {
  const nlohmann::json object = coding::parseJSON(payload);
  const coding::ObjectReader reader(object, {});
  const QString id = reader.requiredText("id");
  NoteWrite write;
  write.base_ = Note::decode(reader.required("base"));
  write.written_ = Note::decode(reader.required("written"));
  // The id is stored once, beside the notes, and has to be put back on both.
  write.base_.setStoredID(id);
  write.written_.setStoredID(id);
  const nlohmann::json& fields = reader.required("fields");
  if (!fields.is_number_unsigned()) coding::typeMismatch(reader.pathTo("fields"), "UInt32");
  write.fields_ = fields.get<std::uint32_t>();
  return write;
}

}  // namespace mivo
