// The sign-in callback's way back: the desktop entry that makes this application the handler
// of "mivo:" links, a second process started with a callback handing it to the running
// instance over the single-instance socket, and the browser sign-in session taking it (or
// ending as cancelled after its time-out).
#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "External/UrlSchemeHandler.hpp"
#include "External/WebAuthSession.hpp"
#include "Shell/SingleInstanceGuard.hpp"
#include "TestSupport.hpp"

using namespace mivo;

class SchemeHandlerTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  void desktopEntry() {
    QTemporaryDir home;
    // The quotes in the path are there to exercise the escaping checked below.
    const UrlSchemeHandler handler{QStringLiteral("mivo"), QStringLiteral("/opt/My \"Apps\"/Mivo"),
                                   home.path(), false};
    QVERIFY(handler.install());
    QFile file(handler.desktopFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString entry = QString::fromUtf8(file.readAll());
    QVERIFY(entry.contains(QStringLiteral("MimeType=x-scheme-handler/mivo;\n")));
    // The whole path is quoted because it holds a space, and the quotes inside it are escaped with
    // a backslash. In a desktop entry %u stands for the one address being opened.
    QVERIFY(entry.contains(QStringLiteral("Exec=\"/opt/My \\\"Apps\\\"/Mivo\" %u\n")));
    QVERIFY(handler.desktopFilePath().endsWith(QStringLiteral("/applications/mivo-mivo-handler.desktop")));
  }

  void callbackFromASecondProcess() {
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("instance.sock"));
    InstanceActivationChannel channel(socket);
    // Must come before the second process starts, which would otherwise find no socket to hand its
    // address to.
    QVERIFY(channel.listen());
    // The opener only reports success, so no browser is started and the callback can come from the
    // second process alone.
    BrowserAuthSession session([](const QUrl&) { return true; });
    connect(&channel, &InstanceActivationChannel::openURLRequested, &session, &BrowserAuthSession::deliver);
    QSignalSpy activations(&channel, &InstanceActivationChannel::activationRequested);

    auto flow =
        session.authenticate(QUrl(QStringLiteral("https://accounts.test/authorize")), QStringLiteral("mivo"));
    // The flow is already waiting before anything awaits it, so a callback that arrives early is
    // not lost.
    QVERIFY(session.isWaiting());
    // The %2B shows whether the address survives the trip unchanged: decoded on the way, it would
    // turn into a plain plus sign and the comparison of encoded bytes below would fail.
    const QString callback = QStringLiteral("mivo://spotify-auth?code=abc%2B1&state=xyz");
    QProcess second;
    second.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--forward"), socket, callback});
    QVERIFY(second.waitForStarted());
    const auto result = mivo::testing::await(std::move(flow));
    // The process may have ended while the flow was awaited, and waitForFinished() returns false
    // for one that is no longer running.
    if (second.state() != QProcess::NotRunning) QVERIFY(second.waitForFinished());
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(result.outcome, WebAuthenticationSession::Outcome::callback);
    QCOMPARE(result.callback.toEncoded(), callback.toUtf8());
    // Handing over an address is reported as openURLRequested only, not as a plain activation too.
    QCOMPARE(activations.size(), 0);
    // Nothing waits now: a late callback is ignored.
    QVERIFY(!session.deliver(QUrl(callback)));
  }

  void flowsEnd() {
    // An opener that returns false ends the flow at once as notStarted.
    BrowserAuthSession noBrowser([](const QUrl&) { return false; });
    QCOMPARE(mivo::testing::await(
                 noBrowser.authenticate(QUrl(QStringLiteral("https://a.test")), QStringLiteral("mivo")))
                 .outcome,
             WebAuthenticationSession::Outcome::notStarted);
    BrowserAuthSession timed([](const QUrl&) { return true; }, 50);
    auto flow = timed.authenticate(QUrl(QStringLiteral("https://a.test")), QStringLiteral("mivo"));
    // The refused address leaves the flow waiting, so it is the 50 ms time-out that ends it as
    // cancelled.
    QVERIFY(!timed.deliver(QUrl(QStringLiteral("https://other.test/?code=1"))));  // another scheme
    QCOMPARE(mivo::testing::await(std::move(flow)).outcome, WebAuthenticationSession::Outcome::cancelled);
    // A new flow ends the one waiting.
    BrowserAuthSession twice([](const QUrl&) { return true; });
    auto first = twice.authenticate(QUrl(QStringLiteral("https://a.test")), QStringLiteral("mivo"));
    auto second = twice.authenticate(QUrl(QStringLiteral("https://a.test")), QStringLiteral("mivo"));
    QCOMPARE(mivo::testing::await(std::move(first)).outcome, WebAuthenticationSession::Outcome::cancelled);
    // Reaches the second flow, the only one still waiting.
    QVERIFY(twice.deliver(QUrl(QStringLiteral("mivo://spotify-auth?code=2"))));
    QCOMPARE(mivo::testing::await(std::move(second)).outcome, WebAuthenticationSession::Outcome::callback);
  }
};

// One executable plays both parts: callbackFromASecondProcess() starts it again with "--forward",
// the socket and the address. That case is settled before QTest sees the arguments, and its exit
// code tells the test whether the hand-over worked.
int main(int argc, char** argv) {
  // The second start of the application: hands the address over and leaves.
  if (argc == 4 && QByteArray(argv[1]) == "--forward") {
    QCoreApplication app(argc, argv);
    return InstanceActivationChannel::requestOpenURL(QString::fromLocal8Bit(argv[2]),
                                                     QUrl(QString::fromLocal8Bit(argv[3]), QUrl::StrictMode))
               ? 0
               : 1;
  }
  QCoreApplication app(argc, argv);
  SchemeHandlerTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "SchemeHandlerTest.moc"
