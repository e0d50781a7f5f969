#include "MainWindow/BookmarkSavesPort.hpp"

namespace mivo {

MainWindowSave mainWindowSave(const Bookmark& bookmark) {
  MainWindowSave save;
  save.firestoreId = bookmark.firestoreId.value_or(QString());
  save.docId = bookmark.docId.value_or(QString());
  save.messageId = bookmark.messageId.value_or(QString());
  save.userId = bookmark.userId;
  save.type = bookmark.type;
  save.createdAt = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(bookmark.createdAt * 1000.0), Qt::UTC);
  save.status = bookmark.status.value_or(QString());
  save.category = bookmark.category.value_or(QString());
  save.platform = bookmark.platform.value_or(QString());
  save.originalUrl = bookmark.originalUrl.value_or(QString());
  save.permalinkUrl = bookmark.permalinkUrl.value_or(QString());
  save.title = bookmark.title.value_or(QString());
  save.summary = bookmark.summary.value_or(QString());
  save.tags = bookmark.tags.value_or(QStringList());
  return save;
}

BookmarkSavesPort::BookmarkSavesPort(BookmarkService& service, QObject* parent)
    : SavesPort(parent), service_(service) {
  connect(&service_, &BookmarkService::bookmarksChanged, this, &BookmarkSavesPort::reload);
  connect(&service_, &BookmarkService::picksChanged, this, &SavesPort::picksChanged);
  reload();
}

void BookmarkSavesPort::reload() {
  std::vector<MainWindowSave> saves;
  saves.reserve(service_.bookmarks().size());
  for (const Bookmark& bookmark : service_.bookmarks()) saves.push_back(mainWindowSave(bookmark));
  saves_ = std::move(saves);
  Q_EMIT bookmarksChanged();
}

QCoro::Task<void> BookmarkSavesPort::refreshBookmarks(int limit, bool force) {
  co_await service_.refreshBookmarks(limit, force);
}

QCoro::Task<void> BookmarkSavesPort::fetchPicks() { co_await service_.fetchPicks(); }

QCoro::Task<void> BookmarkSavesPort::fetchPlans() { co_await service_.fetchPlans(); }

QCoro::Task<void> BookmarkSavesPort::deleteBookmark(QString id) { co_await service_.deleteBookmark(id); }

QCoro::Task<MainWindowSave> BookmarkSavesPort::refreshBookmarkDetail(QString id) {
  const Bookmark bookmark = co_await service_.refreshBookmarkDetail(id);
  co_return mainWindowSave(bookmark);
}

}  // namespace mivo
