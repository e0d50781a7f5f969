// The sign-in window in a real web view under a display: the Instagram window opens on its
// sign-in page (served by a local HTTPS stub that the web engine reaches in the site's place),
// the page's cookies reach the shared profile (made by the sign-in web engine plugin, as the
// application loads it), and Done writes the cookie file with the right lines and an owner-only
// mode; clearing the logins empties the store, and a cookie that lands after it with no window
// open goes too; a screenshot of the window is written.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QNetworkCookie>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWebEngineProfile>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <algorithm>
#include <string>
#include <vector>

#include "Data/QmlInstance.hpp"
#include "Design/Theme.hpp"
#include "Ingest/IngestCookieFile.hpp"
#include "Ingest/SelfHostIngestLoginModel.hpp"
#include "Ingest/SignInWebEngine.hpp"
#include "Ingest/SignInWindowPresenter.hpp"
#include "IngestTestSupport.hpp"
#include "Platform/UserDefaults.hpp"
#include "SettledFrame.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::HttpsStub;
using mivo::testing::StubAnswer;
using mivo::testing::StubRequest;

class SignInWindowTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void doneWritesThePagesCookies() {
    // The sign-in page sets a cookie of its own host; the site's login cookies reach the shared
    // profile's store as the site would set them.
    HttpsStub site([](const StubRequest&) {
      return StubAnswer{200,
                        "<html><body style='font:20px sans-serif'><h1>Instagram sign-in</h1>"
                        "<form><input placeholder='Phone number, username or email'></form></body></html>",
                        {{"Content-Type", "text/html"}, {"Set-Cookie", "visit=1; Path=/; Max-Age=86400"}}};
    });
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("d.ini"));
    SignInWebEngineLoader loader;
    const std::unique_ptr<SignInWebStore> store =
        loader.engine().openStore(QString::fromLatin1(kSignInDataStoreIdentifier),
                                  QString::fromLatin1(kSignInUserAgent), dir.filePath("web"));
    auto* profile = qobject_cast<QQuickWebEngineProfile*>(store->profile());
    QVERIFY(profile);
    QCOMPARE(profile->storageName(), QString::fromLatin1(kSignInDataStoreIdentifier));
    QVERIFY(!profile->isOffTheRecord());
    QQmlEngine engine;
    Theme theme{false};
    provideToQml(engine, theme);
    const QString cookiePath = ingestCookieFilePath(dir.path());
    QUrl page = site.origin();
    page.setPath(QStringLiteral("/accounts/login/"));
    SelfHostIngestLoginModel model({defaults,
                                    [&]() -> SignInWebStore& { return *store; },
                                    cookiePath,
                                    {},
                                    [&engine](SignInWindowController& c) { presentSignInWindow(engine, c); },
                                    [page](SignInPlatform) { return page; }});
    model.signIn(QStringLiteral("instagram"));
    SignInWindowController* controller = model.window(SignInPlatform::instagram);
    QVERIFY(controller);
    auto* window = controller->findChild<QQuickWindow*>();
    QVERIFY(window);
    QTRY_VERIFY(window->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(controller->statusText().endsWith(QStringLiteral("  ·  127.0.0.1")), 60000);
    QCOMPARE(site.requests.value(0).path, QByteArray("/accounts/login/"));
    QCOMPARE(site.requests.value(0).headers.value("user-agent"), QByteArray(kSignInUserAgent));
    for (const char* line :
         {"sessionid=abc123; Domain=.instagram.com; Path=/; Secure; HttpOnly; Max-Age=86400",
          "csrftoken=tok; Domain=.instagram.com; Path=/; Secure; Max-Age=86400"}) {
      const auto cookies = QNetworkCookie::parseCookies(line);
      profile->cookieStore()->setCookie(cookies.first(), QUrl("https://www.instagram.com/"));
    }
    QVERIFY(mivo::testing::saveSettledScreenshot(window, QStringLiteral("ingest-sign-in-window.png")));

    auto* done = window->findChild<QQuickItem*>(QStringLiteral("signInDone"));
    QVERIFY(done);
    QMetaObject::invokeMethod(done, "clicked");
    QTRY_VERIFY_WITH_TIMEOUT(model.message().startsWith(QStringLiteral("Saved 2 cookies for Instagram.")),
                             20000);
    QFile file(cookiePath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains(QRegularExpression(
                 "\n#HttpOnly_\\.instagram\\.com\tTRUE\t/\tTRUE\t\\d+\tsessionid\tabc123\n")),
             qPrintable(text));
    QVERIFY2(text.contains(QRegularExpression("\n\\.instagram\\.com\tTRUE\t/\tTRUE\t\\d+\tcsrftoken\ttok\n")),
             qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("visit")));
    struct stat st{};
    QCOMPARE(::stat(QFile::encodeName(cookiePath).constData(), &st), 0);
    QCOMPARE(static_cast<int>(st.st_mode & 0777), 0600);
    QVERIFY(model.statusText(SignInPlatform::instagram).startsWith(QStringLiteral("Signed in ")));

    // Clearing the logins empties the profile's cookie store too.
    const auto heldNames = [&store] {
      bool answered = false;
      QStringList names;
      store->allCookies([&](const QList<QNetworkCookie>& cookies) {
        answered = true;
        for (const QNetworkCookie& cookie : cookies) names << QString::fromUtf8(cookie.name());
      });
      return QTest::qWaitFor([&answered] { return answered; }) ? names : QStringList{QStringLiteral("?")};
    };
    model.clearLogins();
    QTRY_COMPARE_WITH_TIMEOUT(model.message(), QStringLiteral("Saved logins cleared."), 20000);
    QCOMPARE(heldNames(), QStringList());

    // A cookie set after the clear while no window is open (a closed page's request answered late)
    // leaves the engine's store again and is never read; the pages of the next window keep theirs.
    // The engine restarts its network stack once its cache is cleared, after the clear reports its
    // end when the engine is slow, and a cookie set or removed at that moment is dropped with its
    // report: a late cookie is set again each second until one is reported removed.
    QSignalSpy removed(profile->cookieStore(), &QWebEngineCookieStore::cookieRemoved);
    const auto setCookie = [&profile](const QByteArray& line) {
      profile->cookieStore()->setCookie(QNetworkCookie::parseCookies(line).first(),
                                        QUrl("https://www.instagram.com/"));
    };
    int lateCookies = 0;
    const auto setLate = [&] {
      setCookie("late" + QByteArray::number(++lateCookies) +
                "=1; Domain=.instagram.com; Path=/; Secure; Max-Age=86400");
    };
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, setLate);
    setLate();
    again.start(1000);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(removed.cbegin(), removed.cend(),
                    [](const QList<QVariant>& signal) {
                      return signal.value(0).value<QNetworkCookie>().name().startsWith("late");
                    }),
        20000);
    again.stop();
    QCOMPARE(heldNames(), QStringList());
    model.signIn(QStringLiteral("instagram"));
    QVERIFY(model.window(SignInPlatform::instagram));
    setCookie("sessionid=def456; Domain=.instagram.com; Path=/; Secure; HttpOnly; Max-Age=86400");
    QTRY_VERIFY_WITH_TIMEOUT(heldNames().contains(QStringLiteral("sessionid")), 20000);
    QCOMPARE(heldNames().filter(QRegularExpression(QStringLiteral("^late"))), QStringList());
  }
};

int main(int argc, char** argv) {
  // The local page's certificate is this test's own.
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--ignore-certificate-errors");
  prepareSignInWebEngine(true);
  QApplication app(argc, argv);
  SignInWindowTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "SignInWindowTest.moc"
