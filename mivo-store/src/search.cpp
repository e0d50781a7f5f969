/*
 * Turns typed text into a full-text expression, runs such an expression against the bookmark
 * index, and merges several ranked id lists into one. The three public functions do not call each
 * other: a caller hands the expression to the query and can build the lists for the fusion from
 * the ids of its rows. Fusion looks at positions and list weights only, so BM25 scores of
 * different queries are never compared. Apart from the constant word list there is no shared
 * state.
 */
#include "mivo_store/search.hpp"

#include <algorithm>
#include <unordered_map>

#include "mivo_search/text.hpp"
#include "mivo_sql/connection.hpp"

namespace mivo_store::search {

namespace text = mivo_search::text;

// Entries must be lower case, because only the word being looked up is lowered. The size is also
// part of the header's declaration, so both change together.
const std::array<std::string_view, 126> STOP_WORDS = {
    "about",   "all",        "am",        "an",    "and",      "any",       "are",  "as",     "at",
    "be",      "been",       "but",       "by",    "can",      "i",         "did",  "do",     "does",
    "for",     "from",       "get",       "give",  "had",      "has",       "have", "how",    "if",
    "in",      "into",       "is",        "it",    "its",      "just",      "me",   "mine",   "my",
    "of",      "on",         "one",       "or",    "our",      "out",       "over", "please", "save",
    "saved",   "should",     "show",      "so",    "some",     "something", "tell", "that",   "the",
    "their",   "them",       "then",      "there", "these",    "they",      "this", "those",  "to",
    "up",      "us",         "was",       "we",    "were",     "what",      "when", "where",  "which",
    "who",     "why",        "will",      "with",  "would",    "you",       "your", "make",   "makes",
    "making",  "made",       "want",      "wants", "need",     "needs",     "find", "look",   "looking",
    "try",     "trying",     "use",       "using", "let",      "put",       "take", "takes",  "got",
    "going",   "go",         "plan",      "plans", "planning", "planned",   "trip", "trips",  "travel",
    "travels", "travelling", "traveling", "visit", "visits",   "visiting",  "idea", "ideas",  "thing",
    "things",  "stuff",      "day",       "days",  "more",     "like",      "best", "good",   "nice",
};

namespace {

// Quoting makes FTS5 read words such as OR or NEAR as text, not as operators. Nothing is escaped,
// so the text must hold no quote itself; both callers ensure that. The third reserved byte leaves
// room for a later "*".
std::string quoted(std::string_view text) {
  std::string term;
  term.reserve(text.size() + 3);
  term.push_back('"');
  term.append(text);
  term.push_back('"');
  return term;
}

bool is_stop_word(std::string_view word) {
  const std::string lower = text::to_lower(word);
  return std::find(STOP_WORDS.begin(), STOP_WORDS.end(), lower) != STOP_WORDS.end();
}

// The returned views point into `s`, which must outlive them. For "tea, cup" the comma closes
// "tea", the blank after it adds nothing because no word has begun, and "cup" is added after the
// loop.
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  std::size_t start = 0;
  while (pos < s.size()) {
    const std::size_t before = pos;
    if (!text::is_alphanumeric(text::next_scalar(s, pos))) {
      if (before > start) words.push_back(s.substr(start, before - start));
      start = pos;
    }
  }
  if (s.size() > start) words.push_back(s.substr(start));
  return words;
}

}  // namespace

// With `prefix` set, the input "green tea" the recipe, its first two words in quotes, becomes
// "green tea" OR "recipe"*: the phrase is taken out first, then "the" falls to the stop words.
std::optional<std::string> fts_match_expression(std::string_view input, bool prefix) {
  const std::string_view trimmed = text::trim(text::prefix_bytes(input, kMaxQueryBytes));
  if (trimmed.empty()) return std::nullopt;
  std::string working(trimmed);
  std::vector<std::string> terms;
  for (;;) {
    // Each pass erases the pair it found, even an empty one, or the loop would find it again for
    // ever. The phrase is a view into `working`, so it is copied into a term before the erase. An
    // unpaired quote stays behind and later merely separates words.
    const std::size_t open = working.find('"');
    if (open == std::string::npos) break;
    const std::size_t close = working.find('"', open + 1);
    if (close == std::string::npos) break;
    const std::string_view phrase = text::trim(std::string_view(working).substr(open + 1, close - open - 1));
    if (!phrase.empty()) terms.push_back(quoted(phrase));
    working.erase(open, close - open + 1);
  }
  const std::size_t phrase_count = terms.size();
  // These views point into `working`, which must not change from here on.
  const std::vector<std::string_view> all_words = split_words(working);
  std::vector<std::string_view> words;
  for (const auto word : all_words) {
    if (!is_stop_word(word)) words.push_back(word);
  }
  // A query such as "what to do" holds nothing but stop words and would otherwise find nothing.
  if (words.empty()) words = all_words;
  for (const auto word : words) terms.push_back(quoted(word));
  if (terms.empty()) return std::nullopt;
  // A pasted page must not turn into a huge expression.
  if (terms.size() > kMaxTerms) terms.resize(kMaxTerms);
  // The star goes after the closing quote, where FTS5 takes it as a prefix mark. The count check
  // keeps it off phrases, also when the cut above left phrases only.
  if (prefix && terms.size() > phrase_count) terms.back() += '*';
  std::string expression;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i) expression += " OR ";
    expression += terms[i];
  }
  return expression;
}

std::vector<RankedRow> ranked_query(mivo_sql::Connection& connection, const std::string& expression,
                                    const std::string& owner_uid, std::uint32_t limit) {
  // The columns stand in the order decode_bookmark_row reads them. FTS5's bm25 gives better
  // matches lower values, so ascending order puts the best first, with newer bookmarks ahead on a
  // tie. The owner filter applies before the limit, so other owners' matches use up none of it.
  auto stmt = connection.prepare_once(
      "SELECT b.bookmark_id, b.created_at, b.title, b.summary, b.tags, "
      "b.caption, b.note, b.category, b.payload "
      // CROSS JOIN keeps the full-text match as the outer loop; left to
      // itself the planner walks every row of the owner and runs the
      // match once per row.
      "FROM bookmarks_fts f "
      "CROSS JOIN cached_bookmarks b ON b.rowid = f.rowid "
      "WHERE bookmarks_fts MATCH ?1 AND b.owner_uid = ?2 "
      "ORDER BY bm25(bookmarks_fts, 10.0, 4.0, 6.0, 3.0, 3.0, 2.0), b.created_at DESC "
      "LIMIT ?3");
  stmt.bind(1, expression).bind(2, owner_uid).bind(3, limit);
  std::vector<RankedRow> rows;
  while (stmt.step()) {
    store::CachedBookmark bookmark = store::decode_bookmark_row(stmt);
    std::string id = bookmark.id;
    rows.emplace_back(std::move(id), std::move(bookmark));
  }
  return rows;
}

// With lists [x, y] and [y], both of weight 1, x scores 1/61 = 0.0164 and y scores 1/62 + 1/61 =
// 0.0325, so y comes first.
std::vector<std::string> rrf_fuse(const std::vector<RankedList>& lists) {
  std::unordered_map<std::string, double> scores;
  std::vector<std::string> order;  // distinct ids in first-seen order
  for (const auto& list : lists) {
    for (std::size_t r = 0; r < list.ids.size(); ++r) {
      auto [it, inserted] = scores.try_emplace(list.ids[r], 0.0);
      if (inserted) order.push_back(list.ids[r]);
      // `r` starts at 0 but ranks start at 1. An id repeated within one list adds a share for each
      // place.
      it->second += list.weight / (60.0 + static_cast<double>(r + 1));
    }
  }
  std::sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    const double sa = scores.at(a);
    const double sb = scores.at(b);
    // Without the tie-break on ids, std::sort could leave equal scores in any order.
    if (sa != sb) return sa > sb;
    return a < b;
  });
  return order;
}

}  // namespace mivo_store::search
