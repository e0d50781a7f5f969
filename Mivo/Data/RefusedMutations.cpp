/*
 * Joins two stores of refused changes, the edits kept as JSON in the core's cache and the core's
 * own refused mutations, into one list ordered by time and shown through a Qt model.
 * CoreRefusedMutations reads and clears both stores with plain calls, which RefusedMutationsModel
 * hands to offMain with its pool. The model swaps its rows after the await, and refresh and clear
 * share a generation count that discards overtaken reads.
 */
#include "Data/RefusedMutations.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdint>

#include "Data/BackgroundWrites.hpp"
#include "Data/CoreBytes.hpp"
#include "Data/CoreClientFactory.hpp"
#include "Data/OffMain.hpp"

namespace mivo {

// The id is not part of the payload: refusedMutations takes it from the cache record that holds
// these bytes.
QByteArray encodeRefusedEdit(const RefusedMutation& refused) {
  QJsonObject object{{QStringLiteral("method"), refused.method},
                     {QStringLiteral("path"), refused.path},
                     {QStringLiteral("createdAt"), refused.createdAtEpochSeconds},
                     {QStringLiteral("attemptCount"), refused.attemptCount}};
  if (refused.lastError) object.insert(QStringLiteral("lastError"), *refused.lastError);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<RefusedMutation> decodeRefusedEdit(const QByteArray& payload) {
  // Bytes that don't parse give an empty object, which then fails the check on method and path
  // instead of becoming a blank row.
  const QJsonObject object = QJsonDocument::fromJson(payload).object();
  RefusedMutation refused;
  refused.method = object.value(QStringLiteral("method")).toString();
  refused.path = object.value(QStringLiteral("path")).toString();
  if (refused.method.isEmpty() || refused.path.isEmpty()) return std::nullopt;
  refused.createdAtEpochSeconds = object.value(QStringLiteral("createdAt")).toDouble();
  refused.attemptCount = object.value(QStringLiteral("attemptCount")).toInteger();
  // An absent error stays none, while an empty string is kept as an error.
  if (const QJsonValue error = object.value(QStringLiteral("lastError")); error.isString())
    refused.lastError = error.toString();
  return refused;
}

std::vector<RefusedMutation> CoreRefusedMutations::refusedMutations(const QString& ownerUID) {
  constexpr std::uint32_t kMostKept = 100000;
  std::vector<RefusedMutation> rows;
  const auto core = cores_.sharedCoreClient();
  for (const auto& kept :
       core->cacheLoadRecords(ownerUID.toStdString(), kRefusedEditsCollection, kMostKept)) {
    // An entry that can't be decoded is skipped, so the others are still listed.
    if (auto refused = decodeRefusedEdit(qtBytes(kept.payload))) {
      refused->id = QString::fromStdString(kept.id);
      rows.push_back(std::move(*refused));
    }
  }
  for (const auto& queued : core->refusedMutations(ownerUID.toStdString())) {
    // Refused background writes are told by their idempotency key and left out of the list.
    if (isBackgroundWrite(queued.idempotencyKey)) continue;
    RefusedMutation row;
    row.id = QString::fromStdString(queued.id);
    row.method = QString::fromStdString(queued.method);
    row.path = QString::fromStdString(queued.path);
    row.createdAtEpochSeconds = queued.createdAtEpochSecs;
    row.attemptCount = queued.attemptCount;
    if (queued.lastError) row.lastError = QString::fromStdString(*queued.lastError);
    rows.push_back(std::move(row));
  }
  // Oldest first; being stable, the sort leaves a cached edit ahead of a queued change with the
  // same time, since the edits were added first.
  std::stable_sort(rows.begin(), rows.end(), [](const RefusedMutation& a, const RefusedMutation& b) {
    return a.createdAtEpochSeconds < b.createdAtEpochSeconds;
  });
  return rows;
}

void CoreRefusedMutations::clearRefusedMutations(const QString& ownerUID) {
  const auto core = cores_.sharedCoreClient();
  core->clearRefusedMutations(ownerUID.toStdString());
  // Replacing the collection with no records empties it. Both stores need clearing, or the next
  // read would list the remaining one's rows again.
  core->cacheReplaceRecords(ownerUID.toStdString(), kRefusedEditsCollection, {});
}

RefusedMutationsModel::RefusedMutationsModel(RefusedMutationSource& source, QThreadPool& pool,
                                             std::function<std::optional<QString>()> owner, QObject* parent)
    : QAbstractListModel(parent), source_(source), pool_(pool), owner_(std::move(owner)) {}

int RefusedMutationsModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a valid parent has no children.
  return parent.isValid() ? 0 : count();
}

QVariant RefusedMutationsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const RefusedMutation& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case MethodRole:
      return row.method;
    // The display role shares the path, so a plain view shows it without knowing the custom roles.
    case Qt::DisplayRole:
    case PathRole:
      return row.path;
    case CreatedAtRole:
      return row.createdAtEpochSeconds;
    case AttemptCountRole:
      return row.attemptCount;
    case LastErrorRole:
      return row.lastError ? QVariant(*row.lastError) : QVariant();
    default:
      return {};
  }
}

QHash<int, QByteArray> RefusedMutationsModel::roleNames() const {
  return {{MethodRole, "method"},
          {PathRole, "path"},
          {CreatedAtRole, "createdAt"},
          {AttemptCountRole, "attemptCount"},
          {LastErrorRole, "lastError"}};
}

void RefusedMutationsModel::replaceRows(std::vector<RefusedMutation> rows) {
  // The count is taken before the move and compared after the reset, so listeners of countChanged
  // already see the new rows, and equal sizes emit nothing.
  const int before = count();
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
  if (count() != before) Q_EMIT countChanged();
}

QCoro::Task<void> RefusedMutationsModel::refresh() {
  // The account is looked up when the load runs, not when refresh is called. With none the answer
  // is empty, which clears the shown rows. The source is captured by reference and must outlive
  // the load.
  auto load = [&source = source_, owner = owner_]() -> std::vector<RefusedMutation> {
    const auto account = owner();
    if (!account) return {};
    return source.refusedMutations(*account);
  };
  // Reads overlap: only the latest one started is shown, whichever answers last.
  const quint64 read = ++generation_;
  std::vector<RefusedMutation> rows = co_await offMain(pool_, std::move(load));
  // If reads 1 and 2 overlap, the count stands at 2 and read 1 is dropped even when it answers
  // last.
  if (read == generation_) replaceRows(std::move(rows));
}

QCoro::Task<void> RefusedMutationsModel::clear() {
  auto clearAll = [&source = source_, owner = owner_] {
    if (const auto account = owner()) source.clearRefusedMutations(*account);
  };
  co_await offMain(pool_, std::move(clearAll));
  // A read begun before the clear ended may still answer: it is not shown.
  ++generation_;
  // The rows are emptied also when no account was found and nothing was cleared in the source.
  replaceRows({});
}

}  // namespace mivo
