// BookmarkSavesPort: the window's saves port over the application's BookmarkService. The window
// reads the service's own list of records, and every operation goes to the service, which owns
// the cache, the paging and the account checks. Main thread, like the service.
#pragma once

#include <vector>

#include "Bookmarks/BookmarkService.hpp"
#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

class BookmarkSavesPort : public SavesPort {
  Q_OBJECT
 public:
  explicit BookmarkSavesPort(BookmarkService& service, QObject* parent = nullptr);

  const std::vector<Bookmark>& bookmarks() const override { return service_.bookmarks(); }
  qsizetype librarySize() const override { return service_.librarySize(); }
  int picksCount() const override { return static_cast<int>(service_.picks().size()); }
  void resetUnlessOwnedBy(const std::optional<QString>& owner) override {
    service_.resetUnlessOwnedBy(owner);
  }
  QCoro::Task<void> refreshBookmarks(int limit, bool force) override;
  QCoro::Task<void> fetchPicks() override;
  QCoro::Task<void> fetchPlans() override;
  QCoro::Task<void> deleteBookmark(QString id) override;
  QCoro::Task<Bookmark> refreshBookmarkDetail(QString id) override;

  BookmarkService& service() { return service_; }

 private:
  BookmarkService& service_;
};

}  // namespace mivo
