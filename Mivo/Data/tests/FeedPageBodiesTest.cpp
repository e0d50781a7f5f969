// The feed pages' raw bodies handed from the transport to the watch for their page: which
// requests are feed pages, one body to the first open watch of its page, none to a watch of
// another page, for a failed answer, twice, or to a watch that has ended, and an end waiting for
// a hand-over under way.
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "Data/FeedPageBodies.hpp"
#include "mivo_base/mutex.hpp"

using namespace mivo;

namespace {

using Page = FeedPageBodies::Page;

// What a row expects: "-" for no page, else "<limit>" or "<limit> <cursor>".
QString shown(const std::optional<Page>& page) {
  if (!page) return QStringLiteral("-");
  QString text = QString::number(page->limit);
  if (page->cursor) text += QLatin1Char(' ') + QString::fromStdString(*page->cursor);
  return text;
}

// The bodies one watch was handed.
struct Seen {
  QStringList bodies;
  FeedPageBodies::Receiver receiver() {
    return [this](std::string_view body) {
      bodies.push_back(QString::fromUtf8(body.data(), qsizetype(body.size())));
    };
  }
};

constexpr std::string_view kFirst = "https://h/v2/bookmarks?limit=40&includeThumbnailReadUrls=false";
constexpr std::string_view kSecond =
    "https://h/v2/bookmarks?limit=100&includeThumbnailReadUrls=false&cursor=c%3A1";

}  // namespace

class FeedPageBodiesTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void feedPagesOfRequests_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QString>("page");
    QTest::newRow("the first page") << QByteArray("GET") << QByteArray(kFirst.data()) << QStringLiteral("40");
    QTest::newRow("a cursor, escaped")
        << QByteArray("GET") << QByteArray(kSecond.data()) << QStringLiteral("100 c:1");
    QTest::newRow("the cursor first")
        << QByteArray("GET") << QByteArray("http://h/v2/bookmarks?cursor=x&limit=3") << QStringLiteral("3 x");
    QTest::newRow("an empty cursor") << QByteArray("GET")
                                     << QByteArray("http://h/v2/bookmarks?limit=3&cursor=")
                                     << QStringLiteral("3 ");
    QTest::newRow("another method") << QByteArray("POST") << QByteArray(kFirst.data()) << QStringLiteral("-");
    QTest::newRow("a filtered list") << QByteArray("GET")
                                     << QByteArray("http://h/v2/bookmarks?limit=3&pinned=true")
                                     << QStringLiteral("-");
    QTest::newRow("one save") << QByteArray("GET") << QByteArray("http://h/v2/bookmarks/b1?limit=3")
                              << QStringLiteral("-");
    QTest::newRow("another list") << QByteArray("GET") << QByteArray("http://h/v2/notes?limit=3")
                                  << QStringLiteral("-");
    QTest::newRow("no size") << QByteArray("GET") << QByteArray("http://h/v2/bookmarks?cursor=x")
                             << QStringLiteral("-");
    QTest::newRow("a size that is no number")
        << QByteArray("GET") << QByteArray("http://h/v2/bookmarks?limit=3x") << QStringLiteral("-");
    QTest::newRow("two cursors") << QByteArray("GET")
                                 << QByteArray("http://h/v2/bookmarks?limit=3&cursor=a&cursor=b")
                                 << QStringLiteral("-");
    QTest::newRow("no query") << QByteArray("GET") << QByteArray("http://h/v2/bookmarks")
                              << QStringLiteral("-");
  }

  void feedPagesOfRequests() {
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, url);
    QFETCH(QString, page);
    QCOMPARE(shown(FeedPageBodies::pageOf(method.toStdString(), url.toStdString())), page);
  }

  // Each body goes once, to the first open watch of its page; failed answers and other pages'
  // bodies go nowhere.
  void aBodyGoesToTheFirstWatchOfItsPageOnce() {
    const auto bodies = std::make_shared<FeedPageBodies>();
    Seen first, second, other;
    const auto a = FeedPageBodies::watch(bodies, {std::nullopt, 40}, first.receiver());
    const auto b = FeedPageBodies::watch(bodies, {std::nullopt, 40}, second.receiver());
    const auto c = FeedPageBodies::watch(bodies, {std::string("c:1"), 40}, other.receiver());
    bodies->received("GET", kFirst, 500, "failed");
    bodies->received("GET", kSecond, 200, "another size");
    bodies->received("GET", kFirst, 200, "one");
    bodies->received("GET", kFirst, 200, "two");
    bodies->received("GET", kFirst, 200, "three");
    QCOMPARE(first.bodies, QStringList{"one"});
    QCOMPARE(second.bodies, QStringList{"two"});
    QVERIFY(other.bodies.isEmpty());
  }

  void noBodyAfterTheWatchEnded_data() {
    QTest::addColumn<bool>("destroyed");  // else ended by end()
    QTest::newRow("destroyed") << true;
    QTest::newRow("ended") << false;
  }

  void noBodyAfterTheWatchEnded() {
    QFETCH(bool, destroyed);
    const auto bodies = std::make_shared<FeedPageBodies>();
    Seen seen;
    std::optional<FeedPageBodies::Watch> watch =
        FeedPageBodies::watch(bodies, {std::nullopt, 40}, seen.receiver());
    if (destroyed)
      watch.reset();
    else
      watch->end();
    bodies->received("GET", kFirst, 200, "late");
    QVERIFY(seen.bodies.isEmpty());
    // The page's next watch gets the next body.
    const auto next = FeedPageBodies::watch(bodies, {std::nullopt, 40}, seen.receiver());
    bodies->received("GET", kFirst, 200, "next");
    QCOMPARE(seen.bodies, QStringList{"next"});
  }

  // A watch that ends while its body is being handed over ends only after the receiver returned.
  void anEndWaitsForTheHandOverUnderWay() {
    const auto bodies = std::make_shared<FeedPageBodies>();
    mivo_base::Mutex lock;
    mivo_base::CondVar changed;
    bool inside = false, release = false;
    std::atomic<bool> endedInside = false;
    std::atomic<bool> ended = false;
    std::optional<FeedPageBodies::Watch> watch =
        FeedPageBodies::watch(bodies, {std::nullopt, 40}, [&](std::string_view) {
          const mivo_base::MutexLock hold(lock);
          inside = true;
          changed.notify_all();
          changed.wait(lock, [&] { return release; });
          endedInside = ended.load();
        });
    std::thread transport([&] { bodies->received("GET", kFirst, 200, "body"); });
    {
      const mivo_base::MutexLock hold(lock);
      changed.wait(lock, [&] { return inside; });
    }
    std::thread ending([&] {
      watch->end();
      ended = true;
    });
    // The ending thread is given a moment to reach the end; it must not get past it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
      const mivo_base::MutexLock hold(lock);
      release = true;
      changed.notify_all();
    }
    transport.join();
    ending.join();
    QVERIFY(!endedInside);
    QVERIFY(ended);
  }
};

QTEST_GUILESS_MAIN(FeedPageBodiesTest)
#include "FeedPageBodiesTest.moc"
