// Resource artwork for 1,000 items against a loopback stub that answers every request after
// 20 ms, with at most 4 item lookups at once. Typical: books, one search each. Worst case:
// songs whose first title finds nothing, so each item costs two Spotify token requests and two
// searches. Beside each, its floor: the same number of requests sent straight to the same stub,
// 4 at a time, through one network manager. Each run also reports the ideal bound
// (requests × 20 ms / 4), the ratio to it, and the largest window of item lookups and of
// requests in flight seen (never above 4).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include "../common/ratio_reporter.hpp"
#include "Data/SelfHostSecretStore.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "External/ExternalMetadataService.hpp"
#include "External/ResourceArtworkResolver.hpp"
#include "External/SearchServices.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// Drives the artwork resolver and a bare network manager against the same in-process HTTP server,
// so the two runs differ in client code alone. World owns that server and the chain of services
// pointed at it. The server answers from the main thread's event loop, so code waiting on that
// thread must keep the loop turning or no answer comes. The server counts requests and their peak,
// and report turns these and the elapsed time into counters.
constexpr int kLatencyMs = 20;
constexpr int kItems = 1000;
constexpr int kWindow = 4;

// Picks the answer by path prefix and echoes the searched title, so a result carries the name that
// was asked for. The title goes into the JSON unescaped, so it must hold no quotes or backslashes,
// as the names made by items() do not. A track search not beginning with "track:" gets an empty
// list, which the worst case for songs relies on.
QByteArray answerFor(const QByteArray& target) {
  const QUrlQuery query(QUrl::fromEncoded("http://x" + target));
  if (target.startsWith("/api/token")) return R"({"access_token":"app"})";
  if (target.startsWith("/books/v1/volumes")) {
    const QByteArray title = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded).toUtf8();
    return R"({"items":[{"id":"v","volumeInfo":{"title":")" + title +
           R"(","imageLinks":{"thumbnail":"https:\/\/covers.test/)" + QByteArray::number(qHash(title)) +
           R"(?zoom=1"}}}]})";
  }
  if (target.startsWith("/v1/search")) {
    const QString q = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    if (!q.startsWith(QLatin1String("track:"))) return R"({"tracks":{"items":[]}})";
    // For "track:Song 7 artist:Artist 7", mid(6) drops "track:" and section keeps what precedes "
    // artist:", giving "Song 7".
    const QByteArray name = q.mid(6).section(QStringLiteral(" artist:"), 0, 0).toUtf8();
    return R"({"tracks":{"items":[{"id":"t1","name":")" + name +
           R"(","album":{"images":[{"url":"https:\/\/art.test/a.jpg"}]}}]}})";
  }
  return "{}";
}

// Plain HTTP on loopback answering each request after 20 ms; counts requests and the most in
// flight at once.
class SlowStub : public QObject {
 public:
  SlowStub() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // TCP may deliver a request in pieces, so unfinished bytes wait in the socket's own
          // property and are put before the next ones.
          QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
          const qsizetype end = buffer.indexOf("\r\n\r\n");
          if (end < 0) {
            socket->setProperty("buffer", buffer);
            return;
          }
          const qsizetype lengthAt = buffer.toLower().indexOf("content-length:");
          // The header name with its colon is 15 characters: for "Content-Length: 29" the slice up
          // to the line end is " 29", trimmed to 29. Without the header the body counts as empty.
          const qsizetype length =
              lengthAt < 0 ? 0
                           : buffer.mid(lengthAt + 15, buffer.indexOf("\r\n", lengthAt) - lengthAt - 15)
                                 .trimmed()
                                 .toLongLong();
          if (buffer.size() < end + 4 + length) {
            socket->setProperty("buffer", buffer);
            return;
          }
          socket->setProperty("buffer", QByteArray(buffer.mid(end + 4 + length)));
          const QByteArray target = buffer.split(' ').value(1);
          ++requests;
          peakInFlight = std::max(peakInFlight, ++inFlight);
          // A timer rather than a sleep lets the delays of several requests overlap. With the
          // socket as context, the callback is dropped if the socket is deleted first.
          QTimer::singleShot(kLatencyMs, socket, [this, socket, target] {
            --inFlight;
            const QByteArray body = answerFor(target);
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
          });
        });
      }
    });
  }
  QString host() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
  int requests = 0, inFlight = 0, peakInFlight = 0;

 private:
  QTcpServer server_;
};

// Members stand in the order they depend on one another: destruction runs in reverse, so the
// resolver goes before the services it was built from, and those before the road, lookup and env.
struct World {
  SlowStub stub;
  Environment env;
  std::unique_ptr<ExternalMetadataService> lookup;
  std::unique_ptr<V2DynamicAPI> api;
  std::unique_ptr<ExternalSearchRoad> road;
  std::unique_ptr<TMDBService> tmdb;
  std::unique_ptr<GoogleBooksService> books;
  std::unique_ptr<SpotifyService> spotify;
  std::unique_ptr<ResourceArtworkResolver> resolver;
  World() {
    // The hosts are written before any service is built, so they hold whether a service reads them
    // at once or per request.
    for (const char* key :
         {ExternalHosts::kCloudKey, ExternalHosts::kTMDBAPIKey, ExternalHosts::kTMDBImagesKey,
          ExternalHosts::kGoogleBooksKey, ExternalHosts::kSpotifyAPIKey, ExternalHosts::kSpotifyAccountsKey,
          ExternalHosts::kSpotifyOpenKey})
      env.defaults->setString(QString::fromLatin1(key), stub.host());
    env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("self_hosted"));
    env.secrets->keychainWriteDelete(QStringLiteral("g"), QString::fromLatin1(kGoogleBooksKeyAccount));
    env.secrets->keychainWriteDelete(QStringLiteral("id"), QString::fromLatin1(kSpotifyClientIDAccount));
    env.secrets->keychainWriteDelete(QStringLiteral("secret"),
                                     QString::fromLatin1(kSpotifyClientSecretAccount));
    lookup = std::make_unique<ExternalMetadataService>(
        ExternalMetadataService::Context{*env.defaults, *env.secrets, env.identity, env.pool});
    api = std::make_unique<V2DynamicAPI>(*env.client);
    road = std::make_unique<ExternalSearchRoad>(*env.defaults, *api, *lookup);
    tmdb = std::make_unique<TMDBService>(*road);
    books = std::make_unique<GoogleBooksService>(*road);
    spotify = std::make_unique<SpotifyService>(*road);
    resolver = std::make_unique<ResourceArtworkResolver>(*tmdb, *books, *spotify,
                                                         [this] { return lookup->hosts().tmdbImages; });
  }
};

// Built on the first call, which must come after main has created the QCoreApplication. All the
// benchmarks share it, so stub.requests keeps growing across them and resolveAll works with a
// difference.
World& world() {
  static World w;
  return w;
}

std::vector<ResourceItem> items(bool songs) {
  std::vector<ResourceItem> out;
  for (int i = 0; i < kItems; ++i) {
    ResourceItem item;
    item.type = songs ? QStringLiteral("song") : QStringLiteral("book");
    item.name = (songs ? QStringLiteral("Song %1") : QStringLiteral("Book %1")).arg(i);
    if (songs) item.searchQuery = QStringLiteral("Artist %1 - Song %1").arg(i);
    out.push_back(std::move(item));
  }
  return out;
}

// 1,000 books at one request each have an ideal of 1000 × 20 / 4 = 5,000 ms, so 5,500 ms gives a
// ratio of 1.1. requests must be above 0, or the ratio divides by zero. Counters are overwritten,
// so the last iteration's values are shown.
void report(benchmark::State& state, int requests, double elapsedMs, int peakItems, int peakRequests) {
  const double ideal = double(requests) * kLatencyMs / kWindow;
  state.counters["requests"] = requests;
  state.counters["ideal_ms"] = ideal;
  state.counters["ratio_to_ideal"] = elapsedMs / ideal;
  state.counters["peak_items"] = peakItems;
  state.counters["peak_requests"] = peakRequests;
}

void resolveAll(benchmark::State& state, bool songs) {
  World& w = world();
  const auto list = items(songs);
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    // Each pass asks for the same names, so answers kept from the one before would save requests
    // and distort the count.
    w.resolver->reset();
    w.books->clear();
    const int before = w.stub.requests;
    w.stub.peakInFlight = 0;
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    const auto out = await(w.resolver->resolve(list, kWindow));
    const double elapsed = double(timer.elapsed());
    // Checks and reporting stay untimed; timing resumes before the iteration ends because the
    // benchmark loop expects a running timer.
    state.PauseTiming();
    for (const auto& item : out)
      if (!item.imageUrl) state.SkipWithError("an item got no artwork");
    report(state, w.stub.requests - before, elapsed, w.resolver->peakRunningLookups(), w.stub.peakInFlight);
    if (w.resolver->peakRunningLookups() > kWindow) state.SkipWithError("more than 4 lookups at once");
    state.ResumeTiming();
  }
}

// The same number of requests, straight to the stub, 4 at a time.
void rawRequests(benchmark::State& state, bool songs) {
  World& w = world();
  const int perItem = songs ? 4 : 1;
  const int total = kItems * perItem;
  QNetworkAccessManager network;
  for ([[maybe_unused]] auto _ : state) {
    state.PauseTiming();
    w.stub.peakInFlight = 0;
    state.ResumeTiming();
    QElapsedTimer timer;
    timer.start();
    int sent = 0, finished = 0;
    // Each finished reply starts the next request, so the number in flight stays at the count of
    // chains started below until total have been sent.
    std::function<void()> sendNext = [&] {
      if (sent >= total) return;
      const int i = sent++;
      // Even numbers ask for a token and odd ones search, so 4,000 song requests split into 2,000
      // of each.
      const QByteArray path = songs
                                  ? QByteArray(i % 2 ? "/v1/search?q=x&type=track" : "/api/token")
                                  : "/books/v1/volumes?q=Book%20" + QByteArray::number(i) + "&maxResults=20";
      QNetworkReply* reply = network.get(QNetworkRequest(QUrl(w.stub.host() + QString::fromLatin1(path))));
      // reply is captured by value because it is a local of sendNext. finished also fires for a
      // failed request, so errors still advance the count.
      QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
        reply->readAll();
        reply->deleteLater();
        ++finished;
        sendNext();
      });
    };
    for (int i = 0; i < kWindow; ++i) sendNext();
    QDeadlineTimer deadline(600'000);
    while (finished < total && !deadline.hasExpired())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double elapsed = double(timer.elapsed());
    state.PauseTiming();
    // kWindow is passed as the item peak because no items are looked up here; only the request
    // peak is measured.
    report(state, total, elapsed, kWindow, w.stub.peakInFlight);
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Real time is used because the run mostly waits on the stub's timers, which CPU time would
  // hardly show.
  benchmark::RegisterBenchmark("artwork_books_1000", [](benchmark::State& s) { resolveAll(s, false); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2)
      ->UseRealTime();
  benchmark::RegisterBenchmark("artwork_books_1000/floor", [](benchmark::State& s) { rawRequests(s, false); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(2)
      ->UseRealTime();
  benchmark::RegisterBenchmark("artwork_songs_worst_1000", [](benchmark::State& s) { resolveAll(s, true); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
  benchmark::RegisterBenchmark("artwork_songs_worst_1000/floor",
                               [](benchmark::State& s) { rawRequests(s, true); })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime();
  return mivo_bench::run_with_ratios(argc, argv);
}
