// Test support for the self-host side: fakes of the platform parts, a SelfHostServices over the
// backend layer's test environment (temporary settings, in-memory keychain, temporary data
// folder) that starts the real mivo-zuvaduv as a development override on a free loopback port,
// and a wait helper. Main thread only.
#pragma once

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "SelfHost/SelfHostServices.hpp"
#include "TestSupport.hpp"

namespace mivo::testing {

class FakeHostInfo : public SelfHostHostInfo {
 public:
  std::optional<QString> primaryLANAddress() override { return lan; }
  std::optional<QString> rawLocalHostName() override { return hostName; }
  std::optional<QString> computerName() override { return name; }
  std::optional<qint64> availableCapacity(const QString& path) override {
    ++capacityReads;
    lastCapacityPath = path;
    return freeBytes;
  }
  std::optional<QString> lan, hostName, name = QStringLiteral("Studio Mac");
  std::optional<qint64> freeBytes = 100'000'000'000LL;
  int capacityReads = 0;
  QString lastCapacityPath;
};

class FakeWiFi : public SelfHostWiFi {
 public:
  SelfHostWiFiState current() override { return state; }
  void requestNameAccess() override { ++nameRequests; }
  SelfHostWiFiState state;
  int nameRequests = 0;
};

class RecordingPublisher : public SelfHostServicePublisher {
 public:
  void publish(const SelfHostServiceRecord& record) override {
    published = record;
    ++publishCount;
  }
  void withdraw() override { published.reset(); }
  std::optional<SelfHostServiceRecord> published;
  int publishCount = 0;
};

// Waits, running the event loop, until the condition holds; false on timeout.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
  return QTest::qWaitFor(condition, timeoutMs);
}

struct SelfHostFixture {
  explicit SelfHostFixture(SelfHostServerController::Timing timing = {},
                           SelfHostSecretStore::RandomSource random = SelfHostSecretStore::systemRandom(),
                           SelfHostRelayLimits limits = {});
  ~SelfHostFixture();

  // Points the supervisor at a server executable of our own choosing.
  void useExecutable(const QString& path);

  Environment env;
  QTemporaryDir data;
  QTemporaryDir appDir;  // holds no bundled server
  FakeHostInfo* hostInfo = nullptr;
  FakeWiFi* wifi = nullptr;
  RecordingPublisher* publisher = nullptr;
  std::unique_ptr<SelfHostServices> services;
};

// A stand-in server named mivo-zuvaduv that prints a ready line and ignores SIGTERM.
QString writeStubbornServer(const QString& folder);

}  // namespace mivo::testing

#include <QWebSocket>
#include <QWebSocketServer>

namespace mivo::testing {

// A relay service on loopback (plain ws): records the control socket's requests and messages
// and hands stream sockets to the test, keyed by stream id.
class RelayStub : public QObject {
 public:
  RelayStub();
  QString baseURL() const;  // http://127.0.0.1:<port>
  bool waitForControl(int count = 1);
  bool waitForMessage(const QString& message, int timeoutMs = 5000);
  void sendToControl(const QString& message);
  void dropControl();

  QWebSocketServer server{QStringLiteral("relay-stub"), QWebSocketServer::NonSecureMode};
  QList<QNetworkRequest> controlRequests;
  QStringList controlMessages;
  QPointer<QWebSocket> control;
  std::map<QString, QPointer<QWebSocket>> streams;
  QList<QNetworkRequest> streamRequests;
};

}  // namespace mivo::testing
