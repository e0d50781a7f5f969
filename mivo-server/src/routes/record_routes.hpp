// Handlers of the record routes: generic collection records, the typed views
// over them (notes, picks, reminders, recent searches, plans), plan generation
// and day dumps. Handlers follow the Handler contract of routes.hpp; the read
// helpers are pure functions on values, safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivo_server/routes.hpp"

namespace mivo_server::routes {

// The request body as a JSON object; on failure the refusal is sent and nothing returned.
std::optional<nlohmann::json> body_object(const ExchangePtr& ex, const Respond& respond);

}  // namespace mivo_server::routes

namespace mivo_server::routes::records {

// Collections whose names start with this prefix hold server internals and
// are refused by the generic routes.
inline constexpr std::string_view kInternalPrefix = "__mivo";

using Defaults = std::vector<std::pair<std::string, nlohmann::json>>;

// The read form: "data" raised to the top level, defaults filled (a missing time is `now`), "id" =
// "documentId".
nlohmann::json flatten_record(nlohmann::json record, const Defaults& defaults, const std::string& now);
nlohmann::json note_for_read(nlohmann::json record, const std::string& now);
nlohmann::json pick_for_read(nlohmann::json record, const std::string& local_user_id, const std::string& now);
nlohmann::json plan_for_read(nlohmann::json record, const std::string& now);
nlohmann::json reminder_for_read(nlohmann::json record, const std::string& now);
std::string recent_search_id(std::string_view query);

// Upserts `document` into `collection`, honouring the request's idempotency key:
// a repeated key answers the record its first use wrote. Blocking; pool only.
nlohmann::json create_with_key(const AppState& state, const std::string& collection,
                               const nlohmann::json& document, const std::optional<std::string>& key);

void list_generic(const ExchangePtr& ex, Respond respond);
void create_generic(const ExchangePtr& ex, Respond respond);
void patch_generic(const ExchangePtr& ex, Respond respond);
void delete_generic(const ExchangePtr& ex, Respond respond);

void list_notes(const ExchangePtr& ex, Respond respond);
void create_note(const ExchangePtr& ex, Respond respond);
void patch_note(const ExchangePtr& ex, Respond respond);
void delete_note(const ExchangePtr& ex, Respond respond);

void list_picks(const ExchangePtr& ex, Respond respond);
void create_pick(const ExchangePtr& ex, Respond respond);
void patch_pick(const ExchangePtr& ex, Respond respond);
void delete_pick(const ExchangePtr& ex, Respond respond);

void list_reminders(const ExchangePtr& ex, Respond respond);
void create_reminder(const ExchangePtr& ex, Respond respond);
void patch_reminder(const ExchangePtr& ex, Respond respond);
void delete_reminder(const ExchangePtr& ex, Respond respond);

void list_recent_searches(const ExchangePtr& ex, Respond respond);
void create_recent_search(const ExchangePtr& ex, Respond respond);
void delete_recent_search(const ExchangePtr& ex, Respond respond);
void delete_all_recent_searches(const ExchangePtr& ex, Respond respond);

// The user message of plan generation; saved text is quoted as untrusted data.
std::string plan_prompt(std::string_view plan_type, const std::optional<std::string>& title,
                        const std::optional<std::string>& request, const std::vector<nlohmann::json>& items);
// The plan in a model's answer: {"title", "description", "content": {"steps"}}, or nothing.
std::optional<nlohmann::json> parse_plan(std::string_view answer);
void generate_plan(const ExchangePtr& ex, Respond respond);

void list_plans(const ExchangePtr& ex, Respond respond);
void create_plan(const ExchangePtr& ex, Respond respond);
void patch_plan(const ExchangePtr& ex, Respond respond);
void delete_plan(const ExchangePtr& ex, Respond respond);

}  // namespace mivo_server::routes::records

namespace mivo_server::routes::day_dumps {

bool check_day_key(std::string_view key);

void list_days(const ExchangePtr& ex, Respond respond);
void get_day(const ExchangePtr& ex, Respond respond);
void ensure_day(const ExchangePtr& ex, Respond respond);
void patch_day(const ExchangePtr& ex, Respond respond);
void archive_day(const ExchangePtr& ex, Respond respond);
void delete_day(const ExchangePtr& ex, Respond respond);
void list_items(const ExchangePtr& ex, Respond respond);
void add_item(const ExchangePtr& ex, Respond respond);
void patch_item(const ExchangePtr& ex, Respond respond);
void delete_item(const ExchangePtr& ex, Respond respond);
void capture(const ExchangePtr& ex, Respond respond);

}  // namespace mivo_server::routes::day_dumps
