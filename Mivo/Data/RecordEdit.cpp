/*
 * Merges an edit with the server's record three ways, one dotted path at a time. mergedFields
 * settles each changed path, over drops those the server already agrees with, and bodyOver
 * rebuilds whole top-level members from the rest. Equality goes through same, so its rule decides
 * both the merge and whether a field is sent.
 */
#include "Data/RecordEdit.hpp"

#include <QStringList>
#include <utility>

namespace mivo {

namespace {

bool isTextLike(const QVariant& v) { return !v.isValid() || v.isNull() || v.typeId() == QMetaType::QString; }

QString textOf(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

// A text both sides changed: one that holds the other, else the server's, a blank line, and ours.
QString keptBoth(const QString& remote, const QString& local) {
  // An empty text is contained in the other, so the filled side wins. Containment also stops
  // repeats: "a" and "b" give "a\n\nb", and laying "b" over that again changes nothing.
  if (local.contains(remote)) return local;
  if (remote.contains(local)) return remote;
  return remote + QStringLiteral("\n\n") + local;
}

}  // namespace

RecordEdit::RecordEdit(RecordBase base, QVariantMap changed)
    : base_(std::move(base)), changed_(std::move(changed)) {}

bool RecordEdit::same(const QVariant& a, const QVariant& b, bool text) {
  if (text && isTextLike(a) && isTextLike(b)) return textOf(a) == textOf(b);
  // Outside texts an absent value equals a null one, but neither equals a present value such as 0.
  const bool aNone = !a.isValid() || a.isNull(), bNone = !b.isValid() || b.isNull();
  if (aNone || bNone) return aNone == bNone;
  return a == b;
}

QVariant RecordEdit::mergeField(const QVariant& base, const QVariant& local, const QVariant& remote,
                                bool text) {
  // This test comes first so that a field untouched here takes the server's value even when that
  // is absent.
  if (same(local, base, text)) return remote;
  if (same(remote, base, text) || same(remote, local, text)) return local;
  if (text && isTextLike(local) && isTextLike(remote)) return keptBoth(textOf(remote), textOf(local));
  return local;
}

QVariant RecordEdit::at(const QVariantMap& record, const QString& path) {
  const QStringList keys = path.split(QLatin1Char('.'));
  QVariant value = record;
  for (const QString& key : keys) {
    // A step into anything but a map answers invalid, the same as a missing key.
    if (value.typeId() != QMetaType::QVariantMap) return {};
    const QVariantMap map = value.toMap();
    const auto found = map.constFind(key);
    if (found == map.constEnd()) return {};
    value = *found;
  }
  return value;
}

void RecordEdit::setAt(QVariantMap& record, const QString& path, const QVariant& value) {
  const qsizetype dot = path.indexOf(QLatin1Char('.'));
  if (dot < 0) {
    record.insert(path, value);
    return;
  }
  const QString head = path.left(dot);
  const QVariant inner = record.value(head);
  // The nested map is a copy, so it is written back under its key after the recursion; a non-map
  // value there is replaced by a new map.
  QVariantMap member = inner.typeId() == QMetaType::QVariantMap ? inner.toMap() : QVariantMap();
  setAt(member, path.mid(dot + 1), value);
  record.insert(head, member);
}

QVariantMap RecordEdit::mergedFields(const QVariantMap& remote) const {
  QVariantMap merged;
  for (auto it = changed_.constBegin(); it != changed_.constEnd(); ++it) {
    const bool text = base_.texts.contains(it.key());
    merged.insert(it.key(), mergeField(base_.fields.value(it.key()), it.value(), at(remote, it.key()), text));
  }
  return merged;
}

QVariantMap RecordEdit::bodyOver(const QVariantMap& record, const QVariantMap& values) const {
  QVariantMap body;
  for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
    const QString head = it.key().section(QLatin1Char('.'), 0, 0);
    // Seeded once per member: for "details.a" and "details.b", seeding again at the second would
    // lose the first.
    if (!body.contains(head)) body.insert(head, record.value(head));
    setAt(body, it.key(), it.value());
  }
  return body;
}

QVariantMap RecordEdit::over(const QVariantMap& remote) const {
  QVariantMap moving;
  const QVariantMap merged = mergedFields(remote);
  for (auto it = merged.constBegin(); it != merged.constEnd(); ++it)
    if (!same(it.value(), at(remote, it.key()), base_.texts.contains(it.key())))
      moving.insert(it.key(), it.value());
  return bodyOver(remote, moving);
}

RecordEdit RecordEdit::then(const RecordEdit& later) const {
  RecordEdit joined = *this;
  for (auto it = later.changed_.constBegin(); it != later.changed_.constEnd(); ++it) {
    // Only a field new to the joined edit brings its base. For a text "a" to "b", then "b" to "c",
    // the base stays "a"; with "b", an unchanged server "a" would look like a foreign change and
    // merge to "a\n\nc".
    if (!joined.changed_.contains(it.key()))
      joined.base_.fields.insert(it.key(), later.base_.fields.value(it.key()));
    joined.changed_.insert(it.key(), it.value());
  }
  joined.base_.texts.unite(later.base_.texts);
  return joined;
}

RecordEdit RecordEdit::after(const RecordEdit& sent) const {
  RecordEdit rebased = *this;
  for (auto it = sent.changed_.constBegin(); it != sent.changed_.constEnd(); ++it)
    if (rebased.changed_.contains(it.key())) rebased.base_.fields.insert(it.key(), it.value());
  return rebased;
}

}  // namespace mivo
