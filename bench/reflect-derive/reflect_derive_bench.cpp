// The Reflect dashboard's derivations over 50k saves (counts, local narrative, next steps, local
// topics and people, the fading interest, the week's bars and the streak, all that one change of
// the library costs), beside the floor: one pass counting the saves' categories in a hash. The
// typical library spreads its saves over two years with a few topics and people each; the worst
// puts every save in this week with many distinct topics and people, so every count and the
// narrative see all of them. Three rounds, each benchmark and its floor interleaved in random
// order; the ratio is printed per round and as their median.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QHash>

#include "../common/ratio_reporter.hpp"
#include "Reflect/ReflectRules.hpp"

using namespace mivo;

namespace {

const char* const kCategories[] = {"Food",     "Travel", "Technology", "Fitness",
                                   "Business", "Other",  "Music",      "Design"};
const char* const kWords[] = {"bread", "maps", "ai", "running", "startups", "jazz", "gardens", "trains"};

std::vector<Bookmark> library(bool worst, const QDateTime& now) {
  std::vector<Bookmark> saves;
  saves.reserve(50000);
  uint32_t seed = 2026;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const double end = static_cast<double>(now.toSecsSinceEpoch());
  for (int i = 0; i < 50000; ++i) {
    Bookmark b;
    b.firestoreId = QStringLiteral("save-%1").arg(i);
    b.type = QStringLiteral("link");
    b.category = QString::fromLatin1(kCategories[next() % 8]);
    const double span = worst ? 6.0 * 86400 : 730.0 * 86400;
    b.createdAt = end - span * (static_cast<double>(i) / 50000.0);
    BookmarkEntities e;
    if (worst) {
      e.topics =
          QStringList{QStringLiteral("topic %1").arg(next() % 5000), QString::fromLatin1(kWords[next() % 8])};
      e.people = QStringList{QStringLiteral("Person %1").arg(next() % 5000)};
    } else {
      e.topics = QStringList{QString::fromLatin1(kWords[next() % 8])};
      if (next() % 4 == 0) e.people = QStringList{QStringLiteral("Person %1").arg(next() % 40)};
    }
    b.editExtras().entities = e;
    saves.push_back(std::move(b));
  }
  return saves;
}

std::size_t countCategories(const BookmarkRows& saves) {
  QHash<QString, qint64> counts;
  for (const Bookmark& b : saves)
    if (b.category) ++counts[*b.category];
  return static_cast<std::size_t>(counts.size());
}

void registerPair(const std::string& label, bool worst) {
  const std::string name = "reflect_derive_50k_" + label;
  benchmark::RegisterBenchmark(name.c_str(), [worst](benchmark::State& state) {
    const QDateTime now = QDateTime::currentDateTime();
    const std::vector<Bookmark> saves = library(worst, now);
    for (auto _ : state) benchmark::DoNotOptimize(deriveReflect(saves, now));
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/floor").c_str(), [worst](benchmark::State& state) {
    const std::vector<Bookmark> saves = library(worst, QDateTime::currentDateTime());
    for (auto _ : state) benchmark::DoNotOptimize(countCategories(saves));
  })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  registerPair("typical", false);
  registerPair("worst", true);
  return mivo_bench::run_interleaved_with_ratios(argc, argv);
}
