/*
 * Turns JSON documents and typed queries into the text and terms that searching works on. A
 * document goes through extract into named fields, of which passage_source joins title, preview
 * and body, and chunk cuts a long text into overlapping passages. On the query side, match_query
 * and substring_query build query strings and question_terms picks out words, while
 * substring_terms and proves_by_terms serve matches inside words. The functions keep no state and
 * need no order of calls. chunk and the word functions measure in code points, substring_terms in
 * bytes.
 */
#include "mivo_server_store/index.hpp"

#include <algorithm>
#include <array>

#include "mivo_base/unicode_case.hpp"
#include "unicode.hpp"

namespace mivo_server_store::index {
namespace {

using Json = nlohmann::json;
using unicode::is_alnum;
using unicode::is_space;

// All in code points. Keep look-back plus overlap well below the window: with these numbers a cut
// lies at least 526 past the start, so the next passage starts at least 426 further on.
constexpr std::size_t kWindow = 700;
constexpr std::size_t kLookBack = 175;
constexpr std::size_t kOverlap = 100;
constexpr std::size_t kMaxPassages = 200;

// Dropped by question_terms outright. They are compared with lowered terms, so they must be
// lowercase; the search is linear, so their order is free.
constexpr std::array<std::string_view, 102> kStopwords = {
    "about", "all",       "am",   "an",      "and",      "any",    "anything", "are",    "as",    "at",
    "be",    "been",      "but",  "by",      "can",      "did",    "do",       "does",   "for",   "from",
    "get",   "give",      "had",  "has",     "have",     "how",    "if",       "in",     "into",  "is",
    "it",    "its",       "just", "me",      "mine",     "my",     "of",       "on",     "one",   "or",
    "our",   "out",       "over", "please",  "remember", "save",   "saved",    "should", "show",  "so",
    "some",  "something", "tell", "make",    "makes",    "making", "made",     "want",   "wants", "need",
    "needs", "find",      "look", "looking", "try",      "trying", "use",      "using",  "let",   "put",
    "take",  "takes",     "got",  "going",   "go",       "that",   "the",      "their",  "them",  "then",
    "there", "these",     "they", "this",    "those",    "to",     "up",       "us",     "was",   "we",
    "were",  "what",      "when", "where",   "which",    "who",    "why",      "will",   "with",  "would",
    "you",   "your"};
// Dropped only while a more specific word remains, so a question made of these alone still has
// terms.
constexpr std::array<std::string_view, 25> kGeneric = {
    "plan",      "plans", "planning", "planned",  "trip", "trips", "travel", "travels", "travelling",
    "traveling", "visit", "visits",   "visiting", "idea", "ideas", "thing",  "things",  "stuff",
    "day",       "days",  "more",     "like",     "best", "good",  "nice"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

using unicode::trim;

// A piece that is blank after trimming leaves the field as it was, so no separator stands without
// text on both sides.
void add_piece(std::string& field, std::string_view piece) {
  const std::u32string decoded = unicode::decode(piece);
  const auto trimmed = trim(decoded);
  if (trimmed.empty()) return;
  if (!field.empty()) field += '\n';
  field += unicode::encode(trimmed);
}

// The pointer leads into `obj` and holds only while that document lives unchanged. A missing key
// and a value of another type both give null.
const std::string* string_member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

void add_string(std::string& field, const Json& obj, const char* key) {
  if (const auto* s = string_member(obj, key)) add_piece(field, *s);
}

// Of an object the four members are all taken, in the order listed; elements that are neither
// strings nor objects are passed over.
void add_list(std::string& field, const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return;
  for (const auto& element : *it) {
    if (element.is_string()) {
      add_piece(field, element.get_ref<const std::string&>());
    } else if (element.is_object()) {
      for (const char* member : {"text", "title", "summary", "value"}) add_string(field, element, member);
    }
  }
}

// Only the first non-empty address counts. It is added without its scheme and then again with
// spaces for everything but letters and digits: `host/red-shoe` gives `host/red-shoe host red
// shoe`.
void add_address(std::string& field, const Json& doc) {
  for (const char* key : {"url", "sourcePermalinkUrl", "sourceOriginalSharedUrl", "sourceUrl", "link"}) {
    const auto* value = string_member(doc, key);
    if (value == nullptr || value->empty()) continue;
    const auto scheme = value->find("://");
    const std::string rest = scheme == std::string::npos ? *value : value->substr(scheme + 3);
    std::u32string spaced = unicode::decode(rest);
    for (auto& c : spaced) {
      if (!is_alnum(c)) c = U' ';
    }
    std::string piece = rest;
    piece.push_back(' ');
    piece.append(unicode::encode(spaced));
    add_piece(field, piece);
    return;
  }
}

// The word holds letters and digits only, so the quotes need no escaping. From three characters on
// it also matches as a prefix: `tea` gives `"tea"*`, `go` gives `"go"`.
void close_word(std::u32string& word, std::vector<std::string>& tokens) {
  if (word.empty()) return;
  std::string token(1, '"');
  token.append(unicode::encode(word));
  token.push_back('"');
  if (word.size() > 2) token += '*';
  tokens.push_back(std::move(token));
  word.clear();
}

}  // namespace

// Tags and meta are left out, and an empty field adds no blank line.
std::string IndexText::passage_source() const {
  std::string out;
  for (const std::string* field : {&title, &preview, &body}) {
    if (field->empty()) continue;
    if (!out.empty()) out += '\n';
    out += *field;
  }
  return out;
}

// Several keys can feed one field, in the order written here. A document that isn't an object
// gives empty fields, not an error.
IndexText extract(const Json& doc) {
  IndexText t;
  if (!doc.is_object()) return t;
  add_string(t.title, doc, "displayTitle");
  add_string(t.title, doc, "title");
  add_string(t.preview, doc, "previewText");
  add_string(t.preview, doc, "summary");
  add_string(t.preview, doc, "description");
  add_list(t.preview, doc, "takeaways");
  add_string(t.body, doc, "userNote");
  add_string(t.body, doc, "notes");
  add_string(t.body, doc, "content");
  if (auto it = doc.find("details"); it != doc.end() && it->is_object()) {
    for (const char* key : {"extractedText", "searchableText", "caption", "note", "text"})
      add_string(t.body, *it, key);
  }
  add_list(t.tags, doc, "tags");
  add_string(t.tags, doc, "category");
  add_string(t.meta, doc, "sourceHost");
  add_string(t.meta, doc, "platformDisplayName");
  add_string(t.meta, doc, "sourcePlatform");
  add_address(t.meta, doc);
  return t;
}

// Returns at most 200 passages; text beyond the last is left out. Take 1,000 characters with no
// sentence end and the last space before position 700 at 690: the first cut is 691, the next start
// 591, and the second passage runs to the end.
std::vector<std::string> chunk(std::string_view text) {
  const std::u32string chars = unicode::decode(text);
  const std::size_t n = chars.size();
  std::vector<std::string> out;
  if (n == 0) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(start + kWindow, n);
    std::size_t cut = n;
    if (start + kWindow < n) {
      cut = end;
      std::optional<std::size_t> space;
      bool sentence = false;
      // Runs backwards, so the first sentence end met is the latest one. The space nearest the end
      // is the second choice; with neither, the full window is cut, even inside a word.
      for (std::size_t i = end; i-- > start + kWindow - kLookBack;) {
        const char32_t c = chars[i];
        if (c == U'\n' || c == U'.' || c == U'!' || c == U'?') {
          cut = i + 1;
          sentence = true;
          break;
        }
        if (!space && is_space(c)) space = i;
      }
      if (!sentence && space) cut = *space + 1;
    }
    const auto passage = trim(std::u32string_view(chars).substr(start, cut - start));
    if (!passage.empty()) out.push_back(unicode::encode(passage));
    if (cut >= n) break;
    // Stepping back lets neighbouring passages share up to 100 characters. The max makes the start
    // move forward on each turn, so the loop ends.
    start = std::max(cut >= kOverlap ? cut - kOverlap : 0, start + 1);
    if (start >= n || out.size() >= kMaxPassages) break;
  }
  return out;
}

// Joins bare words and quoted phrases with OR: `red "blue sky"` gives `"red"* OR "blue sky"`. A
// quote without a partner runs to the end of the text. Input without a letter or digit gives
// nullopt, not an empty query.
std::optional<std::string> match_query(std::string_view query) {
  const std::u32string chars = unicode::decode(query);
  std::vector<std::string> tokens;
  std::u32string word;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const char32_t c = chars[i];
    if (is_alnum(c)) {
      word += c;
    } else if (c == U'"') {
      // Ends a word that touches the quote: `red"sky"` gives two tokens.
      close_word(word, tokens);
      std::size_t j = i + 1;
      std::vector<std::u32string> words;
      std::u32string current;
      for (; j < chars.size() && chars[j] != U'"'; ++j) {
        if (is_alnum(chars[j])) {
          current += chars[j];
        } else if (!current.empty()) {
          words.push_back(std::move(current));
          current.clear();
        }
      }
      if (!current.empty()) words.push_back(std::move(current));
      i = j;  // the closing quote (or the end) is consumed
      if (!words.empty()) {
        std::string token = "\"";
        for (std::size_t k = 0; k < words.size(); ++k) {
          if (k) token += ' ';
          token += unicode::encode(words[k]);
        }
        token.push_back('"');
        tokens.push_back(std::move(token));
      }
    } else {
      close_word(word, tokens);
    }
  }
  close_word(word, tokens);
  if (tokens.empty()) return std::nullopt;
  std::string out;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (k) out += " OR ";
    out += tokens[k];
  }
  return out;
}

// `best trip ideas for Rome` keeps best, trip, ideas and rome, then returns rome alone; `ideas for
// a trip` returns ideas and trip, since nothing more specific is left. Pieces of one character are
// dropped before the word lists are asked.
std::vector<std::string> question_terms(std::string_view question) {
  const std::u32string chars = unicode::decode(question);
  std::vector<std::string> kept;
  std::u32string piece;
  auto flush = [&] {
    if (piece.size() >= 2) {
      std::string lower = to_lower(unicode::encode(piece));
      if (!contains(kStopwords, lower)) kept.push_back(std::move(lower));
    }
    piece.clear();
  };
  for (char32_t c : chars) {
    if (is_alnum(c)) {
      piece += c;
    } else {
      flush();
    }
  }
  flush();
  std::vector<std::string> specific;
  for (const auto& term : kept) {
    if (!contains(kGeneric, term)) specific.push_back(term);
  }
  return specific.empty() ? kept : specific;
}

// Asks for each run of three characters in the text: `abab` gives `"aba" AND "bab"`. A match shows
// that the listed runs occur, not that they stand together. Fewer than three characters, a NUL or
// broken UTF-8 gives nullopt.
std::optional<std::string> substring_query(std::string_view lowered) {
  std::vector<std::string_view> chars;
  for (std::size_t i = 0; i < lowered.size();) {
    const auto lead = static_cast<unsigned char>(lowered[i]);
    std::size_t n = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    if (n == 0 || lead == 0 || i + n > lowered.size()) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(lowered[i + k]) & 0xC0) != 0x80) return std::nullopt;
    chars.push_back(lowered.substr(i, n));
    i += n;
  }
  if (chars.size() < 3) return std::nullopt;
  std::vector<std::string> grams;
  for (std::size_t i = 0; i + 3 <= chars.size(); ++i) {
    std::string g;
    for (std::size_t k = 0; k < 3; ++k) g.append(chars[i + k]);
    if (std::find(grams.begin(), grams.end(), g) == grams.end()) grams.push_back(std::move(g));
  }
  constexpr std::size_t kMaxGrams = 24;
  std::string out;
  for (std::size_t k = 0; k < std::min(grams.size(), kMaxGrams); ++k) {
    // Beyond 24 grams, 24 are picked at even distances: of 48, numbers 0, 2, 4 and so on up to 46.
    // Leaving some out can only let more rows match, not fewer.
    const std::string& g = grams[grams.size() <= kMaxGrams ? k : k * grams.size() / kMaxGrams];
    if (!out.empty()) out += " AND ";
    out += '"';
    for (char c : g) {
      // Inside a quoted string a quote is written twice, so the gram `a"b` becomes `"a""b"`.
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

namespace {
// ASCII outside letters and digits splits runs; every byte of a multi-byte character belongs to one.
bool splits_terms(unsigned char c) {
  return c < 0x80 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}
}  // namespace

// Returns the runs sorted and without duplicates, with ASCII capitals lowered here even if the
// caller left some.
std::vector<std::string> substring_terms(std::string_view lowered) {
  std::vector<std::string> out;
  const auto add = [&](std::string_view run) {
    std::string term(run);
    for (char& c : term)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.push_back(std::move(term));
  };
  std::size_t start = 0;
  // Goes one step past the end, so that the last run is closed too.
  for (std::size_t i = 0; i <= lowered.size(); ++i) {
    if (i < lowered.size() && !splits_terms(static_cast<unsigned char>(lowered[i]))) continue;
    const std::string_view run = lowered.substr(start, i - start);
    if (run.size() <= kTermWindow) {
      if (!run.empty()) add(run);
    } else {
      // Windows overlap by half, so a piece of a long run that is no longer than half a window
      // lies whole inside one of them. proves_by_terms relies on this.
      for (std::size_t at = 0;; at += kTermWindow / 2) {
        add(run.substr(at, kTermWindow));
        if (at + kTermWindow >= run.size()) break;
      }
    }
    start = i + 1;
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// True when the terms of substring_terms alone can decide whether a text contains `lowered`:
// without a splitting character it lies within one run, and at half a window or less within one
// term. Capitals rule it out, because the terms have none.
bool proves_by_terms(std::string_view lowered) {
  if (lowered.empty() || lowered.size() > kTermWindow / 2) return false;
  return std::none_of(lowered.begin(), lowered.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return splits_terms(b) || (b >= 'A' && b <= 'Z');
  });
}

std::string to_lower(std::string_view text) { return mivo_base::unicode_case::lower(text); }

}  // namespace mivo_server_store::index
