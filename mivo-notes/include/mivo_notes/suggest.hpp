// Link suggestions: ranks the user's notes and cached bookmarks as link targets for a piece of
// text, by lexical matches of its words against titles, tags, a category, entity names and a
// search text, with a score and up to three short reasons per suggestion.
//
// `bookmark_candidate` prepares one cached bookmark once (reading its JSON payload); `suggest`
// then only scores. Both are pure, never fail, and may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace mivo_notes::suggest {

enum class SuggestionKind { Note, Bookmark };

struct NoteCandidate {
  std::string id;
  std::string title;
  std::vector<std::string> tags;
  std::string body;
};

// The words a candidate is matched by, derived once from its title, tags, entities and category.
struct MatchKeys {
  std::vector<std::string> title_tokens;                // distinct, ascending
  std::vector<std::string> tags;                        // normalized, distinct, ascending
  std::vector<std::vector<std::string>> entity_tokens;  // per entity: distinct, ascending
  std::optional<std::string> category;                  // lower-cased
  bool operator==(const MatchKeys&) const = default;
};

// One cached bookmark, prepared for scoring; its match keys always agree with its fields.
class BookmarkCandidate {
 public:
  BookmarkCandidate(std::string id, std::string title, std::vector<std::string> tags,
                    std::vector<std::string> entities, std::string text, std::optional<std::string> category);

  const std::string& id() const { return id_; }
  const std::string& title() const { return title_; }
  const std::vector<std::string>& tags() const { return tags_; }
  const std::vector<std::string>& entities() const {
    return entities_;
  }  // people, organizations, places, topics
  const std::string& text() const { return text_; }  // lower-cased search text
  const std::optional<std::string>& category() const { return category_; }
  const MatchKeys& keys() const { return keys_; }
  bool operator==(const BookmarkCandidate&) const = default;

 private:
  std::string id_;
  std::string title_;
  std::vector<std::string> tags_;
  std::vector<std::string> entities_;
  std::string text_;
  std::optional<std::string> category_;
  MatchKeys keys_;
};

struct Suggestion {
  std::string id;
  std::string title;
  std::vector<std::string> reasons;  // at most 3
  double score = 0;                  // always above 0
  SuggestionKind kind = SuggestionKind::Note;
  bool operator==(const Suggestion&) const = default;
};

// The columns of one cached bookmark row that suggestions read; the payload is the bookmark's
// JSON document as the application caches it.
struct CachedBookmarkFields {
  std::string_view id;
  std::optional<std::string_view> title;
  std::optional<std::string_view> summary;
  std::optional<std::string_view> tags;  // the tags column: tags joined by spaces
  std::optional<std::string_view> caption;
  std::optional<std::string_view> category;
  std::string_view payload;
};

BookmarkCandidate bookmark_candidate(const CachedBookmarkFields& row);

// Word tokens of a text: lower-cased, cut at every non-alphanumeric character, keeping pieces of
// at least 3 characters that are neither stop words nor ASCII digits only.
std::vector<std::string> tokenize(std::string_view text);

// Notes (in the given order) and bookmarks (newest first, excluded ids skipped) scored against
// the context's tokens; best first, ties in input order with notes before bookmarks; at most
// `limit`. A context with fewer than two tokens gives nothing.
std::vector<Suggestion> suggest(std::string_view context, std::span<const NoteCandidate> notes,
                                std::span<const BookmarkCandidate> bookmarks,
                                const std::unordered_set<std::string>& excluded_bookmark_ids, uint32_t limit);

}  // namespace mivo_notes::suggest
