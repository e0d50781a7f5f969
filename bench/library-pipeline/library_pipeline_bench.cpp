// The library's visible-saves pipeline over 10k and 100k saves: a filter change, a search
// keystroke and a sort change, each applied to the list model as incremental row changes. The
// floor is a plain loop doing the same filter and std::stable_sort over the same saves (collation
// keys made once, outside the timing, as the model's index makes them once per snapshot). Each
// update is also shown as a share of one 60 Hz frame (16.7 ms).
#include <benchmark/benchmark.h>

#include <QCollator>
#include <QCoreApplication>
#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <numeric>

#include "../common/no_library_actions.hpp"
#include "../common/ratio_reporter.hpp"
#include "Library/LibraryBrowser.hpp"

using namespace mivo;

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;

const char* const kWords[] = {"recipe",  "travel", "guide",  "notes",  "review", "tips",    "video",
                              "morning", "budget", "design", "garden", "music",  "startup", "city"};
const char* const kCategories[] = {"Food", "Travel", "Recipe", "Technology", "Fitness", "News", "DIY"};
const char* const kPlatforms[] = {"youtube", "instagram", "tiktok", "reddit", "web", "spotify"};

// The seed is fixed, so every run of the program gets the same saves. The generator relies on
// unsigned arithmetic wrapping at 32 bits.
std::vector<Bookmark> makeLibrary(int count) {
  std::vector<Bookmark> saves;
  saves.reserve(size_t(count));
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int i = 0; i < count; ++i) {
    Bookmark save;
    save.firestoreId = QStringLiteral("save-%1").arg(i);
    save.userId = QStringLiteral("user");
    save.type = QStringLiteral("link");
    // Dates are drawn from the 50 million seconds (about 579 days) before 1.7e9, so they do not
    // follow the index and sorting by date has real work to do.
    save.createdAt = 1.7e9 - double(next() % 50000000);
    save.title = QStringLiteral("%1 %2 %3 #%4")
                     .arg(kWords[next() % 14], kWords[next() % 14], kWords[next() % 14])
                     .arg(next() % 1000);
    save.summary = QStringLiteral("A save about %1 and %2.").arg(kWords[next() % 14], kWords[next() % 14]);
    save.tags = QStringList{kWords[next() % 14], kWords[next() % 14]};
    // A draw of 0 leaves the category unset. floorPass drops such a save whenever a category
    // filter is on. Title, summary and tags are set on every save, and floorPass relies on that.
    if (next() % 8) save.category = kCategories[next() % 7];
    save.platform = kPlatforms[next() % 6];
    save.originalUrl = QStringLiteral("https://example.com/%1").arg(i);
    saves.push_back(save);
  }
  return saves;
}

// The saves with a browser over them, ready for both the model's benchmarks and their floors. The
// browser holds the addresses of source and actions, so it is declared after them and destroyed
// first.
struct Fixture {
  explicit Fixture(int count) : saves(makeLibrary(count)) {
    source.setBookmarks(saves);
    browser = std::make_unique<LibraryBrowser>(&source, &actions);
    browser->selectSidebarItem("allBookmarks");
    // Under the C locale, which belongs to no language, English ordering is used instead.
    QCollator collator(QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers, so a title ending in "#9" sorts before the same words with "#10".
    collator.setNumericMode(true);
    for (const Bookmark& save : saves) titleKeys.push_back(collator.sortKey(save.displayTitle()));
  }
  std::vector<Bookmark> saves;
  // Parallel to saves: titleKeys[i] is the key of saves[i], so neither may be reordered or resized
  // alone.
  std::vector<QCollatorSortKey> titleKeys;
  InMemorySaveSource source;
  bench::NoActions actions;
  std::unique_ptr<LibraryBrowser> browser;
};

// Builds the fixture for a count on first use and returns the same one afterwards. All benchmarks
// of that size share its browser, so each must leave it with no filter, no search and the Newest
// order, or the next one starts from a different list.
Fixture& fixture(int count) {
  static std::map<int, std::unique_ptr<Fixture>> fixtures;
  auto& slot = fixtures[count];
  if (!slot) slot = std::make_unique<Fixture>(count);
  return *slot;
}

// The floor: one pass of filtering, then a stable sort of what passed.
std::vector<int> floorPass(const Fixture& f, const QSet<QString>& categories, const QString& search,
                           bool byTitle) {
  // Holds indices into f.saves, in rising order until the sort. An empty category set or an empty
  // search text switches that filter off; with both empty, every save reaches the sort.
  std::vector<int> rows;
  for (int i = 0; i < int(f.saves.size()); ++i) {
    const Bookmark& save = f.saves[size_t(i)];
    if (!categories.isEmpty() && !(save.category && categories.contains(*save.category))) continue;
    if (!search.isEmpty()) {
      // Looks in the title, then the summary, then the tags, and stops at the first match.
      const bool found = save.title->contains(search, Qt::CaseInsensitive) ||
                         save.summary->contains(search, Qt::CaseInsensitive) ||
                         std::any_of(save.tags->cbegin(), save.tags->cend(), [&](const QString& tag) {
                           return tag.contains(search, Qt::CaseInsensitive);
                         });
      if (!found) continue;
    }
    rows.push_back(i);
  }
  if (byTitle) {
    // Saves with equal titles keep their index order, as the sort is stable and the rows arrive in
    // that order.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
      return f.titleKeys[size_t(a)].compare(f.titleKeys[size_t(b)]) < 0;
    });
  } else {
    // Newest first: the larger createdAt goes in front.
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
      return f.saves[size_t(a)].createdAt > f.saves[size_t(b)].createdAt;
    });
  }
  return rows;
}

// Runs the step once per iteration and keeps its own sum of the time, from which it derives the
// two counters shown beside the library's figures. Whatever the caller does before or after this
// call is left out of that sum.
template <class Step>
void timed(benchmark::State& state, Step step) {
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    step();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  const double perUpdate = totalMs / double(state.iterations());
  state.counters["ms_per_update"] = perUpdate;
  // For example, 5 ms per update is 5 / 16.67 * 100 = 30 percent of a frame.
  state.counters["pct_of_60Hz_frame"] = perUpdate / kFrameMs * 100;
}

// Only registers; the lambdas run later, after this function has returned, so they capture count
// by value.
void registerFor(int count, const std::string& label) {
  benchmark::RegisterBenchmark(("filter_change_" + label).c_str(), [count](benchmark::State& state) {
    Fixture& f = fixture(count);
    // Counts full model resets, which would mean the view was rebuilt instead of changed row by
    // row. The spy is made after the fixture, so building the fixture adds nothing to it.
    QSignalSpy resets(f.browser->model(), &QAbstractItemModel::modelReset);
    timed(state, [&] { f.browser->query()->toggleCategoryFilter("Food"); });
    // Each step flips the filter, so an odd number of iterations leaves it on: after 5 toggles
    // "Food" is still set and is switched off here, outside the timing.
    if (f.browser->query()->filterCount() > 0) f.browser->query()->toggleCategoryFilter("Food");
    state.counters["model_resets"] = double(resets.count());
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("filter_change_" + label + "/floor").c_str(), [count](
                                                                                  benchmark::State& state) {
    Fixture& f = fixture(count);
    bool on = false;
    // Alternates as the toggle above does, with the filter on in the first step, so both sides do
    // the same mix of narrowing and widening.
    timed(state, [&] {
      on = !on;
      benchmark::DoNotOptimize(floorPass(f, on ? QSet<QString>{"Food"} : QSet<QString>{}, {}, false));
    });
  })->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark(("search_keystroke_" + label).c_str(), [count](benchmark::State& state) {
    Fixture& f = fixture(count);
    QSignalSpy resets(f.browser->model(), &QAbstractItemModel::modelReset);
    bool longer = false;
    // Alternates between "rec" and "re", like typing and deleting one letter. Among the words used
    // here "rec" is found in "recipe" alone, while "re" is also found in "review", so the list
    // shrinks and grows in turn.
    timed(state, [&] {
      longer = !longer;
      f.browser->query()->setSearchText(longer ? QStringLiteral("rec") : QStringLiteral("re"));
      f.browser->query()->flushSearch();
    });
    // Empties the search again for the benchmarks that share this browser.
    f.browser->query()->clearSearch();
    f.browser->query()->flushSearch();
    state.counters["model_resets"] = double(resets.count());
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("search_keystroke_" + label + "/floor").c_str(),
                               [count](benchmark::State& state) {
                                 Fixture& f = fixture(count);
                                 bool longer = false;
                                 timed(state, [&] {
                                   longer = !longer;
                                   benchmark::DoNotOptimize(floorPass(
                                       f, {}, longer ? QStringLiteral("rec") : QStringLiteral("re"), false));
                                 });
                               })
      ->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark(("sort_change_" + label).c_str(), [count](benchmark::State& state) {
    Fixture& f = fixture(count);
    QSignalSpy resets(f.browser->model(), &QAbstractItemModel::modelReset);
    bool byTitle = false;
    timed(state, [&] {
      byTitle = !byTitle;
      f.browser->query()->setSortName(byTitle ? QStringLiteral("Name") : QStringLiteral("Newest"));
    });
    // An odd number of steps ends on Name, so the order is put back to Newest. The reset count is
    // read afterwards and includes this change.
    f.browser->query()->setSortName(QStringLiteral("Newest"));
    state.counters["model_resets"] = double(resets.count());
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("sort_change_" + label + "/floor").c_str(), [count](benchmark::State& state) {
    Fixture& f = fixture(count);
    bool byTitle = false;
    timed(state, [&] {
      byTitle = !byTitle;
      benchmark::DoNotOptimize(floorPass(f, {}, {}, byTitle));
    });
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // No saves are made here: each library is built when the first benchmark of its size runs, and
  // then stays in memory until the program ends.
  registerFor(10000, "10k");
  registerFor(100000, "100k");
  return mivo_bench::run_with_ratios(argc, argv);
}
