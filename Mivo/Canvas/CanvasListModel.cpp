/*
 * Presents the service's canvases as a flat list, filtered by the query. The model stores only row
 * numbers into the service's list and reads titles, counts and dates from there on demand, so
 * rebuild() has to run whenever that list or the query changes. rowsRefreshed follows each rebuild
 * and each change of the loading or failure state. Creating a canvas runs as a coroutine that ends
 * in select(), the same path a chosen row takes.
 */
#include "Canvas/CanvasListModel.hpp"

#include <QDateTime>
#include <optional>

#include "Data/AppLog.hpp"
#include "Data/CountText.hpp"
#include "Data/EpochSeconds.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/ServiceError.hpp"
#include "Notes/NotesListModel.hpp"

namespace mivo {

namespace {

// Decomposed, without combining marks, case-folded.
QString folded(const QString& text) {
  // Splits an accented letter into its base letter and marks, and the loop then drops the marks:
  // "É" becomes "E" and is folded to "e", so a query of "e" finds it.
  const QString decomposed = text.normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(decomposed.size());
  for (const QChar c : decomposed) {
    const auto category = c.category();
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ||
        category == QChar::Mark_SpacingCombining)
      continue;
    out.append(c);
  }
  return out.toCaseFolded();
}

}  // namespace

CanvasListModel::CanvasListModel(QObject* parent) : QAbstractListModel(parent) {}

bool CanvasListModel::containsFolded(const QString& text, const QString& query) {
  return folded(text).contains(folded(query));
}

// Returns positions in `canvases`, in their order, not copies. A query of blanks alone keeps every
// canvas.
std::vector<std::size_t> CanvasListModel::filtered(const std::vector<MivoCanvas>& canvases,
                                                   const QString& query) {
  const QString trimmed = query.trimmed();
  std::vector<std::size_t> rows;
  rows.reserve(canvases.size());
  const QString needle = folded(trimmed);
  for (std::size_t i = 0; i < canvases.size(); ++i)
    if (trimmed.isEmpty() || folded(canvases[i].displayTitle()).contains(needle)) rows.push_back(i);
  return rows;
}

void CanvasListModel::setService(CanvasService* service) {
  if (service_ == service) return;
  // Without this, the old service would go on triggering rebuilds of a list it no longer supplies.
  if (service_) disconnect(service_, nullptr, this, nullptr);
  service_ = service;
  if (service_) {
    connect(service_, &CanvasService::canvasesChanged, this, &CanvasListModel::rebuild);
    // Loading and failure do not affect which rows exist, so these two only announce a refresh and
    // leave the view's rows without a reset.
    connect(service_, &CanvasService::isLoadingChanged, this, &CanvasListModel::rowsRefreshed);
    connect(service_, &CanvasService::loadFailureChanged, this, &CanvasListModel::rowsRefreshed);
  }
  Q_EMIT serviceChanged();
  rebuild();
}

void CanvasListModel::setQuery(const QString& query) {
  if (query_ == query) return;
  query_ = query;
  Q_EMIT queryChanged();
  rebuild();
}

void CanvasListModel::rebuild() {
  beginResetModel();
  // Replaced inside the reset, so views drop their old indexes along with the old positions.
  rows_ = service_ ? filtered(service_->canvases(), query_) : std::vector<std::size_t>{};
  endResetModel();
  Q_EMIT rowsRefreshed();
}

QString CanvasListModel::state() const {
  // Looks at the service's whole list, not the filtered rows. Loading and failure therefore show
  // only while there are no canvases at all, a reload keeps the table, and "noMatch" means that
  // the query ruled out each canvas.
  const bool empty = !service_ || service_->canvases().empty();
  const bool loading = service_ && service_->isLoading();
  if (empty) {
    if (loading) return QStringLiteral("loading");
    return emptyWords().failed ? QStringLiteral("unavailable") : QStringLiteral("empty");
  }
  return rows_.empty() ? QStringLiteral("noMatch") : QStringLiteral("table");
}

EmptyListWords CanvasListModel::emptyWords() const {
  return EmptyListWords::of(service_ ? service_->loadFailure() : QString(),
                            {QStringLiteral("Canvases"), QStringLiteral("canvases")},
                            {QStringLiteral("No canvases yet"),
                             QStringLiteral("Create a plane for notes, saves, drawings, and connections."),
                             QStringLiteral("rectangle.3.group")});
}

int CanvasListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row, and rows in a flat list have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant CanvasListModel::data(const QModelIndex& index, int role) const {
  if (!service_ || !index.isValid() || index.row() >= count()) return {};
  const std::size_t at = rows_[static_cast<std::size_t>(index.row())];
  // The stored positions date from the last rebuild, so one may lie past the end if the service's
  // list has become shorter since.
  if (at >= service_->canvases().size()) return {};
  const MivoCanvas& canvas = service_->canvases()[at];
  // Called only by the two roles that need it. The clock is read each time, so the text is
  // relative to the moment the view asks.
  const auto updated = [&canvas] {
    const double now = epochSecondsNow();
    return NotesListModel::relativeDate(canvas.updatedAt, now);
  };
  switch (role) {
    case CanvasIdRole:
      return canvas.id();
    case Qt::DisplayRole:
    case TitleRole:
      return canvas.displayTitle();
    case ItemCountRole:
      return static_cast<int>(canvas.nodes.size());
    case UpdatedRole:
      return updated();
    case AccessibleValueRole:
      return QStringLiteral("%1 items, updated %2").arg(countText(std::ssize(canvas.nodes)), updated());
    default:
      return {};
  }
}

QHash<int, QByteArray> CanvasListModel::roleNames() const {
  return {{CanvasIdRole, "canvasId"},
          {TitleRole, "title"},
          {ItemCountRole, "itemCount"},
          {UpdatedRole, "updated"},
          {AccessibleValueRole, "accessibleValue"}};
}

void CanvasListModel::setShowCreateError(bool show) {
  if (showCreateError_ == show) return;
  showCreateError_ = show;
  Q_EMIT createErrorChanged();
}

void CanvasListModel::setCreating(bool creating) {
  if (creating_ == creating) return;
  creating_ = creating;
  Q_EMIT creatingChanged();
}

void CanvasListModel::select(const QString& id) {
  // Listeners hear of the choice before the service is told to open the canvas.
  Q_EMIT canvasSelected(id);
  if (service_) service_->open(id);
}

void CanvasListModel::createAndOpenCanvas() {
  // A second request while one is running is ignored.
  if (creating_ || !service_) return;
  setCreating(true);
  // The lambda is a temporary that is gone while the coroutine may still be suspended, so captures
  // would dangle. Parameters are copied into the coroutine's frame and live as long as it does.
  // The QPointers turn null if the model or the service is destroyed meanwhile.
  [](QPointer<CanvasListModel> self, QPointer<CanvasService> service) -> QCoro::Task<void> {
    QString id;
    std::optional<QString> failure;
    try {
      id = co_await service->createCanvas(QStringLiteral("New Canvas"));
    } catch (const ServiceError& error) {
      failure = error.userMessage();
    } catch (const std::exception& error) {
      failure = failureSentence(error);
    }
    if (failure) {
      qCCritical(AppLog::canvasListView, "create failed: %s", qUtf8Printable(*failure));
      // The model may have been destroyed during the wait; the failure is logged first, so it is
      // recorded even then.
      if (!self) co_return;
      self->createError_ = *failure;
      // Set directly instead of through setShowCreateError(), which returns early if the flag is
      // already up. This way the signal goes out once, with the new text and the flag both in
      // place.
      self->showCreateError_ = true;
      Q_EMIT self->createErrorChanged();
      self->setCreating(false);
      co_return;
    }
    // createCanvas() may return before the new id is in the list, so this waits up to a second for
    // it. Any result other than `ended` goes on to select().
    if (!service || co_await service->untilListed(id, std::chrono::seconds(1)) == SignalWait::ended)
      co_return;
    if (!self) co_return;
    // `creating` stays on until the canvas has been selected, so no second creation can start in
    // between.
    self->select(id);
    self->setCreating(false);
  }(QPointer<CanvasListModel>(this), service_);
}

}  // namespace mivo
