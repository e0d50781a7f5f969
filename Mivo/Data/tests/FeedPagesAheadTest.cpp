// The feed pager's pages fetched ahead: asked for while the receiver works, handed on in feed
// order and once each, a failing page ending the run after the pages before it, the limit's
// last request asking only for the rest, a request sent on the raw body's cursor standing only
// where the decoded page bears it out, against a scripted server.
#include <qcoro/qcorotimer.h>

#include <QTest>
#include <algorithm>
#include <chrono>
#include <set>

#include "Data/FeedPageBodies.hpp"
#include "Data/OffMain.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "HookedCores.hpp"
#include "TestSupport.hpp"
#include "mivo_base/mutex.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QByteArray preview(const QByteArray& id, const QByteArray& title = "T") {
  return "{\"id\":\"" + id + "\",\"displayTitle\":\"" + title +
         "\",\"sourcePlatform\":\"web\",\"isTextOnly\":false,\"status\":\"ready\","
         "\"thumbnail\":{\"width\":640},\"evidence\":{\"chunkCount\":1,\"version\":2},\"tags\":[],"
         "\"savedAt\":\"2024-01-01T00:00:00Z\",\"sortAt\":\"2024-01-01T00:00:00Z\","
         "\"createdAt\":\"2024-01-01T00:00:00Z\",\"updatedAt\":\"2024-01-01T00:00:00Z\","
         "\"entities\":{},\"resources\":[]}";
}

// Which page a feed request asks for: its cursor "c<n>", none for the first.
int pageOf(const RecordedRequest& request) {
  const qsizetype at = request.target.indexOf("cursor=c");
  return at < 0 ? 0 : request.target.mid(at + 8).split('&').first().toInt();
}

int askedSize(const RecordedRequest& request) {
  const qsizetype at = request.target.indexOf("limit=");
  return request.target.mid(at + 6).split('&').first().toInt();
}

// A feed of `pages` pages of `perPage` items ("p<page>-<item>"), page `failing` answered 500; page
// `repeatsOnPage` lists the first item of the page before it again in place of its own last; the
// first item of page `decoyOnPage` has a title that quotes a paging object naming the last page.
struct Feed {
  int pages = 5;
  int perPage = 3;
  int failing = -1;
  int repeatsOnPage = -1;
  int decoyOnPage = -1;

  ScriptedAnswer answer(const RecordedRequest& request) const {
    const int page = pageOf(request);
    if (page == failing)
      return ScriptedAnswer{500, "{\"error\":{\"code\":\"internal\",\"message\":\"down\"}}"};
    QByteArray items;
    const int size = std::min(perPage, askedSize(request)) - (page == repeatsOnPage ? 1 : 0);
    const QByteArray decoy =
        "\\\"},\\\"paging\\\":{\\\"nextCursor\\\":\\\"c" + QByteArray::number(pages - 1) + "\\\"}";
    for (int i = 0; i < size; ++i)
      items += (i ? "," : "") + preview("p" + QByteArray::number(page) + "-" + QByteArray::number(i),
                                        page == decoyOnPage && i == 0 ? decoy : QByteArray("T"));
    if (page == repeatsOnPage) items += "," + preview("p" + QByteArray::number(page - 1) + "-0");
    const QByteArray paging = page + 1 < pages
                                  ? ",\"paging\":{\"nextCursor\":\"c" + QByteArray::number(page + 1) + "\"}"
                                  : QByteArray(",\"paging\":{}");
    return ScriptedAnswer{200, "{\"data\":[" + items + "]" + paging + "}"};
  }
};

// The page a feed request the core sends asks for: its cursor "c<n>", none for the first.
int pageOfURL(const std::string& url) {
  const std::optional<FeedPageBodies::Page> page = FeedPageBodies::pageOf("GET", url);
  return page && page->cursor ? std::stoi(page->cursor->substr(1)) : 0;
}

// Holds the answer of page `held` back from the core's decode until a request for the page after
// it has begun (for at most 10 s); whether one began meanwhile is kept.
class HeldPage {
 public:
  explicit HeldPage(int held) : held_(held) {}

  CoreRequestHooks hooks() {
    return {[this](const MivoCore::FfiHttpRequest& request) {
              const mivo_base::MutexLock hold(lock_);
              begun_.insert(pageOfURL(request.url));
              changed_.notify_all();
            },
            [this](const MivoCore::FfiHttpRequest& request, const MivoCore::FfiHttpResponse&) {
              if (pageOfURL(request.url) != held_) return;
              const mivo_base::MutexLock hold(lock_);
              nextBegunWhileHeld_ =
                  changed_.wait_for(lock_, std::chrono::seconds(10),
                                    [this]() REQUIRES(lock_) { return begun_.contains(held_ + 1); });
            }};
  }

  bool nextBegunWhileHeld() {
    const mivo_base::MutexLock hold(lock_);
    return nextBegunWhileHeld_;
  }

 private:
  const int held_;
  mivo_base::Mutex lock_;
  mivo_base::CondVar changed_;
  std::set<int> begun_ GUARDED_BY(lock_);
  bool nextBegunWhileHeld_ GUARDED_BY(lock_) = false;
};

// The ids a run of pages of 3 up to `limit` hands on, in order.
QStringList handedOn(V2ProductionAPIClient& client, int limit) {
  V2BookmarkAPI api(client);
  QStringList seen;
  await(api.loadBookmarkPages(limit, 3, 3, [&](std::vector<V2BookmarkPreviewDTO> fresh) -> QCoro::Task<void> {
    for (const auto& item : fresh) seen.push_back(item.id);
    co_return;
  }));
  return seen;
}

int feedRequests(const FakeHttpServer& server) {
  int count = 0;
  for (const RecordedRequest& request : server.requests)
    if (request.target.startsWith("/v2/bookmarks")) ++count;
  return count;
}

}  // namespace

class FeedPagesAheadTest : public QObject {
  Q_OBJECT

 private slots:
  // While the receiver still works on the first page, the pages after it are asked for.
  void pagesAreAskedForWhileTheReceiverWorks() {
    const Feed feed{6, 2};
    FakeHttpServer server([&feed](const RecordedRequest& request) { return feed.answer(request); });
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, kServerToken);
    V2BookmarkAPI api(*env.client);
    int askedDuringFirst = 0;
    bool first = true;
    const auto all = await(api.loadBookmarks(100, 2, 2, [&](const auto&) -> QCoro::Task<void> {
      if (!std::exchange(first, false)) co_return;
      for (int i = 0; i < 2000 && feedRequests(server) < feed.pages; ++i)
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
      askedDuringFirst = feedRequests(server);
    }));
    QCOMPARE(askedDuringFirst, feed.pages);
    QCOMPARE(all.size(), std::size_t(12));
    QCOMPARE(feedRequests(server), feed.pages);
    env.endRequests();
  }

  void pagesHandedOnInOrderOnce_data() {
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("failing");
    QTest::addColumn<int>("repeatsOnPage");
    QTest::addColumn<int>("decoyOnPage");
    QTest::addColumn<QStringList>("handedOn");  // the items the receiver saw, in order
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("lastAsked");
    const QStringList all{"p0-0", "p0-1", "p0-2", "p1-0", "p1-1", "p1-2", "p2-0", "p2-1",
                          "p2-2", "p3-0", "p3-1", "p3-2", "p4-0", "p4-1", "p4-2"};
    QTest::newRow("the whole feed") << 100 << -1 << -1 << -1 << all << 5 << 3;
    // Nothing after the failing page is asked for or handed on.
    QTest::newRow("a failing page") << 100 << 2 << -1 << -1 << all.mid(0, 6) << 3 << 3;
    QTest::newRow("the first page failing") << 100 << 0 << -1 << -1 << QStringList() << 1 << 3;
    QStringList once = all;
    once.removeOne(QStringLiteral("p3-2"));
    QTest::newRow("an item repeated") << 100 << -1 << 3 << -1 << once << 5 << 3;
    // The last request asks for the rest only, and none follows it.
    QTest::newRow("the limit") << 7 << -1 << -1 << -1 << all.mid(0, 7) << 3 << 1;
    // A cursor quoted in an item's text sends no request.
    QTest::newRow("a title quoting a cursor") << 100 << -1 << -1 << 1 << all << 5 << 3;
  }

  void pagesHandedOnInOrderOnce() {
    QFETCH(int, limit);
    QFETCH(int, failing);
    QFETCH(int, repeatsOnPage);
    QFETCH(int, decoyOnPage);
    QFETCH(QStringList, handedOn);
    QFETCH(int, requests);
    QFETCH(int, lastAsked);
    const Feed feed{5, 3, failing, repeatsOnPage, decoyOnPage};
    FakeHttpServer server([&feed](const RecordedRequest& request) { return feed.answer(request); });
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, kServerToken);
    V2BookmarkAPI api(*env.client);
    QStringList seen;
    std::optional<int> status;
    try {
      await(api.loadBookmarkPages(limit, 3, 3,
                                  [&](std::vector<V2BookmarkPreviewDTO> fresh) -> QCoro::Task<void> {
                                    for (const auto& item : fresh) seen.push_back(item.id);
                                    co_return;
                                  }));
    } catch (const MivoCore::MivoError& error) {
      status = static_cast<int>(error.status());
    }
    QCOMPARE(seen, handedOn);
    QCOMPARE(status, failing < 0 ? std::nullopt : std::optional<int>(500));
    QCOMPARE(feedRequests(server), requests);
    QCOMPARE(askedSize(server.requests.last()), lastAsked);
    env.endRequests();
  }

  // The next page is asked for on the raw body of the one before, while the core still holds that
  // page undecoded.
  void theNextPageIsAskedForBeforeThePageIsDecoded() {
    const Feed feed{3, 3};
    FakeHttpServer server([&feed](const RecordedRequest& request) { return feed.answer(request); });
    HeldPage held(0);
    Environment env(hookedCores(held.hooks()));
    env.useSelfHost(server.baseURL(), std::nullopt, kServerToken);
    const QStringList seen = handedOn(*env.client, 100);
    QVERIFY(held.nextBegunWhileHeld());
    QCOMPARE(seen, QStringList({"p0-0", "p0-1", "p0-2", "p1-0", "p1-1", "p1-2", "p2-0", "p2-1", "p2-2"}));
    QCOMPARE(feedRequests(server), feed.pages);
    env.endRequests();
  }

  // The page after the second goes out on the second's raw body (held back from the decode until
  // it has), asking for the one item the limit leaves were every item new; the second repeats
  // one, so two are left: that request is dropped and the page asked for again with two, after
  // which the limit is reached.
  void aRequestOnAGuessThePageDoesNotBearOutIsSentAgain() {
    const Feed feed{5, 3, -1, 1};
    FakeHttpServer server([&feed](const RecordedRequest& request) { return feed.answer(request); });
    HeldPage held(1);
    Environment env(hookedCores(held.hooks()));
    env.useSelfHost(server.baseURL(), std::nullopt, kServerToken);
    const QStringList seen = handedOn(*env.client, 7);
    QVERIFY(held.nextBegunWhileHeld());
    QCOMPARE(seen, QStringList({"p0-0", "p0-1", "p0-2", "p1-0", "p1-1", "p2-0", "p2-1"}));
    // Both requests for the third page reach the server (the dropped one's answer is let go).
    QTRY_COMPARE(feedRequests(server), 4);
    QList<int> lastPageAsked;
    for (const RecordedRequest& request : server.requests) {
      QVERIFY(pageOf(request) <= 2);
      if (pageOf(request) == 2) lastPageAsked.push_back(askedSize(request));
    }
    std::sort(lastPageAsked.begin(), lastPageAsked.end());
    QCOMPARE(lastPageAsked, QList<int>({1, 2}));
    env.endRequests();
  }

  // The core's own feed requests are the pages the bodies are watched by: each answer reaches the
  // watch of its cursor and size as the server sent it, and no other.
  void theCoreFeedAnswersReachTheWatchOfTheirPage() {
    const Feed feed{3, 3};
    FakeHttpServer server([&feed](const RecordedRequest& request) { return feed.answer(request); });
    Environment env;
    env.useSelfHost(server.baseURL(), std::nullopt, kServerToken);
    const std::shared_ptr<FeedPageBodies>& bodies = env.cores->pageBodies();
    mivo_base::Mutex lock;
    QList<QByteArray> first, second, otherSize;
    const auto keep = [&lock](QList<QByteArray>& into) {
      return [&lock, &into](std::string_view body) {
        const mivo_base::MutexLock hold(lock);
        into.push_back(QByteArray(body.data(), qsizetype(body.size())));
      };
    };
    const auto a = FeedPageBodies::watch(bodies, {std::nullopt, 3}, keep(first));
    const auto b = FeedPageBodies::watch(bodies, {std::string("c1"), 3}, keep(second));
    const auto c = FeedPageBodies::watch(bodies, {std::string("c1"), 2}, keep(otherSize));
    auto core = env.cores->sharedCoreClient();
    await(offMain(env.pool, [core] {
      (void)core->loadFeed(std::nullopt, 3, false);
      (void)core->loadFeed(std::string("c1"), 3, false);
    }));
    const mivo_base::MutexLock hold(lock);
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(first, QList<QByteArray>{feed.answer(server.requests.at(0)).body});
    QCOMPARE(second, QList<QByteArray>{feed.answer(server.requests.at(1)).body});
    QVERIFY(otherSize.isEmpty());
    env.endRequests();
  }
};

QTEST_GUILESS_MAIN(FeedPagesAheadTest)
#include "FeedPagesAheadTest.moc"
