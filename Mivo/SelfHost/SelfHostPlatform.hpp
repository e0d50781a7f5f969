// The platform facilities the self-host side uses: this machine's network names, the Wi-Fi
// state, free disk space and the local-network service publication. One interface each, the
// Linux implementations beside them (SelfHostLinuxPlatform.cpp, AvahiServicePublisher.cpp) and
// fakes in the tests. Called on the main thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

namespace mivo {

class SelfHostHostInfo {
 public:
  virtual ~SelfHostHostInfo() = default;
  // The primary IPv4 address: the first usable address of an up, non-loopback interface ("en0"
  // on a Mac, the default-route interface here, wins); none without one.
  virtual std::optional<QString> primaryLANAddress() = 0;
  // The machine's local host name without domain, unvalidated; none when unavailable.
  virtual std::optional<QString> rawLocalHostName() = 0;
  // The machine's display name; none when the system gives none.
  virtual std::optional<QString> computerName() = 0;
  // Free bytes of the volume holding `path`; none when it cannot be read.
  virtual std::optional<qint64> availableCapacity(const QString& path) = 0;
};

struct SelfHostWiFiState {
  bool hasInterface = false;
  bool radioOn = false;
  std::optional<QString> networkName;  // none when not joined or not readable
};

class SelfHostWiFi {
 public:
  virtual ~SelfHostWiFi() = default;
  virtual SelfHostWiFiState current() = 0;
  // Asks for access to the joined network's name where the system guards it behind a
  // permission; the answer shows in a later current(). A system that reveals the name freely
  // has nothing to ask.
  virtual void requestNameAccess() {}
};

// One published DNS-SD service.
struct SelfHostServiceRecord {
  QString name;
  QString type;
  QString domain;
  int port = 0;
  QList<QPair<QString, QByteArray>> txt;
  bool operator==(const SelfHostServiceRecord&) const = default;
};

class SelfHostServicePublisher {
 public:
  virtual ~SelfHostServicePublisher() = default;
  // Replaces any service published before.
  virtual void publish(const SelfHostServiceRecord& record) = 0;
  virtual void withdraw() = 0;
};

std::unique_ptr<SelfHostHostInfo> makeSystemHostInfo();
std::unique_ptr<SelfHostWiFi> makeSystemWiFi();
std::unique_ptr<SelfHostServicePublisher> makeAvahiServicePublisher();

}  // namespace mivo
