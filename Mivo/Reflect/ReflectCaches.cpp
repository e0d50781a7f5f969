/*
 * Keeps results in two layers: a slot in memory for the insights and the daily connection, and
 * text in the settings behind it. A read tries the slot's age first, then the stored date, and
 * parses the stored JSON only when that date is still fresh, after which the slot is filled. A
 * store replaces the slot and both settings entries with the same moment. The narrative has no
 * slot and is read from the settings on each call. The current time always comes from the caller.
 */
#include "Reflect/ReflectCaches.hpp"

#include <nlohmann/json.hpp>

#include "Data/EpochSeconds.hpp"
#include "Data/V2Date.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {
namespace {

// The limit itself is already stale: 3599.999 s passes, 3600 s does not. A time 30 s ahead gives
// an age of -30 and so passes too.
bool insightsFresh(const QDateTime& at, const QDateTime& now) {
  return static_cast<double>(at.msecsTo(now)) / 1000.0 < ReflectCaches::kInsightsTTL;
}

// Compares calendar days, not a span of 24 hours: a result from 23:50 is stale at 00:10, one from
// 00:10 still holds at 23:50. Both sides are turned into local time, since a slot's date and one
// read from the settings need not carry the same time spec.
bool sameDay(const QDateTime& at, const QDateTime& now) {
  return at.toLocalTime().date() == now.toLocalTime().date();
}

}  // namespace

// Missing and unreadable dates both come back as none, which the callers treat as stale.
std::optional<QDateTime> ReflectCaches::storedDate(const char* key) const {
  const std::optional<QString> text = defaults_.string(QString::fromLatin1(key));
  if (!text) return std::nullopt;
  const QByteArray utf8 = text->toUtf8();
  const std::optional<double> seconds = parseV2DateText(std::string_view(utf8.constData(), utf8.size()));
  if (!seconds) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*seconds * 1000.0));
}

std::optional<nlohmann::json> ReflectCaches::storedJSON(const char* key) const {
  const std::optional<QString> text = defaults_.string(QString::fromLatin1(key));
  if (!text) return std::nullopt;
  const QByteArray utf8 = text->toUtf8();
  // The last argument turns exceptions off: text that is not JSON yields a discarded value, caught
  // by the next check, instead of a throw.
  nlohmann::json value =
      nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<InsightsData> ReflectCaches::freshInsights(const QDateTime& now) {
  if (insights_ && insightsFresh(insights_->at, now)) return insights_->value;
  const std::optional<QDateTime> at = storedDate(kInsightsDateKey);
  if (!at || !insightsFresh(*at, now)) return std::nullopt;
  const std::optional<nlohmann::json> json = storedJSON(kInsightsKey);
  if (!json) return std::nullopt;
  try {
    // The slot takes the stored time, not the time of this read, so a reload does not lengthen the
    // entry's life: stored at 9:00 and loaded at 9:50, it still ends at 10:00. The decoding runs
    // before the assignment, so when it throws the old slot is left as it was.
    insights_ = Slot<InsightsData>{InsightsData::decode(*json), *at};
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return insights_->value;
}

void ReflectCaches::storeInsights(const InsightsData& insights, const QDateTime& now) {
  insights_ = Slot<InsightsData>{insights, now};
  defaults_.setString(QString::fromLatin1(kInsightsKey), QString::fromStdString(insights.encode().dump()));
  defaults_.setString(QString::fromLatin1(kInsightsDateKey), formatV2Date(epochSecondsOf(now)));
}

std::optional<DailyDiscovery> ReflectCaches::freshDiscovery(const QDateTime& now) {
  if (discovery_ && sameDay(discovery_->at, now)) return discovery_->value;
  const std::optional<QDateTime> at = storedDate(kDiscoveryDateKey);
  if (!at || !sameDay(*at, now)) return std::nullopt;
  const std::optional<nlohmann::json> json = storedJSON(kDiscoveryKey);
  if (!json) return std::nullopt;
  try {
    discovery_ = Slot<DailyDiscovery>{DailyDiscovery::decode(*json), *at};
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return discovery_->value;
}

void ReflectCaches::storeDiscovery(const DailyDiscovery& discovery, const QDateTime& now) {
  discovery_ = Slot<DailyDiscovery>{discovery, now};
  defaults_.setString(QString::fromLatin1(kDiscoveryKey), QString::fromStdString(discovery.encode().dump()));
  defaults_.setString(QString::fromLatin1(kDiscoveryDateKey), formatV2Date(epochSecondsOf(now)));
}

std::optional<QString> ReflectCaches::freshNarrative(const QDateTime& now) const {
  std::optional<QString> text = defaults_.string(QString::fromLatin1(kNarrativeKey));
  if (!text) return std::nullopt;
  bool ok = false;
  const std::optional<QString> stamp = defaults_.string(QString::fromLatin1(kNarrativeDateKey));
  // A missing or unreadable stamp counts as 0, that is 1970, which puts the age far past the
  // limit.
  const double fetched = stamp ? stamp->toDouble(&ok) : 0;
  if (epochSecondsOf(now) - (ok ? fetched : 0) >= kNarrativeTTL) return std::nullopt;
  return text;
}

void ReflectCaches::storeNarrative(const QString& narrative, const QDateTime& now) {
  defaults_.setString(QString::fromLatin1(kNarrativeKey), narrative);
  // Fixed notation with three decimals keeps the whole number of seconds; the default format has
  // six significant digits and would turn 1700000123 into 1.7e+09.
  defaults_.setString(QString::fromLatin1(kNarrativeDateKey), QString::number(epochSecondsOf(now), 'f', 3));
}

}  // namespace mivo
