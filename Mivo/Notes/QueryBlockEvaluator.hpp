// QueryBlockEvaluator: runs the query blocks of note bodies on a thread pool, over one snapshot of
// the notes and saves per revision, and keeps each block's outcome for the revision it was
// computed at (a body retyped around its blocks costs no query). `notesChanged` and
// `savesChanged` start a new revision: the snapshot and the kept outcomes are dropped and
// `revisionChanged` tells the cards to ask again. A query the core rejects fails with the core's
// own sentence; any other failure with a fixed sentence, the details going to the log.
// `evaluateQuery` is pure and may run on any thread; the class lives on the main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/Note.hpp"
#include "MivoCore/Records.hpp"
#include "Notes/QueryRows.hpp"

namespace mivo {

// What one block evaluated to: the core's result, or the sentence its card shows.
struct QueryOutcome {
  std::optional<MivoCore::FfiQueryResult> result;
  QString failure;
};

// A block of a body with its outcome.
struct QueryCard {
  QString raw;
  std::shared_ptr<const QueryOutcome> outcome;
};

inline constexpr const char* kQueryFailedText = "This query could not be run.";

QueryOutcome evaluateQuery(const QString& raw, const QueryRowSet& rows);

class QueryBlockEvaluator : public QObject {
  Q_OBJECT

 public:
  // Kept outcomes per revision, at most; beyond it they are dropped and computed again.
  static constexpr int kMaxKeptOutcomes = 512;

  QueryBlockEvaluator(std::function<const std::vector<Note>&()> notes, std::function<BookmarkRows()> saves,
                      QThreadPool& pool, QObject* parent = nullptr);

  // The blocks of `body` in body order with their outcomes; finding and querying run on the pool.
  QCoro::Task<std::vector<QueryCard>> evaluate(QString body);
  quint64 revision() const { return revision_; }

 public Q_SLOTS:
  void notesChanged();
  void savesChanged();

 Q_SIGNALS:
  void revisionChanged();

 private:
  std::shared_ptr<const QueryRowSet> snapshot();
  void startRevision();

  std::function<const std::vector<Note>&()> notes_;
  std::function<BookmarkRows()> saves_;
  QThreadPool& pool_;
  quint64 revision_ = 0;
  std::shared_ptr<const QueryRowList<Note>> noteRows_;
  std::shared_ptr<const QueryRowList<Bookmark>> saveRows_;
  std::shared_ptr<const QueryRowSet> rows_;
  QHash<QString, std::shared_ptr<const QueryOutcome>> kept_;
};

}  // namespace mivo
