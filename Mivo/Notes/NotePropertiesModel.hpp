// NotePropertiesModel: the shown properties of one note (every key but the hidden "dailyNote"),
// sorted by key (NFC, by Unicode scalar values, case-sensitive), redrawn from the store's copy.
// Updates, removals and additions go through the shared NotePropertyWriter, which sends the whole
// map with the hidden keys; nothing changes here before the store does. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <utility>
#include <vector>

namespace mivo {

class NoteService;
class NotePropertyWriter;

class NotePropertiesModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("from a note editor")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  enum Role { KeyRole = Qt::UserRole + 1, ValueRole };

  NotePropertiesModel(NoteService& notes, NotePropertyWriter& writer, QObject* parent = nullptr);

  static bool isHidden(const QString& key);
  // The key without tabs and space separators at either end (line breaks stay).
  static QString trimmedKey(const QString& key);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(rows_.size()); }

  void setNoteId(const QString& id);
  void rebuild();

  // Return in a value field: writes the value unless it equals the shown one (canonically).
  Q_INVOKABLE void updateProperty(const QString& key, const QString& value);
  Q_INVOKABLE void deleteProperty(const QString& key);
  // False when the trimmed key is empty (nothing written; the fields keep their text).
  Q_INVOKABLE bool addProperty(const QString& key, const QString& value);

 Q_SIGNALS:
  void countChanged();

 private:
  NoteService& notes_;
  NotePropertyWriter& writer_;
  QString noteId_;
  std::vector<std::pair<QString, QString>> rows_;
};

}  // namespace mivo
