// Signed media read URLs against a scripted server: the order of sources, expiry handling,
// the bounded memory cache, shared in-flight requests and the display variant rule.
#include <QDateTime>
#include <QTest>

#include "Data/V2MediaReadURLResolver.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::FakeHttpServer;
using mivo::testing::RecordedRequest;
using mivo::testing::ScriptedAnswer;

namespace {

// A negative offset gives a time already past, which is how a test makes an expired answer.
// Qt::ISODate drops milliseconds, so the text can fall up to a second short of the offset asked
// for; the tests stay minutes or seconds clear of the boundary.
QByteArray iso(qint64 secondsFromNow) {
  return QDateTime::currentDateTimeUtc().addSecs(secondsFromNow).toString(Qt::ISODate).toUtf8();
}

// The JSON is joined without escaping, so url and status must hold no quotes or backslashes. The
// mediaObjectId stays "m" whichever id was requested.
QByteArray answer(const QByteArray& status, const QByteArray& url, const QByteArray& expiresAt) {
  return "{\"data\":{\"status\":\"" + status + "\",\"mediaObjectId\":\"m\",\"readUrl\":\"" + url +
         "\",\"expiresAt\":\"" + expiresAt + "\"}}";
}

// A signed-in self-host environment whose server answers every read-url request with `handler`.
struct Fixture {
  explicit Fixture(std::function<ScriptedAnswer(const RecordedRequest&)> handler, int capacity = 512)
      : server(std::move(handler)), store(*env.cores, env.pool) {
    env.useSelfHost(server.baseURL(), std::nullopt, QStringLiteral("token"));
    resolver = std::make_unique<V2MediaReadURLResolver>(*env.client, store, capacity);
  }
  // Waits for the read to finish, so reads made through this helper never overlap. A test that
  // needs two at once calls the resolver directly.
  std::optional<QUrl> read(const QString& id, std::optional<V2MediaVariant> variant,
                           std::optional<QUrl> fallback = std::nullopt) {
    return await(resolver->readURL(id, variant, std::move(fallback)));
  }
  // Members are built in this order and destroyed in reverse: the store takes its cores and pool
  // from env, and the resolver is given the client and the store, so env must come first and the
  // resolver last.
  Environment env;
  FakeHttpServer server;
  BookmarkSQLiteStore store;
  std::unique_ptr<V2MediaReadURLResolver> resolver;
};

}  // namespace

class MediaReadURLTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void displayVariants_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("variant");
    // The expected size is the smallest one not below width times scale: 160 still fits thumb_160,
    // while 161 moves up to thumb_320.
    QTest::newRow("160x100@1") << 160.0 << 100.0 << 1.0 << "thumb_160";
    QTest::newRow("161x10@1") << 161.0 << 10.0 << 1.0 << "thumb_320";
    QTest::newRow("200x150@2") << 200.0 << 150.0 << 2.0 << "thumb_640";
    // 400 at scale 2 needs 800 pixels, more than the largest thumb listed here, so the original is
    // used.
    QTest::newRow("400x100@2") << 400.0 << 100.0 << 2.0 << "original";
    // A scale below 1 counts as 1. Multiplying would give 150 and thumb_160, but the row expects
    // the size for 300.
    QTest::newRow("300x300@0.5") << 300.0 << 300.0 << 0.5 << "thumb_320";
  }
  void displayVariants() {
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(double, scale);
    QFETCH(QString, variant);
    QCOMPARE(variantName(mediaVariantForDisplay(width, height, scale)), variant);
  }

  void blankIdGivesFallbackWithoutRequest() {
    Fixture f([](const RecordedRequest&) { return ScriptedAnswer{500, "{}"}; });
    const QUrl fallback(QStringLiteral("https://example.com/f.png"));
    // An id of nothing but whitespace counts as blank.
    QCOMPARE(f.read(QStringLiteral(" \n "), V2MediaVariant::thumb160, fallback),
             std::optional<QUrl>(fallback));
    QCOMPARE(f.server.requests.size(), 0);
  }

  void variantIsFetchedOnceThenServedFromMemory() {
    Fixture f([](const RecordedRequest&) {
      return ScriptedAnswer{200, answer("available", "https://cdn.example.com/m?v=1", iso(600))};
    });
    const auto url = f.read(QStringLiteral("  m1 "), V2MediaVariant::thumb320);
    QCOMPARE(url, std::optional<QUrl>(QUrl(QStringLiteral("https://cdn.example.com/m?v=1"))));
    QCOMPARE(f.server.requests.size(), 1);
    QCOMPARE(f.server.requests[0].target, QByteArray("/v2/media/m1/read-url?variant=thumb_320"));
    // The first read passed the id with spaces around it. This one must find the same entry, so
    // the id is trimmed before it becomes a cache key as well as before it goes into the path.
    QCOMPARE(f.read(QStringLiteral("m1"), V2MediaVariant::thumb320), url);
    QCOMPARE(f.server.requests.size(), 1);
  }

  void expiredOrUnavailableAnswersFallBack() {
    // The variant is not ready; the full-size answer arrived already expired.
    Fixture f([](const RecordedRequest& request) {
      // The expiry here is still ahead, so it is not a stale time that rules this answer out.
      if (request.target.contains("variant=")) return ScriptedAnswer{200, answer("pending", "", iso(600))};
      return ScriptedAnswer{200, answer("available", "https://cdn.example.com/full", iso(-5))};
    });
    const QUrl fallback(QStringLiteral("https://example.com/stored-thumb.png"));
    QCOMPARE(f.read(QStringLiteral("m2"), V2MediaVariant::thumb160, fallback), std::optional<QUrl>(fallback));
    // One request for the variant, then one for the full size; the fallback is used only after
    // both.
    QCOMPARE(f.server.requests.size(), 2);
    // Neither answer may be remembered, or a later read could be given an unusable URL.
    QCOMPARE(f.resolver->memoryEntries(), 0);
  }

  void unavailableVariantUsesFullSize() {
    Fixture f([](const RecordedRequest& request) {
      if (request.target.contains("variant=")) return ScriptedAnswer{200, answer("pending", "", iso(600))};
      return ScriptedAnswer{200, answer("available", "https://cdn.example.com/full", iso(600))};
    });
    const QUrl full(QStringLiteral("https://cdn.example.com/full"));
    QCOMPARE(f.read(QStringLiteral("m3"), V2MediaVariant::thumb640), std::optional<QUrl>(full));
    QCOMPARE(f.read(QStringLiteral("m3"), std::nullopt), std::optional<QUrl>(full));
    // The first read cost two requests, variant and full size. This repeat must add none, so the
    // pending variant is not asked for again while the full-size URL is fresh.
    QCOMPARE(f.read(QStringLiteral("m3"), V2MediaVariant::thumb640), std::optional<QUrl>(full));
    QCOMPARE(f.server.requests.size(), 2);
  }

  void memoryCacheIsBounded() {
    Fixture f(
        [](const RecordedRequest& request) {
          // The first 12 characters of the target are "/v2/media/a/", which gives each one-letter
          // id its own URL.
          return ScriptedAnswer{
              200, answer("available", "https://cdn.example.com" + request.target.left(12), iso(600))};
        },
        2);
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
      f.read(id, V2MediaVariant::thumb160);
    QCOMPARE(f.resolver->memoryEntries(), 2);
    // "a" was evicted from memory; the local cache still answers it without a request.
    const qsizetype before = f.server.requests.size();
    QVERIFY(f.read(QStringLiteral("a"), V2MediaVariant::thumb160));
    QCOMPARE(f.server.requests.size(), before);
    await(f.resolver->clearCache());
    // Clearing must empty the local cache as well as memory; otherwise "b" would be answered
    // without the extra request, as "a" was above.
    QVERIFY(f.read(QStringLiteral("b"), V2MediaVariant::thumb160));
    QCOMPARE(f.server.requests.size(), before + 1);
  }

  void simultaneousCallsShareOneRequest() {
    Fixture f([](const RecordedRequest&) {
      return ScriptedAnswer{200, answer("available", "https://cdn.example.com/s", iso(600))};
    });
    auto first = f.resolver->readURL(QStringLiteral("s"), V2MediaVariant::thumb160, std::nullopt);
    // Started before the first is awaited. Awaiting in between would let the memory cache answer
    // this call, and sharing would go untested.
    auto second = f.resolver->readURL(QStringLiteral("s"), V2MediaVariant::thumb160, std::nullopt);
    QCOMPARE(await(std::move(first)), std::optional<QUrl>(QUrl(QStringLiteral("https://cdn.example.com/s"))));
    QCOMPARE(await(std::move(second)),
             std::optional<QUrl>(QUrl(QStringLiteral("https://cdn.example.com/s"))));
    QCOMPARE(f.resolver->requestsSent(), 1);
  }

  void contentURLExpiry_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("thumb");
    QTest::addColumn<bool>("accepted");
    // Ten minutes ahead, in milliseconds, the unit the expires parameter is read in.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch() + 600'000;
    const QString base = QStringLiteral("https://API.MIVO.APP/v2/media/m9/content?expires=");
    QTest::newRow("fresh thumb") << base + QString::number(ms) + "&variant=thumb_160" << true << true;
    // Seconds read as milliseconds land in January 1970, long expired.
    QTest::newRow("seconds, not ms") << base + QString::number(ms / 1000) + "&variant=thumb_160" << true
                                     << false;
    // The URL's variant must agree with the one requested, in both directions: missing for a thumb
    // is refused, and so is present for an original.
    QTest::newRow("thumb without variant") << base + QString::number(ms) << true << false;
    QTest::newRow("original with variant")
        << base + QString::number(ms) + "&variant=thumb_160" << false << false;
    QTest::newRow("original") << base + QString::number(ms) << false << true;
    // Differs from the accepted "original" row only in its host.
    QTest::newRow("other host") << "https://127.0.0.1/v2/media/m9/content?expires=" + QString::number(ms)
                                << false << false;
  }
  void contentURLExpiry() {
    QFETCH(QString, url);
    QFETCH(bool, thumb);
    QFETCH(bool, accepted);
    Fixture f([](const RecordedRequest&) { return ScriptedAnswer{500, "{}"}; });
    const auto variant = thumb ? std::optional(V2MediaVariant::thumb160) : std::nullopt;
    // Checks only whether an expiry is found, not its value.
    QCOMPARE(f.resolver->contentURLExpiry(QUrl(url), QStringLiteral("m9"), variant).has_value(), accepted);
  }

  void expiresAtTexts() {
    // 1893456000 is midnight UTC on 1 January 2030 in seconds. The fraction .25 has an exact
    // binary form, so comparing doubles for equality works.
    QCOMPARE(V2MediaReadURLResolver::parseExpiresAt(QStringLiteral("2030-01-01T00:00:00.250Z")),
             std::optional<double>(1893456000.25));
    // 02:00 at offset +02:00 is the same midnight UTC, so the offset must be applied.
    QCOMPARE(V2MediaReadURLResolver::parseExpiresAt(QStringLiteral("2030-01-01T02:00:00+02:00")),
             std::optional<double>(1893456000));
    QVERIFY(!V2MediaReadURLResolver::parseExpiresAt(QStringLiteral("1893456000")));
  }
};

QTEST_GUILESS_MAIN(MediaReadURLTest)
#include "MediaReadURLTest.moc"
