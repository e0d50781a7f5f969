// The resource library: the "resources" entries of bookmark documents grouped
// across bookmarks, with type normalisation, stable ids, the per-type summary,
// the item order and the item and place-pin JSON. Pure functions over JSON
// values; nothing is stored. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mivo_server::resources {

struct ResourceGroup {
  std::string id;
  std::string wire_type;
  std::string type_text;
  std::string name;
  std::vector<nlohmann::json> bookmarks;
  std::optional<std::string> search_query, evidence, url, host;
  std::optional<std::string> latest_saved_at, earliest_saved_at;

  nlohmann::json item_value() const;
};

// Trimmed, lower-cased, blanks and '-' as '_', runs of '_' collapsed.
std::string normalized_key(std::string_view label);
std::string wire_type(std::string_view label);
// The human label of a type ("Movie", "TV Show", ...) or the label trimmed.
std::string collection_type(std::string_view label);
std::string stable_projection_id(const std::vector<std::string>& parts);
std::optional<std::string> saved_at(const nlohmann::json& bookmark);

std::vector<ResourceGroup> group(const std::vector<nlohmann::json>& bookmarks);
nlohmann::json summaries(const std::vector<ResourceGroup>& groups);
void sort_items(std::vector<ResourceGroup>& groups);
nlohmann::json place_pin_json(const ResourceGroup& group);
// Drops the groups whose id is one of `hidden`.
void drop_hidden(std::vector<ResourceGroup>& groups, const std::vector<std::string>& hidden);

}  // namespace mivo_server::resources
