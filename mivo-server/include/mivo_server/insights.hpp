// Library insights: counts, rankings, daily activity, streaks and pace over
// the saved bookmarks, and the short profile hints made from them. Pure
// functions of their inputs; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mivo_server::insights {

using Ranked = std::vector<std::pair<std::string, std::uint64_t>>;

// The first `n` pairs, count descending, then name ascending in byte order.
Ranked rank(const std::map<std::string, std::uint64_t>& counts, std::size_t n);
// The UTC "YYYY-MM-DD" of a time in epoch seconds.
std::optional<std::string> day_key(double epoch_seconds);

// The insights object over `bookmarks` (newest first) at `now` (epoch seconds).
nlohmann::json insights(const std::vector<nlohmann::json>& bookmarks, const std::vector<std::string>& hidden,
                        double now);
// The nine-key summary of an insights object, small enough for a prompt.
nlohmann::json profile_hints(const nlohmann::json& insights);

}  // namespace mivo_server::insights
