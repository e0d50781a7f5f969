/*
 * Brings body edits, evaluator changes and new revisions together in `run`, which awaits the
 * evaluator and passes the cards to `show`. Edits and revisions go through the restartable
 * `delay_` timer, while `evaluateNow` skips it. `running_` and `again_` keep evaluations from
 * overlapping without losing the latest body.
 */
#include "Notes/QueryBlocksModel.hpp"

#include <QPointer>

#include "Data/AppLog.hpp"
#include "Notes/QueryBlock.hpp"

namespace mivo {

namespace {

QString shapeName(MivoCore::FfiResultShape shape) {
  switch (shape) {
    case MivoCore::FfiResultShape::table:
      return QStringLiteral("table");
    case MivoCore::FfiResultShape::list:
      return QStringLiteral("list");
    case MivoCore::FfiResultShape::count:
      return QStringLiteral("count");
  }
  return {};
}

// Outcomes are compared by pointer, not by content. Within one revision a kept outcome is the same
// object, so an edit around the blocks compares equal; an outcome computed anew counts as a change
// even when its rows are alike.
bool sameCards(const std::vector<QueryCard>& a, const std::vector<QueryCard>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const QueryCard& x, const QueryCard& y) {
    return x.raw == y.raw && x.outcome == y.outcome;
  });
}

}  // namespace

QueryBlocksModel::QueryBlocksModel(QObject* parent) : QAbstractListModel(parent) {
  delay_.setSingleShot(true);
  delay_.setInterval(kDelayMs);
  // The returned task is dropped: a QCoro task starts at once and runs on without its handle, so
  // `run` has to guard against the model's end itself.
  connect(&delay_, &QTimer::timeout, this, [this] { run(); });
}

void QueryBlocksModel::setEvaluator(QueryBlockEvaluator* evaluator) {
  // Without this, the former evaluator's revisions would go on starting the timer.
  disconnect(revisionConnection_);
  evaluator_ = evaluator;
  if (evaluator_)
    revisionConnection_ =
        connect(evaluator_, &QueryBlockEvaluator::revisionChanged, this, [this] { delay_.start(); });
  // With no evaluator this run ends with an empty list, which clears the cards.
  evaluateNow();
}

void QueryBlocksModel::setBody(const QString& body, bool now) {
  body_ = body;
  if (now)
    evaluateNow();
  else
    delay_.start();
}

void QueryBlocksModel::evaluateNow() {
  delay_.stop();
  run();
}

QCoro::Task<void> QueryBlocksModel::run() {
  if (running_) {
    // The running loop sees this flag and goes round once more with the newest `body_`; ten calls
    // during one await still cost one extra round.
    again_ = true;
    co_return;
  }
  const QPointer<QueryBlocksModel> self(this);
  running_ = true;
  do {
    // Cleared before the await, so that a change arriving during it is noticed by the loop
    // condition.
    again_ = false;
    std::vector<QueryCard> cards;
    bool done = true;
    try {
      if (evaluator_) cards = co_await evaluator_->evaluate(body_);
    } catch (const std::exception& error) {
      // Out of memory at worst; the cards stay as they were until the next change.
      qCCritical(AppLog::notes, "Query blocks not evaluated: %s", error.what());
      done = false;
    }
    // The model may have been destroyed during the await; no member may be touched before this
    // check.
    if (!self) co_return;
    if (done) show(std::move(cards));
  } while (again_);
  // Reset before the signal, so a listener reads `evaluating()` as false and can start a new run.
  running_ = false;
  Q_EMIT evaluated();
}

void QueryBlocksModel::show(std::vector<QueryCard> cards) {
  // Equal cards cause no reset, so the view keeps its delegates while the user types around the
  // blocks.
  if (sameCards(cards, cards_)) return;
  // Compared before the move below replaces the old cards; the signal waits until the reset is
  // over, when `count()` is the new one.
  const bool countChanges = cards.size() != cards_.size();
  beginResetModel();
  cards_ = std::move(cards);
  endResetModel();
  if (countChanges) Q_EMIT countChanged();
}

int QueryBlocksModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant QueryBlocksModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count()) return {};
  const QueryCard& card = cards_[static_cast<size_t>(index.row())];
  const QueryOutcome& outcome = *card.outcome;
  // These roles answer for failed cards too. The ones in the second switch need a result and give
  // an invalid value without one.
  switch (role) {
    case RawRole:
      return card.raw;
    case SummaryRole:
      return QueryBlock::summary(card.raw);
    case FailedRole:
      return !outcome.result.has_value();
    case MessageRole:
      return outcome.failure;
    default:
      break;
  }
  if (!outcome.result) return {};
  const MivoCore::FfiQueryResult& result = *outcome.result;
  switch (role) {
    case ShapeRole:
      return shapeName(result.shape);
    case TotalRole:
      return static_cast<int>(result.total);
    case ColumnsRole: {
      QStringList columns;
      for (const std::string& column : result.columns) columns << QString::fromStdString(column).toUpper();
      return columns;
    }
    case ResultRowsRole: {
      QVariantList rows;
      rows.reserve(static_cast<qsizetype>(result.rows.size()));
      for (const MivoCore::FfiQueryResultRow& row : result.rows) {
        QStringList cells;
        for (const std::string& cell : row.cells) cells << QString::fromStdString(cell);
        rows.push_back(QVariantMap{
            {QStringLiteral("id"), QString::fromStdString(row.id)},
            {QStringLiteral("title"), QString::fromStdString(row.title)},
            {QStringLiteral("kind"), row.kind == MivoCore::FfiRowKind::bookmark ? QStringLiteral("bookmark")
                                                                                : QStringLiteral("note")},
            {QStringLiteral("cells"), cells}});
      }
      return rows;
    }
    default:
      return {};
  }
}

QHash<int, QByteArray> QueryBlocksModel::roleNames() const {
  return {{RawRole, "raw"},         {SummaryRole, "summary"},      {FailedRole, "failed"},
          {MessageRole, "message"}, {ShapeRole, "shape"},          {TotalRole, "total"},
          {ColumnsRole, "columns"}, {ResultRowsRole, "resultRows"}};
}

void QueryBlocksModel::openRow(int card, int row) {
  // Indexes outside the current cards or rows are ignored, as is a press on a card whose query
  // failed.
  if (card < 0 || card >= count()) return;
  const QueryOutcome& outcome = *cards_[static_cast<size_t>(card)].outcome;
  if (!outcome.result || row < 0 || row >= static_cast<int>(outcome.result->rows.size())) return;
  const MivoCore::FfiQueryResultRow& hit = outcome.result->rows[static_cast<size_t>(row)];
  const QString id = QString::fromStdString(hit.id);
  if (hit.kind == MivoCore::FfiRowKind::bookmark)
    Q_EMIT openBookmark(id);
  else
    Q_EMIT openNote(id);
}

}  // namespace mivo
