// FeedPageBodies: the raw bodies of the feed pages the pager asks for, handed to it by the core's
// transport as each answer arrives and before the core decodes it (the pager reads the next
// cursor from it and sends the next request early). The pager opens a Watch for the page it is
// about to ask for (its cursor and size); the transport shows every answer it receives, and the
// body of a successful GET of the bookmark list with that cursor and size goes to the first open
// watch for it, once. A body is never handed to a watch that has ended: the Watch's end waits
// for a hand-over in progress, and none starts after it.
//
// Owned by the client factory (one per data composition), shared with the transports it builds.
// Thread-safe: watches open and end on any thread; `received` runs on the thread the transport
// answers on.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mivo_base/mutex.hpp"

namespace mivo {

class FeedPageBodies {
 public:
  using Receiver = std::function<void(std::string_view body)>;

  // The page a watch waits for: the list request's cursor (none for the first page) and size.
  struct Page {
    std::optional<std::string> cursor;
    std::uint32_t limit = 0;
    bool operator==(const Page&) const = default;
  };

  class Watch {
   public:
    Watch() = default;
    Watch(Watch&& other) noexcept = default;
    Watch& operator=(Watch&& other) noexcept;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch();
    // Ends the watch now (waiting for a hand-over in progress); an ended watch stays ended.
    void end();

   private:
    friend class FeedPageBodies;
    struct Entry;
    Watch(std::shared_ptr<FeedPageBodies> bodies, std::shared_ptr<Entry> entry);
    std::shared_ptr<FeedPageBodies> bodies_;
    std::shared_ptr<Entry> entry_;
  };

  // Hands the body of `page`'s answer to `receiver` while the watch lives.
  static Watch watch(const std::shared_ptr<FeedPageBodies>& bodies, Page page, Receiver receiver);

  // An answer the transport received: `status` and `body` of the `method` request to `url`.
  void received(std::string_view method, std::string_view url, int status, std::string_view body);

  // The page a request to `url` asks for when it is a GET of the whole bookmark list (a size, a
  // cursor, whether thumbnails come with it); none otherwise.
  static std::optional<Page> pageOf(std::string_view method, std::string_view url);

 private:
  void remove(const std::shared_ptr<Watch::Entry>& entry);

  mivo_base::Mutex lock_;
  std::list<std::shared_ptr<Watch::Entry>> open_ GUARDED_BY(lock_);  // in the order they opened
};

}  // namespace mivo
