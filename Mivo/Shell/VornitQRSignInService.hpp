// VornitQRSignInService: signs the computer in with the phone app. Creates a short-lived sign-in
// session at the cloud, shows its payload as a QR code, polls every 2 s until the phone approves
// or refuses or the code expires, then signs in to the identity service with the custom token
// the cloud returns. Requests go to the cloud API base URL whatever the backend mode and carry
// no bearer token. At most one attempt runs; cancel() and the destructor end it at once, its
// coroutine resumed before they return. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QImage>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <optional>
#include <stdexcept>

#include "Data/EndableWait.hpp"
#include "Data/ServiceError.hpp"
#include "Shell/IdentityService.hpp"

class QNetworkReply;

namespace mivo {

class VornitQRSignInService : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(QRSignIn)
  QML_UNCREATABLE("Made by ShellServices.newQRSignIn")
  Q_PROPERTY(State state READ state NOTIFY stateChanged)
  Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
  Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY stateChanged)
  Q_PROPERTY(QString qrPayload READ qrPayload NOTIFY stateChanged)

 public:
  enum class State { idle, preparing, waiting, authorizing, failed };
  Q_ENUM(State)

  struct Session {
    QString sessionId, code, qrPayload;
    QDateTime expiresAt;
    bool operator==(const Session&) const = default;
  };

  // A failure of an attempt: a cloud answer outside 2xx (`server`, with its message) or an
  // answer of the wrong shape (`invalidResponse`).
  class SignInError : public ServiceError {
   public:
    enum class Kind { server, invalidResponse };
    SignInError(Kind kind, QString message)
        : ServiceError(kind == Kind::server
                           ? message
                           : QStringLiteral("Mivo returned an unexpected response. Try again.")),
          kind_(kind),
          message_(std::move(message)) {}
    Kind kind() const { return kind_; }
    const QString& message() const { return message_; }

   private:
    Kind kind_;
    QString message_;
  };

  struct Options {
    QUrl apiBaseURL;     // the cloud API base (path /v2)
    QString appVersion;  // the bundle version; "1.0.16" when empty
    int pollIntervalMs = 2000;
    int requestTimeoutMs = 60000;
  };

  VornitQRSignInService(IdentityService& identity, Options options, QObject* parent = nullptr);
  VornitQRSignInService(const VornitQRSignInService&) = delete;
  VornitQRSignInService& operator=(const VornitQRSignInService&) = delete;
  ~VornitQRSignInService() override;

  State state() const { return state_; }
  // "idle", "preparing", "waiting", "authorizing" or "failed".
  QString stateName() const;
  QString failureMessage() const { return failure_; }
  QString qrPayload() const { return session_ ? session_->qrPayload : QString(); }
  // The session while waiting, else none.
  std::optional<Session> currentSession() const;

  Q_INVOKABLE void start();
  Q_INVOKABLE void cancel();

  // The QR code of the payload at `size` points (at least two pixels per point); null when no
  // code can be made.
  static QImage qrImage(const QString& payload, int size);
  // The module matrix of the payload at error-correction level M, with a one-module margin.
  static QImage qrModules(const QString& payload);
  static QString serverMessage(const QByteArray& body, int status);
  // Parses "2025-01-31T09:15:00Z" or with a zone offset; none with fractional seconds.
  static std::optional<QDateTime> parseExpiry(const QString& text);

 Q_SIGNALS:
  void stateChanged();

 private:
  QCoro::Task<void> run(int attempt);
  QCoro::Task<Session> createSession(int attempt);
  QCoro::Task<void> poll(Session session, int attempt);
  QCoro::Task<QJsonObject> postJSON(QString path, QJsonObject body, int attempt);
  QCoro::Task<void> wait(int ms);
  void setState(State state, QString failure = {});
  bool cancelled(int attempt) const { return attempt != attempt_; }
  QString userMessage(const std::exception& error) const;
  // Voids the attempt: its request aborts and its pause ends, resuming it inside the call.
  void endAttempt();

  IdentityService& identity_;
  Options options_;
  QNetworkAccessManager network_;
  State state_ = State::idle;
  QString failure_;
  std::optional<Session> session_;
  int attempt_ = 0;
  QPointer<QNetworkReply> inFlight_;
  EndableWait* pause_ = nullptr;  // the attempt's pause between polls
};

}  // namespace mivo
