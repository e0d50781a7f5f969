// Ask: the search plan of a question, the evidence and prompt sent to the
// model, and the reading of the model's answer. Pure functions on values;
// safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_server/ai_chat.hpp"
#include "mivo_server/store.hpp"
#include "mivo_server/text.hpp"

namespace mivo_server::ask {

using ai::ChatTurn;
using nlohmann::json;

enum class AskIntent : std::uint8_t {
  ResourceRecommendation,
  Search,
  RecentActivity,
  UserProfile,
  Synthesis
};

std::string_view wire_name(AskIntent intent);

struct SearchPlan {
  std::string query;
  std::optional<std::string> resource_type;
  AskIntent intent = AskIntent::Search;
};

// A letter (Alphabetic), a number (Nd, Nl, No) or "_".
bool is_word_char(char32_t c);
// True when `word` occurs in `text` with no word character (letter, number, "_") on either side.
bool has_word(std::string_view text, std::string_view word);
bool any_word(std::string_view text, std::span<const std::string_view> words);
std::optional<std::string> detect_resource_type(std::string_view lowered);
std::optional<SearchPlan> deterministic_search_plan(const std::string& question);
SearchPlan fallback_plan(const std::string& question);
SearchPlan plan_for(const std::string& question);

// Evidence and prompt.

struct ContextSection {
  std::string description;
  json data;
};

struct AskContext {
  std::vector<ContextSection> sections;
  std::vector<json> bookmarks;
  std::vector<std::string> snippets;  // index-parallel to bookmarks, possibly shorter
  std::vector<json> resources;
};

// "displayTitle", "title" or "url", trimmed, else "Untitled".
std::string display_title(const json& bookmark);
// Markup dropped, white space collapsed, at most 400 characters.
std::string clean_snippet(std::string_view text);
json slim_bookmark(const json& bookmark);
json slim_evidence_item(const json& bookmark, std::string_view passage);

struct EvidenceSection {
  ContextSection section;
  std::vector<json> items;
};
EvidenceSection evidence_section(const std::string& description,
                                 const std::vector<store::ContextPassage>& passages);

struct PromptInputs {
  const SearchPlan& plan;
  const std::string& question;
  const AskContext& context;
  const std::vector<ChatTurn>& recent;
  const std::optional<std::string>& location;
  const std::vector<std::string>& memories;
  const std::optional<json>& profile;
};

// The user message: the question and its framing, then recent chat, memories, profile and the
// context sections quoted as untrusted data.
std::string ask_prompt_body(const PromptInputs& in);
// The main system text, the untrusted-data system text and the user message.
std::vector<ChatTurn> build_ask_prompt(const PromptInputs& in);

std::string_view main_system_text();
std::string_view untrusted_data_text();

// Conversions of received and stored JSON into prompt inputs.
std::optional<ChatTurn> history_turn(const json& element);
std::optional<ChatTurn> stored_message_turn(const json& data);

// Answer parsing.

struct AskChip {
  std::string label;
  std::vector<std::string> filter_keywords;
  json to_json() const;
};

struct GeneratedAsk {
  std::string answer;
  std::vector<AskChip> chips;
};

std::optional<GeneratedAsk> parse_generated_ask(std::string_view text);
std::optional<GeneratedAsk> parse_plain_generated_ask(std::string_view text);
// A JSON object in a shape the question itself asked for (no "answer" member): the answer is the
// object's text, for the asker to read.
std::optional<GeneratedAsk> parse_object_answer(std::string_view text);
std::optional<GeneratedAsk> parse_ask_answer(std::string_view text, const SearchPlan& plan);
std::string answer_from_context(const std::string& question, const SearchPlan& plan,
                                const AskContext& context);
std::vector<AskChip> chips_from_context(const SearchPlan& plan, const AskContext& context);
std::vector<json> resources_from(const std::vector<store::ContextPassage>& passages);
bool answer_mentions(std::string_view answer, const json& bookmark);

// Shared helpers.
const json* member(const json& doc, const char* key);     // nullptr when absent or not an object
std::string collapse_white_space(std::string_view text);  // runs of white space to one space, trimmed
std::string lower(std::string_view text);                 // full Unicode lowercasing
using text::char_count;
using text::first_chars;                                 // no ellipsis
std::optional<std::string> trimmed_text(const json* v);  // none when not a string or blank
json copy_or_null(const json& doc, const char* key);
bool is_white_space(std::int32_t c);  // false for a negative (undecodable) value

}  // namespace mivo_server::ask
