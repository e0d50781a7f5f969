// Custom collections: the overview's preview pass for the collections on screen (24 cards, and
// the worst case of all 100) over a loopback server that answers each member request after
// 5 ms, beside its peer, the same member loads one after another through the same store;
// and the strict decoding of a cached list of 100 collections and of 100 members, beside the
// floor of parsing the same JSON.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <nlohmann/json.hpp>

#include "../common/ratio_reporter.hpp"
#include "Collections/CollectionsOverviewModel.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

// The delay dominates the comparison: 24 member loads made one after another wait at least 24 x 5
// = 120 ms, while overlapping ones share the wait.
constexpr int kLatencyMs = 5;

// The itemCount of 4 agrees with the four members that SlowServer returns for a collection. A
// repeated %1 is filled by a single arg call.
QByteArray collectionJSON(int i) {
  return QStringLiteral(
             "{\"id\":\"c%1\",\"name\":\"Collection %1\",\"description\":\"About %1\","
             "\"icon\":\"folder\",\"kind\":\"manual\",\"version\":3,\"itemCount\":4}")
      .arg(i)
      .toUtf8();
}

// The first arg fills every %1 and the second every %2, so collection "c1" with 3 gives the id
// "c1-3" and the bookmark "s3". The collection id must not itself contain a place marker, or the
// second call would replace it.
QByteArray memberJSON(const QString& collection, int i) {
  return QStringLiteral(
             "{\"id\":\"%1-%2\",\"collectionId\":\"%1\",\"position\":%2,\"reason\":null,"
             "\"bookmark\":{\"id\":\"s%2\",\"title\":\"Save %2\",\"thumbnailUrl\":\"https://i.test/%2.jpg\","
             "\"category\":\"Food\",\"previewText\":\"A short preview of save %2\"}}")
      .arg(collection)
      .arg(i)
      .toUtf8();
}

// Plain HTTP on loopback that answers every request after a fixed delay; many at once.
class SlowServer : public QObject {
 public:
  SlowServer() {
    // No port is given, so the system picks a free one; baseURL is meaningful only after this. The
    // server has no thread of its own and answers only while the event loop runs.
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // One signal can stand for several waiting connections, so the queue is emptied.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          // A request may arrive in pieces. They collect here until the blank line that ends the
          // headers.
          QByteArray& buffer = *socket->property("buffer").value<QByteArray*>();
          buffer += socket->readAll();
          if (!buffer.contains("\r\n\r\n")) return;
          // The second word of the request line: "GET /v2/collections/c7/items HTTP/1.1" gives
          // "/v2/collections/c7/items".
          const QByteArray target = buffer.split(' ').value(1);
          buffer.clear();
          // A timer rather than a sleep, so the delays of simultaneous requests overlap. With the
          // socket as context, the reply is dropped if the socket is destroyed first.
          QTimer::singleShot(kLatencyMs, socket, [socket, target] {
            QByteArray body;
            if (target.contains("/items")) {
              // The leading slash makes part 0 empty, so part 3 of "/v2/collections/c7/items" is
              // "c7".
              const QString id = QString::fromUtf8(target).section(QLatin1Char('/'), 3, 3);
              body = "{\"items\":[";
              for (int i = 0; i < 4; ++i) body += (i ? "," : "") + memberJSON(id, i);
              body += "]}";
            } else {
              // Any target without "/items" gets the full list of 100 collections.
              body = "{\"collections\":[";
              for (int i = 0; i < 100; ++i) body += (i ? "," : "") + collectionJSON(i);
              body += "]}";
            }
            socket->write(
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                "Content-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Closes only after the pending reply has been written.
            socket->disconnectFromHost();
          });
        });
        // Each socket has its own buffer, freed when the socket is destroyed. Setting the property
        // after the connect above is in time, since readyRead arrives only once control returns to
        // the event loop.
        auto* buffer = new QByteArray;
        socket->setProperty("buffer", QVariant::fromValue(buffer));
        connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1/v2").arg(server_.serverPort()); }

 private:
  QTcpServer server_;
};

// Declaration order matters: the API and the cache are built from the environment, and the store
// from both, so each is created after what it uses and destroyed before it.
struct World {
  SlowServer server;
  Environment env;
  V2DynamicAPI dynamic{*env.client};
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  MacCustomCollectionStore store{{dynamic, cache}};
  World() {
    // The environment must point at the loopback server before the first refresh, which loads the
    // collection list.
    env.useSelfHost(server.baseURL(), std::nullopt, kServerToken);
    await(store.refresh(QStringLiteral("owner"), true));
  }
};

// Runs the event loop, which the server and the client both need, until the condition holds or 30
// seconds have passed. It does not report which of the two ended it.
void waitFor(const std::function<bool()>& done) {
  QDeadlineTimer deadline(30000);
  while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// One world serves the preview pass and its peer, so both load through the same store and server.
// It is built on first use, after the QCoreApplication exists.
World& world() {
  static World w;
  return w;
}

// Times the overview model's refresh pass with the first onScreen collections marked as wanted.
void previewPass(benchmark::State& state, int onScreen) {
  World& w = world();
  CollectionsOverviewModel model;
  model.setStore(&w.store);
  // The previews are asked for before the owner is set, so the model knows them when its first
  // refresh begins. The ids match those in the server's list.
  for (int i = 0; i < onScreen; ++i) model.wantPreview(QStringLiteral("c%1").arg(i));
  model.setOwnerId(QStringLiteral("owner"));
  // Lets the refresh under way finish before timing, so it does not run into the first measured
  // pass.
  waitFor([&] { return !model.isRefreshing(); });
  for ([[maybe_unused]] auto _ : state) await(model.refreshPass(true));
}

// The same work without overlap: the list, then each collection's members, each load awaited
// before the next begins, so the delays add up.
void sequentialPeer(benchmark::State& state, int onScreen) {
  World& w = world();
  for ([[maybe_unused]] auto _ : state) {
    await(w.store.refresh(QStringLiteral("owner"), true));
    for (int i = 0; i < onScreen; ++i)
      benchmark::DoNotOptimize(await(w.store.items(QStringLiteral("c%1").arg(i), true)));
  }
}

// The server's 100 collections with an updatedAt number added, the form in which the cached list
// is decoded.
QByteArray listSnapshot() {
  QByteArray out = "{\"collections\":[";
  for (int i = 0; i < 100; ++i) out += (i ? "," : "") + collectionJSON(i);
  return out + "],\"updatedAt\":787000000.5}";
}

QByteArray itemsSnapshot() {
  QByteArray out = "{\"items\":[";
  for (int i = 0; i < 100; ++i) out += (i ? "," : "") + memberJSON(QStringLiteral("c1"), i);
  return out + "],\"updatedAt\":787000000.5}";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (const auto& [count, label] :
       {std::pair{24, std::string("24_on_screen")}, std::pair{100, std::string("100_worst")}}) {
    // The count is fixed at five iterations because each is slow: with 100 collections the peer
    // waits at least 500 ms per iteration.
    benchmark::RegisterBenchmark(("preview_pass_" + label).c_str(),
                                 [count](benchmark::State& s) { previewPass(s, count); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::RegisterBenchmark(("preview_pass_" + label + "/floor").c_str(),
                                 [count](benchmark::State& s) { sequentialPeer(s, count); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  }
  // Static, so the lambdas below can use both texts without capturing them, and built here,
  // outside the timed loops.
  static const QByteArray list = listSnapshot();
  static const QByteArray items = itemsSnapshot();
  benchmark::RegisterBenchmark("decode_list_snapshot_100", [](benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(MacCustomCollectionCacheSnapshot::decodeJSON(list));
  })->Unit(benchmark::kMicrosecond);
  // Parses the same bytes into a plain JSON tree, so the gap to the decoder is the cost of
  // checking and filling the typed snapshot.
  benchmark::RegisterBenchmark("decode_list_snapshot_100/floor", [](benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(nlohmann::json::parse(list.constBegin(), list.constEnd()));
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("decode_items_snapshot_100", [](benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(MacCustomCollectionItemCacheSnapshot::decodeJSON(items));
  })->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("decode_items_snapshot_100/floor", [](benchmark::State& s) {
    for (auto _ : s) benchmark::DoNotOptimize(nlohmann::json::parse(items.constBegin(), items.constEnd()));
  })->Unit(benchmark::kMicrosecond);
  return mivo_bench::run_with_ratios(argc, argv);
}
