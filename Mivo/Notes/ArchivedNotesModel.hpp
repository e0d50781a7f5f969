// ArchivedNotesModel: the rows of the archive page: the archived notes, newest archive first,
// narrowed by a search over the display title, the plain body and the tags (lower-cased
// substrings); the page's state; restore and permanent delete through NoteService, whose
// failures are reported once each. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <vector>

#include "Data/Note.hpp"

namespace mivo {

class NoteService;

class ArchivedNotesModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("from Notes")
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(int count READ count NOTIFY layoutRefreshed)
  Q_PROPERTY(QString state READ state NOTIFY layoutRefreshed)
  // While "unavailable": why the notes' load failed.
  Q_PROPERTY(QString loadFailure READ loadFailure NOTIFY layoutRefreshed)

 public:
  enum Role { NoteIdRole = Qt::UserRole + 1, TitleRole, IconRole, ArchivedRole, SourceRole };

  explicit ArchivedNotesModel(NoteService& notes, QObject* parent = nullptr);

  static std::vector<std::size_t> visibleNotes(const std::vector<Note>& notes, const QString& query);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QString query() const { return query_; }
  void setQuery(const QString& query);
  int count() const { return static_cast<int>(rows_.size()); }
  QString state() const;
  QString loadFailure() const;

  Q_INVOKABLE void restore(const QString& id);
  Q_INVOKABLE void deletePermanently(const QString& id);
  Q_INVOKABLE void select(const QString& id) { Q_EMIT noteSelected(id); }

 Q_SIGNALS:
  void queryChanged();
  void layoutRefreshed();
  void noteSelected(const QString& id);
  void actionFailed(const QString& message);

 private:
  void rebuild();

  NoteService& notes_;
  QString query_;
  std::vector<std::size_t> rows_;
};

}  // namespace mivo
