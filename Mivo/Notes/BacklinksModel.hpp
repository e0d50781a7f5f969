// BacklinksModel: the notes that link to one target (a note or a save), in the store's order,
// each with its icon, display title and a snippet: the first line of its plain text that
// mentions the target's title (any case), else its first non-blank line. Recomputed whenever
// the notes or the saves change. With none: why (the notes' failed load, or that no note links
// here). Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <optional>
#include <vector>

#include "Data/EmptyListWords.hpp"
#include "Data/Note.hpp"

namespace mivo {

class NoteService;
class LinkGraphService;

class BacklinksModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("from Notes")
  Q_PROPERTY(
      QString targetKind READ targetKind WRITE setTargetKind NOTIFY targetChanged)  // "note" or "bookmark"
  Q_PROPERTY(QString targetId READ targetId WRITE setTargetId NOTIFY targetChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY countChanged)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY countChanged)
  Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY countChanged)
  Q_PROPERTY(bool emptyIsFailure READ emptyIsFailure NOTIFY countChanged)

 public:
  enum Role { NoteIdRole = Qt::UserRole + 1, TitleRole, IconRole, SnippetRole, AccessibleValueRole };

  BacklinksModel(NoteService& notes, LinkGraphService& graph, QObject* parent = nullptr);

  // `targetTitle` empty when the target is unknown.
  static std::optional<QString> snippet(const Note& linking, const QString& targetTitle);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  QString targetKind() const { return kind_; }
  void setTargetKind(const QString& kind);
  QString targetId() const { return id_; }
  void setTargetId(const QString& id);
  int count() const { return static_cast<int>(rows_.size()); }
  EmptyListWords emptyWords() const;
  QString emptyTitle() const { return emptyWords().title; }
  QString emptyMessage() const { return emptyWords().message; }
  QString emptySymbol() const { return emptyWords().symbol; }
  bool emptyIsFailure() const { return emptyWords().failed; }

 public Q_SLOTS:
  void rebuild();

 Q_SIGNALS:
  void targetChanged();
  void countChanged();

 private:
  QString targetTitle() const;

  NoteService& notes_;
  LinkGraphService& graph_;
  QString kind_ = QStringLiteral("note");
  QString id_;
  std::vector<Note> rows_;
  std::vector<std::optional<QString>> snippets_;
};

}  // namespace mivo
