// Library insights: counts, rankings, daily activity, streaks and pace over
// the saved bookmarks, and the short profile hints made from them. Pure
// functions of their inputs; any thread. A Tally gathers the same answer one
// bookmark at a time, keeping counts rather than the bookmarks; one thread at
// a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mivo_server::insights {

using Ranked = std::vector<std::pair<std::string, std::uint64_t>>;

// The first `n` pairs, count descending, then name ascending in byte order.
Ranked rank(const std::map<std::string, std::uint64_t>& counts, std::size_t n);
// The UTC "YYYY-MM-DD" of a time in epoch seconds.
std::optional<std::string> day_key(double epoch_seconds);

// The insights object of the bookmarks added (newest first) at `now` (epoch seconds).
class Tally {
 public:
  static constexpr std::size_t kEntityKinds = 4;

  explicit Tally(double now);
  void add(const nlohmann::json& bookmark);
  // The answer without the resource groups whose id is one of `hidden`.
  nlohmann::json finish(const std::vector<std::string>& hidden) const;

 private:
  struct Group {
    std::string wire_type, type_text, name;
    std::uint64_t saves = 0;
  };
  void add_resources(const nlohmann::json& bookmark);

  double now_;
  std::uint64_t total_ = 0, week_ = 0, month_ = 0, velocity_ = 0;
  std::uint64_t morning_ = 0, afternoon_ = 0, evening_ = 0, night_ = 0;
  std::map<std::string, std::uint64_t> per_day_, types_, locations_, categories_;
  std::map<std::string, std::vector<std::string>> category_examples_;
  std::map<std::string, std::uint64_t> entities_[kEntityKinds];
  std::unordered_map<std::string, std::size_t> group_index_;
  std::vector<Group> groups_;
};

// The insights object over `bookmarks` (newest first) at `now` (epoch seconds).
nlohmann::json insights(const std::vector<nlohmann::json>& bookmarks, const std::vector<std::string>& hidden,
                        double now);
// The nine-key summary of an insights object, small enough for a prompt.
nlohmann::json profile_hints(const nlohmann::json& insights);

}  // namespace mivo_server::insights
