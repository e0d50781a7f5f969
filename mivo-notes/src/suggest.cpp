#include "mivo_notes/suggest.hpp"

#include "unicode_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <set>

namespace mivo_notes::suggest {
namespace {

// The stop-word table, sorted for binary search (words under 3 characters never reach it).
constexpr std::array<std::string_view, 71> kStopWords = [] {
  std::array<std::string_view, 71> words = {
      "the",   "a",     "an",   "and",  "or",   "of",    "in",   "on",    "to",   "for",  "is",   "are",
      "was",   "were",  "this", "that", "with", "from",  "as",   "at",    "by",   "be",   "but",  "have",
      "has",   "had",   "not",  "it",   "its",  "can",   "will", "would", "you",  "your", "i",    "me",
      "my",    "we",    "our",  "they", "them", "their", "if",   "so",    "do",   "does", "did",  "what",
      "when",  "where", "how",  "why",  "into", "out",   "up",   "down",  "over", "than", "then", "there",
      "these", "those", "some", "any",  "all",  "no",    "yes",  "just",  "also", "more", "most"};
  std::sort(words.begin(), words.end());
  return words;
}();

bool keep_token(std::string_view token) {
  if (text::scalar_count(token) < 3) return false;
  if (std::binary_search(kStopWords.begin(), kStopWords.end(), token)) return false;
  return !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string normalize_tag(std::string_view tag) {
  std::string out = text::to_lower(tag);
  const size_t begin = out.find_first_not_of('#');
  if (begin == std::string::npos) return {};
  const size_t end = out.find_last_not_of('#');
  return out.substr(begin, end - begin + 1);
}

struct Scored {
  double score = 0;
  std::vector<std::string> reasons;
  void add_reason(std::string reason) {
    if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end())
      reasons.push_back(std::move(reason));
  }
};

using Words = std::vector<std::string>;  // distinct, ascending

Words distinct(Words words) {
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// Words found in both ascending lists: their count and the first two of them.
struct Common {
  size_t count = 0;
  const std::string* first[2] = {nullptr, nullptr};
};

Common common_words(const Words& words, const Words& query) {
  Common out;
  auto a = words.begin();
  auto b = query.begin();
  while (a != words.end() && b != query.end()) {
    if (*a < *b) {
      ++a;
    } else if (*b < *a) {
      ++b;
    } else {
      if (out.count < 2) out.first[out.count] = &*a;
      ++out.count;
      ++a;
      ++b;
    }
  }
  return out;
}

MatchKeys prepare(std::string_view title, std::span<const std::string> tags,
                  std::span<const std::string> entities, const std::optional<std::string>& category) {
  MatchKeys keys;
  keys.title_tokens = distinct(tokenize(title));
  for (const std::string& tag : tags) keys.tags.push_back(normalize_tag(tag));
  keys.tags = distinct(std::move(keys.tags));
  for (const std::string& entity : entities) keys.entity_tokens.push_back(distinct(tokenize(entity)));
  if (category) keys.category = text::to_lower(*category);
  return keys;
}

// The first two words of an entity name, joined by one space.
std::string entity_reason(std::string_view entity) {
  const auto words = text::split_white_space(entity);
  std::string reason(words.empty() ? std::string_view() : words[0]);
  if (words.size() > 1) {
    reason += ' ';
    reason += words[1];
  }
  return reason;
}

struct Query {
  Words tokens;                               // distinct, ascending
  std::vector<std::string_view> long_tokens;  // those of at least 4 characters, for the text pass
};

Scored score_candidate(const MatchKeys& keys, std::span<const std::string> entities,
                       std::string_view lowered_text, const Query& query) {
  Scored s;
  const Common title_hits = common_words(keys.title_tokens, query.tokens);
  s.score += 5.0 * static_cast<double>(title_hits.count);
  for (size_t i = 0; i < title_hits.count && i < 2; ++i) s.add_reason(*title_hits.first[i]);

  const Common tag_hits = common_words(keys.tags, query.tokens);
  s.score += 8.0 * static_cast<double>(tag_hits.count);
  for (size_t i = 0; i < tag_hits.count && i < 2; ++i) s.add_reason("#" + *tag_hits.first[i]);

  if (keys.category && std::binary_search(query.tokens.begin(), query.tokens.end(), *keys.category)) {
    s.score += 4;
    s.add_reason(*keys.category);
  }

  size_t entity_hits = 0;
  for (size_t i = 0; i < keys.entity_tokens.size(); ++i) {
    const size_t k = common_words(keys.entity_tokens[i], query.tokens).count;
    if (k == 0) continue;
    entity_hits += k;
    s.add_reason(entity_reason(entities[i]));
  }
  s.score += 6.0 * static_cast<double>(entity_hits);

  for (const std::string_view token : query.long_tokens) {
    if (lowered_text.find(token) != std::string_view::npos) s.score += 0.5;
  }
  if (s.reasons.size() > 3) s.reasons.resize(3);
  return s;
}

// --- payload reading -----------------------------------------------------------------------------

struct PayloadFields {
  std::optional<std::vector<std::string>> tags;
  std::optional<std::string> transcript;
  std::optional<std::string> searchable_text;
  std::optional<std::vector<std::string>> takeaways;
  std::vector<std::string> entity_names;
};

constexpr std::string_view kPayloadKeys[] = {"tags", "transcript", "searchableText", "takeaways", "entities"};
constexpr std::string_view kEntityKeys[] = {"people", "organizations", "places", "topics"};

bool is_one_of(std::string_view key, std::span<const std::string_view> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// Reads `value` as an optional array of strings into `out`; false when it has another type.
bool read_strings(const nlohmann::json& value, std::optional<std::vector<std::string>>& out) {
  if (value.is_null()) return true;
  if (!value.is_array()) return false;
  std::vector<std::string> strings;
  for (const auto& item : value) {
    if (!item.is_string()) return false;
    strings.push_back(item.get<std::string>());
  }
  out = std::move(strings);
  return true;
}

bool read_string(const nlohmann::json& value, std::optional<std::string>& out) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

// The payload's fields, or nothing when any reading rule is broken.
std::optional<PayloadFields> read_payload(std::string_view payload) {
  struct Frame {
    bool is_object;
    std::string key;  // the member key under which this container sits in its parent
    std::string last_key;
    std::set<std::string, std::less<>> known_keys_seen;
  };
  std::vector<Frame> frames;
  bool repeated = false;
  auto watch = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        frames.push_back(
            {event == Event::object_start, frames.empty() ? "" : frames.back().last_key, "", {}});
        break;
      case Event::object_end:
      case Event::array_end:
        if (!frames.empty()) frames.pop_back();
        break;
      case Event::key: {
        if (frames.empty()) break;
        Frame& frame = frames.back();
        frame.last_key = parsed.get<std::string>();
        const bool top = frames.size() == 1;
        const bool entities = frames.size() == 2 && frames[0].is_object && frame.key == "entities";
        if ((top && is_one_of(frame.last_key, kPayloadKeys)) ||
            (entities && is_one_of(frame.last_key, kEntityKeys))) {
          if (!frame.known_keys_seen.insert(frame.last_key).second) repeated = true;
        }
        break;
      }
      default:
        break;
    }
    return true;
  };
  const nlohmann::json doc = nlohmann::json::parse(payload.begin(), payload.end(), watch, false);
  if (doc.is_discarded() || repeated || !doc.is_object()) return std::nullopt;

  PayloadFields fields;
  auto member = [&](const nlohmann::json& object, std::string_view key) -> const nlohmann::json* {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  };
  if (const auto* v = member(doc, "tags"); v && !read_strings(*v, fields.tags)) return std::nullopt;
  if (const auto* v = member(doc, "transcript"); v && !read_string(*v, fields.transcript))
    return std::nullopt;
  if (const auto* v = member(doc, "searchableText"); v && !read_string(*v, fields.searchable_text)) {
    return std::nullopt;
  }
  if (const auto* v = member(doc, "takeaways"); v && !read_strings(*v, fields.takeaways)) return std::nullopt;
  if (const auto* entities = member(doc, "entities"); entities && !entities->is_null()) {
    if (!entities->is_object()) return std::nullopt;
    for (const std::string_view key : kEntityKeys) {
      std::optional<std::vector<std::string>> names;
      if (const auto* v = member(*entities, key); v && !read_strings(*v, names)) return std::nullopt;
      if (names) fields.entity_names.insert(fields.entity_names.end(), names->begin(), names->end());
    }
  }
  return fields;
}

}  // namespace

std::vector<std::string> tokenize(std::string_view input) {
  const std::string lowered = text::to_lower(input);
  std::vector<std::string> tokens;
  size_t piece = std::string::npos;
  auto flush = [&](size_t end) {
    if (piece == std::string::npos) return;
    const std::string_view token = std::string_view(lowered).substr(piece, end - piece);
    if (keep_token(token)) tokens.emplace_back(token);
    piece = std::string::npos;
  };
  text::for_each_code_point(lowered, [&](char32_t c, size_t begin, size_t) {
    if (text::is_alphanumeric(c)) {
      if (piece == std::string::npos) piece = begin;
    } else {
      flush(begin);
    }
  });
  flush(lowered.size());
  return tokens;
}

BookmarkCandidate::BookmarkCandidate(std::string id, std::string title, std::vector<std::string> tags,
                                     std::vector<std::string> entities, std::string text,
                                     std::optional<std::string> category)
    : id_(std::move(id)),
      title_(std::move(title)),
      tags_(std::move(tags)),
      entities_(std::move(entities)),
      text_(std::move(text)),
      category_(std::move(category)),
      keys_(prepare(title_, tags_, entities_, category_)) {}

BookmarkCandidate bookmark_candidate(const CachedBookmarkFields& row) {
  PayloadFields payload = read_payload(row.payload).value_or(PayloadFields{});
  std::vector<std::string> tags;
  if (payload.tags) {
    tags = std::move(*payload.tags);
  } else if (row.tags) {
    for (const std::string_view tag : text::split_white_space(*row.tags)) tags.emplace_back(tag);
  }

  std::string search_text;
  for (const auto& part : {row.summary, row.caption, std::optional<std::string_view>(payload.transcript),
                           std::optional<std::string_view>(payload.searchable_text)}) {
    if (part && !part->empty()) {
      search_text += *part;
      search_text += ' ';
    }
  }
  if (payload.takeaways) {
    for (size_t i = 0; i < payload.takeaways->size(); ++i) {
      if (i > 0) search_text += ' ';
      search_text += (*payload.takeaways)[i];
    }
  }
  return BookmarkCandidate(std::string(row.id), std::string(row.title.value_or("")), std::move(tags),
                           std::move(payload.entity_names), text::to_lower(search_text),
                           row.category ? std::optional<std::string>(*row.category) : std::nullopt);
}

std::vector<Suggestion> suggest(std::string_view context, std::span<const NoteCandidate> notes,
                                std::span<const BookmarkCandidate> bookmarks,
                                const std::unordered_set<std::string>& excluded_bookmark_ids,
                                uint32_t limit) {
  const std::vector<std::string> tokens = tokenize(context);
  if (tokens.size() < 2 || limit == 0) return {};
  Query query{distinct(tokens), {}};
  for (const std::string& token : query.tokens) {
    if (text::scalar_count(token) >= 4) query.long_tokens.push_back(token);
  }

  std::vector<Suggestion> out;
  for (const NoteCandidate& note : notes) {
    Scored s = score_candidate(prepare(note.title, note.tags, {}, std::nullopt), {},
                               text::to_lower(note.body), query);
    if (s.score > 0)
      out.push_back({note.id, note.title, std::move(s.reasons), s.score, SuggestionKind::Note});
  }
  for (const BookmarkCandidate& bookmark : bookmarks) {
    if (excluded_bookmark_ids.contains(bookmark.id())) continue;
    Scored s = score_candidate(bookmark.keys(), bookmark.entities(), bookmark.text(), query);
    if (s.score > 0) {
      out.push_back(
          {bookmark.id(), bookmark.title(), std::move(s.reasons), s.score, SuggestionKind::Bookmark});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Suggestion& a, const Suggestion& b) { return a.score > b.score; });
  if (out.size() > limit) out.resize(limit);
  return out;
}

}  // namespace mivo_notes::suggest
