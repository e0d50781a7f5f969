/*
 * Classifies a question into a SearchPlan using fixed word lists, without asking a model. plan_for
 * first tries deterministic_search_plan, which recognises a few open-ended requests, and otherwise
 * uses fallback_plan, which picks an intent by the first rule that matches. Both work on a
 * lowercased copy for matching but put the question as typed into the plan's query. Single words
 * are matched whole through has_word, while phrases are plain substring searches.
 */
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <utility>

#include "mivo_server/ask.hpp"
#include "mivo_server_store/index.hpp"

namespace mivo_server::ask {
namespace {

// No word boundaries are checked, so "last week" is also found in "last weekend"; has_word is the
// stricter test.
bool contains(std::string_view text, std::string_view phrase) {
  return text.find(phrase) != std::string_view::npos;
}

// Both members are views, so a row must be built from text that outlives it; the table below uses
// string literals.
struct TypeRow {
  std::vector<std::string_view> keywords;
  std::string_view label;
};

// Row order is a priority, because detect_resource_type returns the first row with a hit: "books
// and movies" yields "Movie". Keywords must be lowercase, since they are compared with lowercased
// text.
const std::vector<TypeRow>& type_rows() {
  static const std::vector<TypeRow> rows{
      {{"movie", "movies", "film", "films"}, "Movie"},
      {{"book", "books"}, "Book"},
      {{"tv", "show", "shows", "series"}, "TV Show"},
      {{"song", "songs", "track", "tracks", "music"}, "Song"},
      {{"album", "albums"}, "Album"},
      {{"podcast", "podcasts"}, "Podcast"},
      {{"product", "products"}, "Product"},
      {{"app", "apps"}, "App"},
      {{"place", "places", "restaurant", "restaurants", "cafe", "cafes"}, "Place"},
      {{"recipe", "recipes"}, "Recipe"},
      {{"channel", "channels"}, "YouTube Channel"},
      {{"course", "courses"}, "Course"},
      {{"website", "websites", "site", "sites"}, "Website"},
  };
  return rows;
}

}  // namespace

// Decides where has_word sees a boundary. Letters of any script, digits, other numeric characters
// and the underscore belong to a word; a hyphen or an apostrophe ends one.
bool is_word_char(char32_t c) {
  if (c == U'_') return true;
  const auto u = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(u);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string lower(std::string_view text) { return mivo_server_store::index::to_lower(text); }

std::string_view wire_name(AskIntent intent) {
  switch (intent) {
    case AskIntent::ResourceRecommendation:
      return "resource_recommendation";
    case AskIntent::Search:
      return "search";
    case AskIntent::RecentActivity:
      return "recent_activity";
    case AskIntent::UserProfile:
      return "user_profile";
    case AskIntent::Synthesis:
      return "synthesis";
  }
  // Reached just for a value outside the enumerators, which is then treated as a search.
  return "search";
}

// Finds word only where neither neighbour is a word character. In "bookshelf book" the hit at 0
// fails because 's' follows it; the search resumes at 4 and the hit at 10 succeeds.
bool has_word(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::size_t from = 0;
  while (true) {
    const auto at = text.find(word, from);
    if (at == std::string_view::npos) return false;
    // -1 stands for the edge of the text. ICU also yields a negative value for malformed UTF-8, so
    // both count as a boundary.
    UChar32 before = -1, after = -1;
    if (at > 0) {
      auto i = static_cast<std::int32_t>(at);
      // Decodes the whole character before the hit; looking at one byte would misjudge a
      // neighbouring non-ASCII letter.
      U8_PREV(s, 0, i, before);
    }
    if (const auto end = at + word.size(); end < text.size()) {
      auto i = static_cast<std::int32_t>(end);
      // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): ICU's macro steps its index itself
      U8_NEXT(s, i, length, after);
    }
    const auto word_at = [](UChar32 c) { return c >= 0 && is_word_char(static_cast<char32_t>(c)); };
    if (!word_at(before) && !word_at(after)) return true;
    from = at + std::max<std::size_t>(word.size(), 1);
  }
}

bool any_word(std::string_view text, std::span<const std::string_view> words) {
  for (auto w : words)
    if (has_word(text, w)) return true;
  return false;
}

std::optional<std::string> detect_resource_type(std::string_view lowered) {
  // Checked before the table, as a later keyword could otherwise claim the question: "youtube
  // video about apps" would become "App".
  if (contains(lowered, "youtube video")) return "YouTube Video";
  for (const auto& row : type_rows())
    for (auto keyword : row.keywords)
      if (has_word(lowered, keyword)) return std::string(row.label);
  return std::nullopt;
}

// Returns a plan only for requests such as "something to read" that name no resource type; nullopt
// hands the question to fallback_plan.
std::optional<SearchPlan> deterministic_search_plan(const std::string& question) {
  const std::string q = lower(question);
  bool candidate = contains(q, "watch tonight");
  for (auto first : {"something", "anything"})
    for (auto second : {"watch", "read", "listen"})
      candidate = candidate || contains(q, std::string(first) + " to " + second);
  if (!candidate || detect_resource_type(q)) return std::nullopt;
  SearchPlan plan{question, std::nullopt, AskIntent::Search};
  // Broadens the query with related words, since the request itself says little about content.
  // "Something to watch" gets them appended, while "something to read" goes through unchanged.
  if (has_word(q, "watch") || has_word(q, "tonight"))
    plan.query += " favorite movies cinema film tv show recommendation interview";
  return plan;
}

// The tests run in order and the first hit wins. "Show my latest books" is RecentActivity because
// of "latest", although a type was found; "recommend a book" reaches the last branch. With no hit
// the intent stays Search.
SearchPlan fallback_plan(const std::string& question) {
  const std::string q = lower(question);
  const auto type = detect_resource_type(q);
  SearchPlan plan{question, std::nullopt, AskIntent::Search};
  static constexpr std::array<std::string_view, 5> kRecent{"recent", "latest", "today", "yesterday",
                                                           "newest"};
  static constexpr std::array<std::string_view, 6> kProfile{"pattern", "profile",  "interest",
                                                            "stats",   "favorite", "favourite"};
  static constexpr std::array<std::string_view, 5> kSynthesis{"compare", "theme", "connection", "summary",
                                                              "summarize"};
  static constexpr std::array<std::string_view, 7> kAsking{"show", "list", "saved",  "recommend",
                                                           "find", "give", "suggest"};
  if (any_word(q, kRecent) || contains(q, "this week") || contains(q, "last week")) {
    plan.intent = AskIntent::RecentActivity;
  } else if (any_word(q, kProfile) || contains(q, "most saved") || contains(q, "what do i save")) {
    plan.intent = AskIntent::UserProfile;
  } else if (any_word(q, kSynthesis) || contains(q, "knowledge gap") || contains(q, "what have i learned")) {
    plan.intent = AskIntent::Synthesis;
  } else if (type && any_word(q, kAsking)) {
    // The type is stored on this branch alone, so other intents carry no resource_type even when
    // the question names one.
    plan.intent = AskIntent::ResourceRecommendation;
    plan.resource_type = type;
  }
  return plan;
}

// The special case has to go first: "something to watch today" would otherwise be taken as
// RecentActivity because of "today".
SearchPlan plan_for(const std::string& question) {
  if (auto plan = deterministic_search_plan(question)) return std::move(*plan);
  return fallback_plan(question);
}

}  // namespace mivo_server::ask
