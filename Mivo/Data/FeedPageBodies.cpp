/*
 * Matches answers from the transport to open watches by the page their URL asks for. A watch and
 * the open list share an Entry; received takes the entry off the list under lock_, then calls its
 * receiver under the entry's own lock. The two locks are never held together, so a slow receiver
 * does not block other watches from opening or ending.
 */
#include "Data/FeedPageBodies.hpp"

#include <charconv>
#include <utility>

#include "mivo_base/percent.hpp"

namespace mivo {

// One watch's receiver. `handing` is held while a body is handed over and while the watch
// ends, so an end waits for a hand-over and none follows it.
struct FeedPageBodies::Watch::Entry {
  Entry(Page p, Receiver r) : page(std::move(p)), receiver(std::move(r)) {}
  const Page page;
  mivo_base::Mutex handing;
  Receiver receiver GUARDED_BY(handing);  // empty once the watch ended or was handed its body
};

FeedPageBodies::Watch::Watch(std::shared_ptr<FeedPageBodies> bodies, std::shared_ptr<Entry> entry)
    : bodies_(std::move(bodies)), entry_(std::move(entry)) {}

// Ends the current watch first; merely overwriting the pointers would leave its entry in the open
// list. The moved-from watch has a null entry, so its end() does nothing.
FeedPageBodies::Watch& FeedPageBodies::Watch::operator=(Watch&& other) noexcept {
  if (this != &other) {
    end();
    bodies_ = std::move(other.bodies_);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

FeedPageBodies::Watch::~Watch() { end(); }

// Leaving the list stops later answers from finding the entry. Taking `handing` then waits out a
// receiver already running, and clearing the receiver stops an answer that took the entry but has
// not called it yet.
void FeedPageBodies::Watch::end() {
  if (!entry_) return;
  bodies_->remove(entry_);
  {
    const mivo_base::MutexLock hold(entry_->handing);
    entry_->receiver = nullptr;
  }
  entry_.reset();
  bodies_.reset();
}

FeedPageBodies::Watch FeedPageBodies::watch(const std::shared_ptr<FeedPageBodies>& bodies, Page page,
                                            Receiver receiver) {
  auto entry = std::make_shared<Watch::Entry>(std::move(page), std::move(receiver));
  {
    const mivo_base::MutexLock hold(bodies->lock_);
    bodies->open_.push_back(entry);
  }
  return Watch(bodies, std::move(entry));
}

void FeedPageBodies::remove(const std::shared_ptr<Watch::Entry>& entry) {
  const mivo_base::MutexLock hold(lock_);
  open_.remove(entry);
}

// Finds a taker in two steps, so the URL is parsed without holding lock_. Watches may come or go
// in between; the second search decides.
void FeedPageBodies::received(std::string_view method, std::string_view url, int status,
                              std::string_view body) {
  if (status < 200 || status > 299) return;
  {
    const mivo_base::MutexLock hold(lock_);
    // With no watch open, the URL is not parsed at all.
    if (open_.empty()) return;
  }
  const std::optional<Page> page = pageOf(method, url);
  if (!page) return;
  std::shared_ptr<Watch::Entry> taker;
  {
    const mivo_base::MutexLock hold(lock_);
    for (auto it = open_.begin(); it != open_.end(); ++it) {
      if ((*it)->page != *page) continue;
      taker = *it;
      // Erasing the entry under the lock gives each watch at most one body; a second watch for the
      // same page waits for another answer.
      open_.erase(it);
      break;
    }
  }
  if (!taker) return;
  // Outside the list's lock: the receiver reads the whole body.
  const mivo_base::MutexLock hold(taker->handing);
  // The watch may have ended after its entry left the list.
  if (!taker->receiver) return;
  const Receiver receiver = std::exchange(taker->receiver, nullptr);
  receiver(body);
}

// Strict on purpose of matching: an unknown parameter, a repeated limit or cursor, or a missing
// limit gives none. "/bookmarks?limit=50&cursor=abc" gives limit 50 and cursor "abc".
std::optional<FeedPageBodies::Page> FeedPageBodies::pageOf(std::string_view method, std::string_view url) {
  if (method != "GET") return std::nullopt;
  const std::size_t mark = url.find('?');
  std::string_view path = url.substr(0, mark);
  const std::size_t fragment = path.find('#');
  if (fragment != std::string_view::npos) return std::nullopt;
  constexpr std::string_view kList = "/bookmarks";
  if (path.size() < kList.size() || path.substr(path.size() - kList.size()) != kList) return std::nullopt;
  // Must come before the query is cut: npos + 1 wraps to 0 and would take the whole URL as the
  // query.
  if (mark == std::string_view::npos) return std::nullopt;
  std::string_view query = url.substr(mark + 1);
  if (const std::size_t end = query.find('#'); end != std::string_view::npos) query = query.substr(0, end);
  Page page;
  bool limited = false;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const std::size_t eq = item.find('=');
    const std::string_view name = item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : item.substr(eq + 1);
    if (name == "limit") {
      if (limited) return std::nullopt;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), page.limit);
      // The whole value must be a number in range: "50x", an empty value and an overflow are all
      // refused.
      if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
      limited = true;
    } else if (name == "cursor") {
      if (page.cursor) return std::nullopt;
      // Decoded, since a watch holds the cursor as plain text, not in its URL form.
      page.cursor = mivo_base::percent::decode(value);
    } else if (name != "includeThumbnailReadUrls") {
      return std::nullopt;  // a filtered list, not the feed
    }
  }
  if (!limited) return std::nullopt;
  return page;
}

}  // namespace mivo
