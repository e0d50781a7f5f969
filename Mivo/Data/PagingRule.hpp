// The one paging rule of every pager of the application (the library list, notes, canvases,
// collections, the enrichment's backfill and change feed, the migration, searches): a page holds
// at most what its request asked for, and the pages of one walk together at most the walk's
// ceiling of items, in at most as many pages as full pages would need (pages of few items that go
// on for ever end too). Past either the walk stops with PagingOverflow, whose text says which,
// before the pages take the memory. Plain values; the pager's thread.
#pragma once

#include <QString>
#include <cstddef>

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

}  // namespace mivo
