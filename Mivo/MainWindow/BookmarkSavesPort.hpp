// BookmarkSavesPort: the window's saves port over the parts of the application's bookmark
// service it uses: the published list and the picks it reads, the feed that refreshes the list,
// the writes for a save's detail and delete, and the service's reset. Every operation goes to
// those parts, which own the cache, the paging and the account checks. Main thread, like the
// service.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkPicks.hpp"
#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

class BookmarkFeed;
class BookmarkWrites;

class BookmarkSavesPort : public SavesPort {
  Q_OBJECT
 public:
  struct Parts {
    const BookmarkList& list;
    BookmarkFeed& feed;
    BookmarkWrites& writes;
    BookmarkPicks& picks;
    // The service's resetUnlessOwnedBy: every list emptied and the loads cancelled, unless the
    // list and its loads are already the owner's.
    std::function<void(const std::optional<QString>&)> resetUnlessOwnedBy;
  };

  explicit BookmarkSavesPort(Parts parts, QObject* parent = nullptr);

  const BookmarkRows& bookmarks() const override { return parts_.list.bookmarks(); }
  qsizetype librarySize() const override { return parts_.list.librarySize(); }
  int picksCount() const override { return static_cast<int>(parts_.picks.picks().size()); }
  void resetUnlessOwnedBy(const std::optional<QString>& owner) override { parts_.resetUnlessOwnedBy(owner); }
  QCoro::Task<void> refreshBookmarks(int limit, bool force) override;
  QCoro::Task<void> fetchPicks() override;
  QCoro::Task<void> fetchPlans() override;
  QCoro::Task<void> deleteBookmark(QString id) override;
  QCoro::Task<Bookmark> refreshBookmarkDetail(QString id) override;

 private:
  Parts parts_;
};

}  // namespace mivo
