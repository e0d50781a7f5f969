// AuthService: who is signed in and whose data the application works on. Follows the identity
// service's current user, turns every change of account into its follow-up work (companion
// host restart, session watch, outbox drain, owner id), runs the Google and Apple sign-ins and
// the four ways a session ends. Sign-in runs never throw: they publish their outcome in
// googleSignInInProgress, appleSignInInProgress and errorMessage (isLoading is only the wait for
// the stored session at start). A Google run first renews a stored session and opens the
// browser only when that fails. A sign-in page shows only the error of its own attempts and the
// notices of a session that ended (revoked, expired). E-mail addresses are never logged or
// printed. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include "Data/BackendMode.hpp"
#include "Data/OutsideWaits.hpp"
#include "Data/QmlInstance.hpp"

#include "Shell/IdentityService.hpp"
#include "Shell/PlatformSignIn.hpp"

namespace mivo {

class UserDefaults;

// The failures of the sign-in operations, with their fixed descriptions.
enum class AuthError {
  invalidCredential,
  notAuthenticated,
  missingClientID,
  noWindow,
  missingNonce,
  signInAlreadyInProgress
};
QString description(AuthError error);

class AuthService : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SessionState)
  QML_SINGLETON
  Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY stateChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
  Q_PROPERTY(bool appleSignInInProgress READ appleSignInInProgress NOTIFY stateChanged)
  Q_PROPERTY(bool googleSignInInProgress READ googleSignInInProgress NOTIFY stateChanged)
  Q_PROPERTY(bool didStartInteractiveSignIn READ didStartInteractiveSignIn WRITE setDidStartInteractiveSignIn
                 NOTIFY stateChanged)
  Q_PROPERTY(QString activeOwnerID READ activeOwnerIDText NOTIFY activeOwnerIDChanged)
  Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY stateChanged)
  Q_PROPERTY(QString currentUserID READ currentUserIDText NOTIFY stateChanged)

 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static AuthService* create(QQmlEngine* engine, QJSEngine*) { return qmlInstance<AuthService>(engine); }

  // The work that depends on the account, supplied by the subsystems that own it. Each may be
  // left empty while its subsystem is absent.
  struct Hooks {
    std::function<bool()> isSelfHosted;
    // Self-host mode: the owner id while the server runs ("self-hosted-local" when paired),
    // read off the main thread (the keychain may be waiting for the user).
    std::function<QCoro::Task<AccountRead>()> selfHostOwnerID;
    std::function<void()> stopCompanion;
    std::function<void()> purgeCompanionAttachments;
    std::function<void(std::optional<QString>)> companionAccountChange;
    std::function<void(QString)> startSessionWatch;
    std::function<void()> stopSessionWatch;
    std::function<void(QString)> drainOutbox;
    std::function<void(QString)> purgeCache;  // the local cache of one owner
    std::function<void()> applyBackendMode;   // after a backend reset
  };

  AuthService(IdentityService& identity, UserDefaults& defaults, Hooks hooks, QObject* parent = nullptr);
  // Ends a Google run still waiting for the stored session, which then does nothing more.
  ~AuthService() override;

  void setGoogleClient(GoogleSignInClient* client) { google_ = client; }
  void setAppleProvider(AppleAuthorizationProvider* provider) { apple_ = provider; }
  // The self-host side, known once the composition root has built it.
  void setSelfHostHooks(std::function<QCoro::Task<AccountRead>()> ownerID,
                        std::function<void()> applyBackendMode) {
    hooks_.selfHostOwnerID = std::move(ownerID);
    hooks_.applyBackendMode = std::move(applyBackendMode);
  }

  bool isAuthenticated() const { return currentUser_.has_value(); }
  bool isLoading() const { return isLoading_; }
  bool appleSignInInProgress() const { return appleSignInInProgress_; }
  bool googleSignInInProgress() const { return googleRunActive_; }
  bool didStartInteractiveSignIn() const { return didStartInteractiveSignIn_; }
  void setDidStartInteractiveSignIn(bool value);
  const std::optional<IdentityUser>& currentUser() const { return currentUser_; }
  const std::optional<QString>& activeOwnerID() const { return activeOwnerID_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  int authPublicationGeneration() const { return generation_; }
  IdentityService& identity() { return identity_; }

  Q_INVOKABLE void startAuthStateListener();
  // Applies an identity-service state; stale states (not the service's current user) are dropped.
  void handleAuthStateChange(const std::optional<IdentityUser>& user);
  // Self-host mode asks the keychain first: the owner changes once it answered, and stays as it
  // was when the keychain could not tell; a later refresh supersedes one still waiting.
  Q_INVOKABLE void refreshActiveOwnerID();
  // Called by the self-host controller after each status publication.
  Q_INVOKABLE void selfHostStatusChanged();

  QCoro::Task<void> signInWithGoogle();
  QCoro::Task<void> signInWithApple();
  Q_INVOKABLE void startGoogleSignIn();
  // The user stops the Google run: it ends without an error and signs nobody in.
  Q_INVOKABLE void cancelGoogleSignIn();
  // A fresh sign-in page: the error of an earlier attempt goes; a notice of an ended session stays.
  Q_INVOKABLE void forgetAttemptError();
  Q_INVOKABLE void startAppleSignIn();

  // Throws IdentityError when the identity service cannot sign out.
  void signOut();
  void signOutAndResetBackend();
  // QML: sign out (and leave self-host mode); a failure only keeps the state as it was.
  Q_INVOKABLE bool signOutFromView();
  void handleAccessRevoked(const QString& uid);
  void handleSessionExpired(const QString& uid);

  static QString googleSignInErrorMessage(const PlatformSignInError& error);
  // The text an error row shows: the keychain advice for any keychain failure, else at most
  // 220 characters (longer messages end in "...").
  static QString shapedErrorMessage(const QString& message);

 Q_SIGNALS:
  void stateChanged();
  void activeOwnerIDChanged();
  // A signed-in account replaced another (or none): product events of the old one are dropped.
  void accountChanged(const QString& newUID);

 private:
  bool matchesSignedInUser(const QString& uid) const;
  void setErrorMessage(std::optional<QString> message, bool notice = false);
  void publish();
  QCoro::Task<void> refreshOwner();
  void setActiveOwnerID(std::optional<QString> owner);
  bool selfHosted() const { return hooks_.isSelfHosted && hooks_.isSelfHosted(); }

  IdentityService& identity_;
  UserDefaults& defaults_;
  Hooks hooks_;
  QPointer<QObject> listener_;
  GoogleSignInClient* google_ = nullptr;
  AppleAuthorizationProvider* apple_ = nullptr;

  std::optional<IdentityUser> currentUser_;
  bool isLoading_ = true;
  bool appleSignInInProgress_ = false;
  bool didStartInteractiveSignIn_ = false;
  std::optional<QString> activeOwnerID_;
  quint64 ownerRefreshes_ = 0;  // the latest refresh of the owner decides
  std::optional<QString> currentAppleSignInNonce_;
  int generation_ = 0;
  bool googleRunActive_ = false;
  bool googleStopped_ = false;  // the running Google run was stopped by the user or a sign-out
  bool closing_ = false;
  // The running Google run's wait for the stored session, ended by its stop and by the destruction.
  std::unique_ptr<OutsideWaits> googleWaits_;
  bool errorIsNotice_ = false;  // errorMessage_ tells why a session ended
  int googleRun_ = 0;
  std::optional<QString> errorMessage_;

  QString activeOwnerIDText() const { return activeOwnerID_.value_or(QString()); }
  QString errorMessageText() const { return errorMessage_.value_or(QString()); }
  QString currentUserIDText() const { return currentUser_ ? currentUser_->uid : QString(); }
};

}  // namespace mivo
