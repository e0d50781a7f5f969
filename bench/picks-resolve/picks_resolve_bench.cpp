// A pick's detail finding its saves in the library: PickSaveResolver::start (a set of the wanted
// ids, one pass over the library, the rows in id order) beside its floor, a bare loop doing what
// the detail did before (copy the library, then scan it from the start for each id). Typical: a
// pick of 40 saves in a library of 10k; worst: 1,000 ids (a third of them repeated) whose saves sit
// at the end of a library of 100k. Runs of the two alternate and each times the whole operation;
// the median of each is reported with their ratio.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Picks/PickSaveResolver.hpp"

using namespace mivo;

namespace {

std::vector<Bookmark> makeLibrary(int count) {
  std::vector<Bookmark> library;
  library.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Bookmark b;
    b.firestoreId = QStringLiteral("save-%1").arg(i);
    b.userId = QStringLiteral("owner");
    b.type = QStringLiteral("link");
    b.title = QStringLiteral("A saved page about cooking, travel and design, number %1").arg(i);
    b.originalUrl = QStringLiteral("https://example.com/articles/%1").arg(i);
    b.summary = QStringLiteral("A summary long enough to be realistic for a saved page of the library.");
    b.tags = QStringList{QStringLiteral("food"), QStringLiteral("travel")};
    b.category = QStringLiteral("Article");
    b.createdAt = 1.7e9 + i;
    library.push_back(std::move(b));
  }
  return library;
}

// The ids of a pick: `count` saves from the library's tail, every third one repeated.
QStringList makeIds(int librarySize, int count) {
  QStringList ids;
  for (int i = 0; i < count; ++i) {
    const int at = librarySize - 1 - (i % 3 == 2 ? i - 1 : i) * 7 % librarySize;
    ids << QStringLiteral("save-%1").arg(std::max(0, at));
  }
  return ids;
}

// The floor: a copy of the library as the lookup list, scanned from its start for each id.
size_t floorResolve(const QStringList& ids, const BookmarkRows& library) {
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is part of the floor's work
  const std::vector<Bookmark> lookup = library.toVector();
  std::vector<Bookmark> result;
  for (const QString& id : ids) {
    const auto it =
        std::find_if(lookup.begin(), lookup.end(), [&id](const Bookmark& b) { return b.id() == id; });
    if (it != lookup.end()) result.push_back(*it);
  }
  return result.size();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void run(const char* name, int librarySize, int idCount, int rounds) {
  const BookmarkRows library = makeLibrary(librarySize);
  const QStringList ids = makeIds(librarySize, idCount);
  PickSaveResolver resolver(
      [](const QString&) -> QCoro::Task<Bookmark> { throw std::runtime_error("not asked"); });
  std::vector<double> ours, floor;
  size_t checkOurs = 0, checkFloor = 0;
  QElapsedTimer timer;
  for (int round = 0; round < rounds; ++round) {
    timer.start();
    resolver.start(ids, library);
    checkOurs = resolver.resolved().size();
    ours.push_back(double(timer.nsecsElapsed()) / 1e6);
    timer.start();
    checkFloor = floorResolve(ids, library);
    floor.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  if (checkOurs != checkFloor || resolver.isResolving()) {
    std::printf("%s: results differ (%zu vs %zu)\n", name, checkOurs, checkFloor);
    return;
  }
  const double a = median(ours), b = median(floor);
  std::printf("%-34s %8.3f ms  floor %8.3f ms  (%zu saves)\n", name, a, b, checkOurs);
  std::printf("ratio %s / floor = %.3f\n", name, a / b);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  run("resolve_typical_40_of_10k", 10'000, 40, 30);
  run("resolve_worst_1000_of_100k", 100'000, 1'000, 7);
  return 0;
}
