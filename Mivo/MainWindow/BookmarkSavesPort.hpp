// BookmarkSavesPort: the window's saves port over the application's BookmarkService. Keeps the
// window's view of the service's list (mapped once per change of the list), and hands every
// operation to the service, which owns the cache, the paging and the account checks. Main
// thread, like the service.
#pragma once

#include <vector>

#include "Bookmarks/BookmarkService.hpp"
#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

// The fields of a save that the window reads.
MainWindowSave mainWindowSave(const Bookmark& bookmark);

class BookmarkSavesPort : public SavesPort {
  Q_OBJECT
 public:
  explicit BookmarkSavesPort(BookmarkService& service, QObject* parent = nullptr);

  const std::vector<MainWindowSave>& bookmarks() const override { return saves_; }
  int picksCount() const override { return static_cast<int>(service_.picks().size()); }
  void reset() override { service_.reset(); }
  QCoro::Task<void> refreshBookmarks(int limit, bool force) override;
  QCoro::Task<void> fetchPicks() override;
  QCoro::Task<void> fetchPlans() override;
  QCoro::Task<void> deleteBookmark(QString id) override;
  QCoro::Task<MainWindowSave> refreshBookmarkDetail(QString id) override;

  BookmarkService& service() { return service_; }

 private:
  void reload();

  BookmarkService& service_;
  std::vector<MainWindowSave> saves_;
};

}  // namespace mivo
