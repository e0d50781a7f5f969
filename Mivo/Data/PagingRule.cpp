/*
 * Counts the items and pages of a walk and throws once a limit is passed, and works out how many
 * entries of a change page to count.
 */
#include "Data/PagingRule.hpp"

#include <algorithm>

#include "Data/CountText.hpp"

namespace mivo {

namespace {

QString serverName(V2Server server) {
  return server == V2Server::selfHost ? QStringLiteral("The Mivo server") : QStringLiteral("Mivo production");
}

}  // namespace

PageWalk::PageWalk(std::size_t pageLimit, std::size_t ceiling, QString noun, V2Server server)
    : pageLimit_(pageLimit), ceiling_(ceiling), noun_(std::move(noun)), server_(server) {}

void PageWalk::take(std::size_t count) { take(count, pageLimit_); }

void PageWalk::take(std::size_t count, std::size_t asked) {
  checkPage(count, asked, noun_, server_);
  const auto ceiling = [this] { return countText(static_cast<qint64>(ceiling_)); };
  // Checked before the sum is stored, so received() does not include a refused page.
  if (received_ + count > ceiling_)
    throw PagingOverflow(QStringLiteral("%1 listed more than %2 %3; Mivo stopped reading there.")
                             .arg(serverName(server_), ceiling(), noun_));
  // A ceiling of 1000 with pages of 100 allows 11 pages, the last for a remainder or an empty end;
  // a page limit of 0 is treated as 1.
  const std::size_t mostPages = ceiling_ / std::max<std::size_t>(pageLimit_, 1) + 1;
  if (++pages_ > mostPages)
    throw PagingOverflow(
        QStringLiteral("%1 listed %3 in more pages than %2 %3 fill; Mivo stopped reading there.")
            .arg(serverName(server_), ceiling(), noun_));
  received_ += count;
}

void PageWalk::checkPage(std::size_t count, std::size_t asked, const QString& noun, V2Server server) {
  if (count > asked)
    throw PagingOverflow(
        QStringLiteral("%1 returned more %2 in one page than Mivo asked for.").arg(serverName(server), noun));
}

ChangeEntries::ChangeEntries(std::size_t count, const std::function<QString(std::size_t)>& updatedAt)
    : count_(count), lastMillisecondFrom_(count) {
  if (count == 0) return;
  const QString last = updatedAt(count - 1);
  if (last.isEmpty()) return;
  // Walks back to the first entry of the closing run with equal times; an empty last time leaves
  // the index at count.
  lastMillisecondFrom_ = count - 1;
  while (lastMillisecondFrom_ > 0 && updatedAt(lastMillisecondFrom_ - 1) == last) --lastMillisecondFrom_;
}

// With 5 entries and limit 3, a closing run from index 2 gives 3, and one from index 3 gives 5.
std::size_t ChangeEntries::counted(std::size_t limit) const {
  if (count_ <= limit || limit == 0) return count_;
  return lastMillisecondFrom_ < limit ? limit : count_;
}

}  // namespace mivo
