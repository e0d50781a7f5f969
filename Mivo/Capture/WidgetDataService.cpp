#include "Capture/WidgetDataService.hpp"

#include <plist/plist.h>
#include <cstdlib>
#include <memory>
#include <mivo_safari_extension/app_group_store.hpp>
#include <set>
#include <utility>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Data/AppLog.hpp"

namespace mivo {

namespace {

namespace ext = mivo_safari_extension;

constexpr const char* kFingerprintKey = "widgetPayloadFingerprint.v1";
std::string widgetUtf8(const QString& text) { return text.toStdString(); }

nlohmann::json rowJSON(const WidgetRecentBookmark& row) {
  nlohmann::json object{
      {"id", widgetUtf8(row.id)}, {"title", widgetUtf8(row.title)}, {"timeAgo", widgetUtf8(row.timeAgo)}};
  if (row.category) object["category"] = widgetUtf8(*row.category);
  if (row.url) object["url"] = widgetUtf8(*row.url);
  return object;
}

using PlistPointer = std::unique_ptr<std::remove_pointer_t<plist_t>, decltype(&plist_free)>;

}  // namespace

QString widgetTimeAgo(const QDateTime& date, const QDateTime& now) {
  const qint64 elapsed = date.secsTo(now);
  if (elapsed < 60) return QStringLiteral("Just now");
  if (elapsed < 3600) return QStringLiteral("%1m ago").arg(elapsed / 60);
  if (elapsed < 86400) return QStringLiteral("%1h ago").arg(elapsed / 3600);
  const qint64 days = elapsed / 86400;
  if (days == 1) return QStringLiteral("Yesterday");
  if (days < 7) return QStringLiteral("%1d ago").arg(days);
  return QStringLiteral("%1w ago").arg(days / 7);
}

qint64 LocalDays::of(const QDateTime& moment) {
  constexpr qint64 kDayMs = 86'400'000;
  constexpr qint64 kJulianDayOfEpoch = 2'440'588;  // 1970-01-01
  const qint64 ms = moment.toMSecsSinceEpoch();
  const qint64 utcDay = ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs);
  auto found = offsets_.constFind(utcDay);
  if (found == offsets_.constEnd()) {
    const auto offsetAt = [](qint64 at) {
      return QDateTime::fromMSecsSinceEpoch(at, Qt::UTC).toLocalTime().offsetFromUtc();
    };
    const int first = offsetAt(utcDay * kDayMs);
    const int last = offsetAt(utcDay * kDayMs + kDayMs - 1);
    found = offsets_.insert(utcDay, first == last ? std::optional<int>(first) : std::nullopt);
  }
  const std::optional<int> offset = *found;
  if (!offset) return moment.toLocalTime().date().toJulianDay();
  const qint64 local = ms + qint64(*offset) * 1000;
  return (local >= 0 ? local / kDayMs : -((-local + kDayMs - 1) / kDayMs)) + kJulianDayOfEpoch;
}

WidgetSaves WidgetSaves::of(const std::vector<WidgetBookmarkSnapshot>& snapshots) {
  WidgetSaves saves;
  for (const WidgetBookmarkSnapshot& snapshot : snapshots)
    saves.add(snapshot.createdAt, [&] { return snapshot; });
  return saves;
}

qint64 widgetCurrentStreak(const std::set<qint64>& days, const QDateTime& now) {
  const qint64 today = now.toLocalTime().date().toJulianDay();
  qint64 day = days.contains(today) ? today : today - 1;
  qint64 streak = 0;
  while (days.contains(day)) {
    ++streak;
    --day;
  }
  return streak;
}

QByteArray widgetPayloadPropertyList(const WidgetSyncPayload& payload) {
  PlistPointer root(plist_new_dict(), &plist_free);
  plist_t rows = plist_new_array();
  for (const WidgetRecentBookmark& row : payload.recentBookmarks) {
    plist_t item = plist_new_dict();
    plist_dict_set_item(item, "id", plist_new_string(widgetUtf8(row.id).c_str()));
    plist_dict_set_item(item, "title", plist_new_string(widgetUtf8(row.title).c_str()));
    plist_dict_set_item(item, "timeAgo", plist_new_string(widgetUtf8(row.timeAgo).c_str()));
    if (row.category)
      plist_dict_set_item(item, "category", plist_new_string(widgetUtf8(*row.category).c_str()));
    if (row.url) plist_dict_set_item(item, "url", plist_new_string(widgetUtf8(*row.url).c_str()));
    plist_array_append_item(rows, item);
  }
  plist_dict_set_item(root.get(), "recentBookmarks", rows);
  plist_dict_set_item(root.get(), "totalSaves", plist_new_uint(static_cast<uint64_t>(payload.totalSaves)));
  plist_dict_set_item(root.get(), "currentStreak",
                      plist_new_uint(static_cast<uint64_t>(payload.currentStreak)));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root.get(), &bytes, &length);
  if (!bytes) return {};
  QByteArray encoded(bytes, static_cast<qsizetype>(length));
  std::free(bytes);
  return encoded;
}

WidgetDataWriter::WidgetDataWriter(std::filesystem::path folder, std::function<QDateTime()> now)
    : folder_(folder.empty() ? ext::default_app_group_folder() : std::move(folder)), now_(std::move(now)) {}

WidgetDataWriter::Outcome WidgetDataWriter::write(const WidgetSaves& saves) {
  const std::unique_ptr<ext::AppGroupStore> store =
      folder_.empty() ? nullptr : ext::AppGroupStore::open(folder_);
  if (!store) {
    qCCritical(AppLog::data) << "Widget sync skipped because the App Group container is not writable.";
    return Outcome::skipped;
  }
  const QDateTime now = now_();
  WidgetSyncPayload payload;
  payload.totalSaves = saves.total;
  for (const WidgetBookmarkSnapshot& s : saves.newest)
    payload.recentBookmarks.push_back({s.id, s.title, widgetTimeAgo(s.createdAt, now), s.category, s.url});
  payload.currentStreak = widgetCurrentStreak(saves.days, now);
  if (lastPayload_ == payload) return Outcome::unchanged;
  const QByteArray encoded = widgetPayloadPropertyList(payload);
  const std::string fingerprint = encoded.toBase64().toStdString();
  Outcome outcome = Outcome::written;
  try {
    store->update([&](ext::AppGroupStore::Transaction& values) {
      const std::optional<nlohmann::json> stored = values.value(kFingerprintKey);
      if (!encoded.isEmpty() && stored && stored->is_string() && stored->get<std::string>() == fingerprint) {
        outcome = Outcome::unchanged;
        return;
      }
      nlohmann::json rows = nlohmann::json::array();
      for (const WidgetRecentBookmark& row : payload.recentBookmarks) rows.push_back(rowJSON(row));
      values.set_value("widgetBookmarks", std::move(rows));
      values.set_value("totalSaves", payload.totalSaves);
      values.set_value("currentStreak", payload.currentStreak);
      if (!encoded.isEmpty()) values.set_value(kFingerprintKey, fingerprint);
    });
  } catch (const ext::StoreError& error) {
    qCCritical(AppLog::data) << "Widget sync skipped because the App Group container is not writable."
                             << error.what();
    return Outcome::skipped;
  }
  lastPayload_ = std::move(payload);
  return outcome;
}

WidgetDataService::WidgetDataService(WidgetDataWriter& writer, QObject* parent)
    : QObject(parent), writer_(writer) {
  debounce_.setSingleShot(true);
  debounce_.setInterval(kDebounceMs);
  connect(&debounce_, &QTimer::timeout, this, [this] {
    const WidgetSaves saves = std::exchange(pending_, {});
    Q_EMIT wrote(writer_.write(saves));
  });
}

void WidgetDataService::sync(const BookmarkRows& bookmarks) {
  WidgetSaves saves;
  for (const Bookmark& bookmark : bookmarks) {
    const QDateTime created =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(bookmark.createdAt * 1000), Qt::UTC);
    saves.add(created, [&] {
      return WidgetBookmarkSnapshot{bookmark.id(), bookmark.displayTitle(), created, bookmark.category,
                                    bookmark.originalUrl};
    });
  }
  pending_ = std::move(saves);
  debounce_.start();
}

}  // namespace mivo
