// Mutations the server definitely refused: the outbox drops them from its queue, and the core
// keeps them in a list per owner so the application can show them instead of losing them
// silently. RefusedMutationSource is that list as the application reads it; any thread may
// call it (calls block). RefusedMutationsModel shows it: a list model on the main thread that
// loads on the thread pool; of reads that overlap it shows the one started last.
#pragma once

#include <qcoro/qcorotask.h>
#include <QAbstractListModel>
#include <QThreadPool>
#include <functional>
#include <optional>
#include <vector>

#include "Data/PendingChangeCollections.hpp"

namespace mivo {

// What queued changes the server refused for good say (%1: how many).
inline constexpr const char* kChangesRefused = "The server refused %1 queued change(s); they were not saved.";

struct RefusedMutation {
  QString id;
  QString method;
  QString path;
  double createdAtEpochSeconds = 0;
  qint64 attemptCount = 0;
  std::optional<QString> lastError;
};

// A queued edit the server refused when it was laid on its record (QueuedEdits), kept in the core's
// cache beside the outbox's own refusals, in this collection, one record each.
inline constexpr const char* kRefusedEditsCollection = pending_changes::kRefusedRecordEdits;
QByteArray encodeRefusedEdit(const RefusedMutation& refused);
// None for a payload that is not one.
std::optional<RefusedMutation> decodeRefusedEdit(const QByteArray& payload);

class RefusedMutationSource {
 public:
  virtual ~RefusedMutationSource() = default;
  // Oldest first.
  virtual std::vector<RefusedMutation> refusedMutations(const QString& ownerUID) = 0;
  virtual void clearRefusedMutations(const QString& ownerUID) = 0;
};

class CoreClientFactory;

// The core's own list and the refused queued edits its cache keeps, oldest first, read through the
// shared core client of the current mode; the application's own writes (BackgroundWrites) are not
// listed.
class CoreRefusedMutations : public RefusedMutationSource {
 public:
  explicit CoreRefusedMutations(CoreClientFactory& cores) : cores_(cores) {}
  std::vector<RefusedMutation> refusedMutations(const QString& ownerUID) override;
  void clearRefusedMutations(const QString& ownerUID) override;

 private:
  CoreClientFactory& cores_;
};

class RefusedMutationsModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
 public:
  enum Role { MethodRole = Qt::UserRole + 1, PathRole, CreatedAtRole, AttemptCountRole, LastErrorRole };

  // `owner` answers the current account id (none: nobody signed in, the list is empty).
  RefusedMutationsModel(RefusedMutationSource& source, QThreadPool& pool,
                        std::function<std::optional<QString>()> owner, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(rows_.size()); }

  QCoro::Task<void> refresh();
  QCoro::Task<void> clear();

 Q_SIGNALS:
  void countChanged();

 private:
  void replaceRows(std::vector<RefusedMutation> rows);

  RefusedMutationSource& source_;
  QThreadPool& pool_;
  std::function<std::optional<QString>()> owner_;
  std::vector<RefusedMutation> rows_;
  quint64 generation_ = 0;  // counts the reads started and the clears ended
};

}  // namespace mivo
