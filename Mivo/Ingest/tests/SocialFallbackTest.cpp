// The X and Instagram web fallbacks: post ids, tokens, shortcodes and answer reading as tables,
// the two lookups against a local HTTPS stub (requests as sent, failures giving nothing), and
// media fetches that refuse plain http, a redirect to this machine and an oversized body.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "Enrichment/PublicAddress.hpp"
#include "Ingest/InstagramWebGraph.hpp"
#include "Ingest/MediaFetch.hpp"
#include "Ingest/TwitterSyndication.hpp"
#include "IngestTestSupport.hpp"
#include "Platform/UserDefaults.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::HttpsStub;
using mivo::testing::StubAnswer;
using mivo::testing::StubRequest;

namespace {

// Malformed JSON gives an empty object here, not an error, so a typo in a test's text shows up as
// a parser that found nothing.
QJsonObject object(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

}  // namespace

// The lookups take the site's origin as an argument, so a test passes the stub's origin in its
// place. The stub's request list then shows what was sent and, by its length, which refusals
// happened before anything went out.
class SocialFallbackTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // An empty id in the table stands for no id at all: the test turns a missing value into an empty
  // string before it compares.
  void postIDs_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("id");
    QTest::newRow("photo path") << "https://x.com/someone/status/1234/photo/1"
                                << "1234";
    QTest::newRow("statuses") << "https://twitter.com/i/statuses/99"
                              << "99";
    QTest::newRow("subdomain") << "https://mobile.twitter.com/a/status/5"
                               << "5";
    QTest::newRow("ends with status") << "https://x.com/a/status"
                                      << "";
    // The id must be digits to its end; 12a is refused whole, not cut to 12.
    QTest::newRow("letter in id") << "https://x.com/a/status/12a"
                                  << "";
    QTest::newRow("other host") << "https://example.com/a/status/12"
                                << "";
    // notx.com ends in the letters of x.com without being a subdomain of it, so a plain suffix
    // match on the host would wrongly accept it.
    QTest::newRow("same letters") << "https://notx.com/a/status/12"
                                  << "";
  }
  void postIDs() {
    QFETCH(QString, url);
    QFETCH(QString, id);
    QCOMPARE(twitter::postID(QUrl(url)).value_or(QString()), id);
  }

  void tokens() {
    // Zero leaves nothing once its zeros and dots are taken out, but the token is still present:
    // an empty string, not a missing value.
    QCOMPARE(twitter::token("0"), QString());
    // One half times 36 is 18, and with a standing for 10 the digit for 18 is i.
    QCOMPARE(twitter::base36(0.5), QStringLiteral("0.i"));
    QCOMPARE(twitter::base36(36.0), QStringLiteral("10"));
    // 1e15 gives pi: "3.53i5ab8p5fc" in base 36 without zeros and dots.
    QCOMPARE(twitter::token("1000000000000000"), QStringLiteral("353i5ab8p5fc"));
    // Forty nines go far past a 64-bit integer. Such an id gives no token, as letters do, where
    // zero above gives an empty one.
    QCOMPARE(twitter::token(QString(40, u'9')), std::nullopt);
    QCOMPARE(twitter::token("abc"), std::nullopt);
  }

  void xAnswers() {
    // A blank text and a numeric screen name both count as absent. Photos are read from either
    // address key, then mediaDetails adds those of type photo that are not yet listed: 1.jpg is
    // not repeated, v.jpg is a video, and 3.jpg comes last.
    const auto post = twitter::parsePost(
        object("{ \"text\": \"  \", \"user\": {\"name\": \"N\", \"screen_name\": 7}, \"created_at\": "
               "\"Mon\", \"photos\": [{\"url\": \"https://p.example/1.jpg\"}, {\"media_url_https\": "
               "\"https://p.example/2.jpg\"}], \"mediaDetails\": [{\"type\": \"photo\", \"media_url_https\": "
               "\"https://p.example/1.jpg\"}, {\"type\": \"video\", \"media_url_https\": "
               "\"https://p.example/v.jpg\"}, {\"type\": \"photo\", \"media_url_https\": "
               "\"https://p.example/3.jpg\"}]}"));
    QCOMPARE(post.text, std::nullopt);
    QCOMPARE(post.authorName, QStringLiteral("N"));
    QCOMPARE(post.authorHandle, std::nullopt);
    QCOMPARE(post.photos, (std::vector<QUrl>{QUrl("https://p.example/1.jpg"), QUrl("https://p.example/2.jpg"),
                                             QUrl("https://p.example/3.jpg")}));
    // One entry that is not an object voids the whole photo list, the good first entry included.
    QCOMPARE(
        twitter::parsePost(object("{\"photos\": [{\"url\": \"https://p.example/1.jpg\"}, 3]}")).photos.size(),
        std::size_t{0});
  }

  void xLookupAgainstAStub() {
    HttpsStub stub([](const StubRequest& r) {
      // The recorded path includes the query string, so the stub can choose its answer by the post
      // id.
      if (r.path.contains("id=404")) return StubAnswer{404, "{}", {}};
      return StubAnswer{200, "{\"text\":\" hello \",\"photos\":[{\"url\":\"https://p.example/1.jpg\"}]}", {}};
    });
    QNetworkAccessManager network;
    // The id is 1e15, the same number as in tokens(), so the token expected in the query is the
    // one worked out there.
    const auto post =
        await(twitter::fetchPost(network, QUrl("https://x.com/a/status/1000000000000000"), stub.origin()));
    QVERIFY(post);
    QCOMPARE(post->text, QStringLiteral("hello"));
    QCOMPARE(stub.requests.size(), 1);
    const QUrlQuery query(QUrl(QString::fromUtf8(stub.requests[0].path)));
    QCOMPARE(QUrl(QString::fromUtf8(stub.requests[0].path)).path(), QStringLiteral("/tweet-result"));
    QCOMPARE(query.queryItemValue("id"), QStringLiteral("1000000000000000"));
    QCOMPARE(query.queryItemValue("lang"), QStringLiteral("en"));
    QCOMPARE(query.queryItemValue("token"), QStringLiteral("353i5ab8p5fc"));
    QCOMPARE(stub.requests[0].headers.value("accept"), QByteArray("application/json"));
    QCOMPARE(await(twitter::fetchPost(network, QUrl("https://x.com/a/status/404"), stub.origin())),
             std::nullopt);
    QCOMPARE(await(twitter::fetchPost(network, QUrl("https://example.com/a/status/1"), stub.origin())),
             std::nullopt);
    // The first lookup and the 404 sent one request each; the address on another host was turned
    // down before any request.
    QCOMPARE(stub.requests.size(), 2);
  }

  void shortcodes_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("code");
    QTest::newRow("post") << "https://www.instagram.com/p/AbC-_1/"
                          << "AbC-_1";
    // The path word is matched in either case, but the code keeps its own case, since AbC and abc
    // are different shortcodes.
    QTest::newRow("reel upper") << "https://instagram.com/REEL/Xy9"
                                << "Xy9";
    QTest::newRow("tv") << "https://m.instagram.com/tv/T1"
                        << "T1";
    QTest::newRow("story") << "https://www.instagram.com/stories/someone/123"
                           << "";
    QTest::newRow("profile") << "https://www.instagram.com/someone/"
                             << "";
    // A character outside the shortcode alphabet refuses the whole segment; it is not shortened to
    // a.
    QTest::newRow("full stop") << "https://www.instagram.com/p/a.b/"
                               << "";
    QTest::newRow("other host") << "https://notinstagram.com/p/abc"
                                << "";
  }
  void shortcodes() {
    QFETCH(QString, url);
    QFETCH(QString, code);
    QCOMPARE(instagram::shortcode(QUrl(url)).value_or(QString()), code);
  }

  void instagramAnswers() {
    // The only carousel entry is a number, so the post falls back to its own image. The widest
    // candidate wins, and of the two at 1080 the first is taken, with its height of 720; the one
    // without a width loses to both.
    const QJsonObject single = object(
        "{\"data\":{\"xdt_api__v1__media__shortcode__web_info\":{\"items\":[ "
        "{\"caption\":{\"text\":\"cap\"},\"user\":{\"username\":\"u\"},\"media_type\":1,\"carousel_media\":["
        "3], \"image_versions2\":{\"candidates\":[{\"url\":\"https://i.example/640\",\"width\":640}, "
        "{\"url\":\"https://i.example/1080a\",\"width\":1080,\"height\":720}, "
        "{\"url\":\"https://i.example/1080b\",\"width\":1080}, {\"url\":\"https://i.example/none\"}]}}]}}}");
    const auto post = instagram::parsePost(single);
    QVERIFY(post);
    QCOMPARE(post->slides,
             (std::vector<instagram::Slide>{{QUrl("https://i.example/1080a"), false, 1080, 720}}));
    QCOMPARE(post->caption, QStringLiteral("cap"));
    QCOMPARE(post->username, QStringLiteral("u"));
    QVERIFY(!post->isCarousel);
    // Three children give two slides: a video, then an image because its video address is empty,
    // while the child with neither is dropped. The image needs no width to be used.
    const auto carousel = instagram::parsePost(
        object("{\"data\":{\"xdt_api__v1__media__shortcode__web_info\":{\"items\":[ "
               "{\"media_type\":8,\"carousel_media\":[{\"video_versions\":[{\"url\":\"https://v.example/"
               "1.mp4\",\"width\":720}]}, "
               "{\"video_versions\":[{\"url\":\"\"}],\"image_versions2\":{\"candidates\":[{\"url\":\"https://"
               "i.example/2\"}]}}, {\"nothing\":1}]}]}}}"));
    QVERIFY(carousel);
    QVERIFY(carousel->isCarousel);
    QCOMPARE(carousel->slides.size(), std::size_t{2});
    QVERIFY(carousel->slides[0].isVideo);
    QVERIFY(!carousel->slides[1].isVideo);
    QCOMPARE(instagram::parsePost(
                 object("{\"data\":{\"xdt_api__v1__media__shortcode__web_info\":{\"items\":[1]}}}")),
             std::nullopt);
  }

  void docIDAndForm() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.ini"));
    // With nothing stored the built-in id is used, and a stored value of blanks counts as nothing
    // stored. A real value is trimmed, so " 42 " gives 42.
    QCOMPARE(instagram::docID(defaults), QStringLiteral("27128499623469141"));
    defaults.setString(instagram::kDocIdKey, "   ");
    QCOMPARE(instagram::docID(defaults), QStringLiteral("27128499623469141"));
    defaults.setString(instagram::kDocIdKey, " 42 ");
    QCOMPARE(instagram::docID(defaults), QStringLiteral("42"));
    // JSON punctuation is percent-encoded and a space becomes %20, not a plus sign. The é goes out
    // as its two raw UTF-8 bytes and the tilde stays as it is.
    QCOMPARE(instagram::formBody({{"variables", "{\"a\":\"b c\"}"}, {"x", "é~"}}),
             QByteArray("variables=%7B%22a%22%3A%22b%20c%22%7D&x=\xc3\xa9~"));
  }

  void instagramLookupAgainstAStub() {
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.ini"));
    // The stub's handler holds this flag by reference, so setting it later changes the answer to
    // the second lookup without a new stub.
    bool rejected = false;
    HttpsStub stub([&](const StubRequest& r) {
      if (r.method == "GET") return StubAnswer{200, "<html/>", {{"Set-Cookie", "csrftoken=tok123; Path=/"}}};
      if (rejected) return StubAnswer{200, "{\"data\":null}", {}};
      return StubAnswer{
          200,
          "{\"data\":{\"xdt_api__v1__media__shortcode__web_info\":{\"items\":[ "
          "{\"image_versions2\":{\"candidates\":[{\"url\":\"https://i.example/1\",\"width\":10}]}}]}}}",
          {}};
    });
    const auto post =
        await(instagram::fetchPost(defaults, QUrl("https://www.instagram.com/p/AbC/"), stub.origin()));
    QVERIFY(post);
    QCOMPARE(post->slides.size(), std::size_t{1});
    // A lookup is two requests in order: a GET whose answer sets the csrftoken cookie, then the
    // query. The query must repeat that token both in its own header and in the cookie header.
    QCOMPARE(stub.requests.size(), 2);
    const StubRequest& query = stub.requests[1];
    QCOMPARE(query.path, QByteArray("/graphql/query"));
    QCOMPARE(query.headers.value("x-csrftoken"), QByteArray("tok123"));
    QCOMPARE(query.headers.value("x-ig-app-id"), QByteArray("936619743392459"));
    QVERIFY(query.headers.value("cookie").contains("csrftoken=tok123"));
    QVERIFY(query.body.contains("doc_id=27128499623469141"));
    QVERIFY(
        query.body.contains("variables=%7B%22shortcode%22%3A%22AbC%22%2C%22__relay_internal__pv__"
                            "PolarisAIGMMediaWebLabelEnabledrelayprovider%22%3Afalse%7D"));
    // The refusal comes with status 200 and null data, so the status alone cannot tell success
    // from failure.
    rejected = true;
    QCOMPARE(await(instagram::fetchPost(defaults, QUrl("https://www.instagram.com/p/AbC/"), stub.origin())),
             std::nullopt);
    QCOMPARE(await(instagram::fetchPost(defaults, QUrl("https://www.instagram.com/someone/"), stub.origin())),
             std::nullopt);
    // The rejected lookup adds two requests to the first two, and the profile address, which has
    // no shortcode, adds none.
    QCOMPARE(stub.requests.size(), 4);
  }

  void mediaFetchesAreCheckedAndCapped() {
    QTemporaryDir dir;
    // A second server on another port of this machine. It would record a request if a redirect
    // were followed to it.
    HttpsStub elsewhere([](const StubRequest&) { return StubAnswer{200, "private", {}}; });
    HttpsStub stub([&](const StubRequest& r) {
      if (r.path == "/ok") return StubAnswer{200, QByteArray(900, 'x'), {}};
      if (r.path == "/big") return StubAnswer{200, QByteArray(5000, 'x'), {}};
      if (r.path == "/big-unannounced") return StubAnswer{200, QByteArray(5000, 'x'), {}, true};
      if (r.path == "/empty") return StubAnswer{200, {}, {}};
      if (r.path == "/hop") return StubAnswer{302, {}, {{"Location", "/ok"}}};
      if (r.path == "/to-loopback") {
        return StubAnswer{302, {}, {{"Location", elsewhere.origin().toString().toUtf8() + "/secret"}}};
      }
      if (r.path == "/to-http") return StubAnswer{302, {}, {{"Location", "http://p.example/x"}}};
      return StubAnswer{404, {}, {}};
    });
    MediaFetchPolicy policy;
    // The cap lies between the 900 bytes of /ok and the 5000 of the two large bodies.
    policy.maxBytes = 1000;
    // The stub's own origin stands in for a public host; every other address is judged as usual.
    policy.allowed = [&](const QUrl& url) {
      return isPublicHttpsURL(url) ||
             (url.scheme() == u"https" && url.host() == u"127.0.0.1" && url.port() == stub.port());
    };
    // Loopback has to pass here because the stub itself listens there. What refuses the other
    // local server is therefore the port comparison in the URL rule above.
    policy.addressAllowed = [](const QHostAddress& a) { return a.isLoopback() || isPublicAddress(a); };
    QNetworkAccessManager network;
    const QString path = dir.filePath("photo.jpg");
    auto fetch = [&](const char* p) {
      QUrl url = stub.origin();
      url.setPath(QString::fromLatin1(p));
      return await(fetchMediaToFile(network, url, path, policy));
    };
    QCOMPARE(fetch("/ok"), 900);
    QCOMPARE(QFileInfo(path).size(), 900);
    // The file is removed after each success, since the loop below takes any file at this path as
    // left behind by a refused fetch.
    QVERIFY(QFile::remove(path));
    QCOMPARE(fetch("/hop"), 900);
    QVERIFY(QFile::remove(path));
    // A refusal must also leave no file, even when part of the body had already arrived. /missing
    // has no branch in the stub and gets its 404.
    for (const char* refused :
         {"/big", "/big-unannounced", "/empty", "/to-loopback", "/to-http", "/missing"}) {
      QCOMPARE(fetch(refused), std::nullopt);
      QVERIFY2(!QFile::exists(path), refused);
    }
    QCOMPARE(elsewhere.requests.size(), 0);

    // A public-looking name is judged by what it resolves to: one resolving to this machine (or
    // with this machine among its answers) is refused before anything is sent.
    const qsizetype asked = stub.requests.size();
    for (const QStringList& answers : {QStringList{"127.0.0.1"}, QStringList{"93.184.216.34", "::1"},
                                       QStringList{"198.18.0.1"}, QStringList{"fec0::1"}}) {
      MediaFetchPolicy byName;
      // A coroutine lambda reads its captures through the closure object, so the closure has to
      // live until the task ends. The list is captured by copy for each round.
      byName.resolve = [answers](QString) -> QCoro::Task<QList<QHostAddress>> {
        QList<QHostAddress> out;
        for (const QString& a : answers) out.append(QHostAddress(a));
        co_return out;
      };
      QUrl url(QStringLiteral("https://media.example/ok"));
      url.setPort(stub.port());
      QCOMPARE(await(fetchMediaToFile(network, url, path, byName)), std::nullopt);
      QVERIFY(!QFile::exists(path));
    }
    QCOMPARE(stub.requests.size(), asked);
    // This check reads the URL alone: p.example passes although the reserved example domain
    // resolves to nothing. Judging the resolved addresses is a separate step.
    QVERIFY(!isPublicHttpsURL(QUrl("http://p.example/x")));
    QVERIFY(!isPublicHttpsURL(QUrl("https://10.0.0.2/x")));
    QVERIFY(isPublicHttpsURL(QUrl("https://p.example/x")));
  }
};

QTEST_MAIN(SocialFallbackTest)
#include "SocialFallbackTest.moc"
