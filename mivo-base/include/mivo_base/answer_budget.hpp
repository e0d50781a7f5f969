// The most bytes an answer of the v2 API may hold, fitted to what its request asks for: the one
// table the application's requests (Qt's network layer and the core's transport) read. A reply
// that grows past its cap is cut off while it streams. Constants and pure functions; any thread.
#pragma once

#include <algorithm>
#include <cstdint>

namespace mivo_base::answer_budget {

inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kMiB = 1024 * kKiB;

// One record at its largest, and every answer that is not a page: the server takes request
// bodies up to 8 MiB, and its answer adds its own members and the envelope.
inline constexpr std::uint64_t kOneRecord = 9 * kMiB;

// A stored picture or voice note that the application reads whole (a capture's file is at most
// 25 MB, a voice memo 24 MB).
inline constexpr std::uint64_t kMediaObject = 64 * kMiB;

// The answer to a transfer of bytes to the server (a media upload): an acknowledgement.
inline constexpr std::uint64_t kAcknowledgement = 64 * kKiB;

// What one item of a page keeps to in an honest library.
enum class Item {
  save,         // a save in the list's form (title, summary, takeaways, tags, thumbnails, ...)
  record,       // a note, canvas or other collection record, its body included
  changeEntry,  // one entry of the change feed (saves, records, memberships, ...)
  collection,   // a custom collection or one of its memberships
  searchHit,    // a save with its snippet
  other,        // a pick, plan, place pin, resource or entity hit
};

constexpr std::uint64_t itemBytes(Item item) {
  switch (item) {
    case Item::save:
    case Item::searchHit:
    case Item::other:
      return 64 * kKiB;
    case Item::record:
      return 256 * kKiB;
    case Item::changeEntry:
      return 96 * kKiB;
    case Item::collection:
      return 16 * kKiB;
  }
  return 64 * kKiB;
}

// A page of at most `limit` items: the items at their budget and the envelope, and never less
// than one record at its largest, so that a page holding one long note or save still loads.
constexpr std::uint64_t page(std::uint64_t limit, Item item) {
  constexpr std::uint64_t kEnvelope = 64 * kKiB;
  constexpr std::uint64_t kMostItems = 100000;  // far past any limit a request names
  return std::max(kOneRecord, std::min(limit, kMostItems) * itemBytes(item) + kEnvelope);
}

}  // namespace mivo_base::answer_budget
