// Search text of a bookmark: the five full-text fields, the passages cut from them, FTS5 match
// expressions and question terms. Pure functions of their input; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mivo_server_store::index {

struct IndexText {
  std::string title;
  std::string preview;
  std::string body;
  std::string tags;
  std::string meta;

  bool empty() const noexcept {
    return title.empty() && preview.empty() && body.empty() && tags.empty() && meta.empty();
  }
  // title, preview and body, non-empty ones joined by a line feed.
  std::string passage_source() const;
};

IndexText extract(const nlohmann::json& document);
// Overlapping passages of at most 700 characters, at most 200 of them.
std::vector<std::string> chunk(std::string_view text);
// A match expression whose tokens are quoted alphanumeric words; none when nothing can match.
std::optional<std::string> match_query(std::string_view query);
// Lower-cased words of two or more characters without stopwords (and generic words when others remain).
std::vector<std::string> question_terms(std::string_view question);

// The FTS5 expression asking the trigram index (bookmark_substrings) for every bookmark holding each
// three-character sequence of `lowered` (at most 24 of them, spread over the text); none when the text
// is shorter than three characters or holds what the index cannot be asked for (invalid UTF-8, NUL).
std::optional<std::string> substring_query(std::string_view lowered);

// The pieces a substring search proves a miss against: the maximal runs of `lowered` holding no ASCII
// space, punctuation or control, ASCII letters lower-cased, each once; a run longer than kTermWindow
// bytes is kept as windows of kTermWindow bytes starting every kTermWindow / 2 (cut on bytes, so held
// as blobs). A query for which proves_by_terms() holds can only occur inside one of them.
inline constexpr std::size_t kTermWindow = 64;
std::vector<std::string> substring_terms(std::string_view lowered);
// True when `lowered` is non-empty, at most kTermWindow / 2 bytes and holds no ASCII space, punctuation,
// control or upper-case letter.
bool proves_by_terms(std::string_view lowered);

// Full Unicode lower-case mapping of UTF-8 text (invalid sequences pass through unchanged).
std::string to_lower(std::string_view text);

}  // namespace mivo_server_store::index
