// The widget's data: the ten newest saves with a short relative time, the number of saves and the
// current daily streak, kept in the app group's store (the keys "widgetBookmarks", "totalSaves",
// "currentStreak" and "widgetPayloadFingerprint.v1", the whole payload as a binary property list
// in base64) for a desktop widget to read. `WidgetDataService::sync` takes the whole list of
// saves and keeps only what the widget reads of it (WidgetSaves); several calls within 0.75 s
// give one write, of the last list. A payload equal to the one last written (in memory, else the
// stored fingerprint) is not written again. Main thread.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace mivo {

struct Bookmark;
class BookmarkRows;

struct WidgetBookmarkSnapshot {
  QString id;
  QString title;
  QDateTime createdAt;
  std::optional<QString> category;
  std::optional<QString> url;
};

struct WidgetRecentBookmark {
  QString id;
  QString title;
  QString timeAgo;
  std::optional<QString> category;
  std::optional<QString> url;
  bool operator==(const WidgetRecentBookmark&) const = default;
};

struct WidgetSyncPayload {
  std::vector<WidgetRecentBookmark> recentBookmarks;
  qint64 totalSaves = 0;
  qint64 currentStreak = 0;
  bool operator==(const WidgetSyncPayload&) const = default;
};

// The local day (a Julian day number) of a moment, read through the offset from UTC of the
// moment's UTC day when one offset holds that whole day: one time zone lookup per day, not per
// save. A day with a clock change is looked up per moment.
class LocalDays {
 public:
  qint64 of(const QDateTime& moment);

 private:
  QHash<qint64, std::optional<int>> offsets_;  // UTC day -> its offset in seconds; none: it changes
};

// What the widget reads of a list of saves: its first rows (the newest, in the list's order), how
// many saves it holds, and the local days they were made on. A large library costs its rows and
// its days, not a record per save.
struct WidgetSaves {
  static constexpr std::size_t kRecentCount = 10;

  std::vector<WidgetBookmarkSnapshot> newest;
  qint64 total = 0;
  std::set<qint64> days;  // Julian day numbers in the local time zone; invalid dates left out
  LocalDays localDays;

  // Counts the next save of the list, made at `createdAt`; `row` makes its row while rows are
  // still wanted.
  template <class Row>
  void add(const QDateTime& createdAt, Row&& row) {
    ++total;
    if (createdAt.isValid()) days.insert(localDays.of(createdAt));
    if (newest.size() < kRecentCount) newest.push_back(row());
  }
  static WidgetSaves of(const std::vector<WidgetBookmarkSnapshot>& snapshots);
};

// "Just now", "5m ago", "3h ago", "Yesterday", "4d ago" or "2w ago" of `date` seen at `now`.
QString widgetTimeAgo(const QDateTime& date, const QDateTime& now);
// The run of consecutive days with a save up to today (or up to yesterday when there is none
// today), in the local time zone; saves dated in the future do not count.
qint64 widgetCurrentStreak(const std::set<qint64>& days, const QDateTime& now);
// The payload as a binary property list; empty when it cannot be encoded.
QByteArray widgetPayloadPropertyList(const WidgetSyncPayload& payload);

class WidgetDataWriter {
 public:
  enum class Outcome { written, unchanged, skipped };

  // `folder`: the app group's folder (the shared default when empty); `now` the clock of the
  // relative times.
  WidgetDataWriter(std::filesystem::path folder, std::function<QDateTime()> now);
  Outcome write(const WidgetSaves& saves);

 private:
  std::filesystem::path folder_;
  std::function<QDateTime()> now_;
  std::optional<WidgetSyncPayload> lastPayload_;
};

class WidgetDataService : public QObject {
  Q_OBJECT
 public:
  static constexpr int kDebounceMs = 750;
  explicit WidgetDataService(WidgetDataWriter& writer, QObject* parent = nullptr);

  void sync(const BookmarkRows& bookmarks);

 Q_SIGNALS:
  void wrote(WidgetDataWriter::Outcome outcome);

 private:
  WidgetDataWriter& writer_;
  WidgetSaves pending_;
  QTimer debounce_;
};

}  // namespace mivo
