/*
 * Runs Google and Apple sign-in and sign-out against the identity service and passes account
 * changes to the rest of the application. The listener, both sign-in runs and signOut all end in
 * handleAuthStateChange, which takes over the user, publishes and calls the hooks. The active
 * owner is worked out separately, from that user or from the self-host account. Work often
 * continues in a later turn or after a wait, so counters tell overtaken work apart and guards
 * detect a destroyed service.
 */
#include "Shell/AuthService.hpp"

#include <QStringDecoder>
#include <QTimer>

#include "Data/AppLog.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/SignalOrEnd.hpp"
#include "Platform/UserDefaults.hpp"
#include "Shell/SignInCrypto.hpp"

namespace mivo {

namespace {

// A Google run that gets no answer is given up after this long.
constexpr int kGoogleSignInTimeoutMs = 5 * 60 * 1000;

// Accounts are compared by these IDs; two missing users are equal, so signed out to signed out is
// no change.
std::optional<QString> uidOf(const std::optional<IdentityUser>& user) {
  return user ? std::optional<QString>(user->uid) : std::nullopt;
}

}  // namespace

QString description(AuthError error) {
  switch (error) {
    case AuthError::invalidCredential:
      return QStringLiteral("Invalid sign-in credential");
    case AuthError::notAuthenticated:
      return QStringLiteral("Not signed in");
    case AuthError::missingClientID:
      return QStringLiteral("Missing Firebase client ID");
    case AuthError::noWindow:
      return QStringLiteral("No window available for sign-in");
    case AuthError::missingNonce:
      return QStringLiteral("Apple sign-in nonce was missing");
    case AuthError::signInAlreadyInProgress:
      return QStringLiteral("Sign-in is already in progress");
  }
  return {};
}

AuthService::AuthService(IdentityService& identity, UserDefaults& defaults, Hooks hooks, QObject* parent)
    : QObject(parent), identity_(identity), defaults_(defaults), hooks_(std::move(hooks)) {
  // Runs in the first turn of the event loop, after the constructor has returned.
  QTimer::singleShot(0, this, &AuthService::refreshActiveOwnerID);
}

AuthService::~AuthService() {
  // Set before the waits are dropped: a Google run whose wait ends here reads the flag and returns
  // without publishing from a service being destroyed.
  closing_ = true;
  googleWaits_.reset();
}

void AuthService::setDidStartInteractiveSignIn(bool value) {
  if (didStartInteractiveSignIn_ == value) return;
  didStartInteractiveSignIn_ = value;
  Q_EMIT stateChanged();
}

void AuthService::setErrorMessage(std::optional<QString> message, bool notice) {
  errorMessage_ = std::move(message);
  // A notice needs a message, so clearing the message also clears this flag.
  errorIsNotice_ = notice && errorMessage_.has_value();
  Q_EMIT stateChanged();
}

// Clears the error of a failed attempt but keeps notices, such as an expired session, which the
// user still has to read.
void AuthService::forgetAttemptError() {
  if (errorMessage_ && !errorIsNotice_) setErrorMessage(std::nullopt);
}

void AuthService::publish() { Q_EMIT stateChanged(); }

void AuthService::startAuthStateListener() {
  if (!identity_.isConfigured()) {
    // Without a configured service no state will arrive, so loading ends here. No listener is
    // created, and a later call can still start one.
    isLoading_ = false;
    publish();
    return;
  }
  // A second listener would deliver each state twice.
  if (listener_) return;
  // The listener hands each state to a later turn of the main loop, with the user of that moment;
  // while the service still reads a kept session the state stays loading.
  listener_ = new QObject(this);  // NOLINT: owned by this service (Qt parent)
  auto deliver = [this] {
    if (identity_.isRestoring()) return;
    QTimer::singleShot(0, this, [this, user = identity_.currentUser()] { handleAuthStateChange(user); });
  };
  connect(&identity_, &IdentityService::currentUserChanged, listener_, deliver);
  // The current state is delivered once by hand, since the signal reports only later changes.
  deliver();
}

void AuthService::handleAuthStateChange(const std::optional<IdentityUser>& user) {
  const auto newID = uidOf(user);
  const auto serviceID = identity_.isConfigured() ? uidOf(identity_.currentUser()) : std::nullopt;
  // A queued state may be overtaken: if user "a" was queued and the service now holds "b", the IDs
  // differ and the call is dropped. An unconfigured service counts as having no user.
  if (newID != serviceID) return;  // stale
  // Compared before currentUser_ is replaced below. When the listener later brings the same user
  // that a sign-in run already handed over, this is false and the companion is left alone.
  const bool accountChanged = uidOf(currentUser_) != newID;
  if (accountChanged) {
    ++generation_;
    // The companion of the old account is stopped and its attachments purged before the new user
    // is published.
    if (hooks_.stopCompanion) hooks_.stopCompanion();
    if (hooks_.purgeCompanionAttachments) hooks_.purgeCompanionAttachments();
  }
  currentUser_ = user;
  isLoading_ = false;
  publish();
  QTimer::singleShot(0, this, &AuthService::refreshActiveOwnerID);
  // The session watch and the outbox drain belong to cloud accounts; in self-host mode the watch
  // is stopped even with a user.
  const bool cloudUser = user && !selfHosted();
  if (cloudUser) {
    if (hooks_.startSessionWatch) hooks_.startSessionWatch(user->uid);
  } else if (hooks_.stopSessionWatch) {
    hooks_.stopSessionWatch();
  }
  if (accountChanged) {
    Q_EMIT this->accountChanged(newID.value_or(QString()));
    // Runs a turn later and only if no other change came in between: signing out at generation 4
    // and in again at 5 leaves just the second call to reach the companion.
    QTimer::singleShot(0, this, [this, generation = generation_, newID] {
      if (generation_ == generation && hooks_.companionAccountChange) hooks_.companionAccountChange(newID);
    });
  }
  // Not tied to an account change: a repeated state for the same cloud user drains the outbox
  // again.
  if (cloudUser && hooks_.drainOutbox) {
    QTimer::singleShot(0, this, [this, uid = user->uid] { hooks_.drainOutbox(uid); });
  }
}

// The task handle is dropped; a QCoro task starts at once and goes on without it.
void AuthService::refreshActiveOwnerID() { auto refresh = refreshOwner(); }

QCoro::Task<void> AuthService::refreshOwner() {
  // Only the newest refresh may write the owner. If refresh 7 waits for the self-host read and
  // refresh 8 sets the cloud user, 7 resumes, sees 8 and returns.
  const quint64 refresh = ++ownerRefreshes_;
  if (!selfHosted()) {
    setActiveOwnerID(uidOf(currentUser_));
    co_return;
  }
  if (!hooks_.selfHostOwnerID) {
    setActiveOwnerID(std::nullopt);
    co_return;
  }
  const QPointer<AuthService> self(this);
  const AccountRead read = co_await hooks_.selfHostOwnerID();
  // The guard is tested first, because the counter is itself a member of the service.
  if (!self || refresh != ownerRefreshes_) co_return;
  // An owner the keychain could not tell is not "no owner": emptying the window and the search
  // index for it would lose nothing but cost the user their library until the next start.
  if (read.known) setActiveOwnerID(read.accountID);
}

void AuthService::setActiveOwnerID(std::optional<QString> owner) {
  if (owner == activeOwnerID_) return;
  activeOwnerID_ = std::move(owner);
  Q_EMIT activeOwnerIDChanged();
}

void AuthService::selfHostStatusChanged() { QTimer::singleShot(0, this, &AuthService::refreshActiveOwnerID); }

namespace {

const QString kKeychainAdvice = QStringLiteral(
    "Google sign-in could not access Keychain. Check the mac app signing profile and Keychain Sharing "
    "capability, "
    "then try again.");

}  // namespace

// Cancellation is tested first, so it keeps its own short message even if the description mentions
// the keychain.
QString AuthService::googleSignInErrorMessage(const PlatformSignInError& error) {
  if (error.canceled()) return QStringLiteral("Sign-in was canceled");
  if (error.description().contains(QStringLiteral("keychain"), Qt::CaseInsensitive)) return kKeychainAdvice;
  return QStringLiteral("Sign-in failed: ") + error.description();
}

// A message naming the keychain is replaced as a whole. Others are cut after 220 characters: one
// of 300 becomes 223 long with its dots.
QString AuthService::shapedErrorMessage(const QString& message) {
  if (message.contains(QStringLiteral("keychain"), Qt::CaseInsensitive)) return kKeychainAdvice;
  if (message.size() > 220) return message.left(220) + QStringLiteral("...");
  return message;
}

void AuthService::startGoogleSignIn() {
  auto run = signInWithGoogle();
  Q_UNUSED(run)
}

void AuthService::cancelGoogleSignIn() {
  if (!googleRunActive_ || googleStopped_) return;
  // Set before the wait is ended, because the resumed run reads this flag to learn that it was
  // stopped.
  googleStopped_ = true;
  if (googleWaits_) googleWaits_->end();
  if (google_) google_->cancel();
}

// The run goes through up to three stages: it waits for a kept session to be read, tries to renew
// it, and only then opens the browser. A stop is checked after each wait and ends the run without
// a message.
QCoro::Task<void> AuthService::signInWithGoogle() {
  if (googleRunActive_) co_return;  // one run at a time
  setErrorMessage(std::nullopt);
  const auto clientID = identity_.isConfigured() ? identity_.oauthClientID() : std::nullopt;
  if (!clientID || clientID->isEmpty()) {
    setErrorMessage(description(AuthError::missingClientID));
    co_return;
  }
  if (!google_) {
    const QString text = QStringLiteral("Google sign-in is not available on this platform");
    qCCritical(AppLog::signIn, "❌ Google Sign-In configuration error: %s", qUtf8Printable(text));
    setErrorMessage(text);
    co_return;
  }
  googleRunActive_ = true;
  googleStopped_ = false;
  publish();
  QPointer<AuthService> self(this);
  const int run = ++googleRun_;
  // The timer is not cancelled when a run ends, so it carries the run's number: the timer of run 3
  // does nothing while run 4 is active.
  QTimer::singleShot(kGoogleSignInTimeoutMs, this, [this, run] {
    if (googleRunActive_ && googleRun_ == run && google_) google_->cancel();
  });
  const auto finish = [this] {
    googleRunActive_ = false;
    googleStopped_ = false;
    publish();
  };
  // A session kept from an earlier run is read first (the keychain may wait for the user); a
  // cancel ends the wait.
  googleWaits_ = std::make_unique<OutsideWaits>();
  const SignalWait restored = co_await untilOrEnd(
      identity_, &IdentityService::currentUserChanged, [this] { return !identity_.isRestoring(); },
      googleWaits_->ref());
  // The wait was ended by the destructor, so the run leaves without calling finish, which would
  // publish.
  if (restored == SignalWait::ended && closing_) co_return;
  if (googleStopped_) {
    finish();
    co_return;
  }
  // A stored session that still renews signs in without the browser.
  if (identity_.currentUser()) {
    bool renewed = false;
    try {
      // An empty token counts as not renewed. So does an error, which is logged below and lets the
      // run go on to the browser.
      renewed = !(co_await identity_.idToken(true)).isEmpty();
    } catch (const Cancelled&) {
      // The identity service stopped (the quit): no sign-in to open, no message.
      if (self) finish();
      co_return;
    } catch (const std::exception& error) {
      qCWarning(AppLog::signIn, "Stored session not renewed, opening Google sign-in: %s", error.what());
    }
    if (!self) co_return;
    // Read again, because the user may have changed or gone during the renewal.
    const auto user = identity_.currentUser();
    if (renewed && user && !googleStopped_) {
      handleAuthStateChange(user);
      qCInfo(AppLog::signIn, "✅ Signed in as: user %s", qUtf8Printable(user->uid));
    }
    if ((renewed && user) || googleStopped_) {
      finish();
      co_return;
    }
  }
  try {
    const GoogleSignInResult result = co_await google_->signIn(*clientID);
    if (!self) co_return;
    if (googleStopped_) {
      // Stopped while the browser answered: nobody is signed in.
    } else if (!result.idToken) {
      setErrorMessage(QStringLiteral("No ID token received"));
    } else {
      const IdentityUser user = co_await identity_.signInWithGoogle(*result.idToken, result.accessToken);
      if (!self) co_return;
      // The stop came while the identity service was signing in, so the service may already hold
      // the user; signing out undoes that.
      if (googleStopped_) {
        identity_.signOut();
      } else {
        // The state is taken over at once, without waiting for the listener's later turn.
        handleAuthStateChange(user);
        setErrorMessage(std::nullopt);
        qCInfo(AppLog::signIn, "✅ Signed in as: user %s", qUtf8Printable(user.uid));
      }
    }
  } catch (const Cancelled&) {
    // The identity service stopped (the quit): no message.
    if (self) finish();
    co_return;
  } catch (const PlatformSignInError& error) {
    if (!self) co_return;
    if (!googleStopped_) setErrorMessage(googleSignInErrorMessage(error));
    qCCritical(AppLog::signIn, "❌ Google Sign-In error: %s", qUtf8Printable(error.description()));
  } catch (const IdentityError& error) {
    if (!self) co_return;
    // Wrapped so that identity errors get the same wording as platform ones, including the
    // keychain advice.
    const PlatformSignInError wrapped(failureSentence(error));
    if (!googleStopped_) setErrorMessage(googleSignInErrorMessage(wrapped));
    qCCritical(AppLog::signIn, "❌ Google Sign-In error: %s", qUtf8Printable(wrapped.description()));
  }
  finish();
}

void AuthService::startAppleSignIn() {
  auto run = signInWithApple();
  Q_UNUSED(run)
}

QCoro::Task<void> AuthService::signInWithApple() {
  if (appleSignInInProgress_) co_return;
  setErrorMessage(std::nullopt);
  appleSignInInProgress_ = true;
  publish();
  QPointer<AuthService> self(this);
  QString failure;
  bool canceled = false;
  try {
    // Thrown inside the try, so a missing platform service is reported like any other failure.
    if (!apple_) throw PlatformSignInError(QStringLiteral("not available on this platform"));
    currentAppleSignInNonce_ = randomNonce(32);
    // The platform gets the hash and the identity service later gets the plain nonce, so that the
    // token can be matched to this attempt.
    const QString hashed = sha256Hex(*currentAppleSignInNonce_);
    const AppleAuthorization authorization = co_await apple_->authorize(hashed);
    if (!self) co_return;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString token = utf8.decode(authorization.identityToken);
    // Empty bytes decode without an error and need their own test. hasError() is meaningful only
    // after the conversion to QString above has run the decoder.
    if (authorization.identityToken.isEmpty() || utf8.hasError())
      throw PlatformSignInError(description(AuthError::invalidCredential));
    if (!currentAppleSignInNonce_) throw PlatformSignInError(description(AuthError::missingNonce));
    const QString nonce = *currentAppleSignInNonce_;
    const IdentityUser user = co_await identity_.signInWithApple(token, nonce);
    if (!self) co_return;
    // The name is set only when a given name came along: "Ada" and "Lovelace" give "Ada Lovelace",
    // while a family name alone sets nothing.
    if (authorization.givenName && !authorization.givenName->isEmpty()) {
      QString name = *authorization.givenName;
      if (authorization.familyName) name += QLatin1Char(' ') + *authorization.familyName;
      co_await identity_.setDisplayName(name);
      if (!self) co_return;
    }
    handleAuthStateChange(user);
    setErrorMessage(std::nullopt);
    qCInfo(AppLog::signIn, "✅ Signed in with Apple as: user %s", qUtf8Printable(user.uid));
  } catch (const Cancelled&) {
    // The identity service stopped (the quit): the attempt ends without a message.
  } catch (const PlatformSignInError& error) {
    failure = error.description();
    canceled = error.canceled();
  } catch (const IdentityError& error) {
    failure = failureSentence(error);
  }
  if (!self) co_return;
  // Success and a stopped identity service leave both values unset, so neither shows a message.
  if (!failure.isEmpty() || canceled) {
    setErrorMessage(canceled ? QStringLiteral("Sign-in was canceled")
                             : QStringLiteral("Apple Sign-In failed: ") + failure);
    qCCritical(AppLog::signIn, "❌ Apple Sign-In error: %s", qUtf8Printable(failure));
  }
  // Success, failure and cancellation all pass here, so another attempt can start. The nonce is
  // dropped because it serves one attempt only.
  appleSignInInProgress_ = false;
  currentAppleSignInNonce_.reset();
  publish();
}

void AuthService::signOut() {
  // Remembered before anything changes, so the companion can be given its account back if signing
  // out fails.
  auto restore = uidOf(currentUser_);
  if (!restore && identity_.isConfigured()) restore = uidOf(identity_.currentUser());
  // handleAuthStateChange calls these two hooks again when a user was signed in, so they must bear
  // being run twice.
  if (hooks_.stopCompanion) hooks_.stopCompanion();
  if (hooks_.purgeCompanionAttachments) hooks_.purgeCompanionAttachments();
  if (!identity_.isConfigured()) identity_.configure();
  if (identity_.isConfigured()) {
    try {
      identity_.signOut();
    } catch (const IdentityError&) {
      // The user is still signed in: the companion gets its account back in a later turn, and the
      // exception goes on to the caller with currentUser_ unchanged.
      QTimer::singleShot(0, this, [this, restore] {
        if (hooks_.companionAccountChange) hooks_.companionAccountChange(restore);
      });
      throw;
    }
  }
  // A Google run still waiting ends without a message; nothing of an earlier attempt is left.
  if (googleRunActive_) {
    googleStopped_ = true;
    if (googleWaits_) googleWaits_->end();
  }
  if (google_) google_->cancel();
  // Clears notices too, so a caller that wants to show one must set it after signOut.
  setErrorMessage(std::nullopt);
  handleAuthStateChange(std::nullopt);
}

void AuthService::signOutAndResetBackend() {
  // Comes first: if it throws, the backend mode stays as it was.
  signOut();
  if (!selfHosted()) return;
  defaults_.setString(QStringLiteral("backend.mode"), QStringLiteral("cloud"));
  defaults_.setString(QStringLiteral("backend.modeChosen"), QStringLiteral("false"));
  // Called after both settings are written, so that the hook finds the new values.
  if (hooks_.applyBackendMode) hooks_.applyBackendMode();
}

// Turns the exception of a failed sign-out into false for the view.
bool AuthService::signOutFromView() {
  try {
    signOutAndResetBackend();
    return true;
  } catch (const IdentityError&) {
    return false;
  }
}

// The identity service is asked too, because its user can be ahead of currentUser_ until the
// listener's queued delivery runs.
bool AuthService::matchesSignedInUser(const QString& uid) const {
  if (currentUser_ && currentUser_->uid == uid) return true;
  if (!identity_.isConfigured()) return false;
  const auto current = identity_.currentUser();
  return current && current->uid == uid;
}

void AuthService::handleAccessRevoked(const QString& uid) {
  // A late report about an account that is no longer signed in must not sign out the present one.
  if (!matchesSignedInUser(uid)) return;
  if (hooks_.stopSessionWatch) hooks_.stopSessionWatch();
  // Queued before the sign-out, so the cache is purged even when signing out fails.
  if (hooks_.purgeCache) QTimer::singleShot(0, this, [this, uid] { hooks_.purgeCache(uid); });
  try {
    signOut();
    setErrorMessage(QStringLiteral("This computer's access was revoked. Sign in again to reconnect."), true);
  } catch (const IdentityError&) {
    setErrorMessage(QStringLiteral("This computer's access was revoked. Quit Mivo and sign in again."), true);
  }
}

// Unlike a revoked access this keeps the local cache; the session watch is stopped through
// signOut.
void AuthService::handleSessionExpired(const QString& uid) {
  if (!matchesSignedInUser(uid)) return;
  try {
    signOut();
    setErrorMessage(QStringLiteral("Your session expired. Please sign in again."), true);
  } catch (const IdentityError&) {
    setErrorMessage(
        QStringLiteral(
            "Your session expired, but Mivo could not sign out. Please quit the app and sign in again."),
        true);
  }
}

}  // namespace mivo
