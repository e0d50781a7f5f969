// Memories: durable facts about the user learned after an Ask answer. The
// rules (trigger test, prompt, answer parsing, cleaning, normalisation,
// admission, ids) are pure functions, safe on any thread; run_write_back is the
// write-back itself, which blocks (model call and store writes) and so runs on
// the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_server/ai_chat.hpp"
#include "mivo_server/routes.hpp"

namespace mivo_server::memories {

inline constexpr std::string_view kCollection = "mivo.memories";

bool should_attempt_write_back(std::string_view question, std::string_view answer);
// The user message of the write-back: the instruction, then the existing memories, the question and
// the answer quoted as untrusted data.
std::string write_back_prompt(const std::vector<std::string>& existing, std::string_view question,
                              std::string_view answer);
// The untrusted-data system text, then the prompt.
std::vector<ai::ChatTurn> write_back_messages(const std::vector<std::string>& existing,
                                              std::string_view question, std::string_view answer);
std::optional<std::vector<std::string>> parse_json_array(std::string_view text);
std::optional<std::string> clean_durable_memory(std::string_view proposal);
// Trimmed, NFKC case-folded, a leading "user <verb>" reduced to the verb, every character other
// than a letter, mark or number of any script replaced by a space, white space collapsed.
std::string normalize_memory_text(std::string_view text);
bool is_duplicate(std::string_view memory, const std::vector<std::string>& normalized);
std::vector<std::string> admit(const std::vector<std::string>& proposals,
                               const std::vector<std::string>& existing);
// "mem-" and 32 lowercase hexadecimal digits of the SHA-256 of the normalised memory.
std::string memory_id(std::string_view memory);

// The stored "data" of memory `m` learned at `time`, over the data of the live record it updates:
// the existing creation time, last use, use count and other keys are kept.
nlohmann::json memory_data(const std::string& m, const std::string& time,
                           const std::optional<nlohmann::json>& existing);

// Starts one write-back run: the model call, waited for on no thread, then parsing and admission,
// then one store write per memory on the blocking pool. With every model slot taken the turn
// teaches nothing. Failures go to standard error as "mivo-server: ..." lines. Any thread.
void run_write_back(const std::shared_ptr<const routes::AppState>& state, const std::string& url,
                    const std::string& question, const std::string& answer,
                    const std::vector<std::string>& existing);

}  // namespace mivo_server::memories
