/*
 * Turns text into token ids for a Unigram model described by a tokenizer JSON file. Loading reads
 * the vocabulary first, then turns the normalizer and pre-tokenizer entries into ordered lists of
 * steps, then reads the ids placed around each text. Encoding repairs the UTF-8, runs the
 * normalizer steps over the whole text, splits it by each pre-tokenizer step in turn, and finds
 * the best-scoring pieces for each word. The ids are cut to the room left by the prefix and
 * suffix. The repair must come first, since later code takes character lengths from lead bytes
 * alone.
 */
#include "mivo_embed/tokenizer.hpp"

#include <oniguruma.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <variant>

#include "mivo_base/base64.hpp"

namespace mivo_embed {
namespace {

using json = nlohmann::json;

// --- UTF-8 -----------------------------------------------------------------------------------

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t utf8_length(std::string_view s, std::size_t i) {
  // The lead byte gives the length and first bits, and each continuation byte adds six more: E2 96
  // 81 builds 0x2, 0x96 and then 0x2581.
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  std::uint32_t cp = 0;
  if (b0 < 0x80) return 1;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects a code point written in more bytes than it needs (C0 80 would decode to 0), values
  // above 0x10FFFF, and the surrogate range, which UTF-8 does not allow.
  const bool overlong = (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = utf8_length(s, i);
    if (len == 0) {
      // Writes U+FFFD and moves on by a single byte, so a valid character right after a bad byte
      // survives. A lone E2 96 at the end yields two replacements.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

// Length of the character at s[i] in text already known to be valid UTF-8.
std::size_t char_length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  return 4;
}

bool is_char_boundary(std::string_view s, std::size_t i) {
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // An empty `from` would match at every position without advancing, so the loop would not end.
  if (from.empty()) return;
  std::string out;
  std::size_t pos = 0;
  // Searching resumes after the match in the source, so a `to` that contains `from` is not
  // replaced again.
  for (std::size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos);
  s = std::move(out);
}

// --- Patterns --------------------------------------------------------------------------------

class Regex {
 public:
  explicit Regex(const std::string& pattern) {
    // Oniguruma is initialised once for the process, before the first pattern is compiled, even if
    // several threads build patterns together.
    static std::once_flag init;
    std::call_once(init, [] {
      OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
      onig_initialize(encodings, 1);
    });
    OnigErrorInfo info;
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    const int rc = onig_new(&regex_, begin, begin + pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF8,
                            ONIG_SYNTAX_DEFAULT, &info);
    if (rc != ONIG_NORMAL) {
      OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
      onig_error_code_to_str(message, rc, &info);
      throw TokenizerError("tokenizer pattern is invalid: " + std::string(reinterpret_cast<char*>(message)));
    }
  }
  // The handle is owned and freed in the destructor, so a copy would free it twice.
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  ~Regex() { onig_free(regex_); }

  // Byte ranges of every non-overlapping match, left to right.
  std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text) const {
    std::vector<std::pair<std::size_t, std::size_t>> hits;
    OnigRegion* region = onig_region_new();
    const auto* begin = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* end = begin + text.size();
    std::size_t from = 0;
    while (from <= text.size()) {
      // Passes the whole text with a start offset, not a substring, so look-behind and anchors see
      // what comes before `from`.
      const int at = onig_search(regex_, begin, end, begin + from, end, region, ONIG_OPTION_NONE);
      if (at < 0) break;
      const auto start = static_cast<std::size_t>(region->beg[0]);
      const auto stop = static_cast<std::size_t>(region->end[0]);
      if (stop > start) hits.emplace_back(start, stop);
      // An empty match is dropped, and the search steps over one whole character to avoid starting
      // inside it. At the end of the text it adds 1, which takes `from` beyond the size and ends
      // the loop.
      from = stop > start ? stop : stop + (stop < text.size() ? char_length(text, stop) : 1);
    }
    onig_region_free(region, 1);
    return hits;
  }

 private:
  OnigRegex regex_ = nullptr;
};

// A pattern of the file: {"Regex": "..."} or {"String": "..."}.
struct Pattern {
  std::string literal;
  std::unique_ptr<Regex> regex;

  std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view text) const {
    if (regex) return regex->find_all(text);
    std::vector<std::pair<std::size_t, std::size_t>> hits;
    if (literal.empty()) return hits;
    // Hits do not overlap: "aa" in "aaa" gives only bytes 0 to 2.
    for (std::size_t pos = 0; (pos = text.find(literal, pos)) != std::string_view::npos;
         pos += literal.size())
      hits.emplace_back(pos, pos + literal.size());
    return hits;
  }
};

Pattern read_pattern(const json& j) {
  Pattern p;
  if (j.is_object() && j.contains("Regex") && j["Regex"].is_string()) {
    p.regex = std::make_unique<Regex>(j["Regex"].get<std::string>());
  } else if (j.is_object() && j.contains("String") && j["String"].is_string()) {
    p.literal = j["String"].get<std::string>();
  } else {
    throw TokenizerError("tokenizer pattern must be a Regex or a String");
  }
  return p;
}

// --- Precompiled character map -----------------------------------------------------------------

// A double-array trie of byte strings with the replacement texts after it.
class CharsMap {
 public:
  // The blob is a little-endian 4-byte trie size, the trie's 4-byte units, then the replacement
  // texts. A size of 08 00 00 00 means two units, with the texts starting at byte 12.
  explicit CharsMap(std::string_view blob) {
    if (blob.size() < 4) throw TokenizerError("precompiled character map is truncated");
    const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
    const std::uint32_t trie_bytes = b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t{b[3]} << 24);
    // The first test guarantees at least 4 bytes, so the subtraction cannot wrap, and a size
    // beyond the blob is refused before any unit is read.
    if (trie_bytes % 4 != 0 || trie_bytes > blob.size() - 4)
      throw TokenizerError("precompiled character map has a bad trie size");
    units_.resize(trie_bytes / 4);
    for (std::size_t i = 0; i < units_.size(); ++i) {
      const unsigned char* u = b + 4 + 4 * i;
      units_[i] = u[0] | (u[1] << 8) | (u[2] << 16) | (std::uint32_t{u[3]} << 24);
    }
    replacements_ = std::string(blob.substr(4 + trie_bytes));
  }

  std::string normalize(std::string_view s) const {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
      std::size_t match_len = 0;
      std::uint32_t value = 0;
      longest_prefix(s.substr(i), match_len, value);
      if (match_len > 0 && value < replacements_.size()) {
        const char* text = replacements_.data() + value;
        // The value is a byte offset to a NUL-terminated text; strnlen stops at the end of the
        // buffer if the last one has no terminator. An empty text deletes the matched bytes.
        out.append(text, strnlen(text, replacements_.size() - value));
        i += match_len;
      } else {
        const std::size_t len = char_length(s, i);
        out.append(s.substr(i, len));
        i += len;
      }
    }
    return out;
  }

 private:
  // The upper 22 bits are the offset, shifted left by 8 more when bit 9 is set: 0x400 gives 1 and
  // 0x600 gives 256.
  static std::uint32_t offset(std::uint32_t unit) { return (unit >> 10) << ((unit & (1U << 9)) >> 6); }
  // Bit 31 is kept with the low byte, so a unit that has it set can never equal an input byte.
  static std::uint32_t label(std::uint32_t unit) { return unit & ((1U << 31) | 0xFF); }
  static bool has_leaf(std::uint32_t unit) { return ((unit >> 8) & 1) != 0; }
  static std::uint32_t value(std::uint32_t unit) { return unit & ((1U << 31) - 1); }

  void longest_prefix(std::string_view key, std::size_t& match_len, std::uint32_t& match_value) const {
    if (units_.empty()) return;
    std::size_t pos = offset(units_[0]);
    for (std::size_t i = 0; i < key.size(); ++i) {
      const auto c = static_cast<unsigned char>(key[i]);
      // A child sits at its parent's base XOR the byte, and its label must repeat that byte,
      // because slots of different parents share the array.
      pos ^= c;
      // The index derives from the blob's data, so it is tested against the array before use.
      if (pos >= units_.size()) return;
      const std::uint32_t unit = units_[pos];
      if (label(unit) != c) return;
      pos ^= offset(unit);
      if (pos >= units_.size()) return;
      // The value unit sits at the node's own base. The walk goes on after a hit, so a longer
      // match overwrites a shorter one, and a later return keeps the last.
      if (has_leaf(unit)) {
        match_len = i + 1;
        match_value = value(units_[pos]);
      }
    }
  }

  std::vector<std::uint32_t> units_;
  std::string replacements_;
};

// --- Pipeline steps ------------------------------------------------------------------------------

struct ReplaceStep {
  Pattern pattern;
  std::string content;
};
using NormalizeStep = std::variant<CharsMap, ReplaceStep>;

enum class Behavior { kRemoved, kIsolated, kMergedWithPrevious, kMergedWithNext };

struct MetaspaceStep {
  std::string replacement;
  enum class Prepend { kAlways, kFirst, kNever } prepend = Prepend::kAlways;
  bool split = true;
};
struct SplitStep {
  Pattern pattern;
  Behavior behavior = Behavior::kRemoved;
};
struct WhitespaceSplitStep {};
using PreTokenizeStep = std::variant<MetaspaceStep, SplitStep, WhitespaceSplitStep>;

// Cuts the text at the hits, which must be sorted and must not overlap, or start - pos would wrap.
// For "a-b" with a hit on "-", Removed gives a, b; Isolated gives a, -, b; MergedWithPrevious
// gives a-, b; MergedWithNext gives a, -b. Empty parts are left out.
std::vector<std::string> split_by(std::string_view text,
                                  const std::vector<std::pair<std::size_t, std::size_t>>& hits,
                                  Behavior behavior) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  std::string carry;
  for (const auto& [start, stop] : hits) {
    std::string before(text.substr(pos, start - pos));
    std::string hit(text.substr(start, stop - start));
    switch (behavior) {
      case Behavior::kRemoved:
        if (!before.empty()) parts.push_back(std::move(before));
        break;
      case Behavior::kIsolated:
        if (!before.empty()) parts.push_back(std::move(before));
        parts.push_back(std::move(hit));
        break;
      case Behavior::kMergedWithPrevious:
        parts.push_back(before + hit);
        break;
      case Behavior::kMergedWithNext:
        // `carry` is the previous hit waiting for the text after it, so "--a" gives "-" and "-a".
        if (!(carry + before).empty()) parts.push_back(carry + before);
        carry = std::move(hit);
        break;
    }
    pos = stop;
  }
  std::string rest = carry + std::string(text.substr(pos));
  if (!rest.empty()) parts.push_back(std::move(rest));
  return parts;
}

Behavior read_behavior(const json& j) {
  const std::string name = j.is_string() ? j.get<std::string>() : "";
  if (name == "Removed") return Behavior::kRemoved;
  if (name == "Isolated") return Behavior::kIsolated;
  if (name == "MergedWithPrevious") return Behavior::kMergedWithPrevious;
  if (name == "MergedWithNext") return Behavior::kMergedWithNext;
  throw TokenizerError("tokenizer split behaviour is not supported: " + name);
}

std::string type_of(const json& j) {
  if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
    throw TokenizerError("tokenizer component has no type");
  return j["type"].get<std::string>();
}

// Sequences are flattened by recursion, so steps run in file order whatever the nesting. A JSON
// null adds no step, and json exceptions from missing keys are turned into TokenizerError by
// from_json.
void read_normalizer(const json& j, std::vector<NormalizeStep>& steps) {
  if (j.is_null()) return;
  const std::string type = type_of(j);
  if (type == "Sequence") {
    for (const auto& part : j.at("normalizers")) read_normalizer(part, steps);
  } else if (type == "Precompiled") {
    const json& map = j.at("precompiled_charsmap");
    if (map.is_null()) return;
    // Standard Base64, padding optional.
    constexpr mivo_base::base64::DecodeRules kCharsMapRules{
        mivo_base::base64::Alphabet::standard, mivo_base::base64::Padding::trailing, false, false};
    auto bytes = mivo_base::base64::decode(map.get<std::string>(), kCharsMapRules);
    if (!bytes) throw TokenizerError("precompiled character map is not Base64");
    steps.emplace_back(CharsMap(*bytes));
  } else if (type == "Replace") {
    steps.emplace_back(ReplaceStep{read_pattern(j.at("pattern")), j.at("content").get<std::string>()});
  } else {
    throw TokenizerError("tokenizer normalizer is not supported: " + type);
  }
}

void read_pre_tokenizer(const json& j, std::vector<PreTokenizeStep>& steps) {
  if (j.is_null()) return;
  const std::string type = type_of(j);
  if (type == "Sequence") {
    for (const auto& part : j.at("pretokenizers")) read_pre_tokenizer(part, steps);
  } else if (type == "Metaspace") {
    MetaspaceStep m;
    m.replacement = j.value("replacement", std::string("\xE2\x96\x81"));
    // `apply` advances by the length of this text when it looks for hits, so an empty one would
    // loop forever.
    if (m.replacement.empty()) throw TokenizerError("tokenizer metaspace replacement is empty");
    m.split = j.value("split", true);
    // `prepend_scheme` wins when it is a string; otherwise `add_prefix_space` decides, with true
    // as its default.
    if (j.contains("prepend_scheme") && j["prepend_scheme"].is_string()) {
      const auto scheme = j["prepend_scheme"].get<std::string>();
      if (scheme == "always") {
        m.prepend = MetaspaceStep::Prepend::kAlways;
      } else if (scheme == "first") {
        m.prepend = MetaspaceStep::Prepend::kFirst;
      } else if (scheme == "never") {
        m.prepend = MetaspaceStep::Prepend::kNever;
      } else {
        throw TokenizerError("tokenizer metaspace prepend scheme is not supported: " + scheme);
      }
    } else {
      m.prepend = j.value("add_prefix_space", true) ? MetaspaceStep::Prepend::kAlways
                                                    : MetaspaceStep::Prepend::kNever;
    }
    steps.emplace_back(std::move(m));
  } else if (type == "Split") {
    if (j.value("invert", false)) throw TokenizerError("tokenizer inverted split is not supported");
    steps.emplace_back(SplitStep{read_pattern(j.at("pattern")), read_behavior(j.at("behavior"))});
  } else if (type == "WhitespaceSplit") {
    steps.emplace_back(WhitespaceSplitStep{});
  } else {
    throw TokenizerError("tokenizer pre-tokenizer is not supported: " + type);
  }
}

// Runs one step over all pieces and returns the new list. Each piece is split on its own, so a
// match never spans two of them, and empty pieces are dropped.
std::vector<std::string> apply(const PreTokenizeStep& step, std::vector<std::string> pieces) {
  std::vector<std::string> out;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    std::string& piece = pieces[index];
    if (piece.empty()) continue;
    if (const auto* m = std::get_if<MetaspaceStep>(&step)) {
      replace_all(piece, " ", m->replacement);
      // kFirst looks at the position in this step's input, so if an earlier step has split the
      // text, only its first piece gets the mark.
      const bool prepend = m->prepend == MetaspaceStep::Prepend::kAlways ||
                           (m->prepend == MetaspaceStep::Prepend::kFirst && index == 0);
      if (prepend && piece.rfind(m->replacement, 0) != 0) piece.insert(0, m->replacement);
      if (!m->split) {
        out.push_back(std::move(piece));
        continue;
      }
      std::vector<std::pair<std::size_t, std::size_t>> hits;
      for (std::size_t pos = 0; (pos = piece.find(m->replacement, pos)) != std::string::npos;
           pos += m->replacement.size())
        hits.emplace_back(pos, pos + m->replacement.size());
      // Each mark opens a new part: with "_" as the mark, "Hello world" becomes "_Hello_world" and
      // then "_Hello" and "_world".
      for (auto& part : split_by(piece, hits, Behavior::kMergedWithNext)) out.push_back(std::move(part));
    } else if (const auto* s = std::get_if<SplitStep>(&step)) {
      for (auto& part : split_by(piece, s->pattern.find_all(piece), s->behavior))
        out.push_back(std::move(part));
    } else {
      std::size_t pos = 0;
      while (pos < piece.size()) {
        while (pos < piece.size() && std::isspace(static_cast<unsigned char>(piece[pos]))) ++pos;
        std::size_t end = pos;
        while (end < piece.size() && !std::isspace(static_cast<unsigned char>(piece[end]))) ++end;
        if (end > pos) out.push_back(piece.substr(pos, end - pos));
        pos = end;
      }
    }
  }
  return out;
}

// --- Unigram model -------------------------------------------------------------------------------

struct Piece {
  std::int64_t id;
  double score;
};

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

}  // namespace

struct Tokenizer::Impl {
  std::vector<NormalizeStep> normalizers;
  std::vector<PreTokenizeStep> pre_tokenizers;
  std::vector<std::string> vocab;  // piece text by id; the lookup's keys view into it
  // Keys are views, so `vocab` must not grow or change once this map is filled.
  std::unordered_map<std::string_view, Piece, StringHash, std::equal_to<>> pieces;
  // In bytes; bounds the inner loop of `segment`.
  std::size_t longest_piece = 0;
  std::int64_t unk_id = 0;
  double unk_score = 0;
  std::vector<std::int64_t> prefix, suffix;
  std::size_t max_length = 0;

  void read_post_processor(const json& j, const std::unordered_map<std::string, std::int64_t>& by_text);

  std::string normalize(std::string text) const {
    for (const auto& step : normalizers) {
      if (const auto* map = std::get_if<CharsMap>(&step)) {
        text = map->normalize(text);
      } else {
        const auto& r = std::get<ReplaceStep>(step);
        // Hits are found in the text before any replacement, so inserted content is not matched
        // again within the same step.
        const auto hits = r.pattern.find_all(text);
        std::string out;
        std::size_t pos = 0;
        for (const auto& [start, stop] : hits) {
          out.append(text, pos, start - pos);
          out.append(r.content);
          pos = stop;
        }
        out.append(text, pos);
        text = std::move(out);
      }
    }
    return text;
  }

  // Best segmentation of one pre-token by total piece score; runs of unknown characters become
  // one unknown token.
  void segment(std::string_view s, std::vector<std::int64_t>& ids) const {
    struct Best {
      double score = -std::numeric_limits<double>::infinity();
      std::size_t start = 0;
      std::int64_t id = -1;
    };
    // best[i] describes the best way found to cover the first i bytes; the extra entry at s.size()
    // stands for the whole word.
    std::vector<Best> best(s.size() + 1);
    best[0].score = 0;
    for (std::size_t i = 0; i < s.size(); i = i + char_length(s, i)) {
      // An id of -1 marks an offset that no path has reached; offset 0 keeps it too, but is the
      // starting point.
      if (best[i].id < 0 && i != 0) continue;
      const std::size_t own = char_length(s, i);
      bool single = false;
      const std::size_t limit = std::min(longest_piece, s.size() - i);
      // Lengths are in bytes and start at one whole character. If the character is longer than the
      // longest piece, the loop is skipped and the unknown token covers it.
      for (std::size_t len = own; len <= limit; ++len) {
        if (!is_char_boundary(s, i + len)) continue;
        const auto it = pieces.find(s.substr(i, len));
        if (it == pieces.end()) continue;
        if (len == own) single = true;
        const double candidate = best[i].score + it->second.score;
        // With a at -1, b at -1 and ab at -1.5, offset 2 is reached with -1.5 against -2, so ab
        // wins. The strict comparison keeps the earlier start on a tie.
        if (candidate > best[i + len].score) best[i + len] = {candidate, i, it->second.id};
      }
      // The unknown token is offered only where no piece equals this single character, so every
      // character can be covered and a known one does not compete with it.
      if (!single) {
        const double candidate = best[i].score + unk_score;
        if (candidate > best[i + own].score) best[i + own] = {candidate, i, unk_id};
      }
    }
    std::vector<std::int64_t> reversed;
    // Walks back from the end through the start offsets, so ids come out last first. Neighbouring
    // unknown ids collapse: two unknown characters in a row give a single id.
    for (std::size_t end = s.size(); end > 0; end = best[end].start) {
      const std::int64_t id = best[end].id;
      if (!(id == unk_id && !reversed.empty() && reversed.back() == unk_id)) reversed.push_back(id);
    }
    ids.insert(ids.end(), reversed.rbegin(), reversed.rend());
  }
};

namespace {

std::vector<std::int64_t> special_ids(const json& entry,
                                      const std::unordered_map<std::string, std::int64_t>& by_text) {
  // RobertaProcessing / BertProcessing form: ["<s>", 0].
  if (entry.is_array() && entry.size() == 2 && entry[1].is_number_integer())
    return {entry[1].get<std::int64_t>()};
  if (entry.is_string()) {
    const auto it = by_text.find(entry.get<std::string>());
    if (it == by_text.end()) throw TokenizerError("tokenizer special token is not in the vocabulary");
    return {it->second};
  }
  throw TokenizerError("tokenizer special token is malformed");
}

}  // namespace

Tokenizer::Tokenizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
// Defaulted here because unique_ptr can only delete Impl where the type is complete.
Tokenizer::~Tokenizer() = default;

Tokenizer Tokenizer::from_json(std::string_view json_text, std::size_t max_length) {
  json root;
  try {
    root = json::parse(json_text);
  } catch (const json::exception& e) {
    throw TokenizerError(std::string("tokenizer file is not valid JSON: ") + e.what());
  }
  auto impl = std::make_unique<Impl>();
  try {
    const json& model = root.at("model");
    if (type_of(model) != "Unigram")
      throw TokenizerError("tokenizer model is not supported: " + type_of(model));
    if (model.value("byte_fallback", false)) throw TokenizerError("tokenizer byte fallback is not supported");
    const json& vocab = model.at("vocab");
    if (!vocab.is_array() || vocab.empty()) throw TokenizerError("tokenizer vocabulary is empty");

    std::unordered_map<std::string, std::int64_t> by_text;
    // Indexed by id and filled before the pieces are built, so that the loop there can skip
    // special entries.
    std::vector<bool> special(vocab.size(), false);
    for (const auto& added : root.value("added_tokens", json::array())) {
      const auto id = added.at("id").get<std::int64_t>();
      if (id < 0 || static_cast<std::size_t>(id) >= vocab.size())
        throw TokenizerError("tokenizer added token id is out of range");
      if (added.value("special", false)) special[static_cast<std::size_t>(id)] = true;
    }

    impl->vocab.reserve(vocab.size());
    double min_score = std::numeric_limits<double>::infinity();
    std::vector<double> scores;
    for (const auto& entry : vocab) {
      if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_number())
        throw TokenizerError("tokenizer vocabulary entry is malformed");
      impl->vocab.push_back(entry[0].get<std::string>());
      scores.push_back(entry[1].get<double>());
      min_score = std::min(min_score, scores.back());
    }
    for (std::size_t id = 0; id < impl->vocab.size(); ++id) {
      // emplace keeps the first entry when a text occurs twice, so the lowest id wins in this map.
      // Special tokens are included because the post-processor may look them up by text.
      by_text.emplace(impl->vocab[id], static_cast<std::int64_t>(id));
      // Special tokens are never matched inside text.
      if (special[id] || impl->vocab[id].empty()) continue;
      impl->pieces.emplace(impl->vocab[id], Piece{static_cast<std::int64_t>(id), scores[id]});
      impl->longest_piece = std::max(impl->longest_piece, impl->vocab[id].size());
    }
    const json& unk = model.at("unk_id");
    if (!unk.is_number_integer() || unk.get<std::int64_t>() < 0 ||
        static_cast<std::size_t>(unk.get<std::int64_t>()) >= impl->vocab.size())
      throw TokenizerError("tokenizer unknown-token id is missing or out of range");
    impl->unk_id = unk.get<std::int64_t>();
    // Ten below the lowest score in the vocabulary: if that is -12, an unknown character costs
    // -22.
    impl->unk_score = min_score - 10.0;

    read_normalizer(root.value("normalizer", json()), impl->normalizers);
    read_pre_tokenizer(root.value("pre_tokenizer", json()), impl->pre_tokenizers);
    // Runs after the vocabulary is read because it checks ids against the filled `vocab` and looks
    // texts up in `by_text`.
    impl->read_post_processor(root.value("post_processor", json()), by_text);
  } catch (const json::exception& e) {
    throw TokenizerError(std::string("tokenizer file is malformed: ") + e.what());
  }
  // At least one id must remain for text: with one prefix and one suffix id the minimum is 3. This
  // also keeps the subtraction in `encode` from wrapping.
  if (max_length <= impl->prefix.size() + impl->suffix.size())
    throw TokenizerError("tokenizer maximum length leaves no room for text");
  impl->max_length = max_length;
  return Tokenizer(std::move(impl));
}

void Tokenizer::Impl::read_post_processor(const json& j,
                                          const std::unordered_map<std::string, std::int64_t>& by_text) {
  Impl& impl = *this;
  if (j.is_null()) return;
  const std::string type = type_of(j);
  if (type == "RobertaProcessing" || type == "BertProcessing") {
    impl.prefix = special_ids(j.at("cls"), by_text);
    impl.suffix = special_ids(j.at("sep"), by_text);
  } else if (type == "TemplateProcessing") {
    bool seen_sequence = false;
    // Ids before the sequence go to the prefix and those after it to the suffix, so start token,
    // text, end token gives one of each. Only the single-text template is read.
    for (const auto& item : j.at("single")) {
      if (item.contains("Sequence")) {
        seen_sequence = true;
        continue;
      }
      const std::string name = item.at("SpecialToken").at("id").get<std::string>();
      const json& special = j.at("special_tokens").at(name);
      for (const auto& id : special.at("ids")) {
        const auto value = id.get<std::int64_t>();
        if (value < 0 || static_cast<std::size_t>(value) >= impl.vocab.size())
          throw TokenizerError("tokenizer special token id is out of range");
        (seen_sequence ? impl.suffix : impl.prefix).push_back(value);
      }
    }
  } else {
    throw TokenizerError("tokenizer post-processor is not supported: " + type);
  }
}

Tokenizer Tokenizer::from_file(const std::filesystem::path& path, std::size_t max_length) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TokenizerError("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return from_json(text.str(), max_length);
}

std::vector<std::int64_t> Tokenizer::encode(std::string_view text) const {
  const Impl& m = *impl_;
  std::vector<std::string> words{m.normalize(sanitize_utf8(text))};
  for (const auto& step : m.pre_tokenizers) words = apply(step, std::move(words));
  std::vector<std::int64_t> ids;
  const std::size_t room = m.max_length - m.prefix.size() - m.suffix.size();
  for (const auto& word : words) {
    // Stops segmenting once full, but one word can overshoot, so the resize below cuts the excess.
    // With a maximum of 8 and one id on each side, room is 6.
    if (ids.size() >= room) break;
    m.segment(word, ids);
  }
  if (ids.size() > room) ids.resize(room);
  std::vector<std::int64_t> out(m.prefix);
  out.insert(out.end(), ids.begin(), ids.end());
  out.insert(out.end(), m.suffix.begin(), m.suffix.end());
  return out;
}

std::size_t Tokenizer::vocab_size() const { return impl_->vocab.size(); }
std::size_t Tokenizer::max_length() const { return impl_->max_length; }

}  // namespace mivo_embed
