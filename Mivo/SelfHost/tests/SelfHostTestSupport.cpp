/*
 * Builds the self-host services over fake platform parts and runs a loopback relay that tests can
 * script. The fixture writes its settings first, then moves the fakes into the services' options
 * and keeps raw pointers to them, through which tests set the platform's state and read what was
 * recorded. The relay sorts sockets by request path into streams and a current control socket, and
 * its wait methods run the event loop until the records match.
 */
#include "SelfHostTestSupport.hpp"

#include <QFile>

#include "Data/BackendMode.hpp"
#include "SelfHost/SelfHostDefaults.hpp"

namespace mivo::testing {

SelfHostFixture::SelfHostFixture(SelfHostServerController::Timing timing,
                                 SelfHostSecretStore::RandomSource random, SelfHostRelayLimits limits) {
  // The variable belongs to the whole process and stays set after the fixture is gone.
  qputenv("MIVO_PORT", "0");
  env.defaults->setString(QString::fromLatin1(kBackendModeKey), QStringLiteral("self_hosted"));
  selfhost::writeBool(*env.defaults, QString::fromLatin1(kEmbeddingsKey), false);
  useExecutable(QStringLiteral(MIVO_ZUVADUV_PATH));
  auto host = std::make_unique<FakeHostInfo>();
  auto fakeWiFi = std::make_unique<FakeWiFi>();
  auto recording = std::make_unique<RecordingPublisher>();
  // Taken before the moves below, which leave these unique_ptrs null. The fixture does not own the
  // fakes through them.
  hostInfo = host.get();
  wifi = fakeWiFi.get();
  publisher = recording.get();
  SelfHostServices::Options options;
  options.hostInfo = std::move(host);
  options.wifi = std::move(fakeWiFi);
  options.publisher = std::move(recording);
  options.random = std::move(random);
  options.applicationDirectory = appDir.path();
  options.dataDirectory = data.filePath(QStringLiteral("SelfHost"));
  options.timing = timing;
  options.relayLimits = limits;
  services = std::make_unique<SelfHostServices>(
      SelfHostServices::Context{*env.defaults, *env.secrets, *env.client, env.cores.get()},
      std::move(options));
}

SelfHostFixture::~SelfHostFixture() {
  if (services) services->controller().terminateForQuit();
  services.reset();
}

void SelfHostFixture::useExecutable(const QString& path) {
  env.defaults->setString(QString::fromLatin1(kZuvaduvPathKey), path);
}

QString writeStubbornServer(const QString& folder) {
  // The script reads stdin to its end before it prints the ready line, so it reports ready only
  // once the writer closes that pipe.
  return writeExecutable(
      folder + QStringLiteral("/mivo-zuvaduv"),
      "#!/bin/sh\n"
      "trap '' TERM\n"
      "cat >/dev/null\n"
      "echo '{\"event\":\"ready\",\"url\":\"https://0.0.0.0:18675\",\"fingerprint\":\"ab\"}'\n"
      "while :; do sleep 0.05; done\n");
}

}  // namespace mivo::testing

namespace mivo::testing {

RelayStub::RelayStub() {
  server.listen(QHostAddress::LocalHost, 0);
  connect(&server, &QWebSocketServer::newConnection, this, [this] {
    while (QWebSocket* socket = server.nextPendingConnection()) {
      socket->setParent(this);
      const QString path = socket->requestUrl().path();
      const qsizetype streamAt = path.indexOf(QStringLiteral("/stream/"));
      if (streamAt >= 0) {
        // "/stream/" is 8 characters long, so "/v1/stream/abc" is stored under "abc". A repeated
        // id replaces the earlier socket.
        streams[path.mid(streamAt + 8)] = socket;
        streamRequests.append(socket->request());
        continue;
      }
      controlRequests.append(socket->request());
      control = socket;
      connect(socket, &QWebSocket::textMessageReceived, this,
              [this](const QString& text) { controlMessages.append(text); });
    }
  });
}

QString RelayStub::baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

bool RelayStub::waitForControl(int count) {
  // The count covers control connections since construction, so after one drop waitForControl(2)
  // waits for the reconnect.
  return waitUntil([&] { return controlRequests.size() >= count && control && control->isValid(); }, 10000);
}

bool RelayStub::waitForMessage(const QString& message, int timeoutMs) {
  // A message that arrived before the call also satisfies the wait.
  return waitUntil([&] { return controlMessages.contains(message); }, timeoutMs);
}

void RelayStub::sendToControl(const QString& message) {
  if (control) control->sendTextMessage(message);
}

void RelayStub::dropControl() {
  if (control) control->abort();
}

}  // namespace mivo::testing
