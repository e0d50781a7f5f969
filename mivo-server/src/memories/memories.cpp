#include "mivo_server/memories.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdio>

#include "../ask/prompt_texts.hpp"
#include "mivo_server/ask.hpp"
#include "mivo_server/text.hpp"
#include "mivo_server/untrusted.hpp"
#include "mivo_server/util.hpp"

namespace mivo_server::memories {
namespace {

using nlohmann::json;

// `s` without white space at its start.
std::string_view trim_start(std::string_view s) {
  const auto trimmed = text::trim(s);
  return trimmed.empty() ? std::string_view() : s.substr(static_cast<std::size_t>(trimmed.data() - s.data()));
}

// The first character of `s` and its length in bytes (-1 and 0 for none).
std::pair<UChar32, std::int32_t> first_char(std::string_view s) {
  if (s.empty()) return {-1, 0};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  std::int32_t i = 0;
  UChar32 c = 0;
  // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): ICU's macro steps its index itself
  U8_NEXT(bytes, i, static_cast<std::int32_t>(s.size()), c);
  return {c, i};
}

std::string fold_nfkc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* folding = icu::Normalizer2::getNFKCCasefoldInstance(status);
  const auto source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())));
  std::string out;
  if (U_FAILURE(status)) {
    icu::UnicodeString lowered = source;
    lowered.foldCase().toUTF8String(out);
    return out;
  }
  const icu::UnicodeString folded = folding->normalize(source, status);
  if (U_FAILURE(status)) return ask::lower(s);
  folded.toUTF8String(out);
  return out;
}

bool keeps(UChar32 c) {
  if (ask::is_white_space(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool should_attempt_write_back(std::string_view question, std::string_view answer) {
  const auto q = text::trim(question);
  if (ask::char_count(q) < 12 || ask::char_count(text::trim(answer)) < 20) return false;
  const std::string lowered = ask::lower(q);
  const auto last = lowered.find_last_not_of(" \t\n!.?");
  const std::string_view bare = std::string_view(lowered).substr(0, last == std::string::npos ? 0 : last + 1);
  static constexpr std::array<std::string_view, 11> kSmallTalk{
      "hi", "ok", "no", "hey", "yes", "okay", "cool", "nice", "hello", "thanks", "thank you"};
  for (auto w : kSmallTalk)
    if (bare == w) return false;
  static constexpr std::array<std::string_view, 22> kPersonal{
      "i am",       "i'm",    "im",       "my",   "me",   "we",   "our",         "planning",
      "going to",   "prefer", "like",     "love", "want", "need", "looking for", "interested in",
      "vegetarian", "vegan",  "allergic", "live", "work", "study"};
  return ask::any_word(lowered, kPersonal);
}

std::string write_back_prompt(const std::vector<std::string>& existing, std::string_view question,
                              std::string_view answer) {
  std::string memories;
  if (existing.empty()) {
    memories = "Existing memories: none";
  } else {
    memories = "Existing memories (do not duplicate):";
    for (const auto& m : existing) memories += "\n- " + m;
  }
  // Everything after the instruction comes from saved data and the conversation: quoted as data.
  const std::string quoted =
      untrusted::quoted({memories, "User message:\n" + ask::first_chars(question, 1200),
                         "Assistant response for context only:\n" + ask::first_chars(answer, 1600)});
  return std::string(prompt_texts::kMemoryInstruction) + "\n\n" + quoted + "\n\nMemories JSON array:";
}

std::vector<ai::ChatTurn> write_back_messages(const std::vector<std::string>& existing,
                                              std::string_view question, std::string_view answer) {
  return {{"system", std::string(prompt_texts::kUntrustedData)},
          {"user", write_back_prompt(existing, question, answer)}};
}

std::optional<std::vector<std::string>> parse_json_array(std::string_view raw) {
  const auto trimmed = text::trim(raw);
  if (trimmed.empty()) return std::nullopt;
  // JSON nested deeper than 128 levels is refused before it reaches the parser.
  const auto value = util::json_in_reply(trimmed, util::JsonKind::Array, 128);
  if (!value) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& element : *value)
    if (element.is_string()) out.push_back(element.get<std::string>());
  return out;
}

std::optional<std::string> clean_durable_memory(std::string_view proposal) {
  std::string candidate = ask::first_chars(ask::collapse_white_space(proposal), 180);
  if (ask::char_count(candidate) < 8) return std::nullopt;
  const std::string lowered = ask::lower(candidate);
  if (lowered.compare(0, 4, "user") != 0) return std::nullopt;
  if (const auto [next, len] = first_char(std::string_view(lowered).substr(4));
      len > 0 && next >= 0 && ask::is_word_char(static_cast<char32_t>(next)))
    return std::nullopt;
  if (candidate.find('?') != std::string::npos) return std::nullopt;
  static constexpr std::array<std::string_view, 9> kRejected{
      "asked",     "asks",          "searched",
      "searching", "wants to know", "bookmark",
      "bookmarks", "source",        "assistant recommended"};
  if (ask::any_word(lowered, kRejected)) return std::nullopt;
  static constexpr std::array<std::string_view, 19> kCues{
      "prefers", "likes",    "loves",      "enjoys", "is",        "has",   "wants",
      "needs",   "plans",    "planning",   "going",  "lives",     "works", "studies",
      "avoids",  "allergic", "vegetarian", "vegan",  "interested"};
  if (!ask::any_word(lowered, kCues)) return std::nullopt;
  return candidate;
}

std::string normalize_memory_text(std::string_view input) {
  std::string s = fold_nfkc(text::trim(input));
  if (s.size() > 4 && s.compare(0, 4, "user") == 0) {
    if (const auto [c, len] = first_char(std::string_view(s).substr(4)); len > 0 && ask::is_white_space(c)) {
      const std::string_view after = trim_start(std::string_view(s).substr(4));
      for (std::string_view verb :
           {"is", "has", "likes", "prefers", "wants", "plans", "enjoys", "loves", "studies", "works"}) {
        if (after.substr(0, verb.size()) != verb) continue;
        const auto [next, next_len] = first_char(after.substr(verb.size()));
        if (next_len == 0 || !ask::is_white_space(next)) continue;
        s = std::string(verb) + " " + std::string(trim_start(after.substr(verb.size())));
        break;
      }
    }
  }
  std::string mapped;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto length = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // NOLINTNEXTLINE(bugprone-inc-dec-in-conditions): ICU's macro steps its index itself
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && keeps(c))
      mapped.append(s, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    else
      mapped += ' ';
  }
  return ask::collapse_white_space(mapped);
}

bool is_duplicate(std::string_view memory, const std::vector<std::string>& normalized) {
  const std::string m = normalize_memory_text(memory);
  if (m.empty()) return true;
  for (const auto& seen : normalized)
    if (seen.find(m) != std::string::npos || m.find(seen) != std::string::npos) return true;
  return false;
}

std::vector<std::string> admit(const std::vector<std::string>& proposals,
                               const std::vector<std::string>& existing) {
  std::vector<std::string> out;
  if (existing.size() >= 50) return out;
  std::vector<std::string> seen;
  for (const auto& e : existing)
    if (auto n = normalize_memory_text(e); !n.empty()) seen.push_back(std::move(n));
  const std::size_t cap = std::min<std::size_t>(50 - existing.size(), 5);
  for (const auto& proposal : proposals) {
    auto cleaned = clean_durable_memory(proposal);
    if (!cleaned || is_duplicate(*cleaned, seen)) continue;
    seen.push_back(normalize_memory_text(*cleaned));
    out.push_back(std::move(*cleaned));
    if (out.size() == cap) break;
  }
  return out;
}

std::string memory_id(std::string_view memory) {
  const auto digest = util::sha256(normalize_memory_text(memory));
  return "mem-" + text::hex(digest.data(), 16);
}

json memory_data(const std::string& m, const std::string& time, const std::optional<json>& existing) {
  json data = json::object();
  if (existing && existing->is_object())
    if (const auto it = existing->find("data"); it != existing->end() && it->is_object()) data = *it;
  data["content"] = m;
  data["text"] = m;
  data["source"] = "chatV2";
  if (!data.contains("createdAt")) data["createdAt"] = time;
  if (!data.contains("lastUsedAt")) data["lastUsedAt"] = time;
  if (!data.contains("uses") || !data["uses"].is_number()) data["uses"] = 0;
  return data;
}

namespace {

void admit_write_back(const std::shared_ptr<const routes::AppState>& shared, const ai::Completion& completion,
                      const std::vector<std::string>& existing) {
  const auto ids = envelope::RequestIds::generate();
  const auto line = [](const std::string& text) {
    std::fputs(("mivo-server: " + text + "\n").c_str(), stderr);
  };
  shared->metrics->record_ai_usage(completion.prompt_tokens, completion.completion_tokens);
  const auto proposals = parse_json_array(completion.text);
  if (!proposals) return line("memory write-back skipped (model output was not a JSON array)");
  // The writes are store work: they go to the blocking pool.
  shared->blocking->detach([shared, admitted = admit(*proposals, existing), line, ids] {
    const std::string time = shared->clock->now_iso8601();
    const std::string collection(kCollection);
    for (const auto& m : admitted) {
      const std::string id = memory_id(m);
      try {
        shared->store->upsert_records_planned(
            collection, id, "", [&](const std::optional<json>& current, std::uint64_t) {
              return std::vector<store::RecordWrite>{
                  {collection, json{{"id", id},
                                    {"title", m},
                                    {"status", "active"},
                                    {"data", memory_data(m, time, current)}}}};
            });
      } catch (const store::StoreServiceError& e) {
        line("memory write-back failed (" + routes::from_store(ids, e).message + ")");
      } catch (const std::exception& e) {
        line(std::string("memory write-back failed (storage task failed: ") + e.what() + ")");
      }
    }
  });
}

}  // namespace

void run_write_back(const std::shared_ptr<const routes::AppState>& shared, const std::string& url,
                    const std::string& question, const std::string& answer,
                    const std::vector<std::string>& existing) {
  const auto line = [](const std::string& text) {
    std::fputs(("mivo-server: " + text + "\n").c_str(), stderr);
  };
  ai::ChatOptions options;
  options.bearer = shared->config->bridge_bearer_for(url);
  shared->model_calls->chat_completion(
      url, shared->config->ai_model, write_back_messages(existing, question, answer), options,
      [shared, existing, line](std::variant<ai::Completion, ai::AiError> outcome) {
        if (auto* error = std::get_if<ai::AiError>(&outcome))
          return line(std::string("memory write-back skipped (") + error->what() + ")");
        admit_write_back(shared, std::get<ai::Completion>(outcome), existing);
      });
}

}  // namespace mivo_server::memories
