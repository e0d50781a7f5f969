/*
 * Evaluates a body in three steps: `evaluate` takes the row snapshot, hands the pool its own
 * copies of everything it reads, and lays the newly computed outcomes into the kept ones after the
 * await. Row lists are built on first need and shared by pointer, so work already running keeps
 * its rows when a change resets the members.
 */
#include "Notes/QueryBlockEvaluator.hpp"

#include <QPointer>

#include "Data/AppLog.hpp"
#include "Data/OffMain.hpp"
#include "MivoCore/Functions.hpp"
#include "Notes/QueryBlock.hpp"

namespace mivo {

namespace {

// What the pool hands back: the cards to show, and apart from them the outcomes that were not kept
// before, which are the ones to store.
struct EvaluatedBody {
  std::vector<QueryCard> cards;
  std::vector<std::pair<QString, std::shared_ptr<const QueryOutcome>>> computed;
};

}  // namespace

QueryOutcome evaluateQuery(const QString& raw, const QueryRowSet& rows) {
  const QByteArray text = raw.toUtf8();
  // A view into `text`, which therefore has to stay alive until the query has run.
  const std::string_view query(text.constData(), static_cast<size_t>(text.size()));
  try {
    const MivoCore::FfiQuerySource source = MivoCore::querySource(query);
    return {MivoCore::runQuery(query, rows.rows(source)), {}};
  } catch (const MivoCore::MivoError& error) {
    // The query language's messages are sentences written for the user; other cases are not.
    if (error.errorCase() == MivoCore::MivoError::Case::Query)
      return {std::nullopt, QString::fromStdString(error.message())};
    qCCritical(AppLog::notes, "A query block failed: %s",
               qUtf8Printable(QString::fromStdString(error.errorDescription())));
  } catch (const std::exception& error) {
    qCCritical(AppLog::notes, "A query block failed: %s", error.what());
  }
  return {std::nullopt, QString::fromLatin1(kQueryFailedText)};
}

QueryBlockEvaluator::QueryBlockEvaluator(std::function<const std::vector<Note>&()> notes,
                                         std::function<BookmarkRows()> saves, QThreadPool& pool,
                                         QObject* parent)
    : QObject(parent), notes_(std::move(notes)), saves_(std::move(saves)), pool_(pool) {}

void QueryBlockEvaluator::notesChanged() {
  // Only the note rows go; the save rows stay and serve the next snapshot as they are.
  noteRows_.reset();
  startRevision();
}

void QueryBlockEvaluator::savesChanged() {
  saveRows_.reset();
  startRevision();
}

void QueryBlockEvaluator::startRevision() {
  // The new number also tells evaluations still in flight that their outcomes are out of date.
  ++revision_;
  rows_.reset();
  kept_.clear();
  Q_EMIT revisionChanged();
}

std::shared_ptr<const QueryRowSet> QueryBlockEvaluator::snapshot() {
  if (!noteRows_) noteRows_ = std::make_shared<const QueryRowList<Note>>(notes_());
  if (!saveRows_) saveRows_ = std::make_shared<const QueryRowList<Bookmark>>(saves_());
  if (!rows_) rows_ = std::make_shared<const QueryRowSet>(noteRows_, saveRows_);
  return rows_;
}

QCoro::Task<std::vector<QueryCard>> QueryBlockEvaluator::evaluate(QString body) {
  if (!body.contains(QLatin1String("{{"))) co_return {};
  const QPointer<QueryBlockEvaluator> self(this);
  const quint64 revision = revision_;
  // A named lambda: a temporary one inside the co_await expression would be destroyed twice.
  auto work = [body = std::move(body), rows = snapshot(), kept = kept_]() {
    EvaluatedBody out;
    QHash<QString, std::shared_ptr<const QueryOutcome>> fresh;
    for (QueryBlock::Match& match : QueryBlock::matches(body)) {
      // Kept outcomes come first, then those of this same body, so a block repeated in one body
      // runs once and its cards share one outcome.
      std::shared_ptr<const QueryOutcome> outcome = kept.value(match.raw);
      if (!outcome) outcome = fresh.value(match.raw);
      if (!outcome) {
        outcome = std::make_shared<const QueryOutcome>(evaluateQuery(match.raw, *rows));
        fresh.insert(match.raw, outcome);
        out.computed.emplace_back(match.raw, outcome);
      }
      // The raw text is moved last because the lookups and inserts above use it as their key.
      out.cards.push_back({std::move(match.raw), std::move(outcome)});
    }
    return out;
  };
  EvaluatedBody evaluated = co_await offMain(pool_, std::move(work));
  // The evaluator may be gone after the await, or its data may have changed; the cards are still
  // returned then, but nothing is kept.
  if (self && revision_ == revision) {
    // With 510 kept and 3 new the sum 513 passes 512, so the hash is emptied and then holds just
    // the 3.
    if (kept_.size() + static_cast<qsizetype>(evaluated.computed.size()) > kMaxKeptOutcomes) kept_.clear();
    for (auto& [raw, outcome] : evaluated.computed) kept_.emplace(raw, std::move(outcome));
  }
  co_return std::move(evaluated.cards);
}

}  // namespace mivo
