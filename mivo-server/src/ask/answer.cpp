/*
 * Turns a model reply into an answer with chips, and builds an answer straight from saved items by
 * fixed rules. parse_ask_answer runs three parsers from strictest to loosest and then filters the
 * chips by the plan's intent. answer_from_context and chips_from_context need no model text; they
 * read the same plan and the AskContext. resources_from gathers distinct resources out of
 * passages, and answer_mentions tests whether an answer refers to a given bookmark. The functions
 * keep no state between calls, and JSON fields are read through member and trimmed_text, so absent
 * or wrongly typed fields are skipped or replaced by a default.
 */
#include <algorithm>
#include <set>

#include "mivo_server/ask.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/util.hpp"
#include "mivo_server_store/index.hpp"

namespace mivo_server::ask {
namespace {

std::string string_or_empty(const json* v) {
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// substr clamps its length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

json AskChip::to_json() const { return json{{"filterKeywords", filter_keywords}, {"label", label}}; }

// Strict about the answer and lenient about the chips: without a JSON object holding a non-blank
// "answer" string the result is nullopt, while missing or malformed chips only shorten the chip
// list.
std::optional<GeneratedAsk> parse_generated_ask(std::string_view raw) {
  const auto trimmed = text::trim(raw);
  if (trimmed.empty()) return std::nullopt;
  const auto object = util::json_in_reply(trimmed, util::JsonKind::Object);
  if (!object) return std::nullopt;
  const auto answer = trimmed_text(member(*object, "answer"));
  if (!answer) return std::nullopt;
  GeneratedAsk out{*answer, {}};
  const json* chips = member(*object, "chips");
  if (!chips || !chips->is_array()) return out;
  for (const auto& element : *chips) {
    // The limit counts accepted chips, so elements without a usable label do not take up one of
    // the four places.
    if (out.chips.size() == 4) break;
    const auto label = trimmed_text(member(element, "label"));
    if (!label) continue;
    AskChip chip{first_chars(*label, 32), {}};
    // A chip whose keywords are missing or not an array is still kept with an empty list, which
    // parse_ask_answer later requires of follow-up questions.
    if (const json* keywords = member(element, "filterKeywords"); keywords && keywords->is_array())
      for (const auto& k : *keywords) {
        if (chip.filter_keywords.size() == 4) break;
        if (auto word = trimmed_text(&k)) chip.filter_keywords.push_back(std::move(*word));
      }
    out.chips.push_back(std::move(chip));
  }
  return out;
}

// Last resort for prose replies. For example, a fenced "```json", a line break, "Hello", a line
// break and "```" comes out as "Hello" with no chips.
std::optional<GeneratedAsk> parse_plain_generated_ask(std::string_view raw) {
  std::string_view t = text::trim(raw);
  if (t.empty()) return std::nullopt;
  // The bare fence must come last: tried first, it would match "```json" too and leave the word
  // "json" at the start of the answer.
  for (std::string_view fence : {"```json", "```JSON", "```"})
    if (starts_with(t, fence)) {
      t.remove_prefix(fence.size());
      break;
    }
  // Leading white space only: trimming both ends here would change what the closing fence test sees.
  const auto rest = text::trim(t);
  // rest is a view into t, so the pointer difference is the number of leading white space bytes.
  // With t as "\nHi```" that is 1, leaving "Hi```" for the closing fence test. A blank remainder
  // drops everything.
  t = t.substr(rest.empty() ? t.size() : static_cast<std::size_t>(rest.data() - t.data()));
  if (t.size() >= 3 && t.substr(t.size() - 3) == "```") t.remove_suffix(3);
  t = text::trim(t);
  // Everything from the first chip marker on is cut, so raw chip data does not show up in the
  // prose. The second search covers a text that holds just the end marker.
  if (const auto at = t.find("|||CHIPS|||"); at != std::string_view::npos) t = t.substr(0, at);
  if (const auto at = t.find("|||END_CHIPS|||"); at != std::string_view::npos) t = t.substr(0, at);
  t = text::trim(t);
  // Text that still looks like JSON at this point was turned down by the earlier parsers, so it is
  // rejected rather than shown as prose.
  if (t.empty() || t.front() == '{' || t.front() == '[') return std::nullopt;
  return GeneratedAsk{first_chars(t, 1600), {}};
}

// Handles a reply that is a JSON object in its own right, without an "answer" key. An object with
// that key belongs to parse_generated_ask, so one with a blank answer is refused here as well and
// does not surface as raw JSON.
std::optional<GeneratedAsk> parse_object_answer(std::string_view raw) {
  const auto trimmed = text::trim(raw);
  const auto object = util::json_in_reply(trimmed, util::JsonKind::Object);
  if (!object || object->empty() || object->contains("answer")) return std::nullopt;
  // The object as the model wrote it: the whole text, or the brace span that parsed.
  const auto open = trimmed.find('{');
  const auto close = trimmed.rfind('}');
  // Copies the written text instead of dumping the parsed value, which keeps key order and
  // spacing. In `Here: {"a":1} ok` open is 6 and close is 12, so 7 characters are taken. The
  // successful parse above guarantees that both braces exist.
  return GeneratedAsk{std::string(trimmed.substr(open, close - open + 1)), {}};
}

// The order matters: the object parser must run after the one that understands "answer", and the
// prose parser refuses anything starting with a brace.
std::optional<GeneratedAsk> parse_ask_answer(std::string_view text, const SearchPlan& plan) {
  auto parsed = parse_generated_ask(text);
  if (!parsed) parsed = parse_object_answer(text);
  if (!parsed) parsed = parse_plain_generated_ask(text);
  if (!parsed) return std::nullopt;
  // Outside recommendations there are no cards to filter, so chips survive only as follow-up
  // questions: no keywords, a label ending in '?', three at most. Recommendation chips pass
  // through unchanged.
  if (plan.intent != AskIntent::ResourceRecommendation) {
    std::vector<AskChip> kept;
    for (auto& chip : parsed->chips)
      if (kept.size() < 3 && chip.filter_keywords.empty() && !chip.label.empty() && chip.label.back() == '?')
        kept.push_back(std::move(chip));
    parsed->chips = std::move(kept);
  }
  return parsed;
}

// A recommendation plan with no resources falls through to the bookmark list, and with no
// bookmarks either to the closing hint, so the result is never empty.
std::string answer_from_context(const std::string& question, const SearchPlan& plan,
                                const AskContext& context) {
  if (plan.intent == AskIntent::ResourceRecommendation && !context.resources.empty()) {
    std::string out = "I found these saved resources for \"" + question + "\":";
    for (std::size_t i = 0; i < context.resources.size() && i < 6; ++i) {
      const auto& r = context.resources[i];
      const json* name = member(r, "name");
      const std::string title = name && name->is_string() ? name->get<std::string>() : "Untitled";
      const json* type = member(r, "type");
      if (type && type->is_string() && !type->get_ref<const std::string&>().empty())
        out += "\n- " + title + " (" + type->get<std::string>() + ")";
      else
        out += "\n- " + title;
    }
    return out;
  }
  if (!context.bookmarks.empty()) {
    const std::size_t n = context.bookmarks.size();
    // The count in the sentence is capped at 8 separately from the list below it, which stops at 4
    // entries. A single bookmark gets its own wording to keep the grammar right.
    const std::string count = n == 1 ? "one save" : std::to_string(std::min<std::size_t>(n, 8)) + " saves";
    std::string out = "I found " + count + " that match:";
    for (std::size_t i = 0; i < n && i < 4; ++i) {
      const std::string title = display_title(context.bookmarks[i]);
      // snippets runs parallel to bookmarks by index but may be shorter; a missing or blank
      // snippet leaves just the title on the line.
      const std::string snippet = i < context.snippets.size() ? clean_snippet(context.snippets[i]) : "";
      out += "\n" + std::to_string(i + 1) + ". " + title;
      if (!snippet.empty()) out += ": " + snippet;
    }
    return out;
  }
  return "I couldn't find a matching save for \"" + question +
         "\" yet. Try a few more words from the title, creator, place, or note.";
}

// Labels are collected by priority: the planned type, then resource types, then bookmark
// categories. A plan for "Book" with resources typed "Book" and "Movie" and a "Travel" bookmark
// gives Book, Movie, Travel.
std::vector<AskChip> chips_from_context(const SearchPlan& plan, const AskContext& context) {
  std::vector<std::string> labels;
  const auto add = [&](const json* v) {
    // The linear search keeps first-seen order, which decides which four labels survive. The
    // comparison is exact, so labels differing in case count as different.
    if (auto t = trimmed_text(v); t && std::find(labels.begin(), labels.end(), *t) == labels.end())
      labels.push_back(std::move(*t));
  };
  if (plan.resource_type) {
    const json label = *plan.resource_type;
    add(&label);
  }
  for (const auto& r : context.resources) add(member(r, "type"));
  for (const auto& b : context.bookmarks) add(member(b, "category"));
  std::vector<AskChip> out;
  // The label doubles as the chip's single filter keyword.
  for (std::size_t i = 0; i < labels.size() && i < 4; ++i) out.push_back(AskChip{labels[i], {labels[i]}});
  return out;
}

std::vector<json> resources_from(const std::vector<store::ContextPassage>& passages) {
  std::vector<json> out;
  std::set<std::string> seen;
  for (const auto& p : passages) {
    const json* resources = member(p.document, "resources");
    if (!resources || !resources->is_array()) continue;
    for (const auto& r : *resources) {
      const json* id = member(r, "id");
      // Without a string id, type and name stand in for it, as in "Book:Atlas". The first copy of
      // a resource wins, so passage order decides both which copy is kept and which twelve are
      // returned.
      const std::string identity = id && id->is_string() ? id->get<std::string>()
                                                         : string_or_empty(member(r, "type")) + ":" +
                                                               string_or_empty(member(r, "name"));
      if (!seen.insert(identity).second) continue;
      out.push_back(r);
      if (out.size() == 12) return out;
    }
  }
  return out;
}

// Accepts either the whole title inside the answer or at least two of the title's terms among the
// answer's terms. A title with a single term can therefore match only as a whole.
bool answer_mentions(std::string_view answer, const json& bookmark) {
  const json* title_value = member(bookmark, "displayTitle");
  if (!title_value) title_value = member(bookmark, "title");
  const auto title = trimmed_text(title_value);
  if (!title) return false;
  const std::string lowered_answer = lower(answer);
  const std::string lowered_title = lower(*title);
  // The length test keeps very short titles from matching inside other words, as "up" would in
  // "update".
  if (char_count(lowered_title) > 3 && lowered_answer.find(lowered_title) != std::string::npos) return true;
  const auto answer_terms = mivo_server_store::index::question_terms(lowered_answer);
  const std::set<std::string> present(answer_terms.begin(), answer_terms.end());
  int count = 0;
  for (const auto& term : mivo_server_store::index::question_terms(lowered_title))
    count += present.count(term) > 0;
  return count >= 2;
}

}  // namespace mivo_server::ask
