// The one paging rule of every pager of the application (the library list, notes, canvases,
// collections, the enrichment's backfill and change feed, the migration, searches): a page holds
// at most what its request asked for, and the pages of one walk together at most the walk's
// ceiling of items, in at most as many pages as full pages would need (pages of few items that go
// on for ever end too). Past either the walk stops with PagingOverflow, whose text says which,
// before the pages take the memory. A page of the change feed is the one exception, by
// ChangeEntries: the server keeps one update millisecond on one page. Plain values; the pager's thread.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>

#include "Data/ServiceError.hpp"
#include "Data/V2Errors.hpp"

namespace mivo {

// A server's pages that went past what was asked for.
class PagingOverflow : public ServiceError {
 public:
  using ServiceError::ServiceError;
};

class PageWalk {
 public:
  // `noun` names the items in the failure ("bookmarks", "notes"); `server` is where they came
  // from, so that the text names it.
  PageWalk(std::size_t pageLimit, std::size_t ceiling, QString noun, V2Server server);

  // Counts one page of `count` items asked for with the walk's page limit, or with `asked` when
  // the pager asks for less or more on this page. Throws PagingOverflow.
  void take(std::size_t count);
  void take(std::size_t count, std::size_t asked);

  std::size_t received() const { return received_; }
  std::size_t pageLimit() const { return pageLimit_; }

  // One page checked alone (a search, one page of a feed). Throws PagingOverflow.
  static void checkPage(std::size_t count, std::size_t asked, const QString& noun, V2Server server);

 private:
  std::size_t pageLimit_;
  std::size_t ceiling_;
  QString noun_;
  V2Server server_;
  std::size_t received_ = 0;
  std::size_t pages_ = 0;
};

// One kind's entries in a page of the change feed. The server never splits one update millisecond
// across two pages, so a kind may hold more entries than asked for where every entry past the
// limit has the update time of the last entry within it; such a page counts as a full one.
class ChangeEntries {
 public:
  // `updatedAt(i)`: the update time of entry `i` as the server wrote it; empty when it has none.
  ChangeEntries(std::size_t count, const std::function<QString(std::size_t)>& updatedAt);

  std::size_t count() const { return count_; }
  // How many of them count against a page limit of `limit`: all, or the limit when those past
  // it keep the last millisecond within it whole.
  std::size_t counted(std::size_t limit) const;

 private:
  std::size_t count_;
  std::size_t lastMillisecondFrom_;  // the first entry with the last one's update time
};

}  // namespace mivo
