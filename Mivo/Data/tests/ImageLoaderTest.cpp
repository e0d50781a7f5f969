// The image loader and the image views: one download per URL, failures not cached, refused
// schemes, the bounded memory cache and the disk cache; the image item's phases; and a
// rendered screenshot of the thumbnail view loaded, loading and failed.
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/BoundedLRU.hpp"
#include "Data/DataQml.hpp"
#include "Data/MivoAsyncImageItem.hpp"
#include "Data/MivoImageLoader.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/V2BookmarkVariantImageModel.hpp"
#include "Data/V2MediaReadURLResolver.hpp"
#include "Design/SymbolGlyphs.hpp"
#include "Design/Theme.hpp"
#include "SettledFrame.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::FakeHttpServer;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;

namespace {

// A single colour keeps the encoded file tiny while the decoded pixels stay many, a difference the
// cache's byte count is checked against.
QByteArray png(int width, int height, QColor color) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(color);
  return mivo::testing::pngBytes(image);
}

// Serves images under /img/<name>, a 640×480 one under /big/<name>, 404 under /missing, text
// under /text.
ScriptedAnswer imageAnswer(const RecordedRequest& request) {
  // Each answer here is 4:3 and much larger than the sizes the tests ask for, so a decode that
  // ignored the asked size would show up in the result's dimensions.
  if (request.target.startsWith("/big/"))
    return ScriptedAnswer{200, png(640, 480, QColor(200, 60, 40)), "image/png"};
  if (request.target.startsWith("/img/")) {
    // The hour of freshness lets a second loader on the same disk directory use the stored copy
    // without asking the server again; diskCacheServesANewLoader counts requests and depends on
    // it.
    return ScriptedAnswer{
        200, png(64, 48, QColor(40, 140, 90)), "image/png", {{"Cache-Control", "private, max-age=3600"}}};
  }
  // The status is 200 on purpose: the failure then has to come from decoding the body, not from
  // the status check.
  if (request.target.startsWith("/text")) return ScriptedAnswer{200, "not an image", "text/plain"};
  return ScriptedAnswer{404, "{}"};
}

// Accepts connections and never answers: a load that stays in flight.
class SilentServer : public QTcpServer {
 public:
  // Port 0 lets the system pick a free port, so listening has to happen before url() reads
  // serverPort(). Nothing ever takes the queued connections, and tests use hasPendingConnections()
  // as the sign that a load has really gone out.
  SilentServer() { listen(QHostAddress::LocalHost, 0); }
  QUrl url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
  }
};

// Replaces the whole path of the server's base address, so `path` has to start with a slash.
QUrl at(const FakeHttpServer& server, const QString& path) {
  QUrl url(server.baseURL());
  url.setPath(path);
  return url;
}

// Waits by running the event loop, which the downloads and coroutines of this thread need to make
// progress. Returns true as soon as `done` holds and false after `ms`, so callers wrap it in
// QVERIFY to turn a timeout into a failure.
template <class F>
bool waitFor(F done, int ms = 10000) {
  return QTest::qWaitFor(done, ms);
}

// Loads `url` and writes how it ended ("loaded" or the failure's text) into `outcome`.
QCoro::Task<> recordLoad(MivoImageLoader& loader, QUrl url, std::shared_ptr<std::optional<QString>> outcome) {
  // `outcome` is shared and held by the coroutine itself, so it can still be written after the
  // caller's scope has ended. `loader` is only a reference and may be gone when the await resumes;
  // nothing after the await touches it. An exception of another type leaves `outcome` empty, which
  // a waiting test sees as a timeout.
  try {
    co_await loader.image(std::move(url));
    *outcome = QStringLiteral("loaded");
  } catch (const MivoImageLoaderError& error) {
    *outcome = QString::fromUtf8(error.what());
  }
}

}  // namespace

// Runs each slot as a test, once for each row where a matching _data slot exists. Tests that load
// build their own server, environment and loader, so request counts and memory caches start from
// zero. The loader is declared after the environment whose settings and pool it uses, and is
// therefore destroyed before it.
class ImageLoaderTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void boundedLRUDropsLeastRecentlyUsed() {
    // Room for two entries with a total cost of 10; either limit alone can push entries out.
    BoundedLRU<QString, int> lru(2, 10);
    lru.insert(QStringLiteral("a"), 1, 4);
    lru.insert(QStringLiteral("b"), 2, 4);
    // Looking an entry up counts as using it. Without this call a would be the oldest and would be
    // dropped below in place of b.
    QCOMPARE(lru.find(QStringLiteral("a")), std::optional<int>(1));  // a is now the most recent
    lru.insert(QStringLiteral("c"), 3, 4);                           // over the count: b goes
    QVERIFY(!lru.find(QStringLiteral("b")));
    // With a and c at 4 each, adding 8 makes 16. Dropping a still leaves 12, so c has to go too,
    // and only d with its cost of 8 remains.
    lru.insert(QStringLiteral("d"), 4, 8);  // over the cost: everything older goes
    QCOMPARE(lru.size(), 1);
    QCOMPARE(lru.totalCost(), 8);
    // A cost of 11 can't fit into 10 even with the cache emptied, so the insert is refused up
    // front and d isn't evicted for nothing; the size below is still 1.
    lru.insert(QStringLiteral("huge"), 5, 11);  // larger than the whole budget: not kept
    QVERIFY(!lru.find(QStringLiteral("huge")));
    QCOMPARE(lru.size(), 1);
  }

  void onlyWebURLsAreLoaded_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("loadable");
    QTest::newRow("https") << "https://cdn.example.com/a.png" << true;
    // QUrl lowercases the scheme while parsing, so capitals make no difference to the check.
    QTest::newRow("http caps") << "HTTP://cdn.example.com/a.png" << true;
    QTest::newRow("file") << "file:///home/user/.ssh/id_rsa" << false;
    QTest::newRow("qrc") << "qrc:/Mivo/Main.qml" << false;
    QTest::newRow("data") << "data:image/png;base64,AAAA" << false;
    // Has no scheme at all, so it is refused as well.
    QTest::newRow("relative") << "/img/a.png" << false;
  }
  void onlyWebURLsAreLoaded() {
    QFETCH(QString, url);
    QFETCH(bool, loadable);
    QCOMPARE(MivoImageLoader::isLoadableURL(QUrl(url)), loadable);
    Environment env;
    MivoImageLoader loader(*env.defaults, env.pool);
    // Loadable rows stop at the check above, as their host is only an example and no test should
    // go out to the network.
    if (!loadable) {
      try {
        (void)await(loader.image(QUrl(url)));
        QFAIL("a refused URL loaded");
      } catch (const MivoImageLoaderError& error) {
        QCOMPARE(error.errorCase(), MivoImageLoaderError::Case::unsupportedURL);
      }
      // The refusal comes before any download is begun, not as the result of one.
      QCOMPARE(loader.downloadsStarted(), 0);
    }
  }

  void concurrentCallersShareOneDownload() {
    FakeHttpServer server(imageAnswer);
    Environment env;
    MivoImageLoader loader(*env.defaults, env.pool);
    const QUrl url = at(server, QStringLiteral("/img/a"));
    // Both calls are made before either is awaited. A QCoro task runs at once up to its first
    // suspension, and the event loop doesn't turn between the two lines, so the second call finds
    // the first one's download still under way.
    auto first = loader.image(url);
    auto second = loader.image(url);
    QCOMPARE(await(std::move(first)).size(), QSize(64, 48));
    QCOMPARE(await(std::move(second)).size(), QSize(64, 48));
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(loader.cachedImage(url));
    (void)await(loader.image(url));  // from memory
    QCOMPARE(server.requests.size(), 1);
  }

  void failuresAreTypedAndNotCached_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("errorCase");
    QTest::addColumn<int>("code");
    // For a bad status the error's code is the HTTP status; for a body that can't be decoded it is
    // 0.
    QTest::newRow("404") << "/missing" << int(MivoImageLoaderError::Case::badStatus) << 404;
    QTest::newRow("not an image") << "/text" << int(MivoImageLoaderError::Case::undecodable) << 0;
  }
  void failuresAreTypedAndNotCached() {
    QFETCH(QString, path);
    QFETCH(int, errorCase);
    QFETCH(int, code);
    FakeHttpServer server(imageAnswer);
    Environment env;
    MivoImageLoader loader(*env.defaults, env.pool);
    const QUrl url = at(server, path);
    // Both rounds use the same loader, since a fresh one would start with an empty memory cache
    // and show nothing. A remembered failure would leave the request count at 1 in the second
    // round.
    for (int attempt = 1; attempt <= 2; ++attempt) {
      try {
        (void)await(loader.image(url));
        QFAIL("the load succeeded");
      } catch (const MivoImageLoaderError& error) {
        QCOMPARE(int(error.errorCase()), errorCase);
        QCOMPARE(error.code(), code);
      }
      QCOMPARE(server.requests.size(), attempt);  // tried again, never cached
    }
  }

  void decodedSizeKeepsTheAspectAndNeverEnlarges_data() {
    QTest::addColumn<QSize>("natural");
    QTest::addColumn<QSize>("bound");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QSize>("expected");
    const int fit = Qt::KeepAspectRatio, fill = Qt::KeepAspectRatioByExpanding,
              stretch = Qt::IgnoreAspectRatio;
    QTest::newRow("same aspect") << QSize(640, 480) << QSize(160, 120) << fit << QSize(160, 120);
    // The width is the tighter side: 480 × 100 / 640 = 75.
    QTest::newRow("fit a square") << QSize(640, 480) << QSize(100, 100) << fit << QSize(100, 75);
    // Filling scales by the side that needs more, here the height: 640 × 100 / 480 = 133.3,
    // rounded to 133.
    QTest::newRow("fill a square") << QSize(640, 480) << QSize(100, 100) << fill << QSize(133, 100);
    QTest::newRow("stretch") << QSize(640, 480) << QSize(100, 100) << stretch << QSize(100, 100);
    // A zero side sets no bound, so the width alone gives the scale: 320 / 640 = 0.5, and 480
    // becomes 240.
    QTest::newRow("width only") << QSize(640, 480) << QSize(320, 0) << fit << QSize(320, 240);
    QTest::newRow("height only") << QSize(640, 480) << QSize(0, 48) << fill << QSize(64, 48);
    // Any scale above 1 is cut back to the natural size, since enlarging would cost memory and add
    // no detail.
    QTest::newRow("larger than the image") << QSize(640, 480) << QSize(2000, 2000) << fill << QSize(640, 480);
    // Stretching treats the sides separately: the asked width of 1000 is capped at the natural
    // 640, while the height does shrink to 100.
    QTest::newRow("stretch wider only") << QSize(640, 480) << QSize(1000, 100) << stretch << QSize(640, 100);
    // A default QSize is invalid, not zero, and also counts as no bound.
    QTest::newRow("nothing asked") << QSize(640, 480) << QSize() << fit << QSize(640, 480);
    // The height would be 10 × 100 / 4000 = 0.25 and round to nothing; it is held at 1 so that the
    // picture doesn't become empty.
    QTest::newRow("a sliver") << QSize(4000, 10) << QSize(100, 100) << fit << QSize(100, 1);
    QTest::newRow("unknown size") << QSize() << QSize(100, 100) << fit << QSize();
  }
  void decodedSizeKeepsTheAspectAndNeverEnlarges() {
    QFETCH(QSize, natural);
    QFETCH(QSize, bound);
    QFETCH(int, mode);
    QFETCH(QSize, expected);
    QCOMPARE(MivoImageLoader::decodedSize(natural, bound, Qt::AspectRatioMode(mode)), expected);
  }

  // A picture is decoded at the asked size, each size is its own cache entry, and the cache
  // counts the decoded pixels, not the few downloaded bytes of a plain PNG.
  void imagesAreDecodedAtTheAskedSize() {
    FakeHttpServer server(imageAnswer);
    Environment env;
    MivoImageLoader loader(*env.defaults, env.pool);
    const QUrl url = at(server, QStringLiteral("/big/a"));
    const QImage small = await(loader.image(url, QSize(100, 100), Qt::KeepAspectRatioByExpanding));
    QCOMPARE(small.size(), QSize(133, 100));
    QCOMPARE(loader.cachedBytes(), small.sizeInBytes());
    QVERIFY(loader.cachedImage(url, QSize(100, 100), Qt::KeepAspectRatioByExpanding));
    QVERIFY(!loader.cachedImage(url));  // the full size is another entry
    const QImage full = await(loader.image(url));
    QCOMPARE(full.size(), QSize(640, 480));
    QCOMPARE(loader.cachedBytes(), small.sizeInBytes() + full.sizeInBytes());
    // The full size was fetched anew and not enlarged from the small entry, hence the second
    // request.
    QCOMPARE(server.requests.size(), 2);
  }

  // The item decodes at its own size in device pixels, rounded up to a step; growing past that
  // decodes again, shrinking does not; an explicit source size wins.
  void itemDecodesAtItsOwnSize() {
    FakeHttpServer server(imageAnswer);
    Environment env;
    MivoImageLoader loader(*env.defaults, env.pool);
    MivoAsyncImageItem item;
    // No QML engine creates this item, so the test has to report its completion itself.
    item.componentComplete();
    item.setLoader(&loader);
    item.setUrl(at(server, QStringLiteral("/big/item")));
    QCOMPARE(server.requests.size(), 0);  // no size yet: nothing loads
    // 60×40 rounds up to 64×64 in steps of 64. Filling that from 640×480 scales by 64 / 480,
    // giving 85×64.
    item.setSize(QSizeF(60, 40));
    QVERIFY(waitFor([&] { return item.phase() == MivoAsyncImageItem::Phase::Success; }));
    QCOMPARE(item.imageSize(), QSize(85, 64));  // fills a 64×64 bound
    // 50×30 rounds up to the same 64×64, so the picture already decoded still serves.
    item.setSize(QSizeF(50, 30));
    QTest::qWait(50);  // a span in which a smaller size would have loaded again
    QCOMPARE(server.requests.size(), 1);
    // The bound becomes 320×256. Filling takes the larger of 320 / 640 and 256 / 480, which is the
    // height's, giving 341×256.
    item.setSize(QSizeF(300, 200));
    QVERIFY(waitFor([&] { return item.imageSize() == QSize(341, 256); }));  // fills 320×256
    QCOMPARE(item.phase(), MivoAsyncImageItem::Phase::Success);
    item.setFillMode(MivoAsyncImageItem::FillMode::Fit);
    // Within the same 320×256 bound, fitting takes the smaller scale of 0.5, giving 320×240.
    QVERIFY(waitFor([&] { return item.imageSize() == QSize(320, 240); }));
    item.setSourceSize(QSize(64, 0));
    QVERIFY(waitFor([&] { return item.imageSize() == QSize(64, 48); }));
    // 100 × 2 = 200 rounds up to 256, while 64 × 2 = 128 is already a whole number of steps and
    // stays.
    QCOMPARE(MivoAsyncImageItem::boundFor(QSizeF(100, 64), 2), QSize(256, 128));
    // A side of 0 stays 0, meaning unbounded, and isn't rounded up to a step.
    QCOMPARE(MivoAsyncImageItem::boundFor(QSizeF(0, 10), 1), QSize(0, 64));
  }

  void diskCacheServesANewLoader() {
    FakeHttpServer server(imageAnswer);
    Environment env;
    QTemporaryDir dir;
    const QUrl url = at(server, QStringLiteral("/img/disk"));
    {
      // The inner scope destroys this loader and its memory cache, so the directory is all the
      // next one can share with it.
      MivoImageLoader loader(*env.defaults, env.pool, dir.path());
      (void)await(loader.image(url));
    }
    MivoImageLoader fresh(*env.defaults, env.pool, dir.path());
    // Shows that the new loader's memory is empty and that cachedImage() doesn't read the disk, so
    // the picture below can only come from the stored file or the server; the request count then
    // rules out the server.
    QVERIFY(!fresh.cachedImage(url));
    QCOMPARE(await(fresh.image(url)).size(), QSize(64, 48));
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(QFileInfo(dir.path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
  }

  void itemPhasesFollowItsURL() {
    FakeHttpServer server(imageAnswer);
    SilentServer silent;
    Environment env;
    MivoImageLoader loader(*env.defaults, env.pool);
    MivoAsyncImageItem item;
    // The size is set before any URL, since an item without a size starts no load.
    item.setSize(QSizeF(64, 48));
    item.componentComplete();
    item.setLoader(&loader);
    QCOMPARE(item.phase(), MivoAsyncImageItem::Phase::Empty);

    // A load left behind by a newer URL changes nothing, and still fills the cache.
    item.setUrl(at(server, QStringLiteral("/img/first")));
    // Follows the first URL with no turn of the event loop between, so that first load is certain
    // to be unfinished when it is replaced.
    item.setUrl(at(server, QStringLiteral("/missing")));
    QVERIFY(waitFor([&] { return item.phase() == MivoAsyncImageItem::Phase::Failure; }));
    // The item of 64×48 points asks for its size rounded up to 64×64, filled.
    const QSize bound(64, 64);
    // Waits until the replaced load has really ended; checking the phase earlier would pass even
    // if a late result could overwrite it.
    QVERIFY(waitFor([&] {
      return loader
          .cachedImage(at(server, QStringLiteral("/img/first")), bound, Qt::KeepAspectRatioByExpanding)
          .has_value();
    }));
    QTest::qWait(50);  // a span in which the stale load would have been shown
    QCOMPARE(item.phase(), MivoAsyncImageItem::Phase::Failure);

    // A cached URL shows at once.
    item.setUrl(at(server, QStringLiteral("/img/first")));
    // Checked without waiting: the cache lookup has to finish inside setUrl(). It succeeds because
    // URL, bound and aspect mode match the entry left by the replaced load.
    QCOMPARE(item.phase(), MivoAsyncImageItem::Phase::Success);
    // Filling 64×64 would need a scale of 64 / 48, above 1, so the natural size is kept.
    QCOMPARE(item.imageSize(), QSize(64, 48));

    // Loading shows empty; no URL is empty without a request.
    item.setUrl(silent.url(QStringLiteral("/slow.png")));
    // The item was showing a picture a moment ago; it must drop it at once and not leave the old
    // one under the new URL.
    QCOMPARE(item.phase(), MivoAsyncImageItem::Phase::Empty);
    const auto requests = server.requests.size();
    item.setUrl(QUrl());
    QCOMPARE(item.phase(), MivoAsyncImageItem::Phase::Empty);
    QCOMPARE(server.requests.size(), requests);

    // A file path from server data never loads.
    item.setUrl(QUrl(QStringLiteral("file:///etc/hosts")));
    QVERIFY(waitFor([&] { return item.phase() == MivoAsyncImageItem::Phase::Failure; }));
  }

  void aLoaderGoingAwayEndsItsLoads() {
    SilentServer silent;
    Environment env;
    auto first = std::make_shared<std::optional<QString>>();
    auto second = std::make_shared<std::optional<QString>>();
    {
      MivoImageLoader loader(*env.defaults, env.pool);
      const QUrl url = silent.url(QStringLiteral("/never.png"));
      // The returned task is dropped on purpose: a QCoro task goes on running without its handle
      // and reports through `first`.
      recordLoad(loader, url, first);
      recordLoad(loader, url, second);  // shares the first one's download
      // Makes sure the download is on the wire before the scope ends, so the loader is destroyed
      // with a load in flight and not with one yet to begin.
      QVERIFY(waitFor([&] { return silent.hasPendingConnections(); }));
      QVERIFY(!first->has_value());
    }
    QVERIFY(waitFor([&] { return first->has_value() && second->has_value(); }));
    QVERIFY2(first->value().contains(QStringLiteral("network error")), qPrintable(first->value()));
    // Both callers hung on one download and therefore get the same failure text.
    QCOMPARE(second->value(), first->value());
  }

  // A caller that joined a download under way ends with the first of its owners to go, its own
  // (the item that showed it) or the loader: inside that end, no turn of the event loop between.
  void aJoinedLoadEndsWithTheFirstOwnerToGo_data() {
    QTest::addColumn<bool>("loaderGoes");
    QTest::newRow("the caller's owner goes") << false;
    QTest::newRow("the loader goes") << true;
  }

  void aJoinedLoadEndsWithTheFirstOwnerToGo() {
    QFETCH(bool, loaderGoes);
    SilentServer silent;
    Environment env;
    // Held by pointer so that the test can destroy it at a chosen moment.
    auto loader = std::make_unique<MivoImageLoader>(*env.defaults, env.pool);
    const QUrl url = silent.url(QStringLiteral("/never.png"));
    auto first = std::make_shared<std::optional<QString>>();
    recordLoad(*loader, url, first);
    // Stands in for the item that shows the picture; ending it ends the waits tied to its ref().
    OutsideWaits owner;
    // An empty bound asks for the full size, just as recordLoad does, so this call joins that
    // download and starts no second one.
    auto joined = loader->image(url, {}, Qt::KeepAspectRatio, owner.ref());
    QVERIFY(waitFor([&] { return silent.hasPendingConnections(); }));
    QVERIFY(!joined.isReady());
    if (loaderGoes) {
      loader.reset();
      // Checked straight after the reset, with no wait: the joined call has to end inside the
      // loader's destructor.
      QVERIFY(joined.isReady());
      QVERIFY(first->has_value());
      QVERIFY_THROWS_EXCEPTION(MivoImageLoaderError, await(std::move(joined)));
      // The loader is gone, and the checks below use it.
      return;
    }
    owner.end();
    QVERIFY(joined.isReady());
    // The type of the exception tells which owner went: ServiceClosed for the caller's own,
    // MivoImageLoaderError for the loader.
    QVERIFY_THROWS_EXCEPTION(ServiceClosed, await(std::move(joined)));
    QVERIFY(!first->has_value());  // the download goes on for the first caller
    QCOMPARE(loader->downloadsStarted(), 1);
  }

  void fillModesPlaceTheImage() {
    const QRectF bounds(0, 0, 100, 50);
    QCOMPARE(MivoAsyncImageItem::targetRect(QSizeF(200, 200), bounds, MivoAsyncImageItem::FillMode::Stretch),
             bounds);
    // The scale is the smaller of 100 / 200 and 50 / 200, giving 50×50, centred by (100 − 50) / 2
    // = 25 on the left.
    QCOMPARE(MivoAsyncImageItem::targetRect(QSizeF(200, 200), bounds, MivoAsyncImageItem::FillMode::Fit),
             QRectF(25, 0, 50, 50));
    // The larger scale of 0.5 gives 100×100, centred by (50 − 100) / 2 = −25, so it reaches 25
    // above and below the bounds.
    QCOMPARE(MivoAsyncImageItem::targetRect(QSizeF(200, 200), bounds, MivoAsyncImageItem::FillMode::Fill),
             QRectF(0, -25, 100, 100));
  }

  void variantModelKeysAndFallback() {
    Environment env;
    V2BookmarkVariantImageModel model;
    model.setTargetWidth(32);
    model.setTargetHeight(32);
    model.setDisplayScale(2);
    // The key joins the source, the variant and the URL. With no media object the source is
    // "external", and with no fallback the URL part is "missing". The side of 32 at scale 2 is 64
    // pixels, which the small variant covers.
    QCOMPARE(model.taskKey(), QStringLiteral("external|thumb_160|missing"));
    QCOMPARE(model.resolvedURL(), QUrl());
    // Without a media object the fallback URL is shown as it is, without the resolver.
    const QUrl fallback(QStringLiteral("https://cdn.example.com/t.jpg"));
    model.setFallbackURL(fallback);
    QCOMPARE(model.resolvedURL(), fallback);
    QCOMPARE(model.taskKey(), QStringLiteral("external|thumb_160|https://cdn.example.com/t.jpg"));
    // 400 at scale 2 is 800 pixels, too many for the small variant, so the original is chosen.
    model.setTargetWidth(400);
    QCOMPARE(model.variant(), QStringLiteral("original"));
    // An unknown symbol name gets the link glyph, so a placeholder isn't left without one.
    QCOMPARE(placeholderGlyph(u"no.such.symbol"), placeholderGlyph(u"link"));
  }

  void variantModelResolvesThroughTheResolver() {
    FakeHttpServer server([](const RecordedRequest& request) {
      if (request.target.contains("/read-url")) {
        // The returned address differs by variant, so the resolved URL alone tells which variant
        // the model asked for.
        const QByteArray variant = request.target.contains("variant=thumb_160") ? "small" : "large";
        return ScriptedAnswer{200,
                              "{\"data\":{\"status\":\"available\",\"mediaObjectId\":\"m\",\"readUrl\":"
                              "\"https://cdn.example.com/" +
                                  variant + "\"}}"};
      }
      return ScriptedAnswer{404, "{}"};
    });
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("token"));
    BookmarkSQLiteStore store(*env.cores, env.pool);
    V2MediaReadURLResolver resolver(*env.client, store);
    V2BookmarkVariantImageModel model;
    // classBegin() and componentComplete() bracket the setters as the QML engine would. Resolution
    // is held back until completion; otherwise each setter could start a request with half the
    // values set.
    model.classBegin();
    model.setResolver(&resolver);
    model.setMediaObjectId(QStringLiteral("m1"));
    model.setTargetWidth(100);
    model.setTargetHeight(100);
    model.componentComplete();
    QVERIFY(waitFor(
        [&] { return model.resolvedURL() == QUrl(QStringLiteral("https://cdn.example.com/small")); }));
    QCOMPARE(server.requests.size(), 1);  // the first values made one resolution, not several
    // A size within the same variant keeps the URL; another variant clears it and resolves anew.
    model.setTargetWidth(120);
    QCOMPARE(model.resolvedURL(), QUrl(QStringLiteral("https://cdn.example.com/small")));
    model.setTargetWidth(1000);
    // Cleared inside the setter, before the new answer arrives, so a URL of the old variant isn't
    // taken for the new one.
    QCOMPARE(model.resolvedURL(), QUrl());
    QVERIFY(waitFor(
        [&] { return model.resolvedURL() == QUrl(QStringLiteral("https://cdn.example.com/large")); }));
  }

  void thumbnailScreenshot();
};

void ImageLoaderTest::thumbnailScreenshot() {
  // Captured by reference, because the handler has to exist before the server's port is known. It
  // is declared ahead of the server so that it outlives it, and has to be filled in before the
  // scene loads anything.
  QByteArray imageURL;  // the stub's own image address, known once it listens
  FakeHttpServer server([&imageURL](const RecordedRequest& request) {
    if (request.target.contains("/media/m-ok/read-url"))
      return ScriptedAnswer{
          200, "{\"data\":{\"status\":\"available\",\"mediaObjectId\":\"m-ok\",\"readUrl\":\"" + imageURL +
                   "\"}}"};
    if (request.target.startsWith("/img/")) {
      // Strong colours from corner to corner, so that the loaded thumbnail can be told from a grey
      // placeholder by saturation alone.
      QImage image(320, 200, QImage::Format_RGB32);
      QPainter painter(&image);
      QLinearGradient gradient(0, 0, 320, 200);
      gradient.setColorAt(0, QColor(255, 140, 60));
      gradient.setColorAt(1, QColor(90, 40, 160));
      painter.fillRect(image.rect(), gradient);
      // Painting has to be finished before the image is encoded.
      painter.end();
      return ScriptedAnswer{200, mivo::testing::pngBytes(image), "image/png"};
    }
    return ScriptedAnswer{404, "{}"};
  });
  SilentServer silent;
  Environment env;
  env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("token"));
  BookmarkSQLiteStore store(*env.cores, env.pool);
  V2MediaReadURLResolver resolver(*env.client, store);
  MivoImageLoader loader(*env.defaults, env.pool);
  imageURL = at(server, QStringLiteral("/img/ok")).toString().toUtf8();
  QQmlEngine engine;
  // Has to come before the component is compiled, as does the theme, because the scene imports
  // both modules.
  installDataQml(engine, loader, resolver);
  Theme theme{false};
  provideToQml(engine, theme);
  QQmlComponent component(&engine);
  // SLOW and MISSING are swapped for real addresses below, since the servers' ports are known only
  // at run time.
  const QString scene =
      QStringLiteral(R"(
import QtQuick
import Mivo.Data
import Mivo.Design
Rectangle {
    width: 640; height: 260; color: "#f6f6f4"
    property alias loaded: loaded
    property alias loading: loading
    property alias failed: failed
    Row {
        anchors.centerIn: parent; spacing: 48
        Column {
            spacing: 10
            BookmarkThumbnail { id: loaded; width: 160; height: 120; cornerRadius: 10; iconSize: 32
                thumbnailMediaObjectId: "m-ok"; typeIconName: "photo" }
            Text { text: "loaded"; color: "#555" }
        }
        Column {
            spacing: 10
            BookmarkThumbnail { id: loading; width: 160; height: 120; cornerRadius: 10; iconSize: 32
                thumbnailURL: "SLOW"; typeIconName: "play.rectangle.fill" }
            Text { text: "loading"; color: "#555" }
        }
        Column {
            spacing: 10
            BookmarkThumbnail { id: failed; width: 160; height: 120; cornerRadius: 10; iconSize: 32
                thumbnailURL: "MISSING"; typeIconName: "music.note" }
            Text { text: "failed"; color: "#555" }
        }
    }
}
)")
          .replace(QStringLiteral("SLOW"), silent.url(QStringLiteral("/slow.png")).toString())
          .replace(QStringLiteral("MISSING"), at(server, QStringLiteral("/missing.png")).toString());
  component.setData(scene.toUtf8(), QUrl(QStringLiteral("qrc:/ImageLoaderTest/Scene.qml")));
  std::unique_ptr<QObject> root(component.create());
  QVERIFY2(root, qPrintable(component.errorString()));
  QQuickWindow window;
  auto* item = qobject_cast<QQuickItem*>(root.get());
  // Sets only the visual parent; `root` still owns the item. The window, declared later, is
  // destroyed first and lets go of the item without deleting it.
  item->setParentItem(window.contentItem());
  window.resize(640, 260);
  window.show();
  // The names are the scene's alias properties, each leading to one of the thumbnails.
  auto phaseOf = [&](const char* name) {
    return root->property(name).value<QObject*>()->property("phase").toInt();
  };
  // Both loads that can end have to end before the picture is taken; the third is expected to stay
  // empty for good.
  QVERIFY(waitFor([&] { return phaseOf("failed") == int(MivoAsyncImageItem::Phase::Failure); }));
  QVERIFY(waitFor([&] { return phaseOf("loaded") == int(MivoAsyncImageItem::Phase::Success); }));
  QCOMPARE(phaseOf("loading"), int(MivoAsyncImageItem::Phase::Empty));
  const QImage shot = testing::settledFrame(&window);
  QVERIFY(!shot.isNull());
  QVERIFY(testing::saveScreenshot(shot, QStringLiteral("data-image-view.png")));
  // The loaded thumbnail shows the image, the others their grey placeholder.
  auto colourAt = [&](const char* name) {
    auto* thumbnail = qobject_cast<QQuickItem*>(root->property(name).value<QObject*>());
    // 20 points in from the corner is clear of the corner radius of 10. The frame is measured in
    // device pixels, so the scene position is multiplied by the pixel ratio.
    const QPointF point = thumbnail->mapToScene(QPointF(20, 20)) * shot.devicePixelRatio();
    return shot.pixelColor(point.toPoint());
  };
  QVERIFY2(colourAt("loaded").saturation() > 80, qPrintable(colourAt("loaded").name()));
  // Saturation is exactly 0 only when red, green and blue are equal, so even a faint tint fails
  // here.
  QCOMPARE(colourAt("loading").saturation(), 0);
  QCOMPARE(colourAt("failed").saturation(), 0);
  QVERIFY2(colourAt("failed").lightness() > 150, qPrintable(colourAt("failed").name()));  // not a black hole
}

// Starts a full GUI application, which the window, the QML scene and the rendered frame need.
QTEST_MAIN(ImageLoaderTest)
#include "ImageLoaderTest.moc"
