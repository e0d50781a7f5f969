// CanvasPickerModel: the rows and keys of the "Add to canvas" sheet. It searches the notes and
// saves the canvas store hands out (already in memory; no request of its own): active notes
// first, then saves, each in its store's order, narrowed by the scope ("All", "Notes",
// "Bookmarks") and by plain lower-cased containment of the trimmed query (a note's display title
// or body; a save's stored title or summary), at most 200 rows. The highlight moves with the
// arrow keys and returns to the first row when the query or scope changes; a pick hands the
// item's id and kind on once. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <vector>

#include "Canvas/CanvasService.hpp"
#include "Data/EmptyListWords.hpp"

namespace mivo {

struct CanvasPickerRow {
  QString id;  // "note:" or "bookmark:" + refId
  QString title;
  std::optional<QString> subtitle;
  QString icon;
  CanvasNode::Kind kind = CanvasNode::Kind::note;
  QString refId;
  friend bool operator==(const CanvasPickerRow&, const CanvasPickerRow&) = default;
};

class CanvasPickerModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::CanvasService* service READ service WRITE setService NOTIFY serviceChanged)
  Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
  Q_PROPERTY(QString scope READ scope WRITE setScope NOTIFY scopeChanged)
  Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
  Q_PROPERTY(int count READ count NOTIFY rowsRefreshed)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY rowsRefreshed)
  // "loading", "noMatch", "unavailable" (the scope's notes or saves failed to load) or "nothing"
  // when there are no rows; empty otherwise.
  Q_PROPERTY(QString emptyState READ emptyState NOTIFY rowsRefreshed)
  // With no row and no query: why (a failed load's words, or that the scope holds nothing).
  Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY rowsRefreshed)
  Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY rowsRefreshed)
  Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY rowsRefreshed)

 public:
  enum class Scope { all, notes, bookmarks };
  enum Role {
    RowIdRole = Qt::UserRole + 1,
    TitleRole,
    SubtitleRole,
    IconRole,
    KindRole,
    KindLabelRole,
    RefIdRole
  };

  static constexpr int kRowLimit = 200;

  explicit CanvasPickerModel(QObject* parent = nullptr);

  static std::vector<CanvasPickerRow> rows(const std::vector<Note>& notes, const BookmarkRows& bookmarks,
                                           Scope scope, const QString& query);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  CanvasService* service() const { return service_; }
  void setService(CanvasService* service);
  QString query() const { return query_; }
  void setQuery(const QString& query);
  QString scope() const;
  void setScope(const QString& scope);
  int selectedIndex() const { return selected_; }
  int count() const { return static_cast<int>(rows_.size()); }
  bool isLoading() const { return service_ && service_->isLibraryLoading(); }
  QString emptyState() const;
  EmptyListWords emptyWords() const;
  QString emptyTitle() const { return emptyWords().title; }
  QString emptyMessage() const { return emptyWords().message; }
  QString emptySymbol() const { return emptyWords().symbol; }
  const std::vector<CanvasPickerRow>& currentRows() const { return rows_; }

  // A new presentation: empty query, scope "All", the first row, no pick yet.
  Q_INVOKABLE void restart();
  Q_INVOKABLE void moveDown();
  Q_INVOKABLE void moveUp();
  // Picks the highlighted row; false (nothing happens) when there is none.
  Q_INVOKABLE bool pickSelected();
  // Highlights and picks the row at `index`.
  Q_INVOKABLE bool pick(int index);

 Q_SIGNALS:
  void serviceChanged();
  void queryChanged();
  void scopeChanged();
  void selectedIndexChanged();
  void rowsRefreshed();
  // `kind` is "note" or "bookmark"; at most once per model.
  void picked(const QString& refId, const QString& kind);

 private:
  void rebuild();
  void setSelected(int index);

  QPointer<CanvasService> service_;
  QString query_;
  Scope scope_ = Scope::all;
  int selected_ = 0;
  bool didPick_ = false;
  std::vector<CanvasPickerRow> rows_;
};

}  // namespace mivo
