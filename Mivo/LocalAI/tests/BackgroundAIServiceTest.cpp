// Background AI access: the health verdict of each provider as a table (LM Studio through a
// stub OpenAI-compatible server, a fake agent service, a fake on-device model), access off, a
// late probe result after a provider switch, start and stop with the companion host, and the
// service's steps in the application's launch, activation and termination sequences.
#include <QTest>

#include "Ask/LocalEngines.hpp"
#include "Data/OutsideWaits.hpp"
#include "LocalAI/Companion/LocalAICompanionComposition.hpp"
#include "LocalAI/Companion/MivoBackgroundAIService.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "LocalAI/LocalAIComposition.hpp"
#include "LocalAI/SystemLocalCLIService.hpp"
#include "Platform/UserDefaults.hpp"
#include "PoolGate.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "Shell/AppLifecycle.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;
using Kind = MivoBackgroundAIService::ProviderHealth::Kind;

namespace {

// Checks a real MivoBackgroundAIService through the sentence and verdict it reports, with fakes
// standing where a server, an agent, a model and a host would be. Rig wires them together: a test
// sets Rig's fields and the provider setting, and refreshed() awaits one refresh and returns the
// text. The fakes and closures read those fields when they are called, so a field has to be set
// before the refresh that should see it. The last two tests build the composed service instead and
// keep Rig for its settings and stub server.
class FakeCLI final : public LocalCLIService {
 public:
  using LocalCLIService::LocalCLIService;
  // Echoes whatever id is asked for, so the selected agent is found no matter which one it is.
  // With `detected` false there is no status for any id, which leads to the "is not available"
  // verdict.
  std::optional<LocalCLIStatus> status(const QString& id) const override {
    if (!detected) return std::nullopt;
    return LocalCLIStatus{id, true, QStringLiteral("/usr/bin/true")};
  }
  void refresh() override {}
  // The co_return makes this a coroutine that ends at once without calling the output callback; no
  // test here runs an agent.
  QCoro::Task<void> runStreaming(LocalCLIRun, std::function<void(const QString&)>) override { co_return; }
  bool detected = true;
};

class FakeOnDevice final : public OnDeviceModel {
 public:
  bool isReady() const override { return ready; }
  std::optional<QString> unavailableReason() const override { return reason; }
  QCoro::Task<QString> answer(QString, std::function<void(const QString&)>, std::stop_token) override {
    co_return QString();
  }
  // Not ready and without a reason is the starting state. aLateProbeResultIsDropped relies on it:
  // it switches to the on-device model without setting these fields and expects "The on-device
  // model is not ready".
  bool ready = false;
  std::optional<QString> reason;
};

// Counts calls instead of ignoring repeats, so a second start() that reached the host would show
// as 2.
class FakeHost final : public CompanionHostControl {
 public:
  void start() override { ++starts; }
  void stop() override { ++stops; }
  int starts = 0;
  int stops = 0;
};

// The closures given to the server and the service capture `this`, so a Rig has to stay where it
// was built. `service` is the last member and therefore destroyed first, while the host, the fakes
// and the fields its closures read still exist.
struct Rig {
  // The handler runs per request and reads `models` at that moment, so a test can change the list
  // between two probes. It ignores the request, so any path gets the model list with status 200.
  Rig()
      : server([this](const RecordedRequest&) {
          QByteArray data;
          // A comma goes before an id when something is already there: {"a", "b"} gives
          // {"id":"a"},{"id":"b"}, and an empty list leaves "data":[]. Ids are not escaped, so the
          // names used in tests must hold no quotes or backslashes.
          for (const QString& id : models)
            data += (data.isEmpty() ? "" : ",") + ("{\"id\":\"" + id.toUtf8() + "\"}");
          return ScriptedAnswer{200, "{\"data\":[" + data + "]}"};
        }) {
    defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("settings.ini")));
    // Sends the LM Studio probes to the stub server. A "/v2" in the stub's address becomes "/v1";
    // an address without it is stored unchanged.
    defaults->setString(QString::fromLatin1(kLMStudioBaseURLKey),
                        server.baseURL().replace(QLatin1String("/v2"), QLatin1String("/v1")));
    // Access starts switched on, since otherwise every refresh would answer "Background access is
    // off" before looking at a provider.
    selfhost::writeBool(*defaults, QString::fromLatin1(kCompanionEnabledKey), true);
    lmStudio = std::make_unique<LMStudioService>(*defaults);
    cli = std::make_unique<FakeCLI>(*defaults);
    service = std::make_unique<MivoBackgroundAIService>(MivoBackgroundAIService::Dependencies{
        *defaults, *lmStudio, *cli, onDevice,
        [this](OutsideWaits::Ref) -> QCoro::Task<void> {
          // The task never suspends, so the count has already risen when the call returns. That is
          // why onlyAChangedSettingStartsARefresh can compare it straight after settingsChanged().
          ++agentRefreshes;
          co_return;
        },
        [this](const QString&) { return version; }, [this] { return modelVersion; },
        [this] { return selfHosted; }, &host});
  }
  // Stores the words as given and calls nothing on the service. The test decides when the change
  // is noticed, by a refresh or by settingsChanged().
  void provider(const QString& value) {
    defaults->setString(QString::fromLatin1(kCompanionProviderKey), value);
  }
  // Waits for the whole refresh, so the text returned is the verdict and not the "Checking
  // connection" text shown meanwhile.
  QString refreshed() {
    await(service->refreshProviderHealth());
    return service->healthText();
  }

  QTemporaryDir dir;
  QStringList models;
  FakeHttpServer server;
  std::unique_ptr<UserDefaults> defaults;
  std::unique_ptr<LMStudioService> lmStudio;
  std::unique_ptr<FakeCLI> cli;
  FakeOnDevice onDevice;
  FakeHost host;
  // Empty means the agent gave no version, while the on-device model's version below uses an empty
  // optional for the same case.
  QString version;
  std::optional<QString> modelVersion;
  bool selfHosted = false;
  int agentRefreshes = 0;
  std::unique_ptr<MivoBackgroundAIService> service;
};

}  // namespace

class BackgroundAIServiceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Covers the singular and plural wording, and a server that answers with an empty list: it is
  // reachable, yet the provider does not count as ready.
  void lmStudioHealth_data() {
    QTest::addColumn<QStringList>("models");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ready");
    QTest::newRow("one") << QStringList{"a"} << "Connected \u00B7 1 model" << true;
    QTest::newRow("two") << QStringList{"a", "b"} << "Connected \u00B7 2 models" << true;
    QTest::newRow("none") << QStringList{} << "Server ready, but no model is loaded" << false;
  }
  void lmStudioHealth() {
    QFETCH(QStringList, models);
    QFETCH(QString, text);
    QFETCH(bool, ready);
    Rig rig;
    rig.models = models;
    rig.provider(QStringLiteral("unknown words"));  // reads as LM Studio
    QCOMPARE(rig.refreshed(), text);
    QCOMPARE(rig.service->providerReady(), ready);
    // One refresh costs one request, whatever the verdict.
    QCOMPARE(rig.server.requests.size(), 1);
  }

  void lmStudioUnreachable() {
    Rig rig;
    // The address changes after LMStudioService was built, so the test passes when the address is
    // read at probe time. Port 1 on the loopback address normally has no listener, so the
    // connection is refused quickly. The expected sentence still names 1234, so its port does not
    // come from the setting.
    rig.defaults->setString(QString::fromLatin1(kLMStudioBaseURLKey),
                            QStringLiteral("http://127.0.0.1:1/v1"));
    QCOMPARE(rig.refreshed(),
             QStringLiteral("LM Studio is not reachable. Start its local server on port 1234."));
    QCOMPARE(rig.service->providerHealth().kind, Kind::unavailable);
  }

  void agentHealth_data() {
    QTest::addColumn<bool>("detected");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("text");
    // The version is shown trimmed: " 1.2.0\n" becomes "1.2.0". An empty one gives the general
    // "Ready in background" of the next row.
    QTest::newRow("version") << true << " 1.2.0\n"
                             << "1.2.0";
    QTest::newRow("no version") << true << ""
                                << "Ready in background";
    QTest::newRow("not detected") << false << ""
                                  << "Codex CLI is not available";
  }
  void agentHealth() {
    QFETCH(bool, detected);
    QFETCH(QString, version);
    QFETCH(QString, text);
    Rig rig;
    rig.provider(QStringLiteral("selectedCLI"));
    rig.cli->detected = detected;
    rig.version = version;
    QCOMPARE(rig.refreshed(), text);
    // The agents are detected once per health refresh, also when the outcome is that the agent is
    // missing.
    QCOMPARE(rig.agentRefreshes, 1);
  }

  void onDeviceHealth_data() {
    QTest::addColumn<bool>("ready");
    QTest::addColumn<std::optional<QString>>("version");
    QTest::addColumn<std::optional<QString>>("reason");
    QTest::addColumn<QString>("text");
    // The optionals are spelled out because a row's values must have exactly the column's type; a
    // plain string literal would be taken as a QString. The four rows fix the choice of text:
    // ready with a version, ready without one, not ready with the model's own reason word for
    // word, and not ready without a reason.
    QTest::newRow("ready with a version")
        << true << std::optional<QString>("2.1") << std::optional<QString>() << "Ready \u00B7 2.1";
    QTest::newRow("ready") << true << std::optional<QString>() << std::optional<QString>()
                           << "Ready on this computer";
    QTest::newRow("downloading") << false << std::optional<QString>()
                                 << std::optional<QString>("the model is still downloading")
                                 << "the model is still downloading";
    QTest::newRow("no reason") << false << std::optional<QString>() << std::optional<QString>()
                               << "The on-device model is not ready";
  }
  void onDeviceHealth() {
    QFETCH(bool, ready);
    QFETCH(std::optional<QString>, version);
    QFETCH(std::optional<QString>, reason);
    QFETCH(QString, text);
    Rig rig;
    rig.provider(QStringLiteral("onDevice"));
    rig.onDevice.ready = ready;
    rig.onDevice.reason = reason;
    rig.modelVersion = version;
    QCOMPARE(rig.refreshed(), text);
  }

  void accessOffContactsNoProvider() {
    Rig rig;
    rig.models = {QStringLiteral("a")};
    // A first refresh with access on shows that the provider would answer, so the silence checked
    // afterwards comes from the switch.
    QCOMPARE(rig.refreshed(), QStringLiteral("Connected \u00B7 1 model"));
    selfhost::writeBool(*rig.defaults, QString::fromLatin1(kCompanionEnabledKey), false);
    QCOMPARE(rig.refreshed(), QStringLiteral("Background access is off"));
    rig.provider(QStringLiteral("selectedCLI"));
    QCOMPARE(rig.refreshed(), QStringLiteral("Background access is off"));
    // Still the one request of the first refresh, and no agent detection: the switch is looked at
    // before either provider is contacted.
    QCOMPARE(rig.server.requests.size(), 1);
    QCOMPARE(rig.agentRefreshes, 0);
  }

  void onlyAChangedSettingStartsARefresh() {
    Rig rig;
    rig.provider(QStringLiteral("selectedCLI"));
    rig.service->settingsChanged();
    // The provider was set after the service was built, so this first call sees a change. The
    // second finds the same settings and starts nothing; the third sees another selected agent,
    // which brings the count to 2.
    QCOMPARE(rig.agentRefreshes, 1);
    // A detection that published its statuses changes no setting: no new detection.
    rig.service->settingsChanged();
    QCOMPARE(rig.agentRefreshes, 1);
    QVERIFY(rig.cli->setSelectedProviderID(QStringLiteral("claude")));
    rig.service->settingsChanged();
    QCOMPARE(rig.agentRefreshes, 2);
    // settingsChanged() starts its refresh without handing back a task to await, so the text is
    // polled for.
    QTRY_COMPARE(rig.service->healthText(), QStringLiteral("Ready in background"));
  }

  void refreshesAreCoalesced() {
    Rig rig;
    rig.models = {QStringLiteral("a")};
    rig.service->refresh();  // runs: its probe waits for the server
    rig.service->refresh();  // pending
    rig.service->refresh();  // the same pending one
    // Three calls make two requests: the first runs, the second is remembered as pending, and the
    // third merges into it. The pending run is still needed, because settings may have changed
    // after the first probe left.
    QTRY_COMPARE(rig.server.requests.size(), 2);
    QTRY_COMPARE(rig.service->healthText(), QStringLiteral("Connected \u00B7 1 model"));
    rig.service->refresh();
    QTRY_COMPARE(rig.server.requests.size(), 3);
    QTRY_COMPARE(rig.service->healthText(), QStringLiteral("Connected \u00B7 1 model"));
    // Compared once more after the verdict, so a further run left over from the burst would show
    // as a fourth request.
    QCOMPARE(rig.server.requests.size(), 3);
  }

  void aLateProbeResultIsDropped() {
    Rig rig;
    rig.models = {QStringLiteral("a")};
    // The task is kept instead of awaited: it runs up to its wait for the server and returns here,
    // which leaves room to switch the provider while the probe is on its way.
    QCoro::Task<void> probing = rig.service->refreshProviderHealth();
    QCOMPARE(rig.service->healthText(), QStringLiteral("Checking connection\u2026"));
    rig.provider(QStringLiteral("onDevice"));
    // Lets the old probe finish. Without this wait the next check would pass simply because the
    // answer had not come yet.
    await(std::move(probing));
    // The answer for the earlier provider is dropped and no new verdict takes its place, so the
    // text stays at "Checking connection" until another refresh asks the new provider.
    QCOMPARE(rig.service->healthText(), QStringLiteral("Checking connection\u2026"));
    QCOMPARE(rig.refreshed(), QStringLiteral("The on-device model is not ready"));
  }

  void startAndStop() {
    Rig rig;
    rig.models = {QStringLiteral("a")};
    rig.service->start();
    rig.service->start();
    QVERIFY(rig.service->isRunning());
    // The second start() finds the service running and does not reach the host again.
    QCOMPARE(rig.host.starts, 1);
    // The monitor's first refresh runs at once.
    QTRY_VERIFY_WITH_TIMEOUT(rig.service->providerReady(), 5000);
    rig.service->stop();
    QVERIFY(!rig.service->isRunning());
    // The access setting is still on here, so the off verdict comes from stop() itself.
    QCOMPARE(rig.service->providerHealth().kind, Kind::off);
    QCOMPARE(rig.host.stops, 1);
    // Self-hosted: the host is left alone, the monitor still runs.
    Rig local;
    // Set before start(), because the service asks through its closure and the answer decides
    // whether the host is started.
    local.selfHosted = true;
    local.service->start();
    QVERIFY(local.service->isRunning());
    QCOMPARE(local.host.starts, 0);
  }

  // A refresh waiting for the agents' detection ends inside the service's stop (the quit's step)
  // or its destruction, with no verdict over the stopped service's.
  void aRefreshWaitingForTheAgentsEndsWithTheService_data() {
    QTest::addColumn<bool>("serviceGoes");
    QTest::newRow("the service stops") << false;
    QTest::newRow("the service goes") << true;
  }

  void aRefreshWaitingForTheAgentsEndsWithTheService() {
    QFETCH(bool, serviceGoes);
    Rig rig;
    rig.provider(QStringLiteral("selectedCLI"));
    LocalAIComposition services(*rig.defaults);
    SystemLocalCLIService& agents = services.systemLocalCLI();
    // Waits out any detection the new services have already begun. After that, isRefreshing()
    // turning true can be put down to the health refresh below. The long limit allows for a real
    // search for the agents.
    QTRY_VERIFY_WITH_TIMEOUT(!agents.isRefreshing(), 20000);
    // Held by pointer so that the test can destroy the service in the middle of a wait. `services`
    // lives outside it and outlives it, so `agents` stays valid to the end of the test.
    auto composition = std::make_unique<LocalAICompanionComposition>(
        LocalAICompanionComposition::Context{services.parts(), *rig.defaults,
                                             [](QString, QString, int) -> QCoro::Task<std::vector<Bookmark>> {
                                               co_return std::vector<Bookmark>{};
                                             },
                                             [] { return false; }});
    MivoBackgroundAIService& service = composition->backgroundAI();
    // The detection is held on the pool until the service has ended the wait for it.
    PoolGate detection;
    // The gate has to stand before this call; a detection started earlier could finish before the
    // checks that need it to be under way.
    auto refreshing = service.refreshProviderHealth();
    QVERIFY(agents.isRefreshing());
    QVERIFY(!refreshing.isReady());
    if (serviceGoes) {
      // After the reset `service` refers to a destroyed object, so this branch looks at the task
      // alone.
      composition.reset();
      QVERIFY(refreshing.isReady());  // no turn of the event loop came between
      await(std::move(refreshing));
    } else {
      service.stop();
      // The wait must end inside stop() itself. During a quit the event loop may not turn again,
      // so a wait ended by a later event could be left hanging.
      QVERIFY(refreshing.isReady());
      await(std::move(refreshing));
      // The refresh that was cut short writes no verdict of its own after it resumes; the text set
      // by stop() stays.
      QCOMPARE(service.healthText(), QStringLiteral("Background access is off"));
    }
    // The agents' own detection still ends, with the waits on it gone.
    detection.open();
    QTRY_VERIFY_WITH_TIMEOUT(!agents.isRefreshing(), 20000);
  }

  void theComposedServiceFollowsTheApplicationLifecycle() {
    Rig rig;
    rig.models = {QStringLiteral("a")};
    // These are the application's own services reading Rig's settings, so their probes go to Rig's
    // stub server. Rig's own service is never started here.
    LocalAIComposition services(*rig.defaults);
    LocalAICompanionComposition composition({services.parts(), *rig.defaults,
                                             [](QString, QString, int) -> QCoro::Task<std::vector<Bookmark>> {
                                               co_return std::vector<Bookmark>{};
                                             },
                                             [] { return false; }});
    MivoBackgroundAIService& service = composition.backgroundAI();
    AppLifecycle lifecycle;
    lifecycle.setWindowHooks([] { return true; }, [] {}, 0);
    composition.registerWith(lifecycle);
    lifecycle.finishLaunching();
    QVERIFY(service.isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(service.providerReady(), 5000);
    // The stub reads the list per request, so the text with 2 models can come only from a probe
    // made after this line.
    rig.models = {QStringLiteral("a"), QStringLiteral("b")};
    lifecycle.becomeActive();
    QTRY_VERIFY_WITH_TIMEOUT(service.healthText() == QStringLiteral("Connected \u00B7 2 models"), 5000);
    lifecycle.terminate();
    QVERIFY(!service.isRunning());
    QCOMPARE(service.healthText(), QStringLiteral("Background access is off"));
    // The journal lists the steps in the order they ran. "backgroundAI" stands first and last: the
    // service runs after finishLaunching() and is stopped after terminate(). Renaming or
    // reordering a step in the composition breaks this line.
    QCOMPARE(lifecycle.journal(), (QStringList{"backgroundAI", "onDeviceModelStatus", "resumeModelDownload",
                                               "providerHealth", "backgroundAI"}));
  }
};

// Runs the tests under a QCoreApplication: they need an event loop for sockets and timers, but no
// display.
QTEST_GUILESS_MAIN(BackgroundAIServiceTest)
#include "BackgroundAIServiceTest.moc"
