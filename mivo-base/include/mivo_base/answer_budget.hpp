// The most bytes an answer may hold, fitted to what its request asks for: the one table every
// request of the application reads (the v2 API through Qt's network layer and the core's
// transport, and each outside service: metadata lookups, sign-in, the backup destination, the
// social sites, the AI endpoint, the model and tool downloads). A reply that grows past its cap,
// or announces a length past it, is cut off while it streams. Constants and pure functions; any
// thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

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

// A sign-in step, a token grant or a device enrolment of an outside service: tokens and ids.
inline constexpr std::uint64_t kServiceGrant = 256 * kKiB;

// One lookup at an outside metadata service or social site: a film with its credits, a page of
// search results, a post with its media list, or the home page read for the cookies it sets.
inline constexpr std::uint64_t kProviderLookup = 8 * kMiB;

// One tile image of the places map.
inline constexpr std::uint64_t kMapTile = 2 * kMiB;

// One message of a watch socket that only tells of a session's end.
inline constexpr std::uint64_t kWatchMessage = 64 * kKiB;

// One message of the companion's relay: a command or an attachment chunk of 64 KiB, encrypted and
// encoded twice over, or a prompt with its conversation.
inline constexpr std::uint64_t kRelayMessage = 4 * kMiB;

// The AI endpoint's answer to one request: a whole answer, a streamed answer in all and one line
// of that stream.
inline constexpr std::uint64_t kModelAnswer = 8 * kMiB;
inline constexpr std::uint64_t kModelStream = 8 * kMiB;
inline constexpr std::uint64_t kModelStreamLine = 1 * kMiB;

// The offline model manifest: a list of files with their sizes and digests.
inline constexpr std::uint64_t kModelManifest = 4 * kMiB;

// The downloader's own update: its release, the list of release checksums and its signature.
inline constexpr std::uint64_t kToolRelease = 64 * kMiB;
inline constexpr std::uint64_t kToolChecksums = 1 * kMiB;
inline constexpr std::uint64_t kToolSignature = 64 * kKiB;

// A photo or slide an ingestion downloads to a file.
inline constexpr std::uint64_t kIngestMedia = 500 * kMiB;

// A file of a backup set downloaded from a destination whose listing did not give its size:
// chunks are 4 MiB, and a manifest of a very large library stays far below this.
inline constexpr std::uint64_t kBackupSetFile = 1024 * kMiB;

// One file of a destination's listing (id, name, size, properties).
inline constexpr std::uint64_t kListedFile = 4 * kKiB;

// A listing of at most `limit` files of a backup destination, with its envelope.
constexpr std::uint64_t listing(std::uint64_t limit) { return limit * kListedFile + 64 * kKiB; }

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

// The cap of one request of the core's API client, from the method and URL the host's transport
// is given: a GET of a page of the bookmark list or feed (".../bookmarks") or of the home feed
// (".../home") holds saves, one of the change feed (".../sync/changes") change entries, `limit` of
// them (the server's largest page, 200, when the URL names none); any other request (a mutation,
// a single record) holds one record.
constexpr std::uint64_t forCoreRequest(std::string_view method, std::string_view url) {
  if (method != "GET") return kOneRecord;
  const std::size_t scheme = url.find("://");
  const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t pathStart = std::min(url.find('/', authority), url.size());
  const std::size_t queryStart = std::min(url.find('?', pathStart), url.size());
  const std::size_t fragment = std::min(url.find('#', pathStart), url.size());
  std::string_view path = url.substr(pathStart, std::min(queryStart, fragment) - pathStart);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto endsWith = [&](std::string_view tail) {
    return path.size() >= tail.size() && path.substr(path.size() - tail.size()) == tail;
  };
  Item item = Item::save;
  if (endsWith("/sync/changes")) {
    item = Item::changeEntry;
  } else if (!endsWith("/bookmarks") && !endsWith("/home")) {
    return kOneRecord;
  }
  constexpr std::uint64_t kServerLargestPage = 200;
  std::uint64_t limit = kServerLargestPage;
  std::string_view query = queryStart < fragment ? url.substr(queryStart + 1, fragment - queryStart - 1) : "";
  while (!query.empty()) {
    const std::size_t end = std::min(query.find('&'), query.size());
    const std::string_view pair = query.substr(0, end);
    query.remove_prefix(std::min(end + 1, query.size()));
    if (pair.substr(0, 6) != "limit=" || pair.size() == 6) continue;
    std::uint64_t value = 0;
    bool digits = true;
    for (const char c : pair.substr(6)) {
      digits = digits && c >= '0' && c <= '9';
      if (digits) value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 1u << 30);
    }
    if (digits) limit = value;
  }
  return page(limit, item);
}

}  // namespace mivo_base::answer_budget
