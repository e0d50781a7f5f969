// The rules of the Reflect dashboard, free of state: the dashboard's list of saves, the week and
// month windows, category and topic counts, the local weekly narrative, the next steps, the
// entity match, the local entity counts, the fading interest, the week's bars, and the
// derivations the page shows, computed in one go per change of the library (ReflectDerived).
// Where several categories tie or qualify, the first in the known-category order wins, then
// the others by name; topics that tie keep the order they were first met in. Days and months
// follow the local calendar of `now`. Pure; any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Bookmarks/Bookmark.hpp"
#include "Bookmarks/BookmarkRows.hpp"
#include "Library/ExploreCategory.hpp"

namespace mivo {

using ReflectCount = std::pair<QString, qint64>;

inline constexpr int kReflectUnlockCount = 10;
inline constexpr double kReflectWeekSeconds = 604800;
inline constexpr double kReflectRevisitSeconds = 2592000;
inline constexpr double kReflectFadingOldestSeconds = 5184000;
inline constexpr int kNarrativeSaveLimit = 20;
inline constexpr int kTopicChipLimit = 32;
inline constexpr int kPeopleChipLimit = 12;

const QStringList& knownCategories();

// A list of saves shared with whoever else reads it (the library's published list).
using SharedSaves = std::shared_ptr<const BookmarkRows>;
// Each save once (first occurrence of its id), newest first: `serviceSaves` itself when it is so
// already (the library's list, shared rather than copied), else a list of its own sharing the
// library's rows.
SharedSaves dashboardSaves(SharedSaves serviceSaves);
// Saves younger than seven days, in list order.
std::vector<Bookmark> thisWeekSaves(const BookmarkRows& saves, const QDateTime& now);
// Saves at or after the start of the current month, in list order.
std::vector<Bookmark> thisMonthSaves(const BookmarkRows& saves, const QDateTime& now);

// Categories as stored ("Other" and absent ones left out) and topics lower-cased, largest first.
std::vector<ReflectCount> categoryCounts(const BookmarkRows& saves);
std::vector<ReflectCount> topicCounts(const BookmarkRows& saves);

// Each word's first letter upper case, the rest lower case.
QString capitalizedWords(const QString& text);

QString localWeeklyNarrative(const BookmarkRows& weekSaves);
QString narrativeMessage(const BookmarkRows& weekSaves);
// The same question about the saves of these ids (the week's first kNarrativeSaveLimit, as
// ReflectDerived::narrativeIds holds them).
QString narrativeMessageFor(const QStringList& ids);

struct NextStep {
  enum class Action { openAskMivo, openCategory };
  QString text;
  QString reason;
  QString icon;
  Action action = Action::openCategory;
  QString argument;  // the question or the category
  bool operator==(const NextStep&) const = default;
};
std::vector<NextStep> nextSteps(const BookmarkRows& saves, const QDateTime& now);

// `name` lower-cased by the caller; the type compares exactly ("category", "person", "topic",
// "place", "org").
bool entityMatches(const Bookmark& save, const QString& type, const QString& name);
// The saves naming the entity, in list order; the list's own rows, not copies.
BookmarkRows savesForEntity(const BookmarkRows& saves, const QString& type, const QString& name);

enum class EntityList { people, topics };
// Names trimmed, keyed lower-cased; the first form met is shown (or the key when `lowercased`);
// largest count first, ties by name.
std::vector<InsightsNameCount> localEntityCounts(const BookmarkRows& saves, EntityList list, bool lowercased);

struct FadingInterest {
  QString category;
  qint64 count = 0;  // its saves between 60 and 30 days old, which chose it
  qint64 total = 0;  // all its saves
  bool operator==(const FadingInterest&) const = default;
};
std::optional<FadingInterest> fadingInterest(const BookmarkRows& saves, const QDateTime& now);

// Saves per local day, six days ago first and today last.
std::array<int, 7> weekCounts(const BookmarkRows& saves, const QDateTime& now);
// A day's bar: its share of the busiest day (at least 1) of 50 pt, never below 3 pt.
double weekBarHeight(int count, int busiest);

// What the dashboard shows of its saves, derived once per change of them.
struct ReflectDerived {
  int count = 0;
  QString localNarrative;
  QStringList narrativeIds;  // the newest saves of the week, for the narrative question
  std::vector<NextStep> steps;
  std::vector<InsightsNameCount> localTopics, localPeople;
  std::optional<FadingInterest> fading;
  std::array<int, 7> week{};
  int streak = 0;
};
ReflectDerived deriveReflect(const BookmarkRows& saves, const QDateTime& now);

}  // namespace mivo
