// The privacy profile, the age and consent gate, product events and notification routing,
// over a scripted account API.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "Data/V2Errors.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shell/AgeConsentGate.hpp"
#include "Shell/AppCommands.hpp"
#include "Shell/NotificationManager.hpp"
#include "Shell/PrivacyService.hpp"
#include "Shell/ProductEventReporter.hpp"
#include "ShellTestSupport.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using mivo::testing::AccountCall;
using mivo::testing::FakeIdentityService;
using mivo::testing::ScriptedAccountAPI;

namespace {

// A signed-in user "u1" with a privacy service and an event reporter over the scripted API. The
// order of the members matters: privacy keeps to the API, settings and identity above it, and the
// reporter's callbacks read privacy. selfHosted, now and identity.user are read through lambdas,
// so a test can change them halfway.
struct Fixture {
  QTemporaryDir dir;
  // The directory is declared first, so it exists before the settings file is opened and is
  // removed after the settings object is gone.
  UserDefaults defaults{dir.filePath(QStringLiteral("settings.ini"))};
  FakeIdentityService identity;
  ScriptedAccountAPI api;
  bool selfHosted = false;
  // The "de" given here is the region gateSubmissionOutcomes expects in the request.
  PrivacyService privacy{
      api, defaults, identity,
      PrivacyService::Options{[this] { return selfHosted; }, [] { return QStringLiteral("de"); }, 30}};
  // A fixed clock that stands still until a test moves it, which lets events be aged without
  // waiting.
  QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
  ProductEventReporter events{
      api, defaults,
      ProductEventReporter::Options{
          [this] { return privacy.analyticsConsent(); },
          [this] { return identity.user ? std::optional<QString>(identity.user->uid) : std::nullopt; },
          [this] { return now; }}};
  Fixture() { identity.user = IdentityUser{QStringLiteral("u1"), {}}; }
};

// A refusal by the backend with the given status and code. Its text is always "refused", so a test
// expecting another sentence also shows that this text did not reach the user.
V2ProductionAPIError httpError(int status, const char* code) {
  return V2ProductionAPIError::http(status, QString::fromLatin1(code), QStringLiteral("refused"),
                                    std::nullopt);
}

}  // namespace

// The tests make their own fixtures or fakes, so they share no state and can run in any order or
// alone. A function ending in _data supplies the rows for the test of the same name.
class ShellAccountTest : public QObject {
  Q_OBJECT
 private Q_SLOTS:
  // Only a timestamp in ageVerifiedAt settles the gate. A null, a missing key and an empty profile
  // all mean the user must be asked, while a failed request leaves the answer unknown.
  void ageGateState_data() {
    QTest::addColumn<QVariant>("profile");  // invalid: the request fails
    QTest::addColumn<int>("expected");
    const int needed = static_cast<int>(PrivacyService::AgeGate::needed);
    const int notNeeded = static_cast<int>(PrivacyService::AgeGate::notNeeded);
    QTest::newRow("verified") << QVariant(QVariantMap{{"ageVerifiedAt", "2025-01-01T00:00:00Z"}})
                              << notNeeded;
    // A key that is present but holds null, which is a different path from the row below, where
    // the key is absent.
    QTest::newRow("null verification")
        << QVariant(QVariantMap{{"ageVerifiedAt", QVariant::fromValue(nullptr)}}) << needed;
    QTest::newRow("missing verification") << QVariant(QVariantMap{{"isMinor", false}}) << needed;
    QTest::newRow("empty profile") << QVariant(QVariantMap{}) << needed;
    // An invalid variant makes the responder throw, unlike the empty map above, which is a valid
    // answer.
    QTest::newRow("backend unreachable") << QVariant() << static_cast<int>(PrivacyService::AgeGate::unknown);
  }
  void ageGateState() {
    QFETCH(QVariant, profile);
    QFETCH(int, expected);
    Fixture f;
    f.api.respond = [profile](const AccountCall&) -> QVariant {
      if (!profile.isValid()) throw V2ProductionAPIError::transport(-1009);
      return profile;
    };
    QCOMPARE(static_cast<int>(mivo::testing::await(f.privacy.checkAgeVerification())), expected);
    // Verification is recorded only from the backend's answer, and then no request is sent again.
    const bool recorded = f.defaults.string(QStringLiteral("ageVerified-u1")) == QStringLiteral("true");
    QCOMPARE(recorded, expected == static_cast<int>(PrivacyService::AgeGate::notNeeded));
    // The second check must add no request once verification is recorded and exactly one
    // otherwise, so both needed and unknown ask the backend again.
    const qsizetype calls = f.api.calls.size();
    mivo::testing::await(f.privacy.checkAgeVerification());
    QCOMPARE(f.api.calls.size(), recorded ? calls : calls + 1);
  }

  // Covers two separate reasons: a self-hosted backend with a user signed in, and the cloud with
  // nobody signed in. The empty call list shows that both are decided without a request.
  void ageGateIsNotNeededWithoutACloudUser() {
    Fixture f;
    f.selfHosted = true;
    QCOMPARE(mivo::testing::await(f.privacy.checkAgeVerification()), PrivacyService::AgeGate::notNeeded);
    // Switched back so that the missing user alone has to explain the second answer.
    f.selfHosted = false;
    f.identity.user.reset();
    QCOMPARE(mivo::testing::await(f.privacy.checkAgeVerification()), PrivacyService::AgeGate::notNeeded);
    QVERIFY(f.api.calls.isEmpty());
  }

  void unknownGateIsCheckedAgain() {
    Fixture f;
    bool reachable = false;
    // Captures by reference, so changing reachable below alters the next answer.
    f.api.respond = [&](const AccountCall&) -> QVariant {
      if (!reachable) throw V2ProductionAPIError::transport(-1009);
      return QVariantMap{{"ageVerifiedAt", "2025-01-01T00:00:00Z"}};
    };
    f.privacy.refreshAgeGate();
    QTRY_COMPARE(f.api.calls.size(), 1);
    QCOMPARE(f.privacy.ageGate(), PrivacyService::AgeGate::unknown);
    // The test does not call refreshAgeGate() again, so leaving unknown depends on the service
    // repeating the check by itself.
    reachable = true;
    QTRY_COMPARE(f.privacy.ageGate(), PrivacyService::AgeGate::notNeeded);
  }

  // Just the exact code UNDER_MINIMUM_AGE blocks the gate, and it does so without an error text.
  // Other failures leave the gate open for another try with a general sentence.
  void gateSubmissionOutcomes_data() {
    QTest::addColumn<QString>("failure");  // empty: success as a minor
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<bool>("completed");
    QTest::newRow("accepted") << QString() << false << QString() << true;
    QTest::newRow("under minimum age") << "UNDER_MINIMUM_AGE" << true << QString() << false;
    // Contains the blocking code as a substring, so matching by "contains" instead of equality
    // would fail this row.
    QTest::newRow("other code mentioning the age")
        << "NOT_UNDER_MINIMUM_AGE" << false << "Something went wrong. Please try again." << false;
    // Not a backend code: the responder turns this word into a transport failure, so no HTTP
    // answer is involved.
    QTest::newRow("offline") << "offline" << false << "Something went wrong. Please try again." << false;
  }
  void gateSubmissionOutcomes() {
    QFETCH(QString, failure);
    QFETCH(bool, blocked);
    QFETCH(QString, errorText);
    QFETCH(bool, completed);
    Fixture f;
    f.api.respond = [failure](const AccountCall&) -> QVariant {
      if (failure == QStringLiteral("offline")) throw V2ProductionAPIError::transport(-1009);
      if (!failure.isEmpty()) throw httpError(403, failure.toLatin1().constData());
      // The flag sits under "data" here, while the profile in profileRefreshAndPreferences has it
      // at the top level.
      return QVariantMap{{"data", QVariantMap{{"isMinor", true}}}};
    };
    // The US region makes the consent box start ticked, which the accepted row needs in order to
    // show consent being switched off.
    AgeConsentGate gate(2026, QStringLiteral("US"));
    gate.setPrivacy(&f.privacy);
    // A precondition: if consent began as off, finding it off after a minor's submission would
    // prove nothing.
    QVERIFY(gate.analyticsConsent());
    QSignalSpy done(&gate, &AgeConsentGate::completed);
    gate.setBirthYear(2010);
    gate.submit();
    // The answer arrives on a later turn of the event loop, so the outcome is read after
    // submitting has ended.
    QTRY_VERIFY(!gate.isSubmitting());
    QCOMPARE(gate.blocked(), blocked);
    QCOMPARE(gate.errorText(), errorText);
    QCOMPARE(done.size(), completed ? 1 : 0);
    // Checked for the failing rows too, since the request is recorded whatever the responder does.
    const AccountCall& call = f.api.calls.first();
    QCOMPARE(call.path, QStringLiteral("users/me/age-consent"));
    QCOMPARE(call.body.value("birthYear").toInt(), 2010);
    // The region sent comes from the privacy service's own option, not from the "US" the gate was
    // built with.
    QCOMPARE(call.body.value("region").toString(), QStringLiteral("de"));
    if (completed) {
      // A minor's consent is forced off; verification is recorded for the user.
      QVERIFY(!f.privacy.analyticsConsent());
      QCOMPARE(f.defaults.string(QStringLiteral("analyticsConsent")), QStringLiteral("false"));
      QCOMPARE(f.defaults.string(QStringLiteral("ageVerified-u1")), QStringLiteral("true"));
    } else {
      // The key has to be absent; a stored "false" would fail as well.
      QCOMPARE(f.defaults.string(QStringLiteral("ageVerified-u1")), std::nullopt);
    }
  }

  // Both ends of the list count: 2026 down to 1926 is 101 years. The year selected at first is
  // 2006, twenty before the current one.
  void gatePresets() {
    AgeConsentGate gate(2026, QStringLiteral("US"));
    QCOMPARE(gate.years().size(), 101);
    QCOMPARE(gate.years().first().toInt(), 2026);
    QCOMPARE(gate.years().last().toInt(), 1926);
    QCOMPARE(gate.birthYear(), 2006);
    // The preset is off for an empty region as well as for the named ones, so consent is not
    // assumed when the region is not known.
    for (const char* region : {"", "de", "GB", "IN"})
      QVERIFY(!AgeConsentGate::analyticsPreset(QLatin1String(region)));
    QVERIFY(AgeConsentGate::analyticsPreset(QStringLiteral("US")));
  }

  void profileRefreshAndPreferences() {
    Fixture f;
    // Reading gets a profile and other methods an empty success, so one responder serves both the
    // refresh and the change.
    f.api.respond = [](const AccountCall& call) -> QVariant {
      if (call.method == QStringLiteral("GET"))
        return QVariantMap{{"analyticsConsent", true}, {"isMinor", false}};
      return QVariantMap{};
    };
    mivo::testing::await(f.privacy.refreshProfile());
    QVERIFY(f.privacy.analyticsConsent());
    // The profile above has no discoverFeedEnabled, and the feed is still on after the refresh,
    // with "true" in the settings.
    QVERIFY(f.privacy.discoverEnabled());
    QCOMPARE(f.defaults.string(QStringLiteral("discoverFeedEnabled")), QStringLiteral("true"));
    mivo::testing::await(f.privacy.setDiscoverEnabled(false));
    QVERIFY(!f.privacy.discoverEnabled());
    QCOMPARE(f.api.calls.last().method, QStringLiteral("PATCH"));
    // The whole body is compared, so a change sends its own key and no other preference along with
    // it.
    QCOMPARE(f.api.calls.last().body, (QVariantMap{{"discoverFeedEnabled", false}}));
  }

  void exportIsOwnerOnlyAtTheChosenPlace() {
    Fixture f;
    f.api.respond = [](const AccountCall&) -> QVariant {
      return QVariantMap{{"bookmarks", QVariantList{1, 2}}};
    };
    const QString path = f.dir.filePath(QStringLiteral("export.json"));
    QVERIFY(mivo::testing::await(f.privacy.exportData(path)));
    // Taking away the owner's read and write bits must leave nothing, so a group, other or execute
    // bit fails the test. Qt reports the owner's rights under both the User and the Owner flags,
    // hence the four flags in the mask.
    QCOMPARE(QFile::permissions(path) &
                 ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
             QFile::Permissions());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("\"bookmarks\""));
    // Valid as an answer but not an object: the export must report failure and leave no file
    // behind.
    f.api.respond = [](const AccountCall&) -> QVariant { return QStringLiteral("just text"); };
    const QString other = f.dir.filePath(QStringLiteral("other.json"));
    QVERIFY(!mivo::testing::await(f.privacy.exportData(other)));
    QVERIFY(!QFile::exists(other));
  }

  void eventsNeedConsentAndStayBounded() {
    Fixture f;
    // Recorded before consent, so it is discarded at once and does not turn up after consent is
    // given.
    f.events.recordProductEvent(QStringLiteral("app_opened"));
    QVERIFY(f.events.queue().isEmpty());
    f.privacy.setAnalyticsConsent(true);
    f.api.respond = [](const AccountCall& call) -> QVariant {
      // Sending fails throughout, so events stay queued and the queue can reach its limit.
      if (call.path == QStringLiteral("analytics/events")) throw V2ProductionAPIError::transport(-1009);
      return QVariantMap{};
    };
    // Of e0 to e204 the oldest five are pushed out: the queue starts at e5 and holds 205 - 5 = 200
    // events.
    for (int i = 0; i < 205; ++i) f.events.recordProductEvent(QStringLiteral("e%1").arg(i));
    // A flush may still be running after the loop; the queue is compared once it has settled.
    QTRY_VERIFY(!f.events.flushInFlight());
    const auto queue = f.events.queue();
    QCOMPARE(queue.size(), ProductEventReporter::kCapacity);
    QCOMPARE(queue.first().name, QStringLiteral("e5"));
  }

  void flushSendsTheOldestBatchAndPrunesOldEvents() {
    Fixture f;
    f.privacy.setAnalyticsConsent(true);
    QList<QVariantMap> sent;
    QStringList keys;
    f.api.respond = [&](const AccountCall& call) -> QVariant {
      // Only event batches are collected; a call for the consent change gets a plain success and
      // does not disturb the counts.
      if (call.path == QStringLiteral("analytics/events")) {
        sent.append(call.body);
        keys.append(call.idempotencyKey.value_or(QString()));
      }
      return QVariantMap{};
    };
    const QDateTime start = f.now;
    // Moves the clock back fifteen days for one event, so it is already too old when the batch is
    // put together.
    f.now = start.addDays(-15);
    f.events.recordProductEvent(QStringLiteral("stale"));
    f.now = start;
    for (int i = 0; i < 30; ++i) f.events.recordProductEvent(QStringLiteral("e%1").arg(i));
    QCOMPARE(sent.size(), 0);  // 31 queued: below the threshold
    // The 32nd queued event starts the flush. The stale one counts towards that number but is not
    // sent, which leaves e0 to e30, 31 events.
    f.events.recordProductEvent(QStringLiteral("e30"));
    QTRY_COMPARE(sent.size(), 1);
    const QVariantList batch = sent.first().value("events").toList();
    QCOMPARE(batch.size(), 31);  // the stale event was dropped, never sent
    QCOMPARE(batch.first().toMap().value("name").toString(), QStringLiteral("e0"));
    // An event without a bookmark leaves the key out altogether instead of sending an empty value.
    QVERIFY(!batch.first().toMap().contains("bookmark_id"));
    QCOMPARE(keys.first(), keys.first().toUpper());
    // A successful send removes the batch, so nothing remains to be sent twice.
    QTRY_VERIFY(f.events.queue().isEmpty());
  }

  void queueIsDroppedOnSignOutAccountChangeAndWithdrawal() {
    Fixture f;
    // The test links withdrawal to the queue itself; the last check relies on this connection.
    QObject::connect(&f.privacy, &PrivacyService::consentWithdrawn, &f.events,
                     &ProductEventReporter::dropQueue);
    f.privacy.setAnalyticsConsent(true);
    f.events.recordProductEvent(QStringLiteral("a"));
    f.events.accountChanged(QStringLiteral("u1"));  // the same account signed in again at launch
    QCOMPARE(f.events.queue().size(), 1);
    // The reporter is told of the change directly, while identity.user stays "u1" throughout, so
    // later events are still recorded for a signed-in user.
    f.events.accountChanged(QStringLiteral("u2"));
    QVERIFY(f.events.queue().isEmpty());
    f.events.recordProductEvent(QStringLiteral("b"));
    f.events.accountChanged(QString());  // signed out
    QVERIFY(f.events.queue().isEmpty());
    f.events.recordProductEvent(QStringLiteral("c"));
    f.privacy.setAnalyticsConsent(false);
    QVERIFY(f.events.queue().isEmpty());
  }

  // Text that is not a UUID records no event at all, and a valid one is stored in lower case
  // whatever case it came in.
  void bookmarkOpenedNeedsAUUID() {
    Fixture f;
    f.privacy.setAnalyticsConsent(true);
    f.events.reportBookmarkOpened(QStringLiteral("not-a-uuid"));
    QVERIFY(f.events.queue().isEmpty());
    f.events.reportBookmarkOpened(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    QCOMPARE(f.events.queue().first().bookmarkId, QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff"));
  }

  // A route needs a known type, spelled exactly and held as a string, together with a bookmark id.
  // An empty list in the second column means that nothing may open.
  void notificationClicksRoute_data() {
    QTest::addColumn<QVariantMap>("userInfo");
    QTest::addColumn<QStringList>("opened");
    QTest::newRow("reminder") << QVariantMap{{"type", "reminder"}, {"bookmarkId", "abc"}}
                              << QStringList{"abc"};
    // An id that is present but empty is still routed, unlike the digest row, which has no id.
    QTest::newRow("empty id") << QVariantMap{{"type", "bookmark_complete"}, {"bookmarkId", ""}}
                              << QStringList{""};
    QTest::newRow("digest without id") << QVariantMap{{"type", "daily_digest"}} << QStringList{};
    QTest::newRow("capitalised type")
        << QVariantMap{{"type", "Reminder"}, {"bookmarkId", "abc"}} << QStringList{};
    QTest::newRow("number type") << QVariantMap{{"type", 7}, {"bookmarkId", "abc"}} << QStringList{};
    QTest::newRow("no user info") << QVariantMap{} << QStringList{};
    QTest::newRow("re-engagement") << QVariantMap{{"type", "re_engagement"}} << QStringList{};
  }
  // The click travels from the fake centre through the manager to AppCommands::openBookmark, where
  // the test collects the ids.
  void notificationClicksRoute() {
    QFETCH(QVariantMap, userInfo);
    QFETCH(QStringList, opened);
    mivo::testing::FakeNotificationCenter center;
    ScriptedAccountAPI api;
    AppCommands commands;
    NotificationManager manager(center, api, commands, [] { return true; });
    QStringList seen;
    QObject watch;  // the watch ends before the locals it writes
    connect(&commands, &AppCommands::openBookmark, &watch, [&](const QString& id) { seen.append(id); });
    Q_EMIT center.notificationClicked(userInfo);
    QVERIFY(seen.isEmpty());                 // posted on a later turn
    if (opened.isEmpty()) QTest::qWait(10);  // a span in which a route would have come
    QTRY_COMPARE(seen, opened);
  }

  void grantedPermissionIsToldToTheCloud() {
    mivo::testing::FakeNotificationCenter center;
    ScriptedAccountAPI api;
    AppCommands commands;
    bool cloudUser = true;
    NotificationManager manager(center, api, commands, [&] { return cloudUser; });
    QList<bool> answers;
    // Two requests in a row must give two calls with different idempotency keys, so the second is
    // not taken for a repeat of the first.
    manager.requestPermission([&](bool granted) { answers.append(granted); });
    manager.requestPermission([&](bool granted) { answers.append(granted); });
    QTRY_COMPARE(api.calls.size(), 2);
    QCOMPARE(api.calls.first().path, QStringLiteral("users/me/notification-permission"));
    QVERIFY(api.calls.at(0).idempotencyKey != api.calls.at(1).idempotencyKey);
    QCOMPARE(answers, (QList<bool>{true, true}));
    QTRY_COMPARE(manager.permissionStatus(), 2);
    // The manager asks the lambda at each request, so this takes effect without building a new
    // one.
    cloudUser = false;
    // Also shows that an empty callback is accepted.
    manager.requestPermission({});
    QTest::qWait(10);  // a span in which a call would have gone
    QCOMPARE(api.calls.size(), 2);
    center.grant = false;
    center.status = mivo::NotificationAuthorization::denied;
    manager.requestPermission([&](bool granted) { answers.append(granted); });
    // Read without waiting: a refusal has to be answered before requestPermission() returns, or
    // the last entry would still be true.
    QCOMPARE(answers.last(), false);
  }
};

// Runs on a QCoreApplication, so no display is needed, yet there is an event loop for the waiting
// macros and posted calls.
QTEST_GUILESS_MAIN(ShellAccountTest)
#include "ShellAccountTest.moc"
