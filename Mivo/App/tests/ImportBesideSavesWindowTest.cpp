// An import beside the user's own saves in the composed window, against the real mivo-zuvaduv and
// stand-in web hosts (no local AI): a bookmarks file with its own titles, one of them a dead
// link, is imported while enrichment is busy, and a save the user makes then is enriched before
// the import's waiting saves. The imported saves keep the file's titles (the page's title does
// not replace them, and the dead link keeps its own); the dead link waits, shown as queued. Then
// the network goes: saves imported now are tried again and again and wait, shown as queued, and
// nothing shows as failed. Then the application quits. A host that gives no answer rests alone
// while the saves imported after it are enriched.
#include <qcoro/qcorosignal.h>
#include <QFile>
#include <QHostAddress>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>

#include "Capture/ImportSheet.hpp"
#include "ComposedApp.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Enrichment/EnrichmentComposition.hpp"

using namespace mivo;
using namespace mivo::testing;
using namespace std::chrono_literals;

namespace {

// Holds the lookups of the held hosts until it opens.
class LookupGate : public QObject {
  Q_OBJECT
 public:
  void open() {
    opened = true;
    Q_EMIT opens();
  }
  bool opened = false;
 Q_SIGNALS:
  void opens();
};

// The web as the enrichment sees it: every host looked up (in order) and found at 127.0.0.1,
// unless the network is gone; the held hosts' lookups wait for the gate.
struct StandInWeb {
  QStringList lookups;
  QSet<QString> held;
  LookupGate gate;
  bool offline = false;

  int lookupsOf(const QString& host) const { return static_cast<int>(lookups.count(host)); }
  // `networkRetry` is the first rest of a host that gave no answer (doubling up to four times it).
  EnrichmentOptions options(std::chrono::milliseconds networkRetry = 100ms) {
    EnrichmentOptions options;
    options.resolver = [this](QString host) -> QCoro::Task<QList<QHostAddress>> {
      lookups << host;
      if (held.contains(host))
        while (!gate.opened) co_await qCoro(&gate, &LookupGate::opens);
      if (offline) co_return QList<QHostAddress>{};
      co_return QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)};
    };
    options.addresses = [](const QHostAddress& address) { return address.isLoopback(); };
    SelfHostEnrichmentWorker::Timing timing;
    timing.networkRetry = networkRetry;
    timing.networkRetryCeiling = 4 * networkRetry;
    options.timing = timing;
    return options;
  }
};

QVariantList serverSaves(DataComposition& app) {
  return await(V2DynamicAPI(app.api()).get(QStringLiteral("bookmarks"),
                                           {{QStringLiteral("limit"), QStringLiteral("50")}}))
      .toList();
}

// The server's save of `link`.
QVariantMap saveOf(DataComposition& app, const QString& link) {
  for (const QVariant& save : serverSaves(app))
    if (save.toMap().value(QStringLiteral("sourceOriginalSharedUrl")).toString() == link) return save.toMap();
  return {};
}

QString enrichmentOf(const QVariantMap& save) {
  return save.value(QStringLiteral("enrichment")).toMap().value(QStringLiteral("status")).toString();
}

// A bookmark HTML export of `links`, each with its title.
QString writeExport(const QDir& dir, const QString& name, const QList<QPair<QString, QString>>& links) {
  QFile file(dir.filePath(name));
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write("<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<DL><p>\n");
  for (const auto& [link, title] : links)
    file.write(QStringLiteral("<DT><A HREF=\"%1\">%2</A>\n").arg(link, title).toUtf8());
  file.write("</DL><p>\n");
  return file.fileName();
}

}  // namespace

class ImportBesideSavesWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void anImportBesideNewSavesAndWithoutANetwork() {
    FakeHttpServer site([](const RecordedRequest& r) {
      return ScriptedAnswer{
          200, "<html><head><title>The page's own title " + r.target + "</title></head></html>", "text/html"};
    });
    const ClosedPort dead;
    const QString port =
        QUrl(site.baseURL()).port() > 0 ? QString::number(QUrl(site.baseURL()).port()) : QString();
    const auto live = [&port](const QString& host, const QString& path) {
      return QStringLiteral("http://%1:%2/%3").arg(host, port, path);
    };
    const QString deadLink = QStringLiteral("http://dead.example:%1/gone").arg(dead.port());
    const QList<QPair<QString, QString>> imported{
        {live(QStringLiteral("tea.example"), QStringLiteral("tea")),
         QStringLiteral("Tea notes from the file")},
        {deadLink, QStringLiteral("A dead link's own title")},
        {live(QStringLiteral("trains.example"), QStringLiteral("trains")),
         QStringLiteral("Train timetables")}};
    const QString mine = live(QStringLiteral("mine.example"), QStringLiteral("mine"));

    StandInWeb web;
    web.held = {QStringLiteral("tea.example"), QStringLiteral("trains.example"),
                QStringLiteral("dead.example")};
    ComposedProfile profile;
    profile.compose = [&web](AppComposition::Options& options) { options.enrichment = web.options(); };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    SelfHostEnrichmentWorker& worker = running.composition->enrichment().worker();
    QTRY_VERIFY_WITH_TIMEOUT(worker.isRunning(), 15000);

    // The import, its first job held at its page's lookup; the user saves a link meanwhile.
    Q_EMIT running.shell->commands().showImport();
    QQuickItem* view = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((view = named(running.window, QStringLiteral("importView"))), 15000);
    ImportSheet& sheet = running.composition->importSheet();
    auto load = sheet.loadFile(writeExport(running.dir, QStringLiteral("bookmarks.html"), imported),
                               ImportSource::html);
    QTRY_COMPARE(sheet.count(), 3);
    QQuickItem* importAll = nullptr;
    QTRY_VERIFY(
        (importAll = findItem(
             view, [](QQuickItem* item) { return item->objectName() == QLatin1String("importAll"); })) &&
        importAll->isVisible());
    click(running.window, importAll);
    QTRY_COMPARE_WITH_TIMEOUT(sheet.result(), QStringLiteral("Imported 3 bookmarks"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(web.lookups.size() == 1, 30000);
    (void)await(running.composition->bookmarks().createBookmark(mine));
    QTRY_COMPARE_WITH_TIMEOUT(worker.pendingCount(), 4, 30000);
    web.gate.open();

    // The user's save goes before the import's waiting ones.
    QTRY_COMPARE_WITH_TIMEOUT(enrichmentOf(saveOf(*running.app, mine)), QStringLiteral("done"), 30000);
    QCOMPARE(web.lookups.at(1), QStringLiteral("mine.example"));
    QCOMPARE(saveOf(*running.app, mine).value(QStringLiteral("displayTitle")).toString(),
             QStringLiteral("The page's own title /mine"));
    // The imported saves keep their own titles; the dead link waits for its host.
    for (const auto& [link, title] : imported) {
      QTRY_VERIFY_WITH_TIMEOUT(
          !enrichmentOf(saveOf(*running.app, link)).isEmpty() ||
              saveOf(*running.app, link).value(QStringLiteral("status")) == QLatin1String("queued"),
          30000);
      const QVariantMap save = saveOf(*running.app, link);
      QCOMPARE(save.value(QStringLiteral("displayTitle")).toString(), title);
      QCOMPARE(save.value(QStringLiteral("status")).toString(),
               link == deadLink ? QStringLiteral("queued") : QStringLiteral("ready"));
      QCOMPARE(enrichmentOf(save), link == deadLink ? QString() : QStringLiteral("done"));
    }
    // The library shows the file's titles, and the dead link waiting.
    running.composition->window().closeSettings();
    for (const auto& [link, title] : imported)
      QTRY_VERIFY2_WITH_TIMEOUT(
          shownTexts(running.window->contentItem()).contains(title),
          qPrintable(shownTexts(running.window->contentItem()).join(QLatin1String(" | "))), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(shownTexts(running.window->contentItem()).contains(QStringLiteral("Queued")),
                             15000);

    // No network: the saves imported now are tried again and again, each more often than the
    // runs that used to write it as failed, and wait.
    web.offline = true;
    const QList<QPair<QString, QString>> offline{
        {live(QStringLiteral("maps.example"), QStringLiteral("maps")), QStringLiteral("Maps of the coast")},
        {live(QStringLiteral("songs.example"), QStringLiteral("songs")), QStringLiteral("Songs to learn")}};
    sheet.startOver();
    auto again =
        sheet.loadFile(writeExport(running.dir, QStringLiteral("offline.html"), offline), ImportSource::html);
    QTRY_COMPARE(sheet.count(), 2);
    sheet.startImport();
    QTRY_COMPARE_WITH_TIMEOUT(sheet.result(), QStringLiteral("Imported 2 bookmarks"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(web.lookupsOf(QStringLiteral("maps.example")) >= 4 &&
                                 web.lookupsOf(QStringLiteral("songs.example")) >= 4 &&
                                 web.lookupsOf(QStringLiteral("dead.example")) >= 4,
                             60000);
    for (const QVariant& save : serverSaves(*running.app)) {
      const QVariantMap m = save.toMap();
      QVERIFY2(enrichmentOf(m) != QLatin1String("failed"),
               qPrintable(m.value(QStringLiteral("id")).toString()));
      QVERIFY(
          !m.value(QStringLiteral("statusReason")).toString().startsWith(QLatin1String("enrichment_failed")));
    }
    for (const auto& [link, title] : offline) {
      QTRY_COMPARE_WITH_TIMEOUT(saveOf(*running.app, link).value(QStringLiteral("status")).toString(),
                                QStringLiteral("queued"), 15000);
      QCOMPARE(saveOf(*running.app, link).value(QStringLiteral("displayTitle")).toString(), title);
    }
    for (const auto& [link, title] : offline)
      QTRY_VERIFY_WITH_TIMEOUT(shownTexts(running.window->contentItem()).contains(title), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(shownTexts(running.window->contentItem()).count(QStringLiteral("Queued")) >= 3,
                             15000);
    QVERIFY(!shownTexts(running.window->contentItem()).contains(QStringLiteral("Failed")));
    QVERIFY(runUntilQuit([&running] { QVERIFY(chooseQuit(running.window)); }, 20000));
  }

  // A host that gives no answer rests alone: saves imported while it rests are enriched, and its
  // own waits, queued, without being tried again during its rest.
  void aSilentHostRestsAloneWhileOthersAnswer() {
    FakeHttpServer site([](const RecordedRequest& r) {
      return ScriptedAnswer{
          200, "<html><head><title>The page's own title " + r.target + "</title></head></html>", "text/html"};
    });
    const ClosedPort dead;
    const QString port = QString::number(QUrl(site.baseURL()).port());
    const QString deadLink = QStringLiteral("http://dead.example:%1/gone").arg(dead.port());
    const QList<QPair<QString, QString>> later{
        {QStringLiteral("http://tea.example:%1/tea").arg(port), QStringLiteral("Tea notes from the file")},
        {QStringLiteral("http://trains.example:%1/trains").arg(port), QStringLiteral("Train timetables")}};

    StandInWeb web;
    web.gate.open();
    ComposedProfile profile;
    profile.compose = [&web](AppComposition::Options& options) { options.enrichment = web.options(1h); };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    QVERIFY(running.show());
    SelfHostEnrichmentWorker& worker = running.composition->enrichment().worker();
    QTRY_VERIFY_WITH_TIMEOUT(worker.isRunning(), 15000);
    ImportSheet& sheet = running.composition->importSheet();
    const auto import = [&](const QString& name, const QList<QPair<QString, QString>>& links) {
      sheet.startOver();
      auto load = sheet.loadFile(writeExport(running.dir, name, links), ImportSource::html);
      QTRY_COMPARE(sheet.count(), links.size());
      sheet.startImport();
      QTRY_COMPARE_WITH_TIMEOUT(sheet.result(), QStringLiteral("Imported %1 bookmarks").arg(links.size()),
                                30000);
    };

    // The dead link's host gives no answer and rests for an hour.
    import(QStringLiteral("dead.html"), {{deadLink, QStringLiteral("A dead link's own title")}});
    QTRY_COMPARE_WITH_TIMEOUT(web.lookupsOf(QStringLiteral("dead.example")), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(saveOf(*running.app, deadLink).value(QStringLiteral("status")).toString(),
                              QStringLiteral("queued"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(worker.pendingCount(), 1, 15000);
    // The saves imported now go on meanwhile.
    import(QStringLiteral("later.html"), later);
    for (const auto& [link, title] : later) {
      QTRY_COMPARE_WITH_TIMEOUT(enrichmentOf(saveOf(*running.app, link)), QStringLiteral("done"), 30000);
      QCOMPARE(saveOf(*running.app, link).value(QStringLiteral("displayTitle")).toString(), title);
    }
    const QVariantMap waiting = saveOf(*running.app, deadLink);
    QCOMPARE(waiting.value(QStringLiteral("status")).toString(), QStringLiteral("queued"));
    QCOMPARE(waiting.value(QStringLiteral("displayTitle")).toString(),
             QStringLiteral("A dead link's own title"));
    QCOMPARE(web.lookupsOf(QStringLiteral("dead.example")), 1);
  }
};

QTEST_MAIN(ImportBesideSavesWindowTest)
#include "ImportBesideSavesWindowTest.moc"
