/*
 * Builds and reads the edit of one note field, with blank notes and absent notes treated alike
 * when written or read back.
 */
#include "Bookmarks/UserNoteEdit.hpp"

#include <utility>

#include "Data/V2SaveFields.hpp"

namespace mivo {

namespace {

QString userNoteField() {
  return QLatin1String(saveKey::details) + QLatin1Char('.') + QLatin1String(saveKey::userNote);
}

std::optional<QString> kept(const QString& note) {
  const QString text = note.trimmed();
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// An absent note becomes an explicit null, so the field stays in the map.
QVariant valueOf(const std::optional<QString>& note) {
  return note ? QVariant(*note) : QVariant::fromValue(nullptr);
}

}  // namespace

RecordEdit userNoteEdit(const std::optional<QString>& started, const QString& note) {
  // The base keeps the note as the editor opened it, untrimmed; the new value passes through kept.
  RecordBase base{{{userNoteField(), valueOf(started)}}, {userNoteField()}};
  return RecordEdit(std::move(base), {{userNoteField(), valueOf(kept(note))}});
}

std::optional<QString> userNoteOf(const QVariantMap& fields) {
  const QVariant value = fields.value(userNoteField());
  return kept(value.isNull() ? QString() : value.toString());
}

}  // namespace mivo
