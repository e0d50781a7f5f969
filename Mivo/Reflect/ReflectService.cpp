/*
 * Feeds the Reflect page: it derives what can be counted from the library's saves on the spot,
 * then overlays insights, a discovery and a narrative fetched by coroutines or read back from
 * caches. A change of the library or an appearance of the page goes through takeSaves, which
 * derives everything again and refills the row models before the page state is settled. The
 * loaders read the list and derivations that takeSaves leaves, so it has to run ahead of them. The
 * list of saves is held while the page is shown and dropped when it disappears, whereas the
 * derivations stay. Coroutines that resume after a wait check that the service still exists before
 * touching its members.
 */
#include "Reflect/ReflectService.hpp"

#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <algorithm>

#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/HeapRelease.hpp"
#include "Data/CountText.hpp"
#include "Data/EpochSeconds.hpp"
#include "Design/StatusTone.hpp"

namespace mivo {
namespace {

// Joining a list puts the dot between two present parts and nowhere else: a save with category
// "Travel" and no source name reads "Travel", with no trailing separator.
QString tileSubtitle(const Bookmark& save) {
  QStringList parts;
  if (save.category && !save.category->isEmpty()) parts << *save.category;
  const QString source = save.sourceName();
  if (!source.isEmpty()) parts << source;
  return parts.join(QStringLiteral(" \u00b7 "));
}

// Every row carries the same keys; an absent media id or thumbnail becomes an empty string or an
// empty URL rather than a missing entry.
QVariantMap tileRow(const Bookmark& save) {
  const std::optional<QUrl> thumbnail = save.thumbnailURL();
  return {{QStringLiteral("saveId"), save.id()},
          {QStringLiteral("title"), save.displayTitle()},
          {QStringLiteral("subtitle"), tileSubtitle(save)},
          {QStringLiteral("mediaId"), save.thumbnailMediaObjectId.value_or(QString())},
          {QStringLiteral("thumbnailURL"), thumbnail ? *thumbnail : QUrl()},
          {QStringLiteral("typeIcon"), save.typeIconName()}};
}

}  // namespace

ReflectService::ReflectService(Sources sources, Hooks hooks, QObject* parent)
    : QObject(parent), sources_(std::move(sources)), hooks_(std::move(hooks)), caches_(sources_.defaults) {
  // The library's raw size, before repeated ids are dropped, because libraryDidChange compares it
  // with the same raw size later. The dashboard's own size may be smaller.
  serviceCount_ = static_cast<qsizetype>(sources_.saves()->size());
  takeSaves();
  notifier_.follow(&ReflectService::derivedChanged,
                   {"count", "unlockProgress", "remainingText", "progressText", "todayText", "hasFading",
                    "fadingCategory", "fadingCountText", "streak", "streakLabel"});
}

void ReflectService::takeSaves() {
  dashboard_ = dashboardSaves(sources_.saves());
  // Recorded before the list may be dropped below, since afterwards an empty dashboard_ no longer
  // tells whether the library had saves.
  resolvedEmpty_ = dashboard_->empty();
  rederive();
  // While the page is hidden the derivations are enough, so the list is let go. This must follow
  // rederive, which reads it.
  if (!shown_) dashboard_ = std::make_shared<const BookmarkRows>();
}

void ReflectService::rederive() {
  const QDateTime at = now();
  derived_ = deriveReflect(*dashboard_, at);
  std::vector<QVariantMap> steps;
  steps.reserve(derived_.steps.size());
  for (const NextStep& step : derived_.steps)
    steps.push_back({{QStringLiteral("text"), step.text},
                     {QStringLiteral("reason"), step.reason},
                     {QStringLiteral("icon"), step.icon}});
  steps_.setRows(std::move(steps));
  // The floor of 1 keeps a week without saves from passing zero as the busiest day, by which the
  // bar's share is taken.
  const int maximum = std::max(1, *std::max_element(derived_.week.cbegin(), derived_.week.cend()));
  std::vector<QVariantMap> bars;
  for (size_t i = 0; i < derived_.week.size(); ++i) {
    const int n = derived_.week[i];
    bars.push_back({{QStringLiteral("count"), n},
                    {QStringLiteral("barHeight"), weekBarHeight(n, maximum)},
                    {QStringLiteral("today"), i == derived_.week.size() - 1}});
  }
  weekBars_.setRows(std::move(bars));
  updateEntityLists();
  emit derivedChanged();
  // derived_ carries the local narrative too, so a new derivation changes the narrative even when
  // no answer was fetched.
  emit narrativeChanged();
  // Comes last because it reads derived_.count, and because the page should find its rows filled
  // when the state turns to "content".
  updatePageState();
}

void ReflectService::updateEntityLists() {
  // The server's list when it has entries, else the one counted here.
  const auto chosen =
      [this](
          std::optional<std::vector<InsightsNameCount>> InsightsData::* list,
          std::vector<InsightsNameCount> ReflectDerived::* local) -> const std::vector<InsightsNameCount>& {
    // Topics and people are chosen separately, so fetched topics can stand beside locally counted
    // people. The result is a reference into insights_ or derived_, valid until that one is
    // reassigned.
    if (insights_ && (*insights_).*list && !((*insights_).*list)->empty()) return *((*insights_).*list);
    return derived_.*local;
  };
  const std::vector<InsightsNameCount>& topics =
      chosen(&InsightsData::topTopics, &ReflectDerived::localTopics);
  // The first entry is taken as the largest, so the lists must come largest first. Counts of 8 and
  // 4 give weights of 1.0 and 0.5; the floor of 1 rules out a division by zero.
  const double largest =
      topics.empty() ? 1.0 : std::max<double>(1.0, static_cast<double>(topics.front().count));
  std::vector<QVariantMap> topicRows;
  for (size_t i = 0; i < topics.size() && i < static_cast<size_t>(kTopicChipLimit); ++i) {
    topicRows.push_back({{QStringLiteral("name"), topics[i].name},
                         {QStringLiteral("label"), capitalizedWords(topics[i].name)},
                         {QStringLiteral("count"), topics[i].count},
                         {QStringLiteral("weight"), static_cast<double>(topics[i].count) / largest}});
  }
  topics_.setRows(std::move(topicRows));
  const std::vector<InsightsNameCount>& people =
      chosen(&InsightsData::topPeople, &ReflectDerived::localPeople);
  std::vector<QVariantMap> peopleRows;
  for (size_t i = 0; i < people.size() && i < static_cast<size_t>(kPeopleChipLimit); ++i) {
    peopleRows.push_back({{QStringLiteral("name"), people[i].name},
                          {QStringLiteral("label"), people[i].name},
                          {QStringLiteral("count"), people[i].count}});
  }
  people_.setRows(std::move(peopleRows));
}

QString ReflectService::savesFailure() const {
  // A failure is reported when there are no saves to show; with saves in hand the page keeps
  // showing them and this stays empty.
  return sources_.savesFailure && dashboard_->empty() ? sources_.savesFailure() : QString();
}

QString ReflectService::unavailableTitle() const { return BookmarkList::unavailableTitle(); }

QString ReflectService::unavailableMessage() const { return BookmarkList::unavailableMessage(shownFailure_); }

// The order of the tests decides: loading hides a failure, and a failure hides the locked page.
// The unlock test uses derived_.count, not the list's size, because the list is empty while the
// page is hidden.
void ReflectService::updatePageState() {
  QString state;
  if (sources_.saves()->empty() && sources_.libraryLoading())
    state = QStringLiteral("loading");
  else if (!savesFailure().isEmpty())
    state = QStringLiteral("unavailable");
  else if (derived_.count >= kReflectUnlockCount)
    state = QStringLiteral("content");
  else
    state = QStringLiteral("locked");
  const QString failure = savesFailure();
  // The text is compared as well as the state, so a second failure with other words still signals
  // while the page stays "unavailable".
  if (state == pageState_ && failure == shownFailure_) return;
  pageState_ = state;
  shownFailure_ = failure;
  emit pageStateChanged();
}

void ReflectService::appear() {
  // Must be set before takeSaves, which would otherwise drop the list the loaders below depend on.
  shown_ = true;
  if (warning_) {
    warning_.reset();
    emit statusChanged();
  }
  serviceCount_ = static_cast<qsizetype>(sources_.saves()->size());
  takeSaves();
  // What deriving the page from every save left freed goes back to the system.
  QThreadPool::globalInstance()->start([] { releaseFreedHeapMemory(); });
  // Each call runs at once up to its first wait, so the three requests overlap instead of
  // queueing. The discovery checks the size of dashboard_ and the narrative reads
  // derived_.narrativeIds, hence takeSaves first.
  auto insights = loadInsights();
  auto discovery = loadDailyDiscovery();
  auto narrative = loadWeeklyNarrative();
}

void ReflectService::disappear() {
  shown_ = false;
  dashboard_ = std::make_shared<const BookmarkRows>();
  // What the page and its derivations left freed goes back to the system.
  QThreadPool::globalInstance()->start([] { releaseFreedHeapMemory(); });
}

void ReflectService::libraryDidChange() {
  const auto count = static_cast<qsizetype>(sources_.saves()->size());
  const bool countChanged = count != serviceCount_;
  serviceCount_ = count;
  if (shown_ && countChanged) {
    takeSaves();
    // Insights and discovery are asked for again once enough saves exist, though a fresh cache
    // answers without a request. The narrative is left to the next appearance.
    if (dashboard_->size() >= static_cast<size_t>(kReflectUnlockCount)) {
      auto insights = loadInsights();
      auto discovery = loadDailyDiscovery();
    }
    return;
  }
  // Saves taken from an empty library follow the library until they are taken again.
  if (resolvedEmpty_) takeSaves();
  updatePageState();
}

void ReflectService::setWarning(const char* text) {
  // A later failure replaces an earlier warning; the next appear clears it.
  warning_ = QString::fromLatin1(text);
  emit statusChanged();
}

void ReflectService::setLoadingDiscovery(bool loading) {
  if (loadingDiscovery_ == loading) return;
  loadingDiscovery_ = loading;
  emit discoveryChanged();
  // The status line shows "Updating" while either loading flag is set, so it changes along with
  // the flag.
  emit statusChanged();
}

void ReflectService::setLoadingNarrative(bool loading) {
  if (loadingNarrative_ == loading) return;
  loadingNarrative_ = loading;
  emit narrativeChanged();
  emit statusChanged();
}

QCoro::Task<void> ReflectService::loadInsights() {
  if (std::optional<InsightsData> cached = caches_.freshInsights(now())) {
    insights_ = std::move(cached);
    updateEntityLists();
    co_return;
  }
  // The service may be destroyed during the wait. The pointer then reads null, and the coroutine
  // must leave without using any member.
  QPointer<ReflectService> self(this);
  std::optional<InsightsData> fetched;
  try {
    fetched = co_await sources_.insights();
  } catch (...) {
    if (self) setWarning(kInsightsWarning);
    co_return;
  }
  // Without a result the previous insights and the cache stay as they were.
  if (!self || !fetched) co_return;
  insights_ = fetched;
  caches_.storeInsights(*fetched, now());
  updateEntityLists();
}

QCoro::Task<void> ReflectService::loadDailyDiscovery() {
  if (dashboard_->size() < static_cast<size_t>(kReflectUnlockCount)) {
    discovery_.reset();
    discoverySave1_.reset();
    discoverySave2_.reset();
    tiles_.setRows({});
    // Set directly, not through setLoadingDiscovery, which stays silent when the flag is already
    // false; the cleared discovery has to be signalled either way.
    loadingDiscovery_ = false;
    emit discoveryChanged();
    emit statusChanged();
    co_return;
  }
  if (std::optional<DailyDiscovery> cached = caches_.freshDiscovery(now())) {
    discovery_ = std::move(cached);
    resolveDiscoverySaves();
    co_return;
  }
  setLoadingDiscovery(true);
  QPointer<ReflectService> self(this);
  std::optional<DailyDiscovery> fetched;
  try {
    fetched = co_await sources_.discovery();
  } catch (...) {
    if (!self) co_return;
    setWarning(kDiscoveryWarning);
    setLoadingDiscovery(false);
    co_return;
  }
  if (!self) co_return;
  if (fetched) {
    discovery_ = fetched;
    caches_.storeDiscovery(*fetched, now());
    resolveDiscoverySaves();
  }
  setLoadingDiscovery(false);
}

// Looks up the discovery's first two source ids in the dashboard; further ids are ignored. An id
// without a save there yields no tile: if just the second is found, the one tile shown is the
// second save's.
void ReflectService::resolveDiscoverySaves() {
  discoverySave1_.reset();
  discoverySave2_.reset();
  const auto find = [this](const QString& id) -> std::optional<Bookmark> {
    const auto it = std::find_if(dashboard_->cbegin(), dashboard_->cend(),
                                 [&id](const Bookmark& save) { return save.id() == id; });
    if (it == dashboard_->cend()) return std::nullopt;
    return *it;
  };
  // Without a discovery this binds to a temporary empty list, which the reference keeps alive;
  // both saves then stay unset and the tiles are cleared.
  const QStringList& ids = discovery_ ? discovery_->sourceBookmarkIds : QStringList();
  if (!ids.isEmpty()) discoverySave1_ = find(ids.at(0));
  if (ids.size() >= 2) discoverySave2_ = find(ids.at(1));
  std::vector<QVariantMap> tiles;
  if (discoverySave1_) tiles.push_back(tileRow(*discoverySave1_));
  if (discoverySave2_) tiles.push_back(tileRow(*discoverySave2_));
  tiles_.setRows(std::move(tiles));
  emit discoveryChanged();
}

QCoro::Task<void> ReflectService::loadWeeklyNarrative() {
  if (std::optional<QString> cached = caches_.freshNarrative(now())) {
    narrative_ = std::move(cached);
    emit narrativeChanged();
    co_return;
  }
  setLoadingNarrative(true);
  // The ids the derivation took: the week's saves are not copied to name the first of them.
  const QString message = narrativeMessageFor(derived_.narrativeIds);
  if (message.isEmpty()) {
    setLoadingNarrative(false);
    co_return;
  }
  QPointer<ReflectService> self(this);
  QString answer;
  try {
    answer = co_await sources_.ask(message);
  } catch (...) {
    if (!self) co_return;
    setWarning(kNarrativeWarning);
    setLoadingNarrative(false);
    co_return;
  }
  if (!self) co_return;
  // An empty answer neither replaces the narrative in place nor reaches the cache.
  if (!answer.isEmpty()) {
    narrative_ = answer;
    caches_.storeNarrative(answer, now());
  }
  setLoadingNarrative(false);
  // setLoadingNarrative signals just when the flag flips. If an overlapping load has already
  // cleared it, this signal is what announces the new answer.
  emit narrativeChanged();
}

void ReflectService::performStep(int index) {
  // The index is a row of steps_, which rederive fills from derived_.steps in the same order. The
  // rows leave out action and argument, so both are looked up here.
  if (index < 0 || static_cast<size_t>(index) >= derived_.steps.size()) return;
  const NextStep& step = derived_.steps[static_cast<size_t>(index)];
  if (step.action == NextStep::Action::openCategory) {
    if (hooks_.openCategory) hooks_.openCategory(step.argument);
  } else if (hooks_.askMivo) {
    hooks_.askMivo(step.argument);
  }
}

void ReflectService::selectEntity(const QString& name, const QString& type) {
  // Numbers each selection. If one entity is chosen as 1 and another as 2 before the first answer
  // arrives, that answer carries 1, no longer matches, and is discarded.
  const quint64 generation = ++entityGeneration_;
  entity_.show(name, type, savesForEntity(*dashboard_, type, name), epochSecondsOf(now()));
  if (sources_.entitySaveIds) auto task = completeEntity(name, type, generation);
}

// The strings are taken by value because the coroutine outlives the caller's arguments; references
// could dangle after the wait.
QCoro::Task<void> ReflectService::completeEntity(QString name, QString type, quint64 generation) {
  QPointer<ReflectService> self(this);
  QStringList ids;
  try {
    ids = co_await sources_.entitySaveIds(name, type);
  } catch (...) {
    co_return;  // the sheet keeps what the library says
  }
  // shown_ matters because disappear swaps in an empty list, from which the update would wipe out
  // the saves already shown.
  if (!self || !shown_ || generation != entityGeneration_ || !entity_.isOpen() || ids.isEmpty()) co_return;
  const QSet<QString> named(ids.cbegin(), ids.cend());
  const QString lowered = name.toLower();
  const BookmarkRows& all = *dashboard_;
  BookmarkRows::Builder saves;
  // One walk over the dashboard unites both sources, keeping its order and listing a save once
  // even when it is both named by id and matched locally.
  for (auto it = all.begin(); it != all.end(); ++it)
    if (named.contains(it->id()) || entityMatches(*it, type, lowered)) saves.appendRow(all, it.index());
  entity_.update(std::move(saves).build(), epochSecondsOf(now()));
}

void ReflectService::openBookmark(const QString& id) {
  if (selectedBookmark_ == id) return;
  selectedBookmark_ = id;
  emit selectedBookmarkChanged();
}

double ReflectService::unlockProgress() const {
  // The cast avoids integer division: 4 saves give 0.4, and 25 are capped at 1.0.
  return std::min(1.0, static_cast<double>(derived_.count) / kReflectUnlockCount);
}

QString ReflectService::remainingText() const {
  // Past the threshold the difference would be negative, so 12 saves read as 0 needed.
  return countText(std::max(0, kReflectUnlockCount - derived_.count)) + QStringLiteral(" more saves needed");
}

QString ReflectService::progressText() const {
  return countText(derived_.count) + QStringLiteral(" of ") + countText(kReflectUnlockCount) +
         QStringLiteral(" saves");
}

QString ReflectService::lockedMessage() const {
  return QStringLiteral("Save at least ") + countText(kReflectUnlockCount) +
         QStringLiteral(" bookmarks to reveal recurring topics, people, connections, and next steps.");
}

QString ReflectService::statusText() const {
  // A warning outranks "Updating", so a failure stays visible while another load is still running.
  if (warning_) return *warning_;
  if (loadingDiscovery_ || loadingNarrative_) return QStringLiteral("Updating");
  return {};
}

int ReflectService::statusTone() const { return warning_ ? StatusTone::Warning : StatusTone::Info; }

QString ReflectService::statusIcon() const {
  return warning_ ? QStringLiteral("wifi.exclamationmark") : QStringLiteral("arrow.triangle.2.circlepath");
}

QString ReflectService::todayText() const {
  return QLocale().toString(now().date(), QStringLiteral("MMM d"));
}

QString ReflectService::reason() const {
  if (!discovery_ || discovery_->reason.isEmpty()) return {};
  // A reason that merely repeats the connection, apart from outer spaces, is left out.
  if (discovery_->reason.trimmed() == discovery_->connection.trimmed()) return {};
  return discovery_->reason;
}

QString ReflectService::fadingCountText() const {
  return derived_.fading
             ? countedText(derived_.fading->total, QStringLiteral("save"), QStringLiteral("saves")) +
                   QStringLiteral(", nothing in 30+ days")
             : QString();
}

}  // namespace mivo
