// The film, book and song rows of a save's detail page in the application as main.cpp composes
// it, against the real mivo-zuvaduv with a loopback stub standing in for TMDB, Google Books
// and Spotify (the user's own keys): the rows show the save's film, book and song with the
// artwork the lookups found, a song's play button reports that no music service is linked,
// and the library's recent resources take their artwork from the same lookups. Screenshots go to
// <build>/screenshots/external-*.png.
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "Bookmarks/BookmarkService.hpp"
#include "Data/V2BookmarkAPI.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2LibraryDataAPI.hpp"
#include "External/ExternalMetadataService.hpp"
#include "External/MacMusicCoordinator.hpp"
#include "External/SaveMediaModel.hpp"
#include "ExternalStubs.hpp"
#include "Library/LibraryPageModel.hpp"
#include "Library/ResourceLibraryServices.hpp"
#include "MainWindow/MainWindowController.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QByteArray artworkPNG(QColor color, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QPainter painter(&image);
  painter.setPen(QPen(Qt::white, 6));
  painter.drawEllipse(
      QRect(QPoint(0, 0), size)
          .adjusted(size.width() / 5, size.height() / 4, -size.width() / 5, -size.height() / 4));
  painter.end();
  return mivo::testing::pngBytes(image);
}

}  // namespace

class MediaRowsWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void mediaRowsOnTheDetailPage() {
    ExternalStub stub;
    const QString host = stub.host();
    stub.on("/3/search/", 200, R"({"results":[
        {"id":329865,"title":"Arrival","release_date":"2016-11-10","poster_path":"/arrival.png"}],
        "total_results":1,"total_pages":1})");
    stub.on("/books/v1/volumes", 200,
            QString::fromLatin1(R"({"items":[{"id":"b1","volumeInfo":{
        "title":"Dune","authors":["Frank Herbert"],"imageLinks":{"smallThumbnail":"%1/covers/dune.png"}}}]})")
                .arg(host)
                .toUtf8());
    stub.on("/api/token", 200, R"({"access_token":"app","expires_in":3600})");
    stub.on("/v1/search", 200,
            QString::fromLatin1(R"({"tracks":{"items":[{"id":"t1","name":"A Case of You",
        "artists":[{"name":"Joni Mitchell"}],"album":{"name":"Blue","images":[{"url":"%1/art/blue.png"}]},
        "external_urls":{"spotify":"https:\/\/open.example\/track\/t1"}}]}})")
                .arg(host)
                .toUtf8());
    stub.on("/t/p/w500/", [](const RecordedRequest&) {
      return ScriptedAnswer(200, artworkPNG(QColor(0x2f, 0x4f, 0x7f), {200, 300}), "image/png");
    });
    stub.on("/art/", [](const RecordedRequest&) {
      return ScriptedAnswer(200, artworkPNG(QColor(0x3a, 0x6e, 0xa5), {240, 240}), "image/png");
    });
    stub.on("/covers/", [](const RecordedRequest&) {
      return ScriptedAnswer(200, artworkPNG(QColor(0x8a, 0x5a, 0x2b), {200, 300}), "image/png");
    });

    ComposedProfile profile;
    profile.configure = [&host](UserDefaults& defaults) { pointOutsideServicesAt(defaults, host); };
    RunningApp running(profile);
    QVERIFY(running.serverRunning());
    SelfHostSecretStore& secrets = running.app->secrets();
    for (const auto& [account, value] :
         {std::pair{kTMDBKeyAccount, "tmdb-key"}, std::pair{kGoogleBooksKeyAccount, "books-key"},
          std::pair{kSpotifyClientIDAccount, "client"}, std::pair{kSpotifyClientSecretAccount, "secret"}})
      QVERIFY(secrets.keychainWriteDelete(QString::fromLatin1(value), QString::fromLatin1(account)));

    V2BookmarkAPI saves(running.app->api());
    const QString id =
        await(saves.createBookmark(QStringLiteral("https://example.com/weekend/picks"), std::nullopt)).id;
    // The library reads the document's resources, the detail page those of its details.
    const QVariantList resources{QVariantMap{{"name", "Arrival"}, {"type", "movie"}},
                                 QVariantMap{{"name", "Dune"}, {"type", "book"}},
                                 QVariantMap{{"name", "A Case of You"}, {"type", "song"}},
                                 QVariantMap{{"name", "Time Out Market"}, {"type", "place"}}};
    await(running.app->dynamicAPI().patch(
        QStringLiteral("bookmarks/") + id,
        QVariantMap{{"title", QStringLiteral("What to watch, read and hear this weekend")},
                    {"category", QStringLiteral("Entertainment")},
                    {"resources", resources},
                    {"details", QVariantMap{{"resources", resources}}}}));
    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    BookmarkService& service = running.composition->bookmarks();
    QTRY_COMPARE_WITH_TIMEOUT(service.bookmarks().size(), size_t(1), 20000);
    window.openBookmarkInAllSaves(id);

    QQuickItem* rows = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((rows = named(running.window, QStringLiteral("saveMediaRows"))), 15000);
    auto* media = rows->property("model").value<SaveMediaModel*>();
    QVERIFY(media);
    QTRY_COMPARE_WITH_TIMEOUT(media->count(), 3, 15000);
    QStringList kinds;
    for (int row = 0; row < media->count(); ++row)
      kinds << media->data(media->index(row), SaveMediaModel::KindRole).toString();
    QCOMPARE(kinds, (QStringList{"Film", "Book", "Song"}));
    auto image = [media](int row) {
      return media->data(media->index(row), SaveMediaModel::ImageRole).toString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(image(0), host + QStringLiteral("/t/p/w500/arrival.png"), 15000);
    QTRY_COMPARE_WITH_TIMEOUT(image(2), host + QStringLiteral("/art/blue.png"), 15000);
    // The configured loopback books host serves plain http, and its covers keep that scheme.
    QTRY_COMPARE_WITH_TIMEOUT(image(1), host + QStringLiteral("/covers/dune.png"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(!media->isLoading(), 15000);
    QVERIFY(rows->property("visible").toBool());
    // The rows scrolled into view, with the artwork loaded.
    auto* scroller = named(running.window, QStringLiteral("detailScroller"));
    QQuickItem* slot = named(running.window, QStringLiteral("detailMediaRows"));
    QVERIFY(scroller && slot);
    auto* content = scroller->property("contentItem").value<QQuickItem*>();
    scroller->setProperty("contentY", std::max(0.0, slot->mapToItem(content, QPointF()).y() - 220));
    // Each row's artwork is fetched from the stub.
    for (const QByteArray& path : {QByteArrayLiteral("/t/p/w500/arrival.png"),
                                   QByteArrayLiteral("/covers/dune.png"), QByteArrayLiteral("/art/blue.png")})
      QTRY_VERIFY2_WITH_TIMEOUT(!stub.requestsTo(path).isEmpty(), path.constData(), 15000);
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("external-detail-media-rows.png")));

    // The song plays through the music coordinator, which has no linked service here, and Apple
    // Music is not available on this computer.
    QQuickItem* play = named(running.window, QStringLiteral("playMedia-2"));
    QVERIFY(play);
    QMetaObject::invokeMethod(play, "clicked");
    QTRY_COMPARE(media->playError(), MacMusicCoordinator::notLinkedWithoutAppleMusic());

    // The library's recent resources take the artwork the lookups found.
    const QString owner = await(running.app->api().currentAccount()).value_or(QString());
    ResourceLibraryServices* library = qmlForeignInstance<ResourceLibraryServices>(&running.engine);
    QVERIFY(library && library->library());
    const V2LibrarySnapshot snapshot = await(library->library()->loadSnapshot(owner, 20, true));
    QString filmArt;
    for (const V2LibraryResourceItem& item : snapshot.recentResources)
      if (item.name() == QLatin1String("Arrival"))
        filmArt = item.fields.value(QStringLiteral("imageUrl")).toString();
    QCOMPARE(filmArt, host + QStringLiteral("/t/p/w500/arrival.png"));

    // The Library page shows the artwork the lookups found on the configured hosts.
    window.selectFromSidebar(QStringLiteral("collection"));
    QQuickItem* libraryView = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (libraryView = findByType(running.window->contentItem(), "ProductionLibraryView")), 15000);
    auto* page = libraryView->property("model").value<LibraryPageModel*>();
    QVERIFY(page);
    const auto pageArt = [page](const QString& name) {
      for (const QVariant& row : page->rows())
        if (row.toMap().value(QStringLiteral("name")).toString() == name)
          return row.toMap().value(QStringLiteral("imageUrl")).toString();
      return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(pageArt(QStringLiteral("Arrival")),
                              host + QStringLiteral("/t/p/w500/arrival.png"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(pageArt(QStringLiteral("Dune")), host + QStringLiteral("/covers/dune.png"),
                              20000);
    QTRY_COMPARE_WITH_TIMEOUT(pageArt(QStringLiteral("A Case of You")),
                              host + QStringLiteral("/art/blue.png"), 20000);
    QVERIFY(saveSettledScreenshot(running.window, QStringLiteral("external-library-artwork.png")));
  }
};

QTEST_MAIN(MediaRowsWindowTest)
#include "MediaRowsWindowTest.moc"
