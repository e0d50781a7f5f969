// The application's resident memory and its time to the first list at 10,000 and 100,000 saves,
// beside a floor over the same saves. Each measurement runs in a fresh child process (this
// program again), application and floor interleaved, three rounds each; medians are printed
// with their ratios.
//   application: the library as a start shows it: the bookmark service warms its list from the
//     cache file, the library source and browser build the visible list (the server is away, so
//     the refresh after the warm-up fails at once); timed until the browser lists every save.
//   floor: the same rows of the same cache file read by one SQLite statement and decoded by a
//     bare loop into plain structs of standard strings.
// Memory is the growth of VmRSS over the process's own start (Qt and the libraries loaded),
// beside the saves' bytes in the cache file.
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../common/app_data_layer.hpp"
#include "../common/no_library_actions.hpp"
#include "MainWindow/LibraryServices.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Data/BackendMode.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Library/LibraryBrowser.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

const QString kToken = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
// Nothing listens there: the data layer reads its cache with the server away.
const QString kServerAway = QStringLiteral("https://127.0.0.1:9/v2");
const char* const kWords[] = {"recipe",  "travel", "guide",  "notes",  "review", "tips",    "video",
                              "morning", "budget", "design", "garden", "music",  "startup", "city"};
const char* const kCategories[] = {"Food", "Travel", "Recipe", "Technology", "Fitness", "News", "DIY"};

std::vector<Bookmark> makeLibrary(int count) {
  std::vector<Bookmark> saves;
  saves.reserve(std::size_t(count));
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const auto phrase = [&](int words) {
    QStringList out;
    for (int w = 0; w < words; ++w) out << QString::fromLatin1(kWords[next() % 14]);
    return out.join(QLatin1Char(' '));
  };
  for (int i = 0; i < count; ++i) {
    Bookmark save;
    save.firestoreId = QStringLiteral("save-%1").arg(i);
    save.userId = QString::fromLatin1(kSelfHostedAccountID);
    save.type = QStringLiteral("link");
    save.createdAt = 1.7e9 - double(i) * 60;
    save.title = phrase(7);
    save.summary = phrase(40);
    save.tags = QStringList{kWords[next() % 14], kWords[next() % 14]};
    save.category = QString::fromLatin1(kCategories[next() % 7]);
    save.platform = QStringLiteral("web");
    save.originalUrl = QStringLiteral("https://example.com/%1/%2").arg(i).arg(phrase(3).replace(' ', '-'));
    save.thumbnailUrl = QStringLiteral("https://img.example.com/%1.jpg").arg(i);
    saves.push_back(std::move(save));
  }
  return saves;
}

int runApplication(const QString& folder, int count) {
  bench::AppDataLayer data(folder, kServerAway, QString(), kToken);
  const double before = bench::statusMiB("VmRSS:");
  QElapsedTimer timer;
  timer.start();
  BookmarkService service{{*data.client, *data.cache, nullptr, nullptr, nullptr}};
  BookmarkLibrarySource source(service.list());
  bench::NoActions actions;
  LibraryBrowser browser(&source, &actions);
  browser.selectSidebarItem(QStringLiteral("allBookmarks"));
  bool ended = false;
  auto refresh = [&]() -> QCoro::Task<void> {
    try {
      co_await service.refreshBookmarks(BookmarkService::kLibraryLimit, true);
    } catch (const std::exception&) {
    }
    ended = true;
  };
  auto running = refresh();
  qint64 firstList = -1;
  while (!ended || firstList < 0) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (firstList < 0 && browser.listing()->visibleCount() == count) firstList = timer.elapsed();
  }
  // The settled state: what the load left queued, and its work on the pool, has ended.
  QCoreApplication::processEvents();
  data.pool.waitForDone();
  std::printf("%lld %.1f\n", firstList, bench::statusMiB("VmRSS:") - before);
  return browser.listing()->visibleCount() == count ? 0 : 1;
}

struct PlainSave {
  std::string id, title, summary, url, thumbnail, category, type;
  std::vector<std::string> tags;
  double createdAt = 0;
};

std::string text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int runFloor(const QString& folder, int count) {
  const double before = bench::statusMiB("VmRSS:");
  QElapsedTimer timer;
  timer.start();
  sqlite3* db = nullptr;
  const QByteArray path = QDir(folder).filePath(QStringLiteral("Mivo/mivo-v2.sqlite")).toUtf8();
  if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT payload FROM cached_bookmarks WHERE owner_uid = ? ORDER BY created_at DESC",
                     -1, &statement, nullptr);
  sqlite3_bind_text(statement, 1, kSelfHostedAccountID, -1, SQLITE_STATIC);
  std::vector<PlainSave> saves;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
    const auto json =
        nlohmann::json::parse(bytes, bytes + sqlite3_column_bytes(statement, 0), nullptr, false);
    if (!json.is_object()) continue;
    PlainSave save{text(json, "id"),
                   text(json, "title"),
                   text(json, "summary"),
                   text(json, "originalUrl"),
                   text(json, "thumbnailUrl"),
                   text(json, "category"),
                   text(json, "type"),
                   {},
                   0};
    if (const auto tags = json.find("tags"); tags != json.end() && tags->is_array())
      for (const auto& tag : *tags)
        if (tag.is_string()) save.tags.push_back(tag.get<std::string>());
    if (const auto created = json.find("createdAt"); created != json.end() && created->is_number())
      save.createdAt = created->get<double>();
    saves.push_back(std::move(save));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  std::printf("%lld %.1f\n", timer.elapsed(), bench::statusMiB("VmRSS:") - before);
  return int(saves.size()) == count ? 0 : 1;
}

struct Figures {
  double ms, mib;
};

bool runChild(const QString& mode, const QString& folder, int count, Figures& out) {
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {mode, folder, QString::number(count)});
  if (!child.waitForFinished(600'000) || child.exitCode() != 0) {
    std::fprintf(stderr, "%s run failed: %s\n", qPrintable(mode), child.readAllStandardError().constData());
    return false;
  }
  const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
  if (fields.size() != 2) return false;
  out = {fields[0].toDouble(), fields[1].toDouble()};
  return true;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void fill(const QString& folder, int count) {
  bench::AppDataLayer data(folder, kServerAway, QString(), kToken);
  await(
      data.cache->replaceBookmarks<Bookmark>(makeLibrary(count), QString::fromLatin1(kSelfHostedAccountID)));
}

int drive() {
  std::printf(
      "library-memory: the application's first list and resident growth vs the same cache rows "
      "decoded into plain structs (median of 3 interleaved runs each)\n");
  for (const int count : {10'000, 100'000}) {
    QTemporaryDir folder;
    {
      bench::AppDataLayer data(folder.path(), kServerAway, QString(), kToken);
      await(data.cache->replaceBookmarks<Bookmark>(makeLibrary(count),
                                                   QString::fromLatin1(kSelfHostedAccountID)));
    }
    const qint64 fileBytes = QFileInfo(folder.filePath(QStringLiteral("Mivo/mivo-v2.sqlite"))).size();
    std::vector<double> appMs, appMiB, floorMs, floorMiB;
    for (int round = 0; round < 3; ++round) {
      Figures app{}, floor{};
      if (!runChild(QStringLiteral("app"), folder.path(), count, app)) return 1;
      if (!runChild(QStringLiteral("floor"), folder.path(), count, floor)) return 1;
      appMs.push_back(app.ms);
      appMiB.push_back(app.mib);
      floorMs.push_back(floor.ms);
      floorMiB.push_back(floor.mib);
    }
    const double am = median(appMs), fm = median(floorMs), ar = median(appMiB), fr = median(floorMiB);
    std::printf("%d saves (cache file %.1f MiB, %.0f bytes a save)\n", count, double(fileBytes) / 1048576.0,
                double(fileBytes) / count);
    std::printf("  first list  application %8.0f ms  floor %8.0f ms  ratio %.2fx\n", am, fm,
                am / std::max(fm, 1.0));
    std::printf("  resident    application %8.1f MiB floor %8.1f MiB ratio %.2fx  (%.0f bytes a save)\n", ar,
                fr, ar / std::max(fr, 0.1), ar * 1048576.0 / count);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  qputenv("QT_LOGGING_RULES", "*.critical=false;*.warning=false");
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == QLatin1String("app")) return runApplication(args[2], args[3].toInt());
  if (args.size() == 4 && args[1] == QLatin1String("floor")) return runFloor(args[2], args[3].toInt());
  if (args.size() == 4 && args[1] == QLatin1String("fill")) {  // a cache to run the others on by hand
    fill(args[2], args[3].toInt());
    return 0;
  }
  return drive();
} catch (const std::exception& e) {
  std::fprintf(stderr, "library-memory: %s\n", e.what());
  return 1;
}
