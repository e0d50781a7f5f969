// The server's route modules, private to it: each adds its own routes (method, path, handler) to
// the table the Router builds; beside them the pairing and health handlers. Handlers follow the
// Handler contract of mivo_server/routes.hpp; the Router is built on one thread.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "mivo_server/routes.hpp"

namespace mivo_server::routes {

void add_pairing_routes(RouteTable& t);            // pairing codes, hosts, devices
void add_bookmark_routes(RouteTable& t);           // bookmarks, entities, home, daily discovery
void add_external_routes(RouteTable& t);           // external metadata lookups
void add_smart_import_routes(RouteTable& t);       // smart import
void add_custom_collection_routes(RouteTable& t);  // custom collections
void add_day_dump_routes(RouteTable& t);           // day dumps and their items
void add_record_routes(RouteTable& t);           // generic records, notes, picks, reminders, searches, plans
void add_plan_generation_routes(RouteTable& t);  // plan generation
void add_misc_routes(RouteTable& t);             // health, search, stats, profile
void add_media_routes(RouteTable& t);            // media objects and avatars
void add_sync_routes(RouteTable& t);             // change feed and watch
void add_resource_routes(RouteTable& t);         // resources, place pins, insights
void add_chat_routes(RouteTable& t);             // ask and chat sessions
void add_memory_routes(RouteTable& t);           // memories
void add_backup_routes(RouteTable& t);           // backup, restore, verify

namespace pairing {
void create_code(const ExchangePtr& ex, Respond respond);
void hosts(const ExchangePtr& ex, Respond respond);
void redeem(const ExchangePtr& ex, Respond respond);
void list_devices(const ExchangePtr& ex, Respond respond);
void revoke_device(const ExchangePtr& ex, Respond respond);
nlohmann::json hosts_json(const AppState& state, const http::Request& request);
std::optional<std::string> trimmed(const std::optional<std::string>& value);
nlohmann::json device_json(const store::Device& device);
}  // namespace pairing

namespace misc {
void health(const ExchangePtr& ex, Respond respond);
void self_host_stats(const ExchangePtr& ex, Respond respond);
}  // namespace misc

}  // namespace mivo_server::routes
