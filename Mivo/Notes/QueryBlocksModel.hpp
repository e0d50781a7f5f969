// QueryBlocksModel: the query cards of the body an editor shows, one row per block in body order.
// A body change is evaluated 0.25 s after the last keystroke (a note just opened at once), and a
// new revision of the notes or saves evaluates the body again; one evaluation runs at a time and
// the cards change only when an evaluation ends. Rows open the note or the save they stand for.
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QTimer>
#include <vector>

#include "Notes/QueryBlockEvaluator.hpp"

namespace mivo {

class QueryBlocksModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("from an editor's queries")
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  static constexpr int kDelayMs = 250;
  enum Role {
    RawRole = Qt::UserRole + 1,
    SummaryRole,
    FailedRole,   // the query could not be run
    MessageRole,  // then: the sentence to show
    ShapeRole,    // "table", "list" or "count"
    TotalRole,
    ColumnsRole,    // the column names, upper-cased
    ResultRowsRole  // per row {id, title, kind ("note" or "bookmark"), cells}
  };

  explicit QueryBlocksModel(QObject* parent = nullptr);

  // None: no cards.
  void setEvaluator(QueryBlockEvaluator* evaluator);
  // The body being edited; `now` evaluates it without the pause.
  void setBody(const QString& body, bool now);
  // Ends the pause now.
  void evaluateNow();
  QTimer& delayTimer() { return delay_; }
  bool evaluating() const { return running_; }
  int count() const { return static_cast<int>(cards_.size()); }
  const std::vector<QueryCard>& cards() const { return cards_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // A press on result row `row` of card `card`.
  Q_INVOKABLE void openRow(int card, int row);

 Q_SIGNALS:
  void countChanged();
  // An evaluation ended and its cards are shown.
  void evaluated();
  void openNote(const QString& id);
  void openBookmark(const QString& id);

 private:
  QCoro::Task<void> run();
  void show(std::vector<QueryCard> cards);

  QueryBlockEvaluator* evaluator_ = nullptr;
  QMetaObject::Connection revisionConnection_;
  QTimer delay_;
  QString body_;
  bool running_ = false;
  bool again_ = false;
  std::vector<QueryCard> cards_;
};

}  // namespace mivo
