/*
 * Shows one note's properties as rows of key and value, and passes edits on to the writer. The
 * rows change only in rebuild, which runs when the note id is set and on notesChanged, so an edit
 * appears here once the store holds it. Each edit is queued as a lambda that changes one key of
 * the map and holds its own copies of key and value.
 */
#include "Notes/NotePropertiesModel.hpp"

#include <algorithm>

#include "Notes/NotePropertyWriter.hpp"
#include "Notes/NoteService.hpp"

namespace mivo {

namespace {

bool isTrimmed(QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; }

}  // namespace

NotePropertiesModel::NotePropertiesModel(NoteService& notes, NotePropertyWriter& writer, QObject* parent)
    : QAbstractListModel(parent), notes_(notes), writer_(writer) {
  connect(&notes_, &NoteService::notesChanged, this, &NotePropertiesModel::rebuild);
}

bool NotePropertiesModel::isHidden(const QString& key) { return key == QLatin1String("dailyNote"); }

QString NotePropertiesModel::trimmedKey(const QString& key) {
  qsizetype from = 0;
  qsizetype to = key.size();
  while (from < to && isTrimmed(key.at(from))) ++from;
  while (to > from && isTrimmed(key.at(to - 1))) --to;
  return key.mid(from, to - from);
}

// The list is flat: a valid parent is itself a row and has no children.
int NotePropertiesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant NotePropertiesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const auto& [key, value] = rows_[static_cast<std::size_t>(index.row())];
  if (role == KeyRole) return key;
  if (role == ValueRole) return value;
  return {};
}

QHash<int, QByteArray> NotePropertiesModel::roleNames() const {
  return {{KeyRole, "propertyKey"}, {ValueRole, "propertyValue"}};
}

void NotePropertiesModel::setNoteId(const QString& id) {
  noteId_ = id;
  rebuild();
}

void NotePropertiesModel::rebuild() {
  std::vector<std::pair<QString, QString>> rows;
  // An id the store does not know leaves the rows empty, which clears what was shown before.
  if (const std::optional<Note> note = notes_.note(noteId_)) {
    for (auto it = note->properties.cbegin(); it != note->properties.cend(); ++it)
      if (!isHidden(it.key())) rows.emplace_back(it.key(), it.value());
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    // Compared as UCS-4 because QString's own order goes by UTF-16 units: U+1F600 starts with the
    // surrogate D83D and would come before U+FF5E, though its scalar value is higher.
    return a.first.normalized(QString::NormalizationForm_C).toUcs4() <
           b.first.normalized(QString::NormalizationForm_C).toUcs4();
  });
  // notesChanged also arrives when this note's properties are the same; stopping here spares the
  // views a reset, which would drop their current state.
  if (rows == rows_) return;
  // Worked out before the move below replaces the old rows.
  const bool countChanges = rows.size() != rows_.size();
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  if (countChanges) Q_EMIT countChanged();
}

void NotePropertiesModel::updateProperty(const QString& key, const QString& value) {
  const auto shown =
      std::find_if(rows_.begin(), rows_.end(), [&key](const auto& row) { return row.first == key; });
  // An "é" stored as one character equals an "e" with a combining accent, so such an edit writes
  // nothing. A key that is not among the rows passes on and is inserted.
  if (shown != rows_.end() && shown->second.normalized(QString::NormalizationForm_C) ==
                                  value.normalized(QString::NormalizationForm_C))
    return;
  writer_.enqueue(
      noteId_, [key, value](QMap<QString, QString>& map) { map.insert(key, value); },
      QStringLiteral("property update failed: "));
}

void NotePropertiesModel::deleteProperty(const QString& key) {
  writer_.enqueue(
      noteId_, [key](QMap<QString, QString>& map) { map.remove(key); },
      QStringLiteral("property delete failed: "));
}

bool NotePropertiesModel::addProperty(const QString& key, const QString& value) {
  const QString trimmed = trimmedKey(key);
  if (trimmed.isEmpty()) return false;
  // insert replaces the value if the map already has the trimmed key, so no second row appears for
  // it.
  writer_.enqueue(
      noteId_, [trimmed, value](QMap<QString, QString>& map) { map.insert(trimmed, value); },
      QStringLiteral("property add failed: "));
  // True means the change was queued, not that it was saved.
  return true;
}

}  // namespace mivo
