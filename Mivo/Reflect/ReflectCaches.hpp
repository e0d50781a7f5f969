// ReflectCaches: the Reflect dashboard's online results, kept for the run (one slot each for the
// insights and the daily connection, which the composition root's one instance shares with
// every showing of the page) and in the settings for the next launch: the insights under
// "mac.reflect.insights.v1" with their time under "mac.reflect.insights.date.v1" (fresh for
// 3600 s; a time in the future counts as fresh), the daily connection under
// "mac.reflect.dailyDiscovery.v1" and ".date.v1" (fresh during the local calendar day it was
// received), and the weekly narrative under "cachedWeeklyNarrative" with seconds since 1970
// under "lastWeeklyNarrativeFetch" (fresh for 86400 s; a missing time is stale). An entry
// that is missing, stale or no longer decodes is ignored and overwritten by the next load.
// Main thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

#include "Bookmarks/ResourceItem.hpp"
#include "Library/ExploreCategory.hpp"

namespace mivo {

class UserDefaults;

class ReflectCaches {
 public:
  static constexpr const char* kInsightsKey = "mac.reflect.insights.v1";
  static constexpr const char* kInsightsDateKey = "mac.reflect.insights.date.v1";
  static constexpr const char* kDiscoveryKey = "mac.reflect.dailyDiscovery.v1";
  static constexpr const char* kDiscoveryDateKey = "mac.reflect.dailyDiscovery.date.v1";
  static constexpr const char* kNarrativeKey = "cachedWeeklyNarrative";
  static constexpr const char* kNarrativeDateKey = "lastWeeklyNarrativeFetch";
  static constexpr double kInsightsTTL = 3600;
  static constexpr double kNarrativeTTL = 86400;

  explicit ReflectCaches(UserDefaults& defaults) : defaults_(defaults) {}

  // The run's slot first, then the settings (which then fill the slot).
  std::optional<InsightsData> freshInsights(const QDateTime& now);
  void storeInsights(const InsightsData& insights, const QDateTime& now);
  std::optional<DailyDiscovery> freshDiscovery(const QDateTime& now);
  void storeDiscovery(const DailyDiscovery& discovery, const QDateTime& now);
  std::optional<QString> freshNarrative(const QDateTime& now) const;
  void storeNarrative(const QString& narrative, const QDateTime& now);

 private:
  template <class T>
  struct Slot {
    T value;
    QDateTime at;
  };
  std::optional<QDateTime> storedDate(const char* key) const;
  std::optional<nlohmann::json> storedJSON(const char* key) const;

  UserDefaults& defaults_;
  std::optional<Slot<InsightsData>> insights_;
  std::optional<Slot<DailyDiscovery>> discovery_;
};

}  // namespace mivo
