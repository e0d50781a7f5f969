/*
 * Keeps the library's saves in memory and brings them in line with the server after each request.
 * Every operation awaits its request first and touches the list afterwards, once it knows the
 * object still exists; each change of the list is announced with `bookmarksChanged`. A request
 * that throws leaves the list as it was.
 */
#include "MainWindow/V2SavesSource.hpp"

#include <QPointer>

#include "Data/V2Errors.hpp"

namespace mivo {

MainWindowSave saveFromPreview(const V2BookmarkPreviewDTO& preview) {
  MainWindowSave save;
  save.firestoreId = preview.id;
  save.title = preview.displayTitle;
  save.summary = preview.previewText.value_or(QString());
  save.status = preview.status;
  // A preview without a type is treated as a link.
  save.type = preview.type.value_or(QStringLiteral("link"));
  save.category = preview.category.value_or(QString());
  save.platform = preview.sourcePlatform.value_or(QString());
  save.originalUrl = preview.sourceOriginalSharedUrl.value_or(QString());
  save.permalinkUrl = preview.sourcePermalinkUrl.value_or(QString());
  save.tags = preview.tags;
  // The saving time stands in for a missing creation time; with neither, the date is invalid.
  save.createdAt = QDateTime::fromString(preview.createdAt.value_or(preview.savedAt.value_or(QString())),
                                         Qt::ISODateWithMs);
  return save;
}

V2SavesSource::V2SavesSource(V2ProductionAPIClient& client, QObject* parent)
    : SavesPort(parent), client_(client), api_(client) {}

void V2SavesSource::reset() {
  // Makes a refresh still awaiting its pages discard them, so they cannot refill the emptied list.
  ++generation_;
  saves_.clear();
  Q_EMIT bookmarksChanged();
}

QCoro::Task<void> V2SavesSource::refreshBookmarks(int limit, bool) {
  const QPointer<V2SavesSource> alive = this;
  const quint64 generation = generation_;
  // The callback does nothing, so the old list stays in view until the whole load is done.
  auto loaded = co_await api_.loadBookmarks(
      limit, 100, 30, [](const std::vector<V2BookmarkPreviewDTO>&) -> QCoro::Task<void> { co_return; });
  // `alive` must be tested first, because reading `generation_` needs a living object.
  if (!alive || generation != generation_) co_return;
  saves_.clear();
  for (const V2BookmarkPreviewDTO& preview : loaded) saves_.push_back(saveFromPreview(preview));
  Q_EMIT bookmarksChanged();
}

QCoro::Task<void> V2SavesSource::fetchPicks() { co_return; }
QCoro::Task<void> V2SavesSource::fetchPlans() { co_return; }

QCoro::Task<void> V2SavesSource::deleteBookmark(QString id) {
  const QPointer<V2SavesSource> alive = this;
  const QString path = QStringLiteral("bookmarks/") + id;
  co_await client_.del<V2EmptyResponse>(path);
  if (!alive) co_return;
  // Removed only after the server's deletion has succeeded.
  std::erase_if(saves_, [&](const MainWindowSave& save) { return save.id() == id; });
  Q_EMIT bookmarksChanged();
}

QCoro::Task<MainWindowSave> V2SavesSource::refreshBookmarkDetail(QString id) {
  const QPointer<V2SavesSource> alive = this;
  const V2BookmarkDetailDTO detail = co_await api_.bookmarkDetail(id);
  const MainWindowSave save = saveFromPreview(detail.preview);
  // The caller gets the save even if this object has gone meanwhile.
  if (alive) replaceOrPrepend(save);
  co_return save;
}

QCoro::Task<void> V2SavesSource::saveLink(QString url) {
  const QPointer<V2SavesSource> alive = this;
  const V2BookmarkPreviewDTO created = co_await api_.createBookmark(url, std::nullopt);
  if (alive) replaceOrPrepend(saveFromPreview(created));
}

// A known save is updated in its place; only an unknown id goes to the front.
void V2SavesSource::replaceOrPrepend(const MainWindowSave& save) {
  const auto found = std::find_if(saves_.begin(), saves_.end(),
                                  [&](const MainWindowSave& s) { return s.id() == save.id(); });
  if (found != saves_.end())
    *found = save;
  else
    saves_.insert(saves_.begin(), save);
  Q_EMIT bookmarksChanged();
}

}  // namespace mivo
