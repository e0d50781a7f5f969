// The Picks page's service over the bookmark service and a real mivo-zuvaduv on loopback: the
// first visit (loading, empty, then the list with the first pick selected), the create sheet's
// request (trimmed, never public when self-hosted, listed first and not selected), a pick's
// detail resolving saves the library does not hold from the server (order, duplicates, an
// unknown id dropped), and the failures: a refresh over listed picks leaves a stale-data line, a
// failed create keeps the sheet with its message, an offline first visit is unavailable.
#include <QSignalSpy>
#include <QTest>

#include "Bookmarks/BookmarkService.hpp"
#include "Bookmarks/ServerBookmarkPorts.hpp"
#include "Data/BookmarkSQLiteStore.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProfileDataAPI.hpp"
#include "Picks/CreatePickForm.hpp"
#include "Picks/PicksService.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::await;
using mivo::testing::Environment;
using mivo::testing::kServerToken;
using mivo::testing::ServerProcess;

namespace {

struct Fixture {
  Fixture(const QString& baseURL, const std::optional<QString>& fingerprint) {
    env.useSelfHost(baseURL, fingerprint, kServerToken);
  }
  Environment env;
  V2DynamicAPI dynamic{*env.client};
  V2ProfileDataAPI profileAPI{dynamic, *env.client};
  ServerBookmarkProfileSource profile{profileAPI};
  BookmarkSQLiteStore cache{*env.cores, env.pool};
  BookmarkService bookmarks{{*env.client, cache, &profile, nullptr, nullptr}};
  PicksService picks{{bookmarks.pickLists(), bookmarks.writes(), bookmarks.list()}, [] { return true; }};
};

QStringList ids(const BookmarkRows& list) {
  QStringList out;
  for (const Bookmark& b : list) out << b.id();
  return out;
}

}  // namespace

class PicksServiceTest : public QObject {
  Q_OBJECT

 private slots:
  void picksOverTheServer() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    Fixture f(server.baseURL(), server.fingerprint());
    PicksService& picks = f.picks;

    // First visit, no picks on the server: loading, then empty.
    QCOMPARE(picks.form(), QStringLiteral("empty"));
    picks.appear();
    QCOMPARE(picks.form(), QStringLiteral("loading"));
    picks.appear();  // a second request while one runs does nothing
    QTRY_VERIFY_WITH_TIMEOUT(!picks.isLoading(), 15000);
    QCOMPARE(picks.form(), QStringLiteral("empty"));
    QCOMPARE(picks.countText(), QStringLiteral("0 curated lists"));
    QCOMPARE(picks.selectedPickId(), QString());

    // Create from the sheet: trimmed, not public when self-hosted, first in the list, not selected.
    CreatePickForm form;
    QVERIFY(!form.canCreate());
    form.setService(&picks);
    form.setProperty("title", QStringLiteral("  Weeknight dinners  "));
    form.setProperty("isPublic", true);
    QCOMPARE(form.property("emoji").toString(), QStringLiteral("✨"));
    QVERIFY(form.canCreate());
    QSignalSpy created(&form, &CreatePickForm::created);
    form.create();
    QVERIFY(form.isCreating() && !form.canCreate());
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, 15000);
    QCOMPARE(picks.count(), 1);
    QCOMPARE(picks.form(), QStringLiteral("list"));
    QCOMPARE(picks.countText(), QStringLiteral("1 curated list"));
    QCOMPARE(picks.selectedPickId(), QString());
    QVERIFY(!picks.detail()->hasPick());
    const QVariantList stored = await(f.dynamic.get(QStringLiteral("picks"))).toList();
    QCOMPARE(stored.size(), 1);
    const QVariantMap sent = stored.first().toMap();
    QCOMPARE(sent.value(QStringLiteral("title")), QVariant(QStringLiteral("Weeknight dinners")));
    QCOMPARE(sent.value(QStringLiteral("isPublic")), QVariant(false));
    QVERIFY(!sent.contains(QStringLiteral("description")) ||
            sent.value(QStringLiteral("description")).isNull());
    QCOMPARE(sent.value(QStringLiteral("emoji")), QVariant(QStringLiteral("✨")));

    // A pick of saves the library does not hold and outside items, made on the server.
    V2BookmarkAPI saves(*f.env.client);
    const QString soup =
        await(saves.createBookmark(QStringLiteral("https://example.com/soup"), std::nullopt)).id;
    const QString bread =
        await(saves.createBookmark(QStringLiteral("https://example.com/bread"), std::nullopt)).id;
    const QVariantMap body{
        {QStringLiteral("title"), QStringLiteral("Kitchen")},
        {QStringLiteral("emoji"), QStringLiteral("🍽️")},
        {QStringLiteral("isPublic"), false},
        {QStringLiteral("isSealed"), true},
        {QStringLiteral("itemCount"), 6},
        {QStringLiteral("bookmarkIds"), QStringList{bread, soup, QStringLiteral("no-such-save"), bread}},
        {QStringLiteral("externalItems"),
         QVariantList{QVariantMap{{QStringLiteral("itemId"), QStringLiteral("e1")},
                                  {QStringLiteral("source"), QStringLiteral("spotify")},
                                  {QStringLiteral("title"), QStringLiteral("Cooking playlist")},
                                  {QStringLiteral("url"), QStringLiteral("https://example.com/list")}}}}};
    await(f.dynamic.post(QStringLiteral("picks"), body));
    picks.load();
    QTRY_VERIFY_WITH_TIMEOUT(!picks.isLoading(), 15000);
    QCOMPARE(picks.loadError(), QString());
    QCOMPARE(picks.count(), 2);
    // The load selects the first pick, as listed by the server.
    QCOMPARE(picks.selectedPickId(), picks.model()->ids().first());
    const QString kitchen = picks.model()->data(picks.model()->index(0), PicksListModel::TitleRole) ==
                                    QVariant(QStringLiteral("Kitchen"))
                                ? picks.model()->ids().at(0)
                                : picks.model()->ids().at(1);
    // Open Kitchen afresh, even when the load already selected it and resolved its saves.
    if (picks.selectedPickId() == kitchen) {
      const QString other = picks.model()->ids().at(picks.model()->ids().at(0) == kitchen ? 1 : 0);
      picks.select(other);
      QTRY_VERIFY_WITH_TIMEOUT(!picks.detail()->isResolving(), 15000);
    }
    picks.select(kitchen);
    PickDetail& detail = *picks.detail();
    QCOMPARE(detail.title(), QStringLiteral("Kitchen"));
    QCOMPARE(detail.form(), QStringLiteral("loading"));
    QCOMPARE(detail.itemCount(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!detail.isResolving(), 15000);
    QCOMPARE(ids(detail.resolvedSaves()), QStringList({bread, soup, bread}));
    QCOMPARE(detail.itemCount(), 4);
    QCOMPARE(detail.resolver().peakInFlight(), 3);  // bread, soup and the unknown id, each once
    QCOMPARE(detail.data(detail.index(3), PickDetail::KindRole), QVariant(QStringLiteral("external")));
    QCOMPARE(detail.data(detail.index(3), PickDetail::HasDividerRole), QVariant(false));
    QCOMPARE(detail.properties().at(2).toMap().value(QStringLiteral("value")),
             QVariant(QStringLiteral("Sealed")));

    // The server goes away: a refresh over listed picks keeps them and says so.
    server.stop();
    picks.load();
    QTRY_VERIFY_WITH_TIMEOUT(!picks.isLoading(), 30000);
    QCOMPARE(picks.loadError(), QString::fromLatin1(PicksService::kLoadError));
    QCOMPARE(picks.form(), QStringLiteral("list"));
    QCOMPARE(picks.count(), 2);
    QCOMPARE(picks.staleText(), QStringLiteral("Showing saved picks. Check your connection and try again."));
    QCOMPARE(picks.selectedPickId(), kitchen);

    // A create that fails keeps the entries and says so; the next attempt clears the message.
    CreatePickForm failing;
    failing.setService(&picks);
    failing.setProperty("title", QStringLiteral("Offline"));
    failing.setProperty("emoji", picks.suggestedEmojis().at(2));
    failing.create();
    QTRY_VERIFY_WITH_TIMEOUT(!failing.isCreating(), 30000);
    QCOMPARE(failing.error(), QStringLiteral("Couldn't create pick. Try again."));
    QCOMPARE(failing.property("title").toString(), QStringLiteral("Offline"));
    QVERIFY(failing.canCreate());
    failing.create();
    QCOMPARE(failing.error(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!failing.isCreating(), 30000);
    QCOMPARE(picks.count(), 2);
  }

  void offlineFirstVisit() {
    ServerProcess server(kServerToken);
    QVERIFY2(server.start(), qPrintable(server.output()));
    const QString url = server.baseURL();
    const QString fingerprint = server.fingerprint();
    server.stop();
    Fixture f(url, fingerprint);
    f.picks.appear();
    QTRY_VERIFY_WITH_TIMEOUT(!f.picks.isLoading(), 30000);
    QCOMPARE(f.picks.form(), QStringLiteral("unavailable"));
    QCOMPARE(f.picks.loadError(), QStringLiteral("Check your connection and try again."));
    QCOMPARE(f.picks.staleText(), QString());
    f.picks.load();  // "Try Again" shows the loading form while it runs
    QCOMPARE(f.picks.form(), QStringLiteral("loading"));
    QCOMPARE(f.picks.loadError(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!f.picks.isLoading(), 30000);
    QCOMPARE(f.picks.form(), QStringLiteral("unavailable"));
  }
};

QTEST_GUILESS_MAIN(PicksServiceTest)
#include "PicksServiceTest.moc"
