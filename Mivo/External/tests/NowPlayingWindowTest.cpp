// The Now Playing page in the application as main.cpp composes it, against the real
// mivo-zuvaduv: the sidebar entry opens it, the song restored from the account's playback
// record fills the hero, and the music services sheet shows the failures of linking here
// (no Spotify key, no Apple Music on this computer). Screenshots go to
// <build>/screenshots/external-*.png.
#include <QQuickItem>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTest>

#include "App/tests/ComposedApp.hpp"
#include "External/ExternalComposition.hpp"
#include "External/MacMusicCoordinator.hpp"
#include "MainWindow/MainWindowController.hpp"

using namespace mivo;
using namespace mivo::testing;

namespace {

QString textOf(QQuickWindow* window, const char* name) {
  QObject* item = findObject(window->contentItem(), QString::fromLatin1(name));
  return item ? item->property("text").toString() : QString();
}

void click(QQuickWindow* window, const char* name) {
  QObject* button = findObject(window->contentItem(), QString::fromLatin1(name));
  QVERIFY2(button, name);
  QMetaObject::invokeMethod(button, "clicked");
}

}  // namespace

class NowPlayingWindowTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Basic")); }
  void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/|\\.qml"))); }

  void nowPlayingInTheComposedWindow() {
    RunningApp running;
    QVERIFY(running.serverRunning());
    DataComposition& data = running.composition->data();
    const std::optional<QString> account = await(data.api().currentAccount());
    QVERIFY(account);
    ResourceItem song;
    song.type = QStringLiteral("song");
    song.name = QStringLiteral("Slow Motion");
    song.subtitle = QStringLiteral("Night Owls");
    std::vector<CachedV2Record<MacMusicPlaybackCache>> records;
    records.push_back({QStringLiteral("current"), MacMusicPlaybackCache{song, MacMusicProvider::spotify, 1}});
    await(data.cache().replaceRecords(std::move(records), *account, QStringLiteral("music_playback")));

    QVERIFY(running.show());
    MainWindowController& window = running.composition->window();
    window.selectFromSidebar(QStringLiteral("nowPlaying"));
    QCOMPARE(window.contentPlace(), QStringLiteral("nowPlaying"));
    QTRY_VERIFY(findByType(running.window->contentItem(), "NowPlayingPage"));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(running.window, "heroName"), QStringLiteral("Slow Motion"), 15000);
    MacMusicCoordinator& music = *running.composition->external().music();
    QCOMPARE(music.selectedProvider(), MacMusicProvider::spotify);
    QVERIFY(!music.isPlaying());
    shoot(running.window, QStringLiteral("external-now-playing.png"));

    // Play without a linked service.
    click(running.window, "playPause");
    QTRY_COMPARE(textOf(running.window, "musicError"),
                 QStringLiteral("Link Spotify first. Apple Music is not available on this computer."));

    // The services sheet: Spotify has no key here, Apple Music does not exist here.
    click(running.window, "musicServicesButton");
    QTRY_VERIFY(findObject(running.window->contentItem(), QStringLiteral("musicServicesSheet"))
                    ->property("visible")
                    .toBool());
    click(running.window, "spotify-connect");
    QTRY_COMPARE_WITH_TIMEOUT(music.errorMessage().value_or(QString()),
                              QStringLiteral("Spotify has no API key yet. Add one in Connected services."),
                              15000);
    QTRY_VERIFY(!music.connectingProvider());
    shoot(running.window, QStringLiteral("external-music-services.png"));
    click(running.window, "appleMusic-connect");
    QTRY_COMPARE(music.errorMessage().value_or(QString()),
                 QStringLiteral("Apple Music is not available on this computer."));

    // Escape, as a person presses it, takes the sheet away.
    QObject* sheet = findObject(running.window->contentItem(), QStringLiteral("musicServicesSheet"));
    QTest::keyClick(running.window, Qt::Key_Escape);
    QTRY_VERIFY(!sheet->property("visible").toBool());
  }
};

QTEST_MAIN(NowPlayingWindowTest)
#include "NowPlayingWindowTest.moc"
