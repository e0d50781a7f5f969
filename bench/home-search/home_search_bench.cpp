// The command palette's search per keystroke over 5k notes and 50k saves, and the home order of
// 10k saves (a local question's related saves follow it). Each beside its floor: a plain
// lower-cased substring scan of the same titles and tags (the search), a std::stable_sort of the
// saves by createdAt (the sort). Typical queries match a few items; the worst case ("e") matches
// nearly every one. The typical sort has distinct times; the worst has one time for all, so every
// comparison falls to the ids. Three rounds, each benchmark and its floor interleaved in random
// order; the ratio is the last round's.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>

#include "../common/ratio_reporter.hpp"
#include "Home/CommandBarResults.hpp"
#include "Home/HomeRules.hpp"

using namespace mivo;

namespace {

constexpr double kNow = 2'000'000'000;

const char* const kWords[] = {"recipe",  "travel", "guide",  "notes",  "review", "tips",    "video",
                              "morning", "budget", "design", "garden", "music",  "startup", "city"};

struct Library {
  std::vector<Note> notes;
  std::vector<Bookmark> saves;
};

const Library& library() {
  static const Library lib = [] {
    Library l;
    uint32_t seed = 4242;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 5000; ++i) {
      Note n;
      n.firestoreId = QStringLiteral("note-%1").arg(i);
      n.title = QStringLiteral("%1 %2 #%3").arg(kWords[next() % 14], kWords[next() % 14]).arg(i);
      n.tags = QStringList{kWords[next() % 14], kWords[next() % 14]};
      for (int w = 0; w < 60; ++w) n.body += QLatin1String(kWords[next() % 14]) + QLatin1Char(' ');
      n.updatedAt = kNow - double(next() % 100'000'000);
      l.notes.push_back(std::move(n));
    }
    for (int i = 0; i < 50000; ++i) {
      Bookmark b;
      b.firestoreId = QStringLiteral("save-%1").arg(i);
      b.type = QStringLiteral("link");
      b.title = QStringLiteral("Saved %1 about %2 #%3").arg(kWords[next() % 14], kWords[next() % 14]).arg(i);
      b.tags = QStringList{kWords[next() % 14]};
      b.summary = QStringLiteral("A page on %1 and %2").arg(kWords[next() % 14], kWords[next() % 14]);
      b.category = QString::fromLatin1(kWords[next() % 14]);
      b.originalUrl = QStringLiteral("https://example.com/%1/%2").arg(kWords[next() % 14]).arg(i);
      b.createdAt = kNow - double(next() % 100'000'000);
      l.saves.push_back(std::move(b));
    }
    return l;
  }();
  return lib;
}

std::size_t floorScan(const Library& l, const QString& query) {
  const QString q = query.toLower();
  std::size_t found = 0;
  const auto tagged = [&q](const QStringList& tags) {
    return std::any_of(tags.begin(), tags.end(), [&q](const QString& t) { return t.toLower().contains(q); });
  };
  for (const Note& n : l.notes) found += n.title.toLower().contains(q) || tagged(n.tags);
  for (const Bookmark& b : l.saves) found += b.title->toLower().contains(q) || tagged(*b.tags);
  return found;
}

void registerSearch(const std::string& label, const QString& query) {
  const std::string name = "bar_search_5k_notes_50k_saves_" + label;
  benchmark::RegisterBenchmark(name.c_str(), [query](benchmark::State& state) {
    const Library& l = library();
    for (auto _ : state) benchmark::DoNotOptimize(searchResults(query, l.notes, l.saves, kNow));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), [query](benchmark::State& state) {
    const Library& l = library();
    for (auto _ : state) benchmark::DoNotOptimize(floorScan(l, query));
  })->Unit(benchmark::kMillisecond);
}

std::vector<Bookmark> sortInput(bool sameTime) {
  std::vector<Bookmark> saves(library().saves.begin(), library().saves.begin() + 10000);
  if (sameTime)
    for (Bookmark& b : saves) b.createdAt = kNow;
  return saves;
}

void registerSort(const std::string& label, bool sameTime) {
  const std::string name = "home_resort_10k_" + label;
  benchmark::RegisterBenchmark(name.c_str(), [sameTime](benchmark::State& state) {
    const std::vector<Bookmark> input = sortInput(sameTime);
    for (auto _ : state) benchmark::DoNotOptimize(homeNewest(input, input.size()));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), [sameTime](benchmark::State& state) {
    const std::vector<Bookmark> input = sortInput(sameTime);
    for (auto _ : state) {
      std::vector<Bookmark> copy = input;
      std::stable_sort(copy.begin(), copy.end(),
                       [](const Bookmark& a, const Bookmark& b) { return a.createdAt > b.createdAt; });
      benchmark::DoNotOptimize(copy);
    }
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  registerSearch("typical", QStringLiteral("startup #12"));
  registerSearch("worst", QStringLiteral("e"));
  registerSort("typical", false);
  registerSort("worst", true);
  return mivo_bench::run_interleaved_with_ratios(argc, argv);
}
