// DeviceSessionWatcher: while a cloud user is signed in, keeps one web socket open to the
// cloud's session-watch endpoint so the cloud can end this computer's session at once. Close code
// 4001 (device session revoked) reports accessRevoked with the watched uid and stops; 4002
// stops watching; any other close or failure reconnects after an exponential back-off (2 s
// doubling to 60 s, back to 2 s when a socket opens or a message arrives). Sends "ping" every
// 240 s. Nothing is shown or logged. Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>

#include "Shell/IdentityService.hpp"

class QWebSocket;

namespace mivo {

class DeviceSessionWatcher : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QUrl watchURL;  // the cloud API base followed by "/auth/session/watch"
    QString appVersion;
    int initialRetryMs = 2000;
    int maxRetryMs = 60000;
    int keepAliveMs = 240000;
    int requestTimeoutMs = 60000;
  };

  DeviceSessionWatcher(IdentityService& identity, Options options, QObject* parent = nullptr);
  ~DeviceSessionWatcher() override;

  void start(const QString& uid);
  void stop();

  const std::optional<QString>& watchedUID() const { return watchedUID_; }
  int retryDelayMs() const { return retryDelayMs_; }
  bool hasSocket() const { return socket_ != nullptr; }

 Q_SIGNALS:
  void accessRevoked(const QString& uid);

 private:
  void scheduleConnect(int delayMs);
  QCoro::Task<void> openSocket(int generation);
  void handleSocketClosed(QWebSocket* socket);
  void backOff();
  void releaseSocket(bool sendGoingAway);

  IdentityService& identity_;
  Options options_;
  std::optional<QString> watchedUID_;
  int retryDelayMs_;
  int generation_ = 0;  // bumped by stop(): a pending open for an old watch does nothing
  QTimer connectTimer_;
  QTimer keepAlive_;
  std::unique_ptr<QWebSocket> socket_;
};

}  // namespace mivo
