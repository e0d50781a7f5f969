// The companion host end to end: a test phone on the core cipher talks to the host through the
// local relay stub and gets the generation's events in order from fake providers; enrolment
// against a local HTTP stub, where a substituted phone key never becomes verified; the
// lifecycle's states; the command checks and the ledger; attachments; jobs replaced, cancelled
// and queued; the local peer road's admission.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <stop_token>

#include "Ask/LocalEngines.hpp"
#include "Companion/CompanionMessages.hpp"
#include "Companion/CompanionP256.hpp"
#include "Companion/CompanionRules.hpp"
#include "Companion/LocalPeerTransport.hpp"
#include "Companion/MivoCompanionHost.hpp"
#include "Data/NextSignal.hpp"
#include "FakeLocalPeerTransport.hpp"
#include "LocalAI/Companion/LocalAIGenerationCoordinator.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "Platform/UserDefaults.hpp"
#include "RelayStub.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "Shell/IdentityService.hpp"
#include "TestSupport.hpp"

using namespace mivo;
using namespace mivo::testing;
using Kind = MivoCompanionEvent::Kind;
using Remote = CompanionPairingHost::RemoteState;

namespace {

// The longest wait in milliseconds. The waits end as soon as their condition holds, so a high
// limit costs time only when a test fails.
constexpr int kBound = 15'000;

// A signed-in user without a network: the calls finish without suspending. Tests reset `user` to
// be signed out.
class Identity final : public IdentityService {
 public:
  bool isConfigured() const override { return true; }
  bool configure() override { return true; }
  std::optional<IdentityUser> currentUser() const override { return user; }
  std::optional<QString> oauthClientID() const override { return std::nullopt; }
  QCoro::Task<IdentityUser> signInWithGoogle(QString, QString) override { co_return IdentityUser{}; }
  QCoro::Task<IdentityUser> signInWithCustomToken(QString) override { co_return IdentityUser{}; }
  QCoro::Task<IdentityUser> signInWithApple(QString, QString) override { co_return IdentityUser{}; }
  QCoro::Task<void> setDisplayName(QString) override { co_return; }
  void signOut() override { user.reset(); }
  QCoro::Task<QString> idToken(bool) override { co_return QString(token); }
  std::optional<IdentityUser> user = IdentityUser{QStringLiteral("u1"), std::nullopt};
  QString token = QStringLiteral("id-token");
};

// An agent whose runs wait until the test releases them.
class HeldAgent final : public LocalCLIService {
  Q_OBJECT
 public:
  using LocalCLIService::LocalCLIService;
  std::optional<LocalCLIStatus> status(const QString& id) const override {
    // Each id counts as installed. The path is never started, because runStreaming is replaced
    // below.
    return LocalCLIStatus{id, true, QStringLiteral("/usr/bin/true")};
  }
  void refresh() override {}
  // Does not look at the run's stop token: a cancelled run stays suspended until `released`, so
  // tests read the token from `runs` and have to release the runs themselves.
  QCoro::Task<void> runStreaming(LocalCLIRun run, std::function<void(const QString&)> piece) override {
    // Recorded before the wait, so a test can see that a run has begun while it is still held.
    runs << run;
    // Read once on entry. Clearing `hold` later does not free a waiting run; that takes
    // `released`, which frees all the runs waiting at that moment.
    if (hold) {
      auto released = co_await nextSignal(this, &HeldAgent::released);
      Q_UNUSED(released);
    }
    for (const QString& p : pieces) piece(p);
    ++ended;
  }
  bool hold = false;
  int ended = 0;  // runs that returned
  QStringList pieces{QStringLiteral("Hel"), QStringLiteral("lo")};
  QList<LocalCLIRun> runs;
 Q_SIGNALS:
  void released();
};

// The on-device model: not ready, or once ready an answer that runs on until its stop is requested.
class EndlessModel final : public OnDeviceModel {
  Q_OBJECT
 public:
  bool isReady() const override { return ready; }
  std::optional<QString> unavailableReason() const override { return std::nullopt; }
  // Sends one partial text and then waits for the stop. It ends by throwing Cancelled and never
  // returns an answer.
  QCoro::Task<QString> answer(QString, std::function<void(const QString&)> partial,
                              std::stop_token stop) override {
    ++started;
    partial(QStringLiteral("Thinking"));
    // The callback runs inside the stop request, on whichever thread makes it. Queueing the signal
    // brings it to this object's thread, after the coroutine below has begun to wait, so a stop
    // arriving between the check and the wait is not lost.
    const std::stop_callback onStop(stop, [this] {
      QMetaObject::invokeMethod(this, [this] { Q_EMIT stopped(); }, Qt::QueuedConnection);
    });
    // With the stop requested beforehand there is nothing to wait for.
    if (!stop.stop_requested()) {
      auto ending = co_await nextSignal(this, &EndlessModel::stopped);
      Q_UNUSED(ending);
    }
    ++ended;
    throw Cancelled();
  }
  bool ready = false;
  int started = 0;
  int ended = 0;  // answers that stopped
 Q_SIGNALS:
  void stopped();
};

// Collects what the host answers when a test calls handleCommand directly, without relay or
// cipher. The sender keeps a pointer to this object, so it has to outlive the jobs that answer
// through it.
struct Events {
  QList<MivoCompanionEvent> list;
  MivoCompanionHost::Sender sender() {
    return [this](MivoCompanionEvent event) -> QCoro::Task<void> {
      list.append(event);
      co_return;
    };
  }
  // An empty request id selects the events of all requests.
  QList<Kind> kinds(const QString& request = {}) const {
    QList<Kind> found;
    for (const auto& event : list)
      if (request.isEmpty() || event.requestID == request) found << event.kind;
    return found;
  }
};

// One computer with its host, services, relay and enrolment server, and a phone to talk to it. The
// order of the members matters: each is built after those it refers to, and the host is destroyed
// before its services. Tests store a pairing or change settings first and then call host->start().
struct Rig {
  QTemporaryDir dir;
  std::unique_ptr<UserDefaults> defaults = std::make_unique<UserDefaults>(dir.filePath("settings.ini"));
  InMemoryKeychain keychain;
  MivoCompanionKeyStore keys{keychain};
  QThreadPool pool;
  Identity identity;
  LMStudioService lmStudio{*defaults};
  HeldAgent agent{*defaults};
  EndlessModel model;
  LocalAIGenerationCoordinator coordinator{
      {*defaults,
       [](QString, QString, int) -> QCoro::Task<std::vector<Bookmark>> { co_return std::vector<Bookmark>{}; },
       lmStudio, agent, model}};
  FakeLocalPeerTransport peers;
  RelayStub relay;
  // Answers 500 until a test replaces it. The server looks it up again for each request, so it can
  // be set after the rig is built.
  std::function<ScriptedAnswer(const RecordedRequest&)> enrolment = [](const RecordedRequest&) {
    return ScriptedAnswer{500};
  };
  FakeHttpServer http{[this](const RecordedRequest& request) { return enrolment(request); }};
  // A pointer, so that a test can destroy the host while the rest of the rig lives on.
  std::unique_ptr<MivoCompanionHost> host;

  // The phone: its own identity, and its cipher once it knows the pairing.
  MivoCompanionDeviceIdentity phone =
      keys.loadOrCreateDeviceIdentity("phone-account", MivoCompanionRole::iphone);
  std::unique_ptr<MivoCompanionCipher> phoneCipher;

  Rig() {
    // Both settings are in place before the host is built, so it starts out enabled and with the
    // agent as its provider.
    selfhost::writeBool(*defaults, QString::fromLatin1(kCompanionEnabledKey), true);
    defaults->setString(QString::fromLatin1(kCompanionProviderKey), QStringLiteral("selectedCLI"));
    // A single thread, so work handed to the pool runs one piece at a time.
    pool.setMaxThreadCount(1);
    host = std::make_unique<MivoCompanionHost>(
        MivoCompanionHost::Dependencies{identity, keychain, *defaults, pool, coordinator, agent, peers,
                                        QStringLiteral("2.3.0"), QStringLiteral("Desk"), QUrl(relay.url()),
                                        QUrl(http.baseURL() + "/companion/"), dir.filePath("transfers")});
  }
  // Gives the identity the host itself uses: same keychain, account and role.
  MivoCompanionDeviceIdentity mac() { return keys.loadOrCreateDeviceIdentity("u1", MivoCompanionRole::mac); }
  // A stored pairing with `phone`, as after a verified claim.
  MivoCompanionKeyMaterial pairWithPhone() {
    // Has to come before host->start(), which looks for a stored pairing.
    MivoCompanionKeyMaterial material = keys.createKeyMaterial("u1");
    keys.savePairingRecord(material.keyData,
                           MivoCompanionPeerIdentity{phone.deviceID, phone.publicKey, "Phone"}, "u1");
    phoneOn(material.keyData);
    return material;
  }
  void phoneOn(const QByteArray& keyData) {
    const MivoCompanionDeviceIdentity desk = mac();
    // The mirror image of the host's side: the same key data, but with the desk as peer and the
    // phone's identity as its own. A new cipher also has no memory of frames opened earlier.
    phoneCipher = std::make_unique<MivoCompanionCipher>(
        companionKeyMaterialOf(keyData, MivoCompanionPeerIdentity{desk.deviceID, desk.publicKey, "Desk"}),
        phone);
  }
  bool connectRelay() {
    // The stub needs the computer's public key to check the signature on the upgrade, so it is set
    // before waiting for the client.
    relay.setDevicePublicKey(*fromBase64URLUnpadded(mac().publicKey));
    if (!QTest::qWaitFor([this] { return relay.clientConnected(); }, kBound)) return false;
    // An accepted upgrade alone is not enough: `connected` comes once the relay says it is ready
    // and that the phone is online.
    relay.sendFrame(R"({"v":1,"kind":"relay_ready","peerOnline":true})");
    return QTest::qWaitFor([this] { return host->remoteState() == Remote::connected; }, kBound);
  }
  MivoCompanionCommand command(MivoCompanionCommand::Kind kind, const QString& id) const {
    MivoCompanionCommand made;
    made.kind = kind;
    made.requestID = id;
    // The account of the rig's Identity. Tests that want a refusal overwrite it.
    made.accountHash = companionAccountHash("u1");
    if (kind == MivoCompanionCommand::Kind::generate) {
      made.prompt = QStringLiteral("What did I save about tea?");
      made.provider = MivoCompanionProvider::selectedCLI;
      // Taken from the agent, so the phone's expectation matches the computer's choice.
      made.expectedCLIProviderID = agent.selectedProviderID();
    }
    return made;
  }
  void phoneSends(const MivoCompanionCommand& sent) {
    // Sealed anew on each call, so sending the same command twice gives two separate frames and
    // the repeat must be caught by its request id.
    relay.sendFrame(phoneCipher->seal(encodeCompanionCommand(sent), MivoCompanionRole::iphone));
  }
  // Begin, every chunk and complete of `file` for `requestID`, through the relay.
  MivoCompanionAttachmentMetadata phoneSendsAttachment(const QString& requestID, const QString& attachmentID,
                                                       const QByteArray& file) {
    MivoCompanionAttachmentMetadata metadata{"notes.txt", "text/plain", file.size(), attachmentID,
                                             companionSHA256Hex(file)};
    const qint64 chunks = companionChunkCount(file.size());
    // One command serves all the steps; only its transfer is replaced between sends.
    MivoCompanionCommand step = command(MivoCompanionCommand::Kind::attachment, requestID);
    using Stage = MivoCompanionAttachmentTransfer::Stage;
    step.transfer = {Stage::begin, attachmentID, metadata, std::nullopt, chunks, std::nullopt};
    phoneSends(step);
    // A file of three chunks and 17 bytes takes four rounds; mid() cuts the last one to 17.
    for (qint64 i = 0; i < chunks; ++i) {
      step.transfer = {Stage::chunk, attachmentID,
                       std::nullopt, i,
                       chunks,       file.mid(i * kCompanionChunkBytes, kCompanionChunkBytes)};
      phoneSends(step);
    }
    step.transfer = {Stage::complete, attachmentID, std::nullopt, std::nullopt, chunks, std::nullopt};
    phoneSends(step);
    return metadata;
  }
  void phoneAsksAbout(const QString& requestID, const MivoCompanionAttachmentMetadata& metadata) {
    MivoCompanionCommand asking = command(MivoCompanionCommand::Kind::generate, requestID);
    // The question repeats the metadata, by which the host matches it to the files already
    // received.
    asking.attachments = std::vector{metadata};
    phoneSends(asking);
  }
};

QList<Kind> kindsOf(const QList<MivoCompanionEvent>& events) {
  QList<Kind> kinds;
  for (const auto& event : events) kinds << event.kind;
  return kinds;
}

}  // namespace

// Each test builds its own Rig, so keys, settings, folders and connections are not shared. Waiting
// turns the event loop, which is where the host gets its work done.
class CompanionHostTest : public QObject {
  Q_OBJECT

 private:
  // The phone's events, decoded once each (the phone cipher remembers what it opened).
  static QList<MivoCompanionEvent> drain(Rig& rig, std::size_t& seen, QList<MivoCompanionEvent>& all) {
    const std::vector<QByteArray> frames = rig.relay.received();
    // `seen` belongs to the caller and goes on from the last call, so a frame opened earlier is
    // not opened again, which the cipher would refuse. The return value is the whole list so far,
    // not just the new events.
    for (; seen < frames.size(); ++seen) {
      // A frame that decodes to nothing adds no event but still counts as seen.
      if (const auto event =
              decodeCompanionEvent(rig.phoneCipher->open(frames[seen], MivoCompanionRole::mac)))
        all << *event;
    }
    return all;
  }

 private Q_SLOTS:
  void aPhoneGeneratesThroughTheRelay() {
    Rig rig;
    rig.pairWithPhone();
    rig.host->start();
    QVERIFY(rig.connectRelay());
    QVERIFY(rig.host->hasPairingKey() && rig.host->hasVerifiedDevicePairing());
    // The upgrade was signed with the key that connectRelay gave to the stub.
    QVERIFY(rig.relay.lastSignatureValid());

    rig.phoneSends(rig.command(MivoCompanionCommand::Kind::generate, "r1"));
    std::size_t seen = 0;
    QList<MivoCompanionEvent> events;
    // The macro evaluates this again and again, so each try drains the new frames. The left side
    // fills `events` first, which makes last() valid on the right.
    QTRY_VERIFY_WITH_TIMEOUT(!drain(rig, seen, events).isEmpty() && events.last().kind == Kind::completed,
                             kBound);
    // The two deltas are the agent's pieces, "Hel" and "lo", passed on one by one and not joined.
    QCOMPARE(kindsOf(events), (QList<Kind>{Kind::started, Kind::status, Kind::status, Kind::textDelta,
                                           Kind::textDelta, Kind::completed}));
    QCOMPARE(events[1].message, std::optional<QString>(QStringLiteral("Searching your Mivo saves\u2026")));
    QCOMPARE(events[3].text, std::optional<QString>(QStringLiteral("Hel")));
    QCOMPARE(rig.agent.runs.size(), 1);
    QVERIFY2(rig.agent.runs[0].readOnly, "phone requests reach agents read-only");

    // The same relayed request again is dropped; a ping still answers.
    rig.phoneSends(rig.command(MivoCompanionCommand::Kind::generate, "r1"));
    // Frames are handled in order, so the pong shows that the repeat before it has been dealt
    // with. The ping reuses the id on purpose: a used request id stops a second generation, not a
    // ping.
    rig.phoneSends(rig.command(MivoCompanionCommand::Kind::ping, "r1"));
    QTRY_VERIFY_WITH_TIMEOUT(drain(rig, seen, events).last().kind == Kind::pong, kBound);
    // Six events of the generation and one pong; the repeat added none.
    QCOMPARE(events.size(), 7);
    const MivoCompanionEvent pong = events.last();
    QCOMPARE(pong.macName, std::optional<QString>(QStringLiteral("Desk")));
    // The agent itself reports as installed. The phone is told "not ready" because of the
    // background access setting, although the generation above ran.
    QCOMPARE(pong.providerReady, std::optional<bool>(false));
    QCOMPARE(pong.providerStatus, std::optional<QString>(QStringLiteral("Background access is off")));
    QCOMPARE(pong.configuredProvider, std::optional(MivoCompanionProvider::selectedCLI));
    QCOMPARE(rig.agent.runs.size(), 1);

    // Another account's phone is told, and nothing runs.
    MivoCompanionCommand foreign = rig.command(MivoCompanionCommand::Kind::generate, "r2");
    // Sealed with the right pairing, so the frame opens normally and only the account check can
    // refuse it.
    foreign.accountHash = companionAccountHash("u2");
    rig.phoneSends(foreign);
    // The seven events so far and the refusal.
    QTRY_VERIFY_WITH_TIMEOUT(drain(rig, seen, events).size() == 8, kBound);
    QCOMPARE(events.last().kind, Kind::failed);
    QCOMPARE(events.last().message,
             std::optional<QString>(
                 QStringLiteral("The iPhone and this computer must be signed in to the same Mivo account.")));
  }

  // Several attachments, one after another and then back to back, over one relay connection:
  // each request's answer completes.
  void attachmentsFollowEachOtherOverOneConnection() {
    Rig rig;
    rig.pairWithPhone();
    rig.host->start();
    QVERIFY(rig.connectRelay());
    std::size_t seen = 0;
    QList<MivoCompanionEvent> events;
    // Drains first and then looks, and counts a failure as an end too, so that a failed request
    // shows at once and not after the whole wait.
    const auto ended = [&](const QString& id) {
      drain(rig, seen, events);
      return std::any_of(events.cbegin(), events.cend(), [&](const MivoCompanionEvent& event) {
        return event.requestID == id && (event.kind == Kind::completed || event.kind == Kind::failed);
      });
    };
    // Does not drain; it reads what the last call of `ended` collected, so it has to come after
    // it.
    const auto completed = [&](const QString& id) {
      return std::any_of(events.cbegin(), events.cend(), [&](const MivoCompanionEvent& event) {
        return event.requestID == id && event.kind == Kind::completed;
      });
    };
    // Four chunks, the last of 17 bytes. With begin, complete and the question that makes seven
    // frames for each request.
    const QByteArray file = QByteArray(3 * kCompanionChunkBytes + 17, 'n');
    for (const char* id : {"one", "two", "three"}) {
      // The transfer is an argument, so all its frames are sent before the question that names it.
      rig.phoneAsksAbout(id, rig.phoneSendsAttachment(id, QStringLiteral("a1"), file));
      QVERIFY2(QTest::qWaitFor([&] { return ended(id); }, kBound), id);
      QVERIFY2(completed(id), id);
    }
    // Two requests' transfers back to back, then both questions.
    const auto first = rig.phoneSendsAttachment("four", QStringLiteral("a1"), file);
    // The same attachment id with other contents: if the two requests' files were mixed up, the
    // sizes and digests would not match.
    const auto second = rig.phoneSendsAttachment("five", QStringLiteral("a1"), file + "more");
    rig.phoneAsksAbout("four", first);
    rig.phoneAsksAbout("five", second);
    QVERIFY(QTest::qWaitFor([&] { return ended("four") && ended("five"); }, kBound));
    QVERIFY(completed("four") && completed("five"));
    // Three requests one by one and two back to back.
    QCOMPARE(rig.agent.runs.size(), 5);
    // Still the first connection: a drop and reconnect on the way would have counted a second
    // upgrade.
    QCOMPARE(rig.relay.upgradeCount(), 1);
  }

  void lifecycleStates() {
    {
      Rig rig;
      // Switched off before the start, which then has to do nothing: the state is checked at once,
      // without a turn of the event loop, and the epoch has not moved.
      selfhost::writeBool(*rig.defaults, QString::fromLatin1(kCompanionEnabledKey), false);
      const quint64 before = rig.host->lifecycleEpoch();
      rig.host->start();
      QCOMPARE(rig.host->remoteState(), Remote::stopped);
      QCOMPARE(rig.host->lifecycleEpoch(), before);
    }
    {
      Rig rig;  // no pairing stored
      rig.host->start();
      // Without a pairing the host stops short of the relay and does not advertise itself to
      // nearby phones either.
      QTRY_COMPARE_WITH_TIMEOUT(rig.host->remoteState(), Remote::needsPairing, kBound);
      QVERIFY(!rig.host->hasPairingKey() && !rig.host->hasVerifiedDevicePairing());
      QVERIFY(!rig.peers.advertising);
    }
    {
      Rig rig;
      // Signed out before the start, so there is no account to look up a pairing for.
      rig.identity.user.reset();
      rig.host->start();
      QTRY_COMPARE_WITH_TIMEOUT(rig.host->remoteState(), Remote::failed, kBound);
      QCOMPARE(rig.host->remoteFailure(), QStringLiteral("Sign in to Mivo before connecting your iPhone."));
      QCOMPARE(rig.host->authorizedAccountID(), std::nullopt);
    }
    {
      Rig rig;
      rig.pairWithPhone();
      rig.host->start();
      rig.host->setEnabled(false);  // the start is superseded before it runs
      QCOMPARE(rig.host->remoteState(), Remote::stopped);
      QCoreApplication::processEvents();  // the superseded start runs, and gives up
      // A stored pairing was there, so without the check for a newer state the old start would
      // have gone on to connect.
      QCOMPARE(rig.relay.upgradeCount(), 0);
      QCOMPARE(rig.host->authorizedAccountID(), std::nullopt);
      QCOMPARE(rig.host->remoteState(), Remote::stopped);
    }
  }

  void aSubstitutedPhoneKeyNeverBecomesVerified_data() {
    // Both rows run the same steps with the same real phone; they differ only in whose key the
    // enrolment server names.
    QTest::addColumn<bool>("substituted");
    QTest::newRow("the phone's own key") << false;
    QTest::newRow("a substituted key") << true;
  }
  void aSubstitutedPhoneKeyNeverBecomesVerified() {
    QFETCH(bool, substituted);
    Rig rig;
    // Another account name gives a second key pair from the same store, valid but not the phone's.
    const MivoCompanionDeviceIdentity impostor =
        rig.keys.loadOrCreateDeviceIdentity("someone-else", MivoCompanionRole::iphone);
    const MivoCompanionDeviceIdentity named = substituted ? impostor : rig.phone;
    QByteArray registration;
    int polls = 0;
    // Five minutes ahead, well beyond the test's waits, so the enrolment does not expire on the
    // way.
    const QString expires = QDateTime::currentDateTimeUtc().addSecs(300).toString(Qt::ISODate);
    rig.enrolment = [&](const RecordedRequest& request) {
      // The POST registers and is told "pending"; any other request is a poll and finds the
      // enrolment already claimed by `named`.
      if (request.method == "POST") {
        registration = request.body;
        return ScriptedAnswer{200, QJsonDocument(QJsonObject{{"data", QJsonObject{{"enrollmentId", "e-1"},
                                                                                  {"status", "pending"},
                                                                                  {"expiresAt", expires}}}})
                                       .toJson()};
      }
      ++polls;
      QJsonObject enrollment{{"enrollmentId", "e-1"}, {"status", "claimed"}, {"expiresAt", expires}};
      enrollment.insert("iphone", QJsonObject{{"deviceId", named.deviceID},
                                              {"publicKey", named.publicKey},
                                              {"displayName", "Pocket"}});
      return ScriptedAnswer{200, QJsonDocument(QJsonObject{{"data", enrollment}}).toJson()};
    };
    const MivoCompanionPairingPayload payload = await(rig.host->createPairingPayload());
    QCOMPARE(payload.enrollmentID, QStringLiteral("e-1"));
    // The registration is signed with this computer's key over the labelled message.
    const QJsonObject body = QJsonDocument::fromJson(registration).object();
    // The server is given only the hash of the secret. The secret itself travels in the payload
    // that the phone scans.
    QCOMPARE(body.value("secretHash").toString(), companionSHA256Hex(payload.secret.toUtf8()));
    // Rebuilds the signed text: the label and then six fields joined by newlines, in this order.
    // The order is part of the protocol, as another one gives other bytes and the signature no
    // longer fits.
    const QString message =
        QString::fromLatin1(MivoCompanionHost::kRegistrationLabel) +
        QStringList{body.value("deviceId").toString(),    "mac",
                    body.value("pairId").toString(),      body.value("publicKey").toString(),
                    body.value("displayName").toString(), body.value("secretHash").toString()}
            .join('\n');
    QVERIFY(p256::verify(message.toUtf8(), *fromBase64URLUnpadded(body.value("signature").toString()),
                         *fromBase64URLUnpadded(rig.mac().publicKey)));
    QCOMPARE(rig.http.requests.first().header("x-mivo-app-version"), QByteArray("2.3.0"));

    // The claim restarts the host with the named phone, unverified.
    QVERIFY(rig.connectRelay());
    QVERIFY(polls >= 1);
    QVERIFY(!rig.host->hasVerifiedDevicePairing());
    // The name and key from the server are not stored as the peer yet; that waits until a frame
    // proves the key.
    QCOMPARE(rig.keys.loadKeyMaterial("u1")->peerIdentity, std::nullopt);

    // The real phone (it scanned the code, so it holds the pairing key) sends a ping.
    rig.phoneOn(rig.keys.loadKeyMaterial("u1")->keyData);
    rig.phoneSends(rig.command(MivoCompanionCommand::Kind::ping, "p1"));
    if (substituted) {
      // Frames are handled in order: once the next one took effect, the ping was dropped.
      rig.relay.sendFrame(R"({"v":1,"kind":"peer_status","role":"iphone","online":false})");
      // With the impostor's key on record, the real phone's frame does not fit the named peer,
      // although it holds the right pairing key.
      QTRY_COMPARE_WITH_TIMEOUT(rig.host->remoteState(), Remote::waitingForPeer, kBound);
      QVERIFY(!rig.host->hasVerifiedDevicePairing());
      QCOMPARE(rig.keys.loadKeyMaterial("u1")->peerIdentity, std::nullopt);
    } else {
      // The ping could be opened with the named key, which proves that the phone holds it; only
      // now is the peer stored for later starts.
      QTRY_VERIFY_WITH_TIMEOUT(rig.host->hasVerifiedDevicePairing(), kBound);
      QCOMPARE(rig.host->pairingStatus(), QStringLiteral("Paired with Pocket. Device identity verified."));
      QCOMPARE(rig.keys.loadKeyMaterial("u1")->peerIdentity->publicKey, rig.phone.publicKey);
      // The ping that verified the phone is also answered: one frame, the pong.
      QTRY_COMPARE_WITH_TIMEOUT(rig.relay.received().size(), std::size_t(1), kBound);
    }
  }

  // The enrolment watch pausing between polls ends with the host: its frame, which holds the
  // pairing code's secret, is gone inside the destruction, with no turn of the event loop.
  void anEnrolmentWatchEndsWithTheHost() {
    Rig rig;
    int polls = 0;
    const QString expires = QDateTime::currentDateTimeUtc().addSecs(300).toString(Qt::ISODate);
    rig.enrolment = [&](const RecordedRequest& request) {
      // The status stays "pending", so the watch goes on polling until something ends it.
      if (request.method != "POST") ++polls;
      return ScriptedAnswer{200, QJsonDocument(QJsonObject{{"data", QJsonObject{{"enrollmentId", "e-1"},
                                                                                {"status", "pending"},
                                                                                {"expiresAt", expires}}}})
                                     .toJson()};
    };
    const MivoCompanionPairingPayload payload = await(rig.host->createPairingPayload());
    // Waits for a first poll, so the watch is known to be running when the host goes.
    QTRY_VERIFY_WITH_TIMEOUT(polls >= 1, kBound);
    // QString shares its data between copies, so "not detached" means that someone else still
    // holds this secret.
    QVERIFY(!payload.secret.isDetached());  // the watch holds it
    rig.host.reset();
    // A plain check and not a waiting one, which would turn the event loop and so accept a late
    // release.
    QVERIFY(payload.secret.isDetached());
  }

  void aLargeAttachmentWithAWrongDigestIsRefused() {
    Rig rig;
    rig.pairWithPhone();
    rig.host->start();
    // The account is set once the start has gone through; commands given before that would not be
    // accepted.
    QTRY_COMPARE_WITH_TIMEOUT(rig.host->authorizedAccountID(), std::optional<QString>("u1"), kBound);
    Events events;
    // The largest size allowed, so the refusal cannot come from the size limit.
    const QByteArray file(kCompanionMaxAttachmentBytes, 'z');
    // The size is right and the digest belongs to one byte more, so the begin and all the chunks
    // pass and only the complete can find the error.
    MivoCompanionAttachmentMetadata metadata{"big.bin", "application/octet-stream", file.size(), "a1",
                                             companionSHA256Hex(file + "x")};
    // Read after the start: commands carry the epoch they came in under, and starts and stops move
    // it on.
    const quint64 epoch = rig.host->lifecycleEpoch();
    auto step = [&](MivoCompanionAttachmentTransfer transfer) {
      MivoCompanionCommand sent = rig.command(MivoCompanionCommand::Kind::attachment, "r1");
      sent.transfer = std::move(transfer);
      // Each step is awaited, so the next one finds it done, in the order the store demands.
      await(rig.host->handleCommand(sent, epoch, events.sender()));
    };
    const qint64 chunks = companionChunkCount(file.size());
    step({MivoCompanionAttachmentTransfer::Stage::begin, "a1", metadata, std::nullopt, chunks, std::nullopt});
    for (qint64 i = 0; i < chunks; ++i)
      step({MivoCompanionAttachmentTransfer::Stage::chunk, "a1", std::nullopt, i, chunks,
            file.mid(i * kCompanionChunkBytes, kCompanionChunkBytes)});
    step({MivoCompanionAttachmentTransfer::Stage::complete, "a1", std::nullopt, std::nullopt, chunks,
          std::nullopt});
    QVERIFY2(events.list.isEmpty(), "attachment steps are never answered");
    QCOMPARE(rig.host->attachmentStore().pendingRequestCount(), 0);  // the request was discarded

    MivoCompanionCommand asking = rig.command(MivoCompanionCommand::Kind::generate, "r1");
    asking.attachments = std::vector{metadata};
    await(rig.host->handleCommand(asking, epoch, events.sender()));
    // The phone hears of the failed transfer only here: the request was discarded, so the question
    // finds no files for it.
    QTRY_COMPARE_WITH_TIMEOUT(events.kinds(), QList<Kind>{Kind::failed}, kBound);
    QCOMPARE(events.list.first().message,
             std::optional<QString>(QStringLiteral("The attachment transfer was interrupted.")));
    // The question is refused before an agent sees it.
    QVERIFY(rig.agent.runs.isEmpty());
  }

  void jobsAreReplacedCancelledAndQueued() {
    Rig rig;
    rig.pairWithPhone();
    rig.host->start();
    QTRY_COMPARE_WITH_TIMEOUT(rig.host->authorizedAccountID(), std::optional<QString>("u1"), kBound);
    rig.agent.hold = true;
    Events events;
    const quint64 epoch = rig.host->lifecycleEpoch();
    // Returns once the command is taken, not when its job ends, so a test can go on while the
    // agent holds the run.
    const auto generate = [&](const QString& id) {
      await(rig.host->handleCommand(rig.command(MivoCompanionCommand::Kind::generate, id), epoch,
                                    events.sender()));
    };
    generate("r1");
    QTRY_COMPARE_WITH_TIMEOUT(rig.agent.runs.size(), 1, kBound);
    // The same request id again: the first job is cancelled, the second starts over.
    generate("r1");
    QTRY_COMPARE_WITH_TIMEOUT(rig.agent.runs.size(), 2, kBound);
    QTRY_VERIFY_WITH_TIMEOUT(events.kinds("r1").contains(Kind::cancelled), kBound);
    // The replacement starts from the beginning and announces itself again under the same id.
    QCOMPARE(events.kinds("r1").count(Kind::started), 2);
    QCOMPARE(rig.host->jobCount(), 1);  // the replaced job's clean-up kept the newer entry
    // The replaced job's agent run was told to stop; the newer one runs on.
    QVERIFY(rig.agent.runs[0].stop.stop_requested());
    QVERIFY(!rig.agent.runs[1].stop.stop_requested());
    // A cancel by request id reaches the newer job and its agent run.
    await(rig.host->handleCommand(rig.command(MivoCompanionCommand::Kind::cancel, "r1"), epoch,
                                  events.sender()));
    // One cancellation from the replacement and one from this command.
    QTRY_COMPARE_WITH_TIMEOUT(events.kinds("r1").count(Kind::cancelled), 2, kBound);
    QTRY_COMPARE_WITH_TIMEOUT(rig.host->jobCount(), 0, kBound);
    QVERIFY(rig.agent.runs[1].stop.stop_requested());

    // At most two run; the third waits.
    for (const char* id : {"a", "b", "c"}) generate(id);
    // Two runs of "r1" and those of "a" and "b". The runs of "r1" are still held in the agent, but
    // their jobs have ended and take up no place.
    QTRY_COMPARE_WITH_TIMEOUT(rig.agent.runs.size(), 4, kBound);
    QCOMPARE(rig.host->runningJobCount(), 2);
    QVERIFY(!events.kinds("c").contains(Kind::started));
    // Cleared before the release, so the run of "c", which starts when a place comes free, does
    // not wait in its turn.
    rig.agent.hold = false;
    Q_EMIT rig.agent.released();
    QTRY_VERIFY_WITH_TIMEOUT(events.kinds("c").contains(Kind::completed), kBound);
    QTRY_COMPARE_WITH_TIMEOUT(rig.host->jobCount(), 0, kBound);
    // The last run is that of "c", which ended by itself.
    QVERIFY(!rig.agent.runs.back().stop.stop_requested());

    // A stop of the host stops the agent runs of its jobs.
    rig.agent.hold = true;
    generate("d");
    // The run of "c" was the fifth, so this is the sixth.
    QTRY_COMPARE_WITH_TIMEOUT(rig.agent.runs.size(), 6, kBound);
    rig.host->stop();
    // Checked without a wait: the stop has to reach the tokens before stop() returns.
    QVERIFY(rig.agent.runs.back().stop.stop_requested());
    Q_EMIT rig.agent.released();
    // Two for "r1" and one each for "a", "b", "c" and "d".
    QTRY_COMPARE_WITH_TIMEOUT(rig.agent.ended, 6, kBound);  // no run outlives the rig
  }

  // A cancelled or stopped on-device job ends its generation, not only its wait for it.
  void onDeviceJobsStopTheirGeneration() {
    Rig rig;
    rig.pairWithPhone();
    rig.host->start();
    QTRY_COMPARE_WITH_TIMEOUT(rig.host->authorizedAccountID(), std::optional<QString>("u1"), kBound);
    // The model is not ready by default, so this has to be set before a request for it.
    rig.model.ready = true;
    Events events;
    const quint64 epoch = rig.host->lifecycleEpoch();
    const auto generate = [&](const QString& id) {
      MivoCompanionCommand asking = rig.command(MivoCompanionCommand::Kind::generate, id);
      // The command is made for the agent; only the provider is changed.
      asking.provider = MivoCompanionProvider::onDevice;
      await(rig.host->handleCommand(asking, epoch, events.sender()));
    };
    generate("m1");
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.started, 1, kBound);
    await(rig.host->handleCommand(rig.command(MivoCompanionCommand::Kind::cancel, "m1"), epoch,
                                  events.sender()));
    QTRY_VERIFY_WITH_TIMEOUT(events.kinds("m1").contains(Kind::cancelled), kBound);
    // A check of its own, as the phone could be told "cancelled" while the model still ran.
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.ended, 1, kBound);
    QVERIFY(!events.kinds("m1").contains(Kind::completed));

    generate("m2");
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.started, 2, kBound);
    // Only "m1" has ended, so the next count can come only from stopping the host.
    QCOMPARE(rig.model.ended, 1);  // runs until something stops it
    rig.host->stop();
    QTRY_COMPARE_WITH_TIMEOUT(rig.model.ended, 2, kBound);
  }

  void localPeerAdmission() {
    Rig rig;
    // Kept for its key data, with which a phone proves that it belongs to the pairing.
    const MivoCompanionKeyMaterial material = rig.pairWithPhone();
    rig.host->start();
    QTRY_VERIFY_WITH_TIMEOUT(rig.peers.advertising, kBound);
    QCOMPARE(rig.peers.advertisedType, QStringLiteral("mivo-ai"));
    // Anyone on the network can read the advertisement, so neither the account hash nor the pair
    // id may be in it under any name.
    QVERIFY2(!rig.peers.advertisedInfo.contains("account"), "no stable account hash is advertised");
    QVERIFY(!rig.peers.advertisedInfo.values().contains(companionAccountHash("u1")));
    QVERIFY(!rig.peers.advertisedInfo.values().contains(material.pairID));

    rig.peers.ask("stranger");
    QVERIFY(rig.peers.challenges.contains("stranger"));
    // A proof of plain filler bytes, as from someone without the pairing key.
    rig.peers.answer("stranger", QByteArray(32, 'x'));
    QCOMPARE(rig.peers.admissions.at("stranger"), false);
    // The correct proof this time, but the wrong answer has used up the challenge; a new try has
    // to ask again.
    rig.peers.answer("stranger",
                     MivoCompanionHost::localProof(material.keyData, rig.peers.challenges.at("stranger")));
    QCOMPARE(rig.peers.admissions.at("stranger"), false);  // one answer per challenge

    rig.peers.ask("phone");
    rig.peers.answer("phone",
                     MivoCompanionHost::localProof(material.keyData, rig.peers.challenges.at("phone")));
    QCOMPARE(rig.peers.admissions.at("phone"), true);

    // A job from the phone and one from the relay; the phone leaves: only its own job ends.
    rig.agent.hold = true;
    rig.peers.deliver("phone", rig.phoneCipher->seal(encodeCompanionCommand(rig.command(
                                                         MivoCompanionCommand::Kind::generate, "local")),
                                                     MivoCompanionRole::iphone));
    Events relayed;
    // Handed over directly with a sender of its own, so it does not belong to the nearby phone.
    await(rig.host->handleCommand(rig.command(MivoCompanionCommand::Kind::generate, "relayed"),
                                  rig.host->lifecycleEpoch(), relayed.sender()));
    QTRY_COMPARE_WITH_TIMEOUT(rig.agent.runs.size(), 2, kBound);
    // Answers to the local job go back over the peer connection it came from.
    QVERIFY(!rig.peers.sent["phone"].isEmpty());
    rig.peers.leave("phone");
    // The job left is the relayed one, as the checks below show.
    QTRY_COMPARE_WITH_TIMEOUT(rig.host->jobCount(), 1, kBound);
    QVERIFY(!relayed.kinds().contains(Kind::cancelled));
    // Only the leaving phone's agent run was told to stop.
    QCOMPARE(std::count_if(rig.agent.runs.cbegin(), rig.agent.runs.cend(),
                           [](const LocalCLIRun& run) { return run.stop.stop_requested(); }),
             1);
    rig.agent.hold = false;
    // Frees both runs; the relayed job can now deliver its pieces and complete.
    Q_EMIT rig.agent.released();
    QTRY_VERIFY_WITH_TIMEOUT(relayed.kinds().contains(Kind::completed), kBound);
  }
};

// Runs the tests with an event loop but without a display, which the queued calls and timed waits
// above depend on.
QTEST_GUILESS_MAIN(CompanionHostTest)
#include "CompanionHostTest.moc"
