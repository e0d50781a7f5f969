/*
 * Works out the dashboard's local content from a list of saves and a given moment: the weekly
 * text, next steps, entity counts, fading interest, day bars and streak. dashboardSaves comes
 * first, dropping repeated saves and putting the rest newest first; deriveReflect then computes
 * the whole set in one call, sharing the week's saves and the category statistics between its
 * parts. The functions keep no state between calls. Inner helpers pass pointers into the given
 * rows, so those rows must stay alive and unchanged while the pointers are in use.
 */
#include "Reflect/ReflectRules.hpp"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <functional>

#include "Data/CountText.hpp"
#include "Data/HashedRows.hpp"
#include "Reflect/CuriosityStreak.hpp"

namespace mivo {
namespace {

// Compared with its exact case. Saves filed under it never add to a category count, though they
// can still be looked up through entityMatches.
const QString kOther = QStringLiteral("Other");

double seconds(const QDateTime& moment) { return static_cast<double>(moment.toMSecsSinceEpoch()) / 1000.0; }

// On 17 May at 14:00 local time this is the start of 1 May, local time. startOfDay gives the first
// moment that exists on that day, which matters where a clock change skips midnight. Without a
// valid first day the moment itself is used.
double monthStart(const QDateTime& now) {
  const QDate today = now.toLocalTime().date();
  const QDate first(today.year(), today.month(), 1);
  return first.isValid() ? seconds(first.startOfDay()) : seconds(now);
}

// Counts in the order names were first met, then largest first (ties keep that order).
class Tally {
 public:
  // The index maps a name to its place in the counts, so the counts may only be appended to until
  // they are sorted. Names are told apart by exact case; callers that want otherwise fold them
  // first.
  void add(const QString& name) {
    const auto found = index_.constFind(name);
    if (found != index_.cend()) {
      ++counts_[static_cast<size_t>(*found)].second;
      return;
    }
    index_.insert(name, static_cast<int>(counts_.size()));
    counts_.emplace_back(name, 1);
  }
  // Callable only on a Tally being given up, because sorting breaks the index and the counts are
  // moved out. Adding b, a, a, c gives a 2, b 1, c 1: b stays ahead of c because it was met first.
  std::vector<ReflectCount> sorted() && {
    std::stable_sort(counts_.begin(), counts_.end(),
                     [](const ReflectCount& a, const ReflectCount& b) { return a.second > b.second; });
    return std::move(counts_);
  }

 private:
  QHash<QString, int> index_;
  std::vector<ReflectCount> counts_;
};

bool isCountedCategory(const std::optional<QString>& category) { return category && *category != kOther; }

// The derivations walk saves by reference: a copy of a save costs more than the walk.
using SaveRefs = std::vector<const Bookmark*>;
// NOLINTNEXTLINE(bugprone-return-const-ref-from-parameter): only ever given a listed save
const Bookmark& deref(const Bookmark& save) { return save; }
// The two overloads let one template walk both the library's rows and a list of pointers into
// them.
const Bookmark& deref(const Bookmark* save) { return *save; }

// The result keeps the order of the input, so newest-first saves give newest-first pointers. It
// owns nothing: each pointer is good only as long as the rows behind it.
template <class Saves>
SaveRefs refsWhere(const Saves& saves, const std::function<bool(const Bookmark&)>& keep) {
  SaveRefs out;
  for (const auto& entry : saves)
    if (keep(deref(entry))) out.push_back(&deref(entry));
  return out;
}

template <class Saves>
std::vector<ReflectCount> categoryCountsOf(const Saves& saves) {
  Tally tally;
  for (const auto& entry : saves)
    if (const auto& category = deref(entry).category; category && isCountedCategory(category))
      tally.add(*category);
  return std::move(tally).sorted();
}

template <class Saves>
std::vector<ReflectCount> topicCountsOf(const Saves& saves) {
  Tally tally;
  for (const auto& entry : saves) {
    const auto& entities = deref(entry).entities();
    if (!entities) continue;
    const auto& topics = entities->topics;
    if (!topics) continue;
    // Lower-casing here makes "Ramen" and "ramen" one topic, which is why the display text has to
    // capitalise it again. A topic listed twice in one save counts twice.
    for (const QString& topic : *topics) tally.add(topic.toLower());
  }
  return std::move(tally).sorted();
}

SaveRefs weekRefs(const BookmarkRows& saves, const QDateTime& now);
SaveRefs monthRefs(const BookmarkRows& saves, const QDateTime& now);
template <class Saves>
QString narrativeOf(const Saves& weekSaves);

// Known categories first in their order, then the others by name.
bool categoryPrecedes(const QString& a, const QString& b) {
  // An unknown name has index -1. "Travel" (2) precedes "Food" (3), "Food" precedes an unknown
  // "Gardening", and "Gardening" precedes "Knitting" by name. Two different names are never equal
  // in this order, which the callers rely on for a fixed choice.
  const qsizetype ia = knownCategories().indexOf(a);
  const qsizetype ib = knownCategories().indexOf(b);
  if (ia >= 0 || ib >= 0) return ia >= 0 && (ib < 0 || ia < ib);
  return a < b;
}

// A QSet has no fixed order of iteration, so the smallest by categoryPrecedes is taken rather than
// the first one met; the same candidates always give the same answer.
std::optional<QString> firstCategory(const QSet<QString>& candidates) {
  if (candidates.isEmpty()) return std::nullopt;
  QString best = *candidates.cbegin();
  for (const QString& c : candidates)
    if (categoryPrecedes(c, best)) best = c;
  return best;
}

// Only the entries are lower-cased here: `name` must arrive lower-cased, as savesForEntity passes
// it, or nothing with capitals will match.
bool anyEquals(const std::optional<QStringList>& list, const QString& name) {
  if (!list) return false;
  return std::any_of(list->cbegin(), list->cend(),
                     [&name](const QString& entry) { return entry.toLower() == name; });
}

// The text a save is told apart by on the dashboard: the server's id read in place when it has
// one (a large library's ids are not each made as a text of their own), else its id.
struct DashboardKey {
  // Owns the id's text only when one had to be made; otherwise it stays empty.
  QString made;
  // Points either into the save or into `made`, so a key must not outlive its save. A copied key
  // would still point at the original's `made`, hence no copying.
  QAnyStringView text;
  explicit DashboardKey(const Bookmark& save) {
    if (save.firestoreId && !save.firestoreId.isEmpty() && save.firestoreId.isAscii()) {
      text = save.firestoreId.view();
    } else {
      made = save.id();
      text = made;
    }
  }
  DashboardKey(const DashboardKey&) = delete;
  DashboardKey& operator=(const DashboardKey&) = delete;
};

// Per row whether no earlier row has its key: the rows sorted by their keys' hashes (eight bytes
// a row while it runs), the keys compared only where hashes meet.
std::vector<char> firstSights(const BookmarkRows& all) {
  std::vector<HashedRows::Entry> entries;
  entries.reserve(all.size());
  // The key is a temporary that lasts just long enough to be hashed; only the hash and the row
  // number are kept.
  for (std::size_t row = 0; row < all.size(); ++row)
    entries.push_back({HashedRows::hashOf(DashboardKey(all[row]).text), static_cast<std::uint32_t>(row)});
  const HashedRows byHash(std::move(entries));
  const std::vector<HashedRows::Entry>& sorted = byHash.entries();
  // Every row counts as a first sight until an earlier row with the same key is found.
  std::vector<char> first(all.size(), 1);
  // Each turn handles one run of equal hashes. With keys A, B, A, rows 0 and 2 share a run: row 2
  // is compared with row 0 and marked 0, giving 1, 1, 0. Different keys that happen to share a
  // hash are compared, found unequal and both kept. The pairwise work grows only with the length
  // of a run.
  for (std::size_t from = 0; from < sorted.size();) {
    std::size_t end = from + 1;
    while (end < sorted.size() && sorted[end].hash == sorted[from].hash) ++end;
    // In row order within one hash: a row whose key an earlier one has is not a first sight.
    for (std::size_t later = from + 1; later < end; ++later) {
      const DashboardKey key(all[sorted[later].row]);
      for (std::size_t earlier = from; earlier < later; ++earlier) {
        if (QAnyStringView::equal(DashboardKey(all[sorted[earlier].row]).text, key.text)) {
          first[sorted[later].row] = 0;
          break;
        }
      }
    }
    from = end;
  }
  return first;
}

}  // namespace

const QStringList& knownCategories() {
  static const QStringList list{QStringLiteral("Entertainment"), QStringLiteral("Tutorial"),
                                QStringLiteral("Travel"),        QStringLiteral("Food"),
                                QStringLiteral("Fitness"),       QStringLiteral("Technology"),
                                QStringLiteral("Business"),      QStringLiteral("Inspiration")};
  return list;
}

namespace {

// Whether two rows have one key: only the keys' hashes are sorted (four bytes a row while it
// runs); where two meet, the rows tell.
bool repeatsAKey(const BookmarkRows& all) {
  std::vector<std::uint32_t> hashes;
  hashes.reserve(all.size());
  for (const Bookmark& save : all) hashes.push_back(HashedRows::hashOf(DashboardKey(save).text));
  std::sort(hashes.begin(), hashes.end());
  // Equal keys have equal hashes, so no two equal hashes proves there is no repeat and the
  // costlier walk is skipped. Equal hashes prove nothing by themselves and go on to firstSights.
  if (std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end()) return false;
  hashes = {};
  const std::vector<char> first = firstSights(all);
  return std::find(first.begin(), first.end(), 0) != first.end();
}

}  // namespace

// The result is never null: a missing list becomes an empty one.
SharedSaves dashboardSaves(SharedSaves serviceSaves) {
  if (!serviceSaves) return std::make_shared<const BookmarkRows>();
  const BookmarkRows& all = *serviceSaves;
  // Saves with equal times count as ordered, since only a later save that is strictly newer breaks
  // the order.
  const bool newestFirst = std::is_sorted(
      all.begin(), all.end(), [](const Bookmark& a, const Bookmark& b) { return a.createdAt > b.createdAt; });
  // A list already in order and without repeats is handed back as the same shared object, so
  // nothing is rebuilt.
  if (newestFirst && !repeatsAKey(all)) return serviceSaves;
  const std::vector<char> first = firstSights(all);
  // The rows in their new order, taken over from the library's list (runs of it that stay in
  // order are shared as they are), not copied.
  std::vector<std::size_t> order;
  // Repeats are dropped before the sort, so the row that stays is the first in the library's
  // order, not the newest. With A at time 1, B at 5 and A again at 9, rows 0 and 1 remain and the
  // result is B, then the A of time 1.
  order.reserve(all.size());
  for (std::size_t i = 0; i < all.size(); ++i)
    if (first[i]) order.push_back(i);
  // Stable, so saves of the same moment keep the library's order.
  std::stable_sort(order.begin(), order.end(),
                   [&all](std::size_t a, std::size_t b) { return all[a].createdAt > all[b].createdAt; });
  BookmarkRows::Builder saves;
  for (const std::size_t at : order) saves.appendRow(all, at);
  return std::make_shared<const BookmarkRows>(std::move(saves).build());
}

namespace {

// A rolling span that ends at `now`, unlike the calendar days of weekCounts. A save exactly as old
// as the span is left out, and there is no upper limit: a save dated after `now` is included.
SaveRefs weekRefs(const BookmarkRows& saves, const QDateTime& now) {
  const double cutoff = seconds(now) - kReflectWeekSeconds;
  return refsWhere(saves, [cutoff](const Bookmark& save) { return save.createdAt > cutoff; });
}

// The month's first moment belongs to the month, so this comparison includes its boundary where
// the week's does not.
SaveRefs monthRefs(const BookmarkRows& saves, const QDateTime& now) {
  const double start = monthStart(now);
  return refsWhere(saves, [start](const Bookmark& save) { return save.createdAt >= start; });
}

}  // namespace

// Copies the saves, so the result may outlive `saves`; the derivations in this file use weekRefs
// to avoid that cost.
std::vector<Bookmark> thisWeekSaves(const BookmarkRows& saves, const QDateTime& now) {
  std::vector<Bookmark> week;
  for (const Bookmark* save : weekRefs(saves, now)) week.push_back(*save);
  return week;
}

std::vector<Bookmark> thisMonthSaves(const BookmarkRows& saves, const QDateTime& now) {
  std::vector<Bookmark> month;
  for (const Bookmark* save : monthRefs(saves, now)) month.push_back(*save);
  return month;
}

std::vector<ReflectCount> categoryCounts(const BookmarkRows& saves) { return categoryCountsOf(saves); }

std::vector<ReflectCount> topicCounts(const BookmarkRows& saves) { return topicCountsOf(saves); }

// A letter or digit after anything but a letter, a digit or an apostrophe starts a word; the rest
// is lower-cased. "machine-learning DON'T" becomes "Machine-Learning Don't", and "rock 'n' roll"
// becomes "Rock 'n' Roll".
QString capitalizedWords(const QString& text) {
  QString out;
  out.reserve(text.size());
  bool startOfWord = true;
  for (const QChar c : text) {
    if (c.isLetterOrNumber()) {
      out += startOfWord ? c.toUpper() : c.toLower();
      startOfWord = false;
    } else {
      out += c;
      startOfWord = c != QLatin1Char('\'');
    }
  }
  return out;
}

namespace {

template <class Saves>
QString narrativeOf(const Saves& weekSaves) {
  // Food 4, Travel 2, Tutorial 1 and the topic "ramen" give "This week you were a food enthusiast
  // (4 saves), a travel explorer (2), quietly getting into tutorial (1). Your mind was drawn to
  // Ramen." A week whose saves all lack a category or are in "Other" gets the invitation below,
  // even if they have topics.
  const std::vector<ReflectCount> categories = categoryCountsOf(weekSaves);
  if (categories.empty())
    return QStringLiteral("Save some bookmarks this week to see your weekly reflection here.");
  // "<before><name><role> (<count><unit>)"
  const auto phrase = [&categories](size_t i, const char* before, const char* role, const char* unit) {
    return QString::fromUtf8(before) + categories[i].first.toLower() + QString::fromUtf8(role) +
           QStringLiteral(" (") + countText(categories[i].second) + QString::fromUtf8(unit) +
           QLatin1Char(')');
  };
  QStringList phrases{phrase(0, "a ", " enthusiast", " saves")};
  if (categories.size() >= 2) phrases << phrase(1, "a ", " explorer", "");
  if (categories.size() >= 3) phrases << phrase(2, "quietly getting into ", "", "");
  QString text =
      QStringLiteral("This week you were ") + phrases.join(QStringLiteral(", ")) + QLatin1Char('.');
  const std::vector<ReflectCount> topics = topicCountsOf(weekSaves);
  if (!topics.empty()) {
    QStringList names;
    for (size_t i = 0; i < topics.size() && i < 3; ++i) names << capitalizedWords(topics[i].first);
    text += QStringLiteral(" Your mind was drawn to ") + names.join(QStringLiteral(", ")) + QLatin1Char('.');
  }
  return text;
}

}  // namespace

QString localWeeklyNarrative(const BookmarkRows& weekSaves) { return narrativeOf(weekSaves); }

QString narrativeMessage(const BookmarkRows& weekSaves) {
  QStringList ids;
  // Takes the first saves in the given order, so the newest are named only if the rows come newest
  // first. deriveReflect fills its narrativeIds under the same limit.
  for (size_t i = 0; i < weekSaves.size() && i < static_cast<size_t>(kNarrativeSaveLimit); ++i)
    ids << weekSaves[i].id();
  return narrativeMessageFor(ids);
}

QString narrativeMessageFor(const QStringList& ids) {
  // No ids give an empty text rather than a question about nothing.
  if (ids.isEmpty()) return {};
  return QStringLiteral("Summarize the strongest themes across these saves: ") +
         ids.join(QStringLiteral(", "));
}

namespace {

// What the next steps and the fading interest need of each category, in one walk of the saves.
struct CategoryStat {
  qint64 count = 0;      // saves, "Other" never counted
  bool inMonth = false;  // a save at or after the month's start
  // A save older than the revisit limit. Set for "Other" as well, whose count of 0 keeps it out of
  // the steps.
  bool olderThan30 = false;
  qint64 fading = 0;  // saves between 60 and 30 days old, "Other" never counted
};

// The month and the age are separate tests that can both hold for one save: on 31 May at noon, one
// from 1 May at 08:00 is in the month and also more than 30 days old. The readers let inMonth win.
QHash<QString, CategoryStat> categoryStats(const BookmarkRows& saves, const QDateTime& now) {
  const double nowSeconds = seconds(now);
  const double oldest = nowSeconds - kReflectFadingOldestSeconds;
  const double cutoff = nowSeconds - kReflectRevisitSeconds;
  const double start = monthStart(now);
  QHash<QString, CategoryStat> stats;
  for (const Bookmark& save : saves) {
    if (!save.category) continue;
    // Creates the entry on first meeting, for "Other" too. Its count and fading stay 0, and that
    // is what the readers test before they use an entry.
    CategoryStat& stat = stats[*save.category];
    const bool counted = *save.category != kOther;
    if (counted) ++stat.count;
    if (save.createdAt >= start) stat.inMonth = true;
    if (save.createdAt < cutoff) stat.olderThan30 = true;
    // Both ends are open: a save exactly at either limit is not fading.
    if (counted && save.createdAt > oldest && save.createdAt < cutoff) ++stat.fading;
  }
  return stats;
}

// Steps are added in a fixed order: a category to explore, a topic to ask about, a category to
// revisit. Each adds one at most and is left out when its condition fails, so the list may be
// empty.
std::vector<NextStep> stepsFrom(const QHash<QString, CategoryStat>& stats, const BookmarkRows& saves,
                                const QDateTime& now) {
  std::vector<NextStep> steps;
  const auto counted = [&stats](const QString& c) {
    const auto it = stats.constFind(c);
    return it != stats.cend() && it->count > 0;
  };
  // Only the first known category without a save is suggested: with saves in Entertainment and
  // Tutorial alone, that is Travel.
  for (const QString& category : knownCategories()) {
    if (counted(category)) continue;
    steps.push_back({QStringLiteral("Explore ") + category,
                     QStringLiteral("You haven't saved anything about ") + category + QStringLiteral(" yet"),
                     QStringLiteral("sparkle"), NextStep::Action::openCategory, category});
    break;
  }
  const std::vector<ReflectCount> topics = topicCountsOf(monthRefs(saves, now));
  // The counts are sorted, so the front is the month's largest topic, and if it has fewer than
  // three mentions no other can qualify. Of topics with equal counts, the one met first wins.
  if (!topics.empty() && topics.front().second >= 3) {
    const auto& [topic, count] = topics.front();
    steps.push_back({QStringLiteral("Ask Mivo about ") + capitalizedWords(topic),
                     countText(count) + QStringLiteral(" saves this month \u2014 get a synthesis"),
                     QStringLiteral("bubble.left"), NextStep::Action::openAskMivo,
                     QStringLiteral("What have I saved about ") + topic + QLatin1Char('?')});
  }
  QSet<QString> candidates;
  for (auto it = stats.cbegin(); it != stats.cend(); ++it)
    if (it->count > 0 && !it->inMonth && it->olderThan30) candidates.insert(it.key());
  if (const std::optional<QString> k = firstCategory(candidates)) {
    steps.push_back({QStringLiteral("Revisit ") + *k,
                     QStringLiteral("You haven't saved about it in 30+ days"),
                     QStringLiteral("clock.arrow.circlepath"), NextStep::Action::openCategory, *k});
  }
  if (steps.size() > 4) steps.resize(4);
  return steps;
}

// The most fading saves win, and a tie goes to the category that precedes. The hash's order
// varies, so without that second rule equal counts could give a different answer from run to run.
// With Food and Travel both at 3, Travel is chosen. The result carries the fading count and the
// category's total.
std::optional<FadingInterest> fadingFrom(const QHash<QString, CategoryStat>& stats) {
  std::optional<FadingInterest> best;
  for (auto it = stats.cbegin(); it != stats.cend(); ++it) {
    if (it->fading == 0 || it->inMonth) continue;
    if (!best || it->fading > best->count ||
        (it->fading == best->count && categoryPrecedes(it.key(), best->category)))
      best = FadingInterest{it.key(), it->fading, it->count};
  }
  return best;
}

}  // namespace

std::vector<NextStep> nextSteps(const BookmarkRows& saves, const QDateTime& now) {
  return stepsFrom(categoryStats(saves, now), saves, now);
}

bool entityMatches(const Bookmark& save, const QString& type, const QString& name) {
  // Tested before the entities because a save may have a category and no entities at all. `name`
  // must already be lower-cased for every type; an unknown type matches nothing.
  if (type == QLatin1String("category")) return save.category && save.category->toLower() == name;
  if (!save.entities()) return false;
  const BookmarkEntities& e = *save.entities();
  if (type == QLatin1String("person")) return anyEquals(e.people, name);
  if (type == QLatin1String("topic")) return anyEquals(e.topics, name);
  if (type == QLatin1String("place")) return anyEquals(e.places, name);
  if (type == QLatin1String("org")) return anyEquals(e.organizations, name);
  return false;
}

BookmarkRows savesForEntity(const BookmarkRows& saves, const QString& type, const QString& name) {
  // Lower-cased once here, because entityMatches folds only the save's side.
  const QString lowered = name.toLower();
  BookmarkRows::Builder matches;
  for (auto it = saves.begin(); it != saves.end(); ++it)
    if (entityMatches(*it, type, lowered)) matches.appendRow(saves, it.index());
  return std::move(matches).build();
}

// Names are grouped by their trimmed, lower-cased form, and blank ones are skipped. Unless lower
// case is asked for, the spelling shown is the first one met: " Ada " and then "ada" give one
// entry "Ada" with 2.
std::vector<InsightsNameCount> localEntityCounts(const BookmarkRows& saves, EntityList list,
                                                 bool lowercased) {
  QHash<QString, int> index;
  std::vector<InsightsNameCount> counts;
  for (const Bookmark& save : saves) {
    if (!save.entities()) continue;
    const std::optional<QStringList>& names =
        list == EntityList::people ? save.entities()->people : save.entities()->topics;
    if (!names) continue;
    for (const QString& raw : *names) {
      const QString trimmed = raw.trimmed();
      if (trimmed.isEmpty()) continue;
      const QString key = trimmed.toLower();
      const auto found = index.constFind(key);
      if (found != index.cend()) {
        ++counts[static_cast<size_t>(*found)].count;
        continue;
      }
      index.insert(key, static_cast<int>(counts.size()));
      counts.push_back({lowercased ? key : trimmed, 1});
    }
  }
  // This sort is not stable, but no two entries share a name, so count and then name settle every
  // pair and the order is fixed.
  std::sort(counts.begin(), counts.end(), [](const InsightsNameCount& a, const InsightsNameCount& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.name < b.name;
  });
  return counts;
}

std::optional<FadingInterest> fadingInterest(const BookmarkRows& saves, const QDateTime& now) {
  return fadingFrom(categoryStats(saves, now));
}

std::array<int, 7> weekCounts(const BookmarkRows& saves, const QDateTime& now) {
  std::array<double, 8> bounds{};
  // Eight bounds enclose seven days: index 0 is the start of the day six days ago, 6 the start of
  // today and 7 the start of tomorrow. Each is asked for as a day of its own rather than by adding
  // 86400 s to the one before.
  for (int k = 0; k < 8; ++k) bounds[static_cast<size_t>(k)] = seconds(startOfDay(now, k - 6));
  std::array<int, 7> counts{};
  for (const Bookmark& save : saves) {
    // The first bound is included and the last is not, so saves dated tomorrow or later are not
    // drawn.
    if (save.createdAt < bounds[0] || save.createdAt >= bounds[7]) continue;
    // The bounds rise, so the first upper bound beyond the save names its day. A save from
    // yesterday at 15:00 first falls below bound 6 and is counted in slot 5; today is slot 6.
    for (size_t i = 0; i < 7; ++i) {
      if (save.createdAt < bounds[i + 1]) {
        ++counts[i];
        break;
      }
    }
  }
  return counts;
}

double weekBarHeight(int count, int busiest) {
  // The busiest day is 50 high and the others in proportion: 5 of 10 gives 25. An empty day still
  // shows 3, and the inner maximum avoids dividing by zero in a week without saves.
  return std::max(3.0, static_cast<double>(count) / std::max(1, busiest) * 50.0);
}

ReflectDerived deriveReflect(const BookmarkRows& saves, const QDateTime& now) {
  ReflectDerived derived;
  derived.count = static_cast<int>(saves.size());
  const SaveRefs week = weekRefs(saves, now);
  derived.localNarrative = narrativeOf(week);
  for (size_t i = 0; i < week.size() && i < static_cast<size_t>(kNarrativeSaveLimit); ++i)
    derived.narrativeIds << week[i]->id();
  // Walked once and used for both the steps and the fading interest; nextSteps and fadingInterest
  // each make the walk again when called alone.
  const QHash<QString, CategoryStat> stats = categoryStats(saves, now);
  derived.steps = stepsFrom(stats, saves, now);
  // Topics are shown lower-cased while people keep the spelling first met.
  derived.localTopics = localEntityCounts(saves, EntityList::topics, true);
  derived.localPeople = localEntityCounts(saves, EntityList::people, false);
  derived.fading = fadingFrom(stats);
  derived.week = weekCounts(saves, now);
  // The dashboard's saves are newest first: their times are walked in place, not copied.
  const auto createdAt = [](const Bookmark& save) { return save.createdAt; };
  // curiosityStreakNewestFirst gets the saves only when they really are in that order. The order
  // is tested and not assumed, since the caller may pass rows that did not come through
  // dashboardSaves; those have their times copied for curiosityStreak instead.
  if (std::is_sorted(saves.begin(), saves.end(),
                     [](const Bookmark& a, const Bookmark& b) { return a.createdAt > b.createdAt; })) {
    derived.streak = curiosityStreakNewestFirst(saves.begin(), saves.end(), createdAt, now);
  } else {
    std::vector<double> times;
    times.reserve(saves.size());
    for (const Bookmark& save : saves) times.push_back(createdAt(save));
    derived.streak = curiosityStreak(std::move(times), now);
  }
  return derived;
}

}  // namespace mivo
