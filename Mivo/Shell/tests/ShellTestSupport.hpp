// Test doubles of the shell: an identity service held in memory, an account API answering
// from a script and recording its calls, and a notification centre driven by the test.
#pragma once

#include <QStringList>
#include <QVariantMap>
#include <functional>

#include "Data/ServiceLifetime.hpp"
#include "Shell/AccountAPI.hpp"
#include "Shell/IdentityService.hpp"
#include "Shell/NotificationCenter.hpp"

namespace mivo::testing {

class FakeIdentityService : public IdentityService {
 public:
  bool isConfigured() const override { return configured; }
  bool configure() override {
    if (configurable) configured = true;
    return configured;
  }
  bool isRestoring() const override { return restoring; }
  std::optional<IdentityUser> currentUser() const override { return user; }
  std::optional<QString> oauthClientID() const override { return clientID; }
  QCoro::Task<IdentityUser> signInWithGoogle(QString idToken, QString) override {
    co_return signIn(QStringLiteral("google-") + idToken);
  }
  QCoro::Task<IdentityUser> signInWithCustomToken(QString customToken) override {
    customTokens.append(customToken);
    co_return signIn(QStringLiteral("qr-") + customToken);
  }
  QCoro::Task<IdentityUser> signInWithApple(QString identityToken, QString) override {
    co_return signIn(QStringLiteral("apple-") + identityToken);
  }
  QCoro::Task<void> setDisplayName(QString name) override {
    displayName = name;
    co_return;
  }
  void signOut() override {
    if (failSignOut) throw IdentityError(1, "sign-out refused");
    user.reset();
    Q_EMIT currentUserChanged();
  }
  QCoro::Task<QString> idToken(bool) override {
    ++tokenRequests;
    if (failToken) throw IdentityError(17020, "network");
    if (stopToken) throw ServiceClosed();  // the service's end at the quit
    co_return QString(token);              // a copy: the task moves what it is handed
  }
  // Signs `uid` in as if another road (the listener) had done it.
  void setUser(const QString& uid) {
    user = IdentityUser{uid, QStringLiteral("person@example.com")};
    Q_EMIT currentUserChanged();
  }

  // The kept session was read: none was kept.
  void finishRestoring() {
    restoring = false;
    Q_EMIT currentUserChanged();
  }

  bool configured = true, configurable = true, failSignOut = false, failToken = false, stopToken = false;
  bool restoring = false;
  std::optional<IdentityUser> user;
  std::optional<QString> clientID = QStringLiteral("client-id");
  QStringList customTokens;
  QString displayName, token = QStringLiteral("id-token");
  int tokenRequests = 0;

 private:
  IdentityUser signIn(const QString& uid) {
    user = IdentityUser{uid, QStringLiteral("person@example.com")};
    Q_EMIT currentUserChanged();
    return *user;
  }
};

struct AccountCall {
  QString method, path;
  QVariantMap body;
  std::optional<QString> idempotencyKey;
};

// Answers each call from `respond` (which may throw); records every call.
class ScriptedAccountAPI : public AccountAPI {
 public:
  std::function<QVariant(const AccountCall&)> respond = [](const AccountCall&) {
    return QVariant(QVariantMap{});
  };
  QList<AccountCall> calls;

  QCoro::Task<QVariant> get(QString path) override {
    co_return answer({QStringLiteral("GET"), path, {}, {}});
  }
  QCoro::Task<QVariant> post(QString path, QVariantMap body, std::optional<QString> key) override {
    co_return answer({QStringLiteral("POST"), path, body, key});
  }
  QCoro::Task<void> patchEdited(RecordRoute route, RecordEdit edit) override {
    QVariantMap body;  // the changed fields
    for (auto it = edit.changed().constBegin(); it != edit.changed().constEnd(); ++it)
      RecordEdit::setAt(body, it.key(), it.value());
    answer({QStringLiteral("PATCH"), route.write(), body, {}});
    co_return;
  }

 private:
  QVariant answer(const AccountCall& call) {
    calls.append(call);
    return respond(call);
  }
};

class FakeNotificationCenter : public NotificationCenter {
 public:
  void authorizationStatus(std::function<void(NotificationAuthorization)> answer) override { answer(status); }
  void requestAuthorization(std::function<void(bool)> answer) override {
    ++requests;
    if (grant) status = NotificationAuthorization::authorized;
    answer(grant);
  }
  void post(const QString& title, const QString&, const QVariantMap& userInfo) override {
    posted.append({title, userInfo});
  }
  NotificationAuthorization status = NotificationAuthorization::notDetermined;
  bool grant = true;
  int requests = 0;
  QList<QPair<QString, QVariantMap>> posted;
};

}  // namespace mivo::testing
