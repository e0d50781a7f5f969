// The feed pager's pages fetched ahead: asked for while the receiver works, handed on in feed
// order and once each, a failing page ending the run after the pages before it, the limit's
// last request asking only for the rest, against a scripted server.
#include <qcoro/qcorotimer.h>

#include <QTest>
#include <chrono>

#include "Data/V2BookmarkAPI.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QByteArray preview(const QByteArray& id) {
  return "{\"id\":\"" + id +
         "\",\"displayTitle\":\"T\",\"sourcePlatform\":\"web\",\"isTextOnly\":false,\"status\":\"ready\","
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
// `repeatsOnPage` lists the first item of the page before it again in place of its own last.
struct Feed {
  int pages = 5;
  int perPage = 3;
  int failing = -1;
  int repeatsOnPage = -1;

  ScriptedAnswer answer(const RecordedRequest& request) const {
    const int page = pageOf(request);
    if (page == failing)
      return ScriptedAnswer{500, "{\"error\":{\"code\":\"internal\",\"message\":\"down\"}}"};
    QByteArray items;
    const int size = std::min(perPage, askedSize(request)) - (page == repeatsOnPage ? 1 : 0);
    for (int i = 0; i < size; ++i)
      items += (i ? "," : "") + preview("p" + QByteArray::number(page) + "-" + QByteArray::number(i));
    if (page == repeatsOnPage) items += "," + preview("p" + QByteArray::number(page - 1) + "-0");
    const QByteArray paging = page + 1 < pages
                                  ? ",\"paging\":{\"nextCursor\":\"c" + QByteArray::number(page + 1) + "\"}"
                                  : QByteArray(",\"paging\":{}");
    return ScriptedAnswer{200, "{\"data\":[" + items + "]" + paging + "}"};
  }
};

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
    QTest::addColumn<QStringList>("handedOn");  // the items the receiver saw, in order
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("lastAsked");
    const QStringList all{"p0-0", "p0-1", "p0-2", "p1-0", "p1-1", "p1-2", "p2-0", "p2-1",
                          "p2-2", "p3-0", "p3-1", "p3-2", "p4-0", "p4-1", "p4-2"};
    QTest::newRow("the whole feed") << 100 << -1 << -1 << all << 5 << 3;
    // Nothing after the failing page is asked for or handed on.
    QTest::newRow("a failing page") << 100 << 2 << -1 << all.mid(0, 6) << 3 << 3;
    QTest::newRow("the first page failing") << 100 << 0 << -1 << QStringList() << 1 << 3;
    QStringList once = all;
    once.removeOne(QStringLiteral("p3-2"));
    QTest::newRow("an item repeated") << 100 << -1 << 3 << once << 5 << 3;
    // The last request asks for the rest only, and none follows it.
    QTest::newRow("the limit") << 7 << -1 << -1 << all.mid(0, 7) << 3 << 1;
  }

  void pagesHandedOnInOrderOnce() {
    QFETCH(int, limit);
    QFETCH(int, failing);
    QFETCH(int, repeatsOnPage);
    QFETCH(QStringList, handedOn);
    QFETCH(int, requests);
    QFETCH(int, lastAsked);
    const Feed feed{5, 3, failing, repeatsOnPage};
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
};

QTEST_GUILESS_MAIN(FeedPagesAheadTest)
#include "FeedPagesAheadTest.moc"
