#include "mivo_notes/suggestion_cache.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace mivo_notes::suggest {
namespace {

// A stand-in for the cache store: bookmarks per owner, counting reads.
struct FakeStore {
  std::map<std::string, std::vector<BookmarkCandidate>, std::less<>> rows;
  int reads = 0;
  bool fail = false;
  SuggestionCache::CandidateLoader loader() {
    return [this](std::string_view owner, uint32_t limit) {
      EXPECT_EQ(limit, SuggestionCache::kBookmarkRowLimit);
      ++reads;
      if (fail) throw std::runtime_error("store: disk I/O error");
      const auto it = rows.find(owner);
      return it == rows.end() ? std::vector<BookmarkCandidate>{} : it->second;
    };
  }
};

BookmarkCandidate Candidate(std::string id, std::string title) {
  return BookmarkCandidate(std::move(id), std::move(title), {}, {}, "", std::nullopt);
}

std::vector<std::string> Ids(const std::vector<Suggestion>& out) {
  std::vector<std::string> ids;
  ids.reserve(out.size());
  for (const auto& s : out) ids.push_back(s.id);
  return ids;
}

TEST(SuggestionCacheTest, ReadsTheStoreOncePerOwnerAndGeneration) {
  FakeStore store;
  store.rows["alice"] = {Candidate("a1", "Garden soil")};
  store.rows["bob"] = {Candidate("b1", "Garden soil")};
  SuggestionCache cache;
  const auto load = store.loader();

  EXPECT_EQ(Ids(cache.suggest_links(load, "alice", "garden soil", {}, {}, 10)),
            std::vector<std::string>{"a1"});
  cache.suggest_links(load, "alice", "garden soil", {}, {}, 10);
  EXPECT_EQ(store.reads, 1);
  EXPECT_EQ(Ids(cache.suggest_links(load, "bob", "garden soil", {}, {}, 10)), std::vector<std::string>{"b1"});
  cache.suggest_links(load, "alice", "garden soil", {}, {}, 10);
  EXPECT_EQ(store.reads, 3);

  // A written bookmark is seen by the next call.
  store.rows["alice"].insert(store.rows["alice"].begin(), Candidate("a2", "Garden soil"));
  cache.bookmarks_changed();
  EXPECT_EQ(Ids(cache.suggest_links(load, "alice", "garden soil", {}, {}, 10)),
            (std::vector<std::string>{"a2", "a1"}));
  EXPECT_EQ(store.reads, 4);

  // Exclusions apply to bookmarks only.
  const std::vector<NoteCandidate> notes = {{"a1", "Garden soil", {}, ""}};
  const std::vector<std::string> exclude = {"a1", "a1"};
  EXPECT_EQ(Ids(cache.suggest_links(load, "alice", "garden soil", exclude, notes, 10)),
            (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(store.reads, 4);
}

TEST(SuggestionCacheTest, LoaderFailuresReachTheCallerAndKeepTheEntry) {
  FakeStore store;
  store.rows["alice"] = {Candidate("a1", "Garden soil")};
  SuggestionCache cache;
  const auto load = store.loader();
  cache.suggest_links(load, "alice", "garden soil", {}, {}, 10);

  store.fail = true;
  cache.bookmarks_changed();
  // Even a context too short to suggest anything checks the entry first.
  EXPECT_THROW(cache.suggest_links(load, "alice", "garden", {}, {}, 10), std::runtime_error);
  store.fail = false;
  EXPECT_EQ(Ids(cache.suggest_links(load, "alice", "garden soil", {}, {}, 10)),
            std::vector<std::string>{"a1"});
  EXPECT_EQ(store.reads, 3);

  // A client without a store always fails.
  const SuggestionCache::CandidateLoader no_store = [](std::string_view,
                                                       uint32_t) -> std::vector<BookmarkCandidate> {
    throw std::runtime_error("client created without a store_path (or the store failed to open)");
  };
  SuggestionCache storeless;
  EXPECT_THROW(storeless.suggest_links(no_store, "alice", "x", {}, {}, 10), std::runtime_error);
  EXPECT_THROW(storeless.suggest_links(no_store, "alice", "x", {}, {}, 10), std::runtime_error);
}

}  // namespace
}  // namespace mivo_notes::suggest
