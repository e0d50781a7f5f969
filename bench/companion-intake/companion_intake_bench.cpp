// A phone's attachment into the companion host: begin, every 64 KiB chunk and complete as
// sealed commands through the local relay stub, the digest check, then the generate command
// that writes the file and runs a fake agent, until the phone has the answer's `completed`.
// The floor is the same chunk commands sealed by the phone and opened by this computer with
// the core cipher alone. Typical (1 MiB) and worst case (25 MiB); interleaved rounds.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include "../common/ratio_reporter.hpp"
#include "Ask/LocalEngines.hpp"
#include "Companion/CompanionMessages.hpp"
#include "Companion/CompanionRules.hpp"
#include "Companion/LocalPeerTransport.hpp"
#include "Companion/MivoCompanionHost.hpp"
#include "LocalAI/Companion/LocalAIGenerationCoordinator.hpp"
#include "LocalAI/LMStudioService.hpp"
#include "Platform/InMemoryKeychain.hpp"
#include "Platform/UserDefaults.hpp"
#include "RelayStub.hpp"
#include "SelfHost/SelfHostDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"
#include "Shell/IdentityService.hpp"

using namespace mivo;

namespace {

class Identity final : public IdentityService {
 public:
  bool isConfigured() const override { return true; }
  bool configure() override { return true; }
  std::optional<IdentityUser> currentUser() const override {
    return IdentityUser{QStringLiteral("u1"), std::nullopt};
  }
  std::optional<QString> oauthClientID() const override { return std::nullopt; }
  QCoro::Task<IdentityUser> signInWithGoogle(QString, QString) override { co_return IdentityUser{}; }
  QCoro::Task<IdentityUser> signInWithCustomToken(QString) override { co_return IdentityUser{}; }
  QCoro::Task<IdentityUser> signInWithApple(QString, QString) override { co_return IdentityUser{}; }
  QCoro::Task<void> setDisplayName(QString) override { co_return; }
  void signOut() override {}
  QCoro::Task<QString> idToken(bool) override { co_return QStringLiteral("token"); }
};

class Agent final : public LocalCLIService {
 public:
  using LocalCLIService::LocalCLIService;
  std::optional<LocalCLIStatus> status(const QString& id) const override {
    return LocalCLIStatus{id, true, QStringLiteral("/usr/bin/true")};
  }
  void refresh() override {}
  QCoro::Task<void> runStreaming(LocalCLIRun, std::function<void(const QString&)> piece) override {
    piece(QStringLiteral("ok"));
    co_return;
  }
};

class NoModel final : public OnDeviceModel {
 public:
  bool isReady() const override { return false; }
  std::optional<QString> unavailableReason() const override { return std::nullopt; }
  QCoro::Task<QString> answer(QString, std::function<void(const QString&)>, std::stop_token) override {
    co_return QString();
  }
};

struct Rig {
  QTemporaryDir dir;
  UserDefaults defaults{dir.filePath("settings.ini")};
  InMemoryKeychain keychain;
  MivoCompanionKeyStore keys{keychain};
  QThreadPool pool;
  Identity identity;
  LMStudioService lmStudio{defaults};
  Agent agent{defaults};
  NoModel model;
  LocalAIGenerationCoordinator coordinator{
      {defaults,
       [](QString, QString, int) -> QCoro::Task<std::vector<Bookmark>> { co_return std::vector<Bookmark>{}; },
       lmStudio, agent, model}};
  UnavailableLocalPeerTransport peers;
  // Each frame the stub receives calls `onFrame` on this thread; both outlive the stub's thread.
  QObject waker;
  std::function<void()> onFrame;
  testing::RelayStub relay;
  std::unique_ptr<MivoCompanionHost> host;
  MivoCompanionDeviceIdentity phone = keys.loadOrCreateDeviceIdentity("phone", MivoCompanionRole::iphone);
  MivoCompanionDeviceIdentity mac = keys.loadOrCreateDeviceIdentity("u1", MivoCompanionRole::mac);
  MivoCompanionKeyMaterial material = keys.createKeyMaterial("u1");
  std::unique_ptr<MivoCompanionCipher> phoneCipher;
  std::size_t seen = 0;

  Rig() {
    selfhost::writeBool(defaults, QString::fromLatin1(kCompanionEnabledKey), true);
    keys.savePairingRecord(material.keyData,
                           MivoCompanionPeerIdentity{phone.deviceID, phone.publicKey, "Phone"}, "u1");
    phoneCipher = std::make_unique<MivoCompanionCipher>(
        companionKeyMaterialOf(material.keyData,
                               MivoCompanionPeerIdentity{mac.deviceID, mac.publicKey, "Desk"}),
        phone);
    host = std::make_unique<MivoCompanionHost>(MivoCompanionHost::Dependencies{
        identity, keychain, defaults, pool, coordinator, agent, peers, QStringLiteral("2.3.0"),
        QStringLiteral("Desk"), QUrl(relay.url()), QUrl(QStringLiteral("http://127.0.0.1:9/v2/companion/")),
        dir.filePath("transfers")});
    relay.setOnReceived([this] {
      QMetaObject::invokeMethod(
          &waker,
          [this] {
            if (onFrame) onFrame();
          },
          Qt::QueuedConnection);
    });
    host->start();
    if (!QTest::qWaitFor([this] { return relay.clientConnected(); }, 30'000))
      qFatal("the relay stub saw no client");
    relay.sendFrame(R"({"v":1,"kind":"relay_ready","peerOnline":true})");
    const bool connected = QTest::qWaitFor(
        [this] { return host->remoteState() == CompanionPairingHost::RemoteState::connected; }, 30'000);
    if (!connected) qFatal("the host did not connect to the relay stub");
  }
};

MivoCompanionCommand commandOf(MivoCompanionCommand::Kind kind, const QString& id) {
  MivoCompanionCommand made;
  made.kind = kind;
  made.requestID = id;
  made.accountHash = companionAccountHash("u1");
  return made;
}

// The attachment's commands, in order, as plaintext.
std::vector<QByteArray> attachmentCommands(const QString& id, const QByteArray& file,
                                           MivoCompanionAttachmentMetadata& metadata) {
  metadata = {"file.bin", "application/octet-stream", file.size(), "a1", companionSHA256Hex(file)};
  const qint64 chunks = companionChunkCount(file.size());
  std::vector<QByteArray> commands;
  MivoCompanionCommand step = commandOf(MivoCompanionCommand::Kind::attachment, id);
  step.transfer = {
      MivoCompanionAttachmentTransfer::Stage::begin, "a1", metadata, std::nullopt, chunks, std::nullopt};
  commands.push_back(encodeCompanionCommand(step));
  for (qint64 i = 0; i < chunks; ++i) {
    step.transfer = {MivoCompanionAttachmentTransfer::Stage::chunk,           "a1", std::nullopt, i, chunks,
                     file.mid(i * kCompanionChunkBytes, kCompanionChunkBytes)};
    commands.push_back(encodeCompanionCommand(step));
  }
  step.transfer = {MivoCompanionAttachmentTransfer::Stage::complete,
                   "a1",
                   std::nullopt,
                   std::nullopt,
                   chunks,
                   std::nullopt};
  commands.push_back(encodeCompanionCommand(step));
  return commands;
}

// Runs the event loop until the phone has `completed` or `failed` for `id`, woken by each frame
// the relay stub receives (never by polling); false when two minutes pass first.
bool waitForEnd(Rig& r, const QString& id, bool& completed) {
  QEventLoop loop;
  bool ended = false;
  const auto look = [&] {
    const std::vector<QByteArray> frames = r.relay.received();
    for (; r.seen < frames.size() && !ended; ++r.seen) {
      const auto event = decodeCompanionEvent(r.phoneCipher->open(frames[r.seen], MivoCompanionRole::mac));
      if (!event || event->requestID != id) continue;
      if (event->kind == MivoCompanionEvent::Kind::completed ||
          event->kind == MivoCompanionEvent::Kind::failed) {
        completed = event->kind == MivoCompanionEvent::Kind::completed;
        ended = true;
      }
    }
    if (ended) loop.quit();
  };
  r.onFrame = look;
  QTimer bound;
  bound.setSingleShot(true);
  QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
  bound.start(120'000);
  look();
  if (!ended) loop.exec();
  r.onFrame = nullptr;
  return ended;
}

void BM_AttachmentIntake(benchmark::State& state) {
  const QByteArray file(state.range(0), 'm');
  int round = 0;
  for ([[maybe_unused]] auto _ : state) {
    // A fresh host, relay and phone each time; their set-up is not timed.
    state.PauseTiming();
    auto fresh = std::make_unique<Rig>();
    Rig& r = *fresh;
    state.ResumeTiming();
    const QString id = QStringLiteral("bench-%1").arg(++round) + QString::number(state.range(0));
    MivoCompanionAttachmentMetadata metadata;
    for (const QByteArray& command : attachmentCommands(id, file, metadata))
      r.relay.sendFrame(r.phoneCipher->seal(command, MivoCompanionRole::iphone));
    MivoCompanionCommand asking = commandOf(MivoCompanionCommand::Kind::generate, id);
    asking.prompt = QStringLiteral("Summarise the file");
    asking.provider = MivoCompanionProvider::selectedCLI;
    asking.expectedCLIProviderID = r.agent.selectedProviderID();
    asking.attachments = std::vector{metadata};
    r.relay.sendFrame(r.phoneCipher->seal(encodeCompanionCommand(asking), MivoCompanionRole::iphone));
    bool completed = false;
    if (!waitForEnd(r, id, completed) || !completed) state.SkipWithError("the attachment did not arrive");
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_AttachmentIntake_floor(benchmark::State& state) {
  InMemoryKeychain keychain;
  MivoCompanionKeyStore keys(keychain);
  struct {
    MivoCompanionDeviceIdentity phone, mac;
    MivoCompanionKeyMaterial material;
  } r{keys.loadOrCreateDeviceIdentity("phone", MivoCompanionRole::iphone),
      keys.loadOrCreateDeviceIdentity("u1", MivoCompanionRole::mac), keys.createKeyMaterial("u1")};
  const QByteArray file(state.range(0), 'm');
  MivoCompanionCipher onMac(
      companionKeyMaterialOf(r.material.keyData,
                             MivoCompanionPeerIdentity{r.phone.deviceID, r.phone.publicKey, "Phone"}),
      r.mac);
  // A phone cipher of its own: envelopes the host never sees must not come from the host's peer.
  MivoCompanionCipher onPhone(
      companionKeyMaterialOf(r.material.keyData,
                             MivoCompanionPeerIdentity{r.mac.deviceID, r.mac.publicKey, "Desk"}),
      r.phone);
  int round = 0;
  for ([[maybe_unused]] auto _ : state) {
    MivoCompanionAttachmentMetadata metadata;
    for (const QByteArray& command :
         attachmentCommands(QStringLiteral("floor-%1").arg(++round), file, metadata))
      benchmark::DoNotOptimize(
          onMac.open(onPhone.seal(command, MivoCompanionRole::iphone), MivoCompanionRole::iphone));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // One name per size, so each pairs with its own floor.
  for (const auto& [name, bytes] :
       {std::pair{"intake_1MiB", qint64(1) << 20}, std::pair{"intake_25MiB", kCompanionMaxAttachmentBytes}}) {
    benchmark::RegisterBenchmark(name, BM_AttachmentIntake)
        ->Arg(bytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark((std::string(name) + "/floor").c_str(), BM_AttachmentIntake_floor)
        ->Arg(bytes)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return mivo_bench::run_interleaved_with_ratios(argc, argv);
}
