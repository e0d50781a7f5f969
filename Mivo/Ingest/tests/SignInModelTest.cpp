// The sign-in model and its windows over a fake sign-in store: the platform table and cookie
// ownership, Done and Cancel handled once, the cookies kept and the file written, the dates and
// status lines, the messages, windows kept across a close, clearing every login, and a web
// engine that does not load.
#include <sys/stat.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "Ingest/IngestCookieFile.hpp"
#include "Ingest/SelfHostIngestLoginModel.hpp"
#include "Ingest/SignInWebEngine.hpp"
#include "Platform/UserDefaults.hpp"

using namespace mivo;

namespace {

// Answers the model in place of the browser's store. Cookies are handed over at once, inside the
// call, while the end of a clear is held back until the test lets it happen, so both moments
// around it can be checked.
class FakeStore : public SignInWebStore {
 public:
  QList<QNetworkCookie> cookies;
  // Set by clearAllData and run by the test. While it is empty, no clear has reached the store.
  std::function<void()> pendingClear;
  QString unavailable;  // when set, the store cannot be made, for this reason
  int pageOpenings = 0;
  QObject* profile() const override { return nullptr; }
  void openPages() override { ++pageOpenings; }
  void allCookies(std::function<void(QList<QNetworkCookie>)> done) override { done(cookies); }
  void clearAllData(std::function<void()> done) override {
    cookies.clear();
    pendingClear = std::move(done);
  }
};

// The expiry counts from 1'000'000 seconds, where the fixture's clock starts, and not from the
// real time. The default therefore lasts one day on that clock, and -10 gives 999'990, already
// expired.
QNetworkCookie cookie(const char* domain, const char* name, qint64 expiresIn = 86400) {
  QNetworkCookie c(name, "v");
  c.setDomain(QString::fromLatin1(domain));
  c.setPath("/");
  c.setSecure(true);
  c.setExpirationDate(QDateTime::fromSecsSinceEpoch(1'000'000 + expiresIn));
  return c;
}

// The model is declared last so that it is destroyed first, before the store and settings it
// refers to. Its callbacks hold the fixture's address, so a fixture must stay where it was built.
struct Fixture {
  QTemporaryDir dir;
  UserDefaults defaults{dir.filePath("d.ini")};
  FakeStore store;
  // The model's clock, in seconds. Tests move it forward by hand, which makes the relative dates
  // exact.
  double now = 1'000'000;
  // Counts the windows handed over for showing. None is really shown; the tests drive the
  // controllers directly.
  int presented = 0;
  std::unique_ptr<SelfHostIngestLoginModel> model;
  QString path() const { return ingestCookieFilePath(dir.path()); }
  Fixture() {
    model = std::make_unique<SelfHostIngestLoginModel>(SelfHostIngestLoginModel::Dependencies{
        defaults,
        [this]() -> SignInWebStore& {
          // Checked each time the model asks for the store, so a test can make the engine fail
          // after a sign-in that worked.
          if (!store.unavailable.isEmpty()) throw SignInWebUnavailable(store.unavailable.toStdString());
          return store;
        },
        path(),
        [this] { return now; },
        [this](SignInWindowController&) { ++presented; },
        {}});
  }
};

}  // namespace

// Each test builds its own Fixture, with its own folder, settings, store and clock, so no login
// carries over from one to another.
class SignInModelTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void cookieOwnership_data() {
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("owned");
    // Instagram owns Facebook's cookies as well as its own, and so a single domain can belong to
    // two platforms.
    QTest::newRow("facebook for instagram") << ".facebook.com"
                                            << "instagram" << true;
    QTest::newRow("facebook for facebook") << "facebook.com"
                                           << "facebook" << true;
    QTest::newRow("subdomain") << "m.youtube.com"
                               << "youtube" << true;
    QTest::newRow("dotted subdomain") << ".www.reddit.com"
                                      << "reddit" << true;
    // The short name x.com makes whole-label matching matter: many unrelated domains end in those
    // letters.
    QTest::newRow("same letters") << "notx.com"
                                  << "x" << false;
    QTest::newRow("upper case") << ".TikTok.COM"
                                << "tiktok" << true;
    QTest::newRow("other site") << "google.com"
                                << "instagram" << false;
  }
  void cookieOwnership() {
    QFETCH(QString, domain);
    QFETCH(QString, platform);
    QFETCH(bool, owned);
    // The optional is read without a check, so the platform column must hold an exact raw name.
    QCOMPARE(ownsCookie(*signInPlatformFromRaw(platform), domain), owned);
  }

  void platformTable() {
    // Raw names are matched with their case, so the display name is not accepted.
    QCOMPARE(signInPlatformFromRaw("Instagram"), std::nullopt);
    // The date of a login is stored under this key. Changing its form would make the dates already
    // saved unreachable.
    QCOMPARE(loginDefaultsKey(SignInPlatform::x), QStringLiteral("selfHost.ingest.login.x"));
    QCOMPARE(loginURL(SignInPlatform::youtube).query(), QStringLiteral("service=youtube"));
    for (auto p : kAllSignInPlatforms) QCOMPARE(loginURL(p).scheme(), QStringLiteral("https"));
  }

  void doneSavesThePlatformsCookiesOnce() {
    Fixture f;
    QCOMPARE(f.model->summary(), QStringLiteral("No login saved yet."));
    QCOMPARE(f.model->statusText(SignInPlatform::instagram), QStringLiteral("Not signed in"));
    // Two live cookies belong to Instagram, the third is from another site and the fourth is
    // Instagram's but already expired.
    f.store.cookies = {cookie(".instagram.com", "sessionid"), cookie(".facebook.com", "c_user"),
                       cookie(".example.com", "other"), cookie(".instagram.com", "gone", -10)};
    f.model->signIn("instagram");
    // A second request while the window is open presents nothing new.
    f.model->signIn("instagram");
    QCOMPARE(f.presented, 1);
    SignInWindowController* window = f.model->window(SignInPlatform::instagram);
    QVERIFY(window);
    QCOMPARE(window->title(), QStringLiteral("Sign in to Instagram"));
    window->navigated(QUrl("https://www.instagram.com/accounts/login/"));
    QCOMPARE(window->statusText(), explanation(SignInPlatform::instagram) + "  ·  www.instagram.com");
    // The spy must be in place before finish, or the single close request would be missed.
    QSignalSpy closed(window, &SignInWindowController::closeRequested);
    window->finish();
    // Only the first call counts. The controller must outlive its own finish for these calls to be
    // valid, although the model no longer lists the window.
    window->finish();
    window->cancel();
    QCOMPARE(closed.size(), 1);
    // The message counts the three cookies Instagram owns, the expired one included, while the
    // file keeps only the two still valid. The two numbers are therefore meant to differ here.
    QCOMPARE(f.model->message(),
             QStringLiteral("Saved 3 cookies for Instagram. Ingestion will use them from the next save."));
    QCOMPARE(f.model->window(SignInPlatform::instagram), nullptr);
    QCOMPARE(readIngestCookieFile(f.path()).size(), std::size_t{2});
    QCOMPARE(f.model->summary(), QStringLiteral("2 cookies saved on this computer."));
    // 7200 seconds are the two hours in the status below; refresh has the model work out its texts
    // again from the moved clock.
    f.now += 7200;
    f.model->refresh();
    QCOMPARE(f.model->statusText(SignInPlatform::instagram), QStringLiteral("Signed in 2 hours ago"));
    // A Facebook cookie was saved too, but the status goes by the platform's own sign-in date, and
    // only Instagram was captured.
    QCOMPARE(f.model->statusText(SignInPlatform::facebook), QStringLiteral("Not signed in"));
    QCOMPARE(f.model->rows().first().toMap().value("status").toString(),
             QStringLiteral("Signed in 2 hours ago"));

    // A later capture that keeps nothing keeps the earlier date and says so.
    f.store.cookies = {cookie(".example.com", "other")};
    f.model->signIn("instagram");
    QCOMPARE(f.presented, 2);
    f.model->window(SignInPlatform::instagram)->finish();
    QCOMPARE(f.model->message(),
             QStringLiteral("No Instagram cookies were found — sign in fully in the window before "
                            "pressing Done."));
    QCOMPARE(f.model->statusText(SignInPlatform::instagram), QStringLiteral("Signed in 2 hours ago"));
    // Cancel reports the same, and a platform never captured stays unsigned.
    f.model->signIn("tiktok");
    // Cancel also runs the capture, so cookies from a sign-in completed before closing the window
    // would not be lost.
    f.model->window(SignInPlatform::tiktok)->cancel();
    QCOMPARE(f.model->message(),
             QStringLiteral("No TikTok cookies were found — sign in fully in the window before "
                            "pressing Done."));
    QVERIFY(!f.defaults.string(loginDefaultsKey(SignInPlatform::tiktok)));
  }

  void aFailedWriteIsReported() {
    Fixture f;
    // A folder cannot be replaced by a file, so the write fails on any machine without changing
    // permissions.
    QVERIFY(QDir().mkpath(f.path()));  // the file's place is a folder
    f.store.cookies = {cookie(".x.com", "auth_token")};
    f.model->signIn("x");
    f.model->window(SignInPlatform::x)->finish();
    QVERIFY(f.model->message().startsWith(QStringLiteral("Could not save the login: Could not replace ")));
    // The date must not be stored when the file was not written, or the status would claim a login
    // that ingestion cannot use.
    QVERIFY(!f.defaults.string(loginDefaultsKey(SignInPlatform::x)));
  }

  void clearingForgetsEveryLogin() {
    Fixture f;
    f.store.cookies = {cookie(".reddit.com", "token")};
    f.model->signIn("reddit");
    f.model->window(SignInPlatform::reddit)->finish();
    // Only the fixed start is compared, leaving out the wording for a login made this very moment.
    QCOMPARE(f.model->statusText(SignInPlatform::reddit).left(10), QStringLiteral("Signed in "));
    f.model->signIn("youtube");  // an open window stays open
    f.model->clearLogins();
    QCOMPARE(f.model->statusText(SignInPlatform::reddit), QStringLiteral("Not signed in"));
    QCOMPARE(f.model->summary(), QStringLiteral("No login saved yet."));
    QVERIFY(!QFile::exists(f.path()));
    // The dates and the file are gone at once, but the success message waits for the store to
    // report its own end.
    QVERIFY(f.model->message().isEmpty());
    QVERIFY(f.store.pendingClear);
    f.store.pendingClear();
    QCOMPARE(f.model->message(), QStringLiteral("Saved logins cleared."));
    QVERIFY(f.model->window(SignInPlatform::youtube));
    // The open window's pages go on keeping their cookies (each window opening told so, and the
    // clear again); with no window open, the store keeps removing what a closed page sets.
    QCOMPARE(f.store.pageOpenings, 3);
    // The count of three is the Reddit window, the YouTube window and the clear made while YouTube
    // was open. With that window closed, the second clear adds nothing.
    f.model->window(SignInPlatform::youtube)->cancel();
    f.model->clearLogins();
    QCOMPARE(f.store.pageOpenings, 3);
  }

  void aWebEngineThatDoesNotLoadIsReported() {
    Fixture f;
    // A login is saved while the engine still works, so that the later clear has a file and a date
    // to remove.
    f.store.cookies = {cookie(".reddit.com", "token")};
    f.model->signIn("reddit");
    f.model->window(SignInPlatform::reddit)->finish();
    f.store.unavailable = QStringLiteral("libmivo_signin_web.so: cannot open shared object file");
    // No window opens; the message says why, and a later sign-in tries again.
    f.model->signIn("instagram");
    // The one presentation is Reddit's; the failed attempt did not reach the presenter.
    QCOMPARE(f.presented, 1);
    QCOMPARE(f.model->window(SignInPlatform::instagram), nullptr);
    QCOMPARE(f.model->message(), QStringLiteral("Could not open the sign-in window: libmivo_signin_web.so: "
                                                "cannot open shared object file"));
    // Clearing still forgets the saved logins, and says what it could not clear.
    f.model->clearLogins();
    QVERIFY(!QFile::exists(f.path()));
    QCOMPARE(f.model->statusText(SignInPlatform::reddit), QStringLiteral("Not signed in"));
    // The store could not be made, so no clear was started in it. The file and dates are removed
    // without depending on the engine.
    QVERIFY(!f.store.pendingClear);
    QCOMPARE(f.model->message(),
             QStringLiteral("Saved logins cleared, but not the sign-in windows' site data: "
                            "libmivo_signin_web.so: cannot open shared object file"));
    // The failure is not remembered: the same model opens a window once the store can be made, and
    // the old error text goes.
    f.store.unavailable.clear();
    f.model->signIn("instagram");
    QCOMPARE(f.presented, 2);
    QVERIFY(f.model->window(SignInPlatform::instagram));
    QVERIFY(f.model->message().isEmpty());
  }
};

// No GUI application is needed, because the tests use the window controllers without any real
// window.
QTEST_GUILESS_MAIN(SignInModelTest)
#include "SignInModelTest.moc"
