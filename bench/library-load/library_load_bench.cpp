// A library of 10,000 (typical) and 100,000 (worst case) saves loaded from a running
// mivo-zuvaduv by the application's composed services (the bookmark service with its pager and
// cache, the library source and the library browser with its models), beside a floor over the
// same rows. Each measurement runs in a fresh child process (this program again), pinned like
// its parent; the runs are interleaved, cold and warm application, then the floors:
//   cold:  an empty cache; the refresh pages the whole library in from the server.
//   warm:  the cache a cold run left; the cached list shows first, the refresh runs behind it.
//   floor: the same saves read by one SQLite statement (the server's store file for the cold
//          run, the application's cache file for the warm one) and decoded into plain structs.
// Printed per run kind: time to the first rows and to all rows, for the application also to the
// end of its refresh; CPU time of the process (user + system); peak and settled resident memory
// (VmHWM over the whole run, VmRSS after the load) and resident memory after a scroll through the
// list (every row's card and list-row data asked for, as the views' delegates do); CPU share
// over the second after the load; and the ratios to the floor. Sizes and rounds: BENCH_LIBRARY_SIZES ("10000
// 100000"), BENCH_ROUNDS (3; 1 for sizes above 20,000); BENCH_TRACE=1 prints the resident memory and the list
// size every 250 ms; BENCH_HEAPTRACK=<folder> runs the application under heaptrack (its figures are then not
// comparable), one profile per run in the folder.
#include <sqlite3.h>
#include <sys/resource.h>

#include <QAbstractItemModel>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariantList>
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../common/app_data_layer.hpp"
#include "../common/no_library_actions.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Bookmarks/BookmarkWriteBehind.hpp"
#include "Bookmarks/HeapRelease.hpp"
#include "Data/BackendMode.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Enrichment/EnrichmentRecords.hpp"
#include "Library/LibraryBrowser.hpp"
#include "Library/LibraryListing.hpp"
#include "MainWindow/LibraryServices.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "TestSupport.hpp"
#include "mivo_server_store/library.hpp"
#include "mivo_server_store/sqlite_store.hpp"
#include "mivo_store/store.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

constexpr int kFirstRows = 40;

const std::vector<std::string> kWords = {"ramen",   "tokyo",  "train",  "garden",  "recipe", "coffee",
                                         "river",   "design", "music",  "guitar",  "camera", "travel",
                                         "market",  "bread",  "ocean",  "forest",  "winter", "summer",
                                         "village", "bridge", "museum", "kitchen", "island", "valley"};

std::string words(std::mt19937& rng, std::size_t count) {
  std::uniform_int_distribution<std::size_t> pick(0, kWords.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ' ';
    out += kWords[pick(rng)];
  }
  return out;
}

// The enrichment version a web article's save is brought to (SelfHostEnrichmentJob::targetVersionOf).
constexpr int kEnrichedVersion = 3;

// A save shaped like a saved, processed article: title, preview, extracted text, tags and entities.
// One in kProcessingEvery is still processing, as the saves of a recent import are.
constexpr std::size_t kProcessingEvery = 100;

nlohmann::json article(std::mt19937& rng, std::size_t i) {
  const char* categories[] = {"Recipe", "Travel", "Technology", "Food", "Fitness"};
  const char* types[] = {"article", "video", "post", "place", "book"};
  if (i % kProcessingEvery == kProcessingEvery / 2)
    return {{"url", "https://news.example.com/" + std::to_string(i) + "/" + words(rng, 3)},
            {"title", words(rng, 8)},
            {"sourcePlatform", "web"},
            {"status", "processing"},
            {"isActivelyProcessing", true}};
  return {{"url", "https://news.example.com/" + std::to_string(i) + "/" + words(rng, 3)},
          {"title", words(rng, 8)},
          {"previewText", words(rng, 60)},
          {"body", words(rng, 300)},
          {"category", categories[i % 5]},
          {"type", types[(i / 5) % 5]},
          {"sourcePlatform", "web"},
          {"tags", nlohmann::json::array({kWords[i % kWords.size()], kWords[(i * 7) % kWords.size()]})},
          {"entities",
           {{"places", nlohmann::json::array({"Tokyo"})}, {"topics", nlohmann::json::array({"food"})}}},
          // Processed long ago, as the saves of a library this size are: nothing left to enrich.
          {"status", "ready"},
          {"isActivelyProcessing", false},
          {"enrichment", {{"status", "done"}, {"version", kEnrichedVersion}}}};
}

// One in kThumbnailEvery carries a picture of its own (its page's image, as enrichment keeps it):
// a JPEG of kThumbnailSize in the server's media store, so that the cards' pictures are fetched,
// scaled and drawn as a person's library has them.
constexpr std::size_t kThumbnailEvery = 10;
const QSize kThumbnailSize(640, 360);

bool hasThumbnail(std::size_t i) {
  return i % kThumbnailEvery == 3 && i % kProcessingEvery != kProcessingEvery / 2;
}

// A picture no other save has: bands and blocks in colours drawn from `i`.
std::string thumbnailJPEG(std::size_t i) {
  QImage image(kThumbnailSize, QImage::Format_RGB32);
  std::mt19937 rng(static_cast<std::uint32_t>(i));
  std::uniform_int_distribution<int> channel(0, 255);
  const auto colour = [&] { return QColor(channel(rng), channel(rng), channel(rng)); };
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, kThumbnailSize.height());
  sky.setColorAt(0, colour());
  sky.setColorAt(1, colour());
  painter.fillRect(image.rect(), sky);
  std::uniform_int_distribution<int> x(0, kThumbnailSize.width()), y(0, kThumbnailSize.height());
  for (int block = 0; block < 12; ++block)
    painter.fillRect(QRect(x(rng), y(rng), x(rng) / 3, y(rng) / 3), colour());
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "JPEG", 80))
    throw std::runtime_error("seed: no JPEG writer (Qt's jpeg image format plugin)");
  return bytes.toStdString();
}

void seed(const QString& dataDir, int count) {
  mivo_server_store::store::OpenOptions options;
  options.sync_each_commit = false;  // a failed seed is started over
  mivo_server_store::sqlite::SqliteStore store(mivo_server_store::store::ServerStore::open(
      std::filesystem::path(QDir(dataDir).filePath(QStringLiteral("store")).toStdString()), std::nullopt,
      options));
  std::mt19937 rng(42);
  // Seeded saves must read as processed, or the application would enrich the whole library.
  const auto sample = QJsonDocument::fromJson(QByteArray::fromStdString(article(rng, 0).dump()));
  if (SelfHostEnrichmentJob::targetVersionOf(sample.object(), {}) != kEnrichedVersion)
    throw std::runtime_error("seed: kEnrichedVersion is not the version enrichment brings an article to");
  rng.seed(42);
  for (int i = 0; i < count; ++i) {
    nlohmann::json save = article(rng, std::size_t(i));
    if (hasThumbnail(std::size_t(i))) {
      const std::string jpeg = thumbnailJPEG(std::size_t(i));
      mivo_server_store::service::NewMediaObject media;
      media.mime_type = "image/jpeg";
      media.visibility = "private";
      media.role = "thumbnail";
      media.size_bytes = jpeg.size();
      const std::string id = store.create_media_object(media).id;
      store.write_media_blob(id, mivo_server_store::service::Bytes(jpeg.begin(), jpeg.end()));
      store.finalize_media_object(id, {});
      save["thumbnailMediaId"] = id;
    }
    store.create_bookmark(save, std::nullopt);
  }
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Reads every row's card and list-row data, a screenful at a time, as the views' delegates do
// while the list is scrolled from top to bottom; the delegates that scroll off let theirs go.
void scrollThrough(const QAbstractItemModel& model) {
  constexpr int kScreenful = 40;
  const int rows = model.rowCount();
  for (int top = 0; top < rows; top += kScreenful) {
    QVariantList shown;
    for (int row = top; row < std::min(rows, top + kScreenful); ++row) {
      const QModelIndex index = model.index(row, 0);
      shown.push_back(model.data(index, VisibleSavesModel::CardDataRole));
      shown.push_back(model.data(index, VisibleSavesModel::RowDataRole));
    }
    QCoreApplication::processEvents();
  }
}

// Prints "first all done cpu peak settled idle scrolled".
int runApplication(const QString& folder, const QString& url, const QString& fingerprint, int count) {
  QElapsedTimer timer;
  timer.start();
  bench::AppDataLayer data(folder, url, fingerprint, kServerToken);
  BookmarkService service{{*data.client, *data.cache, nullptr, nullptr, nullptr}};
  BookmarkLibrarySource source(service.list());
  bench::NoActions actions;
  LibraryBrowser browser(&source, &actions);
  browser.selectSidebarItem(QStringLiteral("allBookmarks"));
  bool ended = false, failed = false;
  auto refresh = [&]() -> QCoro::Task<void> {
    try {
      co_await service.refreshBookmarks(BookmarkService::kLibraryLimit, true);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "refresh failed: %s\n", error.what());
      failed = true;
    }
    ended = true;
  };
  qint64 first = -1, all = -1;
  QEventLoop loading;
  // Looked at on every change of the listing, and after the refresh ended.
  const auto look = [&] {
    const int visible = browser.listing()->visibleCount();
    if (first < 0 && visible > 0) first = timer.elapsed();
    if (all < 0 && visible == count) all = timer.elapsed();
    if (ended && (all >= 0 || visible != count)) loading.quit();
  };
  QObject::connect(browser.listing(), &LibraryListing::visibleCountChanged, &loading, look);
  auto running = [&]() -> QCoro::Task<void> {
    co_await refresh();
    QMetaObject::invokeMethod(&loading, look, Qt::QueuedConnection);
  }();
  // BENCH_TRACE=1: resident memory and the list's size every 250 ms, on standard error.
  QTimer trace;
  if (qEnvironmentVariableIsSet("BENCH_TRACE")) {
    QObject::connect(&trace, &QTimer::timeout, &trace, [&] {
      std::fprintf(stderr, "%6lld ms  rss %7.1f MiB  saves %zu  visible %d\n", timer.elapsed(),
                   bench::statusMiB("VmRSS:"), service.bookmarks().size(), browser.listing()->visibleCount());
    });
    trace.start(250);
  }
  loading.exec();
  const qint64 done = timer.elapsed();
  QCoreApplication::processEvents();
  data.pool.waitForDone();
  const double cpu = cpuSeconds();
  // What the process does once the load is over.
  QElapsedTimer idle;
  idle.start();
  QEventLoop idling;
  QTimer::singleShot(1000, &idling, &QEventLoop::quit);
  idling.exec();
  const double idleShare = (cpuSeconds() - cpu) / (double(idle.elapsed()) / 1000.0);
  const double settled = bench::statusMiB("VmRSS:");
  scrollThrough(*browser.model());
  QCoreApplication::processEvents();
  std::printf("%lld %lld %lld %.2f %.1f %.1f %.3f %.1f\n", first, all, done, cpu, bench::statusMiB("VmHWM:"),
              settled, idleShare, bench::statusMiB("VmRSS:"));
  return !failed && browser.listing()->visibleCount() == count ? 0 : 1;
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

// One statement over `file`, each row's JSON column decoded into a plain struct; `first` is the
// time the first screenful was decoded.
std::optional<std::vector<PlainSave>> readPlainSaves(const QString& file, const char* sql, const char* owner,
                                                     const QElapsedTimer& timer, qint64& first) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return {};
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "floor: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return {};
  }
  if (owner) sqlite3_bind_text(statement, 1, owner, -1, SQLITE_STATIC);
  std::vector<PlainSave> saves;
  first = -1;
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
    if (save.summary.empty()) save.summary = text(json, "previewText");
    if (const auto tags = json.find("tags"); tags != json.end() && tags->is_array())
      for (const auto& tag : *tags)
        if (tag.is_string()) save.tags.push_back(tag.get<std::string>());
    if (const auto created = json.find("createdAt"); created != json.end() && created->is_number())
      save.createdAt = created->get<double>();
    saves.push_back(std::move(save));
    if (first < 0 && saves.size() == std::size_t(kFirstRows)) first = timer.elapsed();
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return saves;
}

int runFloor(const QString& file, const char* sql, const char* owner, int count) {
  QElapsedTimer timer;
  timer.start();
  qint64 first = -1;
  const auto saves = readPlainSaves(file, sql, owner, timer, first);
  if (!saves) return 1;
  const qint64 all = timer.elapsed();
  const double settled = bench::statusMiB("VmRSS:");
  std::printf("%lld %lld %lld %.2f %.1f %.1f 0 %.1f\n", first, all, all, cpuSeconds(),
              bench::statusMiB("VmHWM:"), settled, settled);
  return int(saves->size()) == count ? 0 : 1;
}

// Whether `text`, its ASCII letters lowercased, holds `lowered`. The first two bytes are tested at
// sixteen places at a time without branching (vector compares), the rest only where they match:
// the pass costs about a read of the texts, as a plain loop written for speed would.
bool containsFolded(const std::string& text, const std::string& lowered) {
  const std::size_t length = lowered.size();
  if (length == 0) return true;
  if (text.size() < length) return false;
  const auto* hay = reinterpret_cast<const unsigned char*>(text.data());
  const auto* needle = reinterpret_cast<const unsigned char*>(lowered.data());
  const auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? 0x20 : 0; };
  const auto matchesAt = [&](std::size_t at) {
    for (std::size_t k = 0; k < length; ++k) {
      if ((hay[at + k] | fold(needle[k])) != needle[k]) return false;
    }
    return true;
  };
  const std::size_t second = length > 1 ? 1 : 0;
  const unsigned char first = needle[0], firstFold = static_cast<unsigned char>(fold(first));
  const unsigned char next = needle[second], nextFold = static_cast<unsigned char>(fold(next));
  const std::size_t places = text.size() - length + 1;
  constexpr std::size_t kBlock = 16;
  std::size_t i = 0;
  for (; i + kBlock <= places; i += kBlock) {
    unsigned hits = 0;
    for (std::size_t k = 0; k < kBlock; ++k) {
      hits |=
          (unsigned((hay[i + k] | firstFold) == first) & unsigned((hay[i + k + second] | nextFold) == next))
          << k;
    }
    for (; hits != 0; hits &= hits - 1) {
      if (matchesAt(i + std::size_t(std::countr_zero(hits)))) return true;
    }
  }
  for (; i < places; ++i) {
    if (matchesAt(i)) return true;
  }
  return false;
}

// The search field's work over plain records: every save whose title, summary or a tag holds the
// text (ASCII case ignored), in the loaded order. Prints the milliseconds of one filter pass (the
// best of five) and the matches.
int runFilterFloor(const QString& file, const char* owner, int count, const std::string& query) {
  QElapsedTimer timer;
  timer.start();
  qint64 first = -1;
  const auto saves = readPlainSaves(
      file, "SELECT payload FROM cached_bookmarks WHERE owner_uid = ? ORDER BY created_at DESC", owner, timer,
      first);
  if (!saves || int(saves->size()) != count) return 1;
  std::string lowered = query;
  for (char& c : lowered) c = char(std::tolower(static_cast<unsigned char>(c)));
  double best = 1e9;
  std::size_t matches = 0;
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer pass;
    pass.start();
    std::vector<const PlainSave*> shown;
    for (const PlainSave& save : *saves) {
      bool hit = containsFolded(save.title, lowered) || containsFolded(save.summary, lowered);
      for (std::size_t i = 0; !hit && i < save.tags.size(); ++i) hit = containsFolded(save.tags[i], lowered);
      if (hit) shown.push_back(&save);
    }
    best = std::min(best, double(pass.nsecsElapsed()) / 1e6);
    matches = shown.size();
  }
  std::printf("%.2f %zu\n", best, matches);
  return 0;
}

struct Figures {
  double first = 0, all = 0, done = 0, cpu = 0, peak = 0, settled = 0, idle = 0, scrolled = 0;
};

bool runChild(const QStringList& args, Figures& out) {
  QProcess child;
  if (qEnvironmentVariableIsSet("BENCH_TRACE")) child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // BENCH_HEAPTRACK=<folder>: each application run under heaptrack, its profile in the folder.
  const QString profiles = qEnvironmentVariable("BENCH_HEAPTRACK");
  if (!profiles.isEmpty() && args.first() == QLatin1String("app")) {
    static int run = 0;
    const QString file = QDir(profiles).filePath(QStringLiteral("app-%1-%2").arg(args.last()).arg(++run));
    child.start(QStringLiteral("heaptrack"),
                QStringList{QStringLiteral("-o"), file, QCoreApplication::applicationFilePath()} + args);
  } else {
    child.start(QCoreApplication::applicationFilePath(), args);
  }
  if (!child.waitForFinished(1'800'000) || child.exitCode() != 0) {
    std::fprintf(stderr, "%s run failed: %s\n", qPrintable(args.first()),
                 child.readAllStandardError().constData());
    return false;
  }
  // The line of the eight figures (heaptrack writes lines of its own around it).
  QByteArray figures;
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    if (line.split(' ').size() == 8) figures = line.trimmed();
  }
  const QList<QByteArray> f = figures.split(' ');
  if (f.size() != 8) return false;
  out = {f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble(),
         f[4].toDouble(), f[5].toDouble(), f[6].toDouble(), f[7].toDouble()};
  return true;
}

Figures median(std::vector<Figures> runs) {
  Figures m;
  const auto pick = [&](double Figures::* field) {
    std::vector<double> values;
    values.reserve(runs.size());
    for (const Figures& f : runs) values.push_back(f.*field);
    std::sort(values.begin(), values.end());
    m.*field = values[values.size() / 2];
  };
  for (auto field : {&Figures::first, &Figures::all, &Figures::done, &Figures::cpu, &Figures::peak,
                     &Figures::settled, &Figures::idle, &Figures::scrolled})
    pick(field);
  return m;
}

void report(const char* name, const Figures& app, const Figures& floor) {
  const auto ratio = [](double a, double b) { return a / std::max(b, 1.0); };
  std::printf("  %s\n", name);
  std::printf("    first rows   application %9.0f ms   floor %7.0f ms   ratio %7.1fx\n", app.first,
              floor.first, ratio(app.first, floor.first));
  std::printf("    all rows     application %9.0f ms   floor %7.0f ms   ratio %7.1fx\n", app.all, floor.all,
              ratio(app.all, floor.all));
  std::printf("    refresh end  application %9.0f ms\n", app.done);
  std::printf("    CPU time     application %9.2f s    floor %7.2f s    ratio %7.1fx\n", app.cpu, floor.cpu,
              app.cpu / std::max(floor.cpu, 0.01));
  std::printf("    peak RSS     application %9.1f MiB  floor %7.1f MiB  ratio %7.2fx\n", app.peak, floor.peak,
              app.peak / std::max(floor.peak, 0.1));
  std::printf("    settled RSS  application %9.1f MiB  floor %7.1f MiB  ratio %7.2fx\n", app.settled,
              floor.settled, app.settled / std::max(floor.settled, 0.1));
  std::printf("    scrolled RSS application %9.1f MiB  floor %7.1f MiB  ratio %7.2fx\n", app.scrolled,
              floor.scrolled, app.scrolled / std::max(floor.scrolled, 0.1));
  // The goal: at most 300 MB (286.1 MiB) resident at the peak and after the scroll.
  constexpr double kGoalMiB = 300e6 / (1024.0 * 1024.0);
  std::printf("    resident goal %.1f MiB: peak %s, after the scroll %s\n", kGoalMiB,
              app.peak <= kGoalMiB ? "met" : "MISSED", app.scrolled <= kGoalMiB ? "met" : "MISSED");
  std::printf("    idle CPU after the load: %.1f %% of a core\n", app.idle * 100);
  std::fflush(stdout);
}

int drive() {
  const QStringList sizes = qEnvironmentVariable("BENCH_LIBRARY_SIZES", QStringLiteral("10000 100000"))
                                .split(' ', Qt::SkipEmptyParts);
  std::printf(
      "library-load: the composed bookmark service, library source and browser over a running server, "
      "cold and warm, vs one statement into plain structs (median of interleaved runs; load average %s)\n",
      qPrintable(QString::fromLatin1([] {
        QFile f(QStringLiteral("/proc/loadavg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
      }())));
  for (const QString& size : sizes) {
    const int count = size.toInt();
    // At least one round: the figures are medians of the rounds run.
    const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS")
                           ? std::max(1, qEnvironmentVariableIntValue("BENCH_ROUNDS"))
                           : (count > 20'000 ? 1 : 3);
    QTemporaryDir serverData, warmCache;
    QElapsedTimer seeding;
    seeding.start();
    seed(serverData.path(), count);
    const double seedSeconds = double(seeding.elapsed()) / 1000.0;
    ServerProcess server(kServerToken, serverData.path());
    if (!server.start()) {
      std::fprintf(stderr, "library-load: the server did not start: %s\n", qPrintable(server.output()));
      return 1;
    }
    const QStringList where{server.baseURL(), server.fingerprint(), size};
    const QString storeFile = QDir(serverData.path()).filePath(QStringLiteral("store/store.sqlite"));
    const QString cacheFile = QDir(warmCache.path()).filePath(QStringLiteral("Mivo/mivo-v2.sqlite"));
    std::vector<Figures> cold, warm, coldFloor, warmFloor;
    for (int round = 0; round < rounds + 1; ++round) {
      Figures f;
      // Round 0 fills the warm cache; it is not counted.
      if (round == 0) {
        if (!runChild(QStringList{QStringLiteral("app"), warmCache.path()} + where, f)) return 1;
        continue;
      }
      QTemporaryDir coldCache;
      if (!runChild(QStringList{QStringLiteral("app"), coldCache.path()} + where, f)) return 1;
      cold.push_back(f);
      if (!runChild({QStringLiteral("floor-store"), storeFile, size}, f)) return 1;
      coldFloor.push_back(f);
      if (!runChild(QStringList{QStringLiteral("app"), warmCache.path()} + where, f)) return 1;
      warm.push_back(f);
      if (!runChild({QStringLiteral("floor-cache"), cacheFile, size}, f)) return 1;
      warmFloor.push_back(f);
    }
    std::printf("%d saves (seeded through the store's create path in %.0f s), %d rounds\n", count,
                seedSeconds, rounds);
    report("cold (empty cache, floor: the server's store file)", median(cold), median(coldFloor));
    report("warm (the cache of an earlier load, floor: the cache file)", median(warm), median(warmFloor));
  }
  return 0;
}

// The cache's write floor: the rows of an application's cache file, read by the cache store in the
// feed's order, merged by it into an empty file in the application's parts, with nothing else
// running. Only the merges are timed; the rows are read and cut into parts before.
int runWriteFloor(const QString& cacheFile, const QString& folder, int count) {
  using mivo_store::store::CachedBookmark;
  std::vector<CachedBookmark> rows = mivo_store::store::Store::open(cacheFile.toStdString())
                                         ->load_bookmarks(kSelfHostedAccountID, count + 1);
  if (int(rows.size()) != count) return 1;
  std::vector<std::vector<CachedBookmark>> parts;
  for (CachedBookmark& row : rows) {
    if (parts.empty() || parts.back().size() == BookmarkWriteBehind::kPartSaves) parts.emplace_back();
    parts.back().push_back(std::move(row));
  }
  rows = {};
  const auto store =
      mivo_store::store::Store::open((folder + QStringLiteral("/write-floor.sqlite")).toStdString());
  const double cpu = cpuSeconds();
  QElapsedTimer timer;
  timer.start();
  for (const auto& part : parts) store->merge_bookmarks(kSelfHostedAccountID, part);
  const qint64 all = timer.elapsed();
  const double settled = bench::statusMiB("VmRSS:");
  std::printf("0 %lld %lld %.2f %.1f %.1f 0 %.1f\n", all, all, cpuSeconds() - cpu, bench::statusMiB("VmHWM:"),
              settled, settled);
  return 0;
}

}  // namespace

int main(int argc, char** argv) try {
  // The application's run sets the allocator up as the application's entry does, before any
  // thread starts; the floor keeps the allocator's defaults.
  if (argc == 6 && std::string_view(argv[1]) == "app") limitHeapArenas();
  qputenv("QT_LOGGING_RULES", "*.critical=false;*.warning=false");
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  // "seed <folder> <count>": a server data folder for looking at the server by hand.
  if (args.size() == 4 && args[1] == QLatin1String("seed")) {
    seed(args[2], args[3].toInt());
    return 0;
  }
  if (args.size() == 6 && args[1] == QLatin1String("app"))
    return runApplication(args[2], args[3], args[4], args[5].toInt());
  if (args.size() == 4 && args[1] == QLatin1String("floor-store"))
    return runFloor(args[2], "SELECT document FROM bookmarks WHERE deleted_at IS NULL", nullptr,
                    args[3].toInt());
  if (args.size() == 5 && args[1] == QLatin1String("floor-filter"))
    return runFilterFloor(args[2], kSelfHostedAccountID, args[3].toInt(), args[4].toStdString());
  if (args.size() == 5 && args[1] == QLatin1String("floor-write"))
    return runWriteFloor(args[2], args[3], args[4].toInt());
  if (args.size() == 4 && args[1] == QLatin1String("floor-cache"))
    return runFloor(args[2],
                    "SELECT payload FROM cached_bookmarks WHERE owner_uid = ? ORDER BY created_at DESC",
                    kSelfHostedAccountID, args[3].toInt());
  return drive();
} catch (const std::exception& e) {
  std::fprintf(stderr, "library-load: %s\n", e.what());
  return 1;
}
