/*
 * Signs in through the system browser and receives the answer on a local listener, with Qt's
 * authorization code flow and PKCE. signIn() keeps the flow, the listener and a RunOutcome in its
 * own frame, and run_ points to that outcome while the run lasts. The flow's signals and cancel()
 * all report to the outcome; the first report decides, and signIn() turns it into tokens or an
 * exception. Since run_ points into the frame, it is cleared on every way out.
 */
#include "Shell/GoogleLoopbackSignIn.hpp"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QHostAddress>
#include <QOAuth2AuthorizationCodeFlow>
#include <QOAuthHttpServerReplyHandler>
#include <QRandomGenerator>

#include "Data/EndableWait.hpp"
#include "Data/ServiceLifetime.hpp"

namespace mivo {

namespace {

// Carries the one answer of a run: granted, failed with a text, or canceled.
class RunOutcome : public QObject {
  Q_OBJECT
 public:
  enum class Kind { pending, granted, failed, canceled };
  void finish(Kind kind, QString text = {}) {
    // Later reports are dropped: an error that follows a cancel changes nothing, and done() is
    // emitted at most once.
    if (kind_ != Kind::pending) return;
    kind_ = kind;
    text_ = std::move(text);
    Q_EMIT done();
  }
  Kind kind() const { return kind_; }
  const QString& text() const { return text_; }

 Q_SIGNALS:
  void done();

 private:
  Kind kind_ = Kind::pending;
  QString text_;
};

}  // namespace

GoogleLoopbackSignIn::GoogleLoopbackSignIn(Options options) : options_(std::move(options)) {}

// A run still waiting stops with ServiceClosed inside this: no turn of the event loop may follow.
GoogleLoopbackSignIn::~GoogleLoopbackSignIn() {
  // Ending the waits comes first, so that a waiting run sees itself stopped and not canceled.
  waits_.end();
  GoogleLoopbackSignIn::cancel();
}

QString GoogleLoopbackSignIn::pkceVerifier() {
  static constexpr QStringView alphabet =
      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  QString verifier;
  // 64 characters lie within the 43 to 128 that PKCE allows, drawn from its 66 permitted ones by
  // the system's random generator.
  for (int i = 0; i < 64; ++i)
    verifier.append(alphabet.at(QRandomGenerator::system()->bounded(static_cast<int>(alphabet.size()))));
  return verifier;
}

QString GoogleLoopbackSignIn::pkceChallenge(const QString& verifier) {
  // The 32 hash bytes give 44 base64 characters, the last a "="; without it the challenge has 43,
  // in the URL-safe alphabet PKCE requires.
  return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                 .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void GoogleLoopbackSignIn::cancel() {
  // Without a run the cast gives null and nothing happens.
  if (auto* outcome = qobject_cast<RunOutcome*>(run_.data())) outcome->finish(RunOutcome::Kind::canceled);
}

QCoro::Task<GoogleSignInResult> GoogleLoopbackSignIn::signIn(QString clientID) {
  // One run at a time: a second call fails here and leaves the first untouched.
  if (run_) throw PlatformSignInError(QStringLiteral("Sign-in is already in progress"));
  RunOutcome outcome;
  run_ = &outcome;
  QOAuth2AuthorizationCodeFlow flow;
  // Port 0 lets the system pick a free port, and binding to the loopback address keeps the
  // listener unreachable from other machines.
  QOAuthHttpServerReplyHandler handler(QHostAddress(QHostAddress::LocalHost), 0);
  if (!handler.isListening()) {
    run_ = nullptr;
    throw PlatformSignInError(QStringLiteral("Could not open the local sign-in listener"));
  }
  flow.setReplyHandler(&handler);
  flow.setAuthorizationUrl(options_.authorizationURL);
  flow.setAccessTokenUrl(options_.tokenURL);
  flow.setClientIdentifier(clientID);
  if (!options_.clientSecret.isEmpty()) flow.setClientIdentifierSharedKey(options_.clientSecret);
  flow.setScope(QStringLiteral("openid email profile"));
  const QString verifier = pkceVerifier();
  // The challenge goes out with the browser request and the verifier only with the token request,
  // which ties the two together. replace() overwrites a value the flow may have set itself, where
  // insert() would add a second one to the multimap.
  flow.setModifyParametersFunction(
      [verifier](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
        if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
          parameters->replace(QStringLiteral("code_challenge"), pkceChallenge(verifier));
          parameters->replace(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
        } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
          parameters->replace(QStringLiteral("code_verifier"), verifier);
        }
      });
  // outcome is the context object of these connections, so they end with it.
  QObject::connect(&flow, &QAbstractOAuth::authorizeWithBrowser, &outcome, [this, &outcome](const QUrl& url) {
    const bool opened = options_.openURL ? options_.openURL(url) : QDesktopServices::openUrl(url);
    if (!opened) outcome.finish(RunOutcome::Kind::failed, QStringLiteral("Could not open the browser"));
  });
  QObject::connect(&flow, &QAbstractOAuth::granted, &outcome,
                   [&outcome] { outcome.finish(RunOutcome::Kind::granted); });
  QObject::connect(&flow, &QAbstractOAuth2::error, &outcome,
                   [&outcome](const QString& error, const QString& description, const QUrl&) {
                     // The readable description is preferred; the bare error code stands in when
                     // there is none.
                     outcome.finish(RunOutcome::Kind::failed, description.isEmpty() ? error : description);
                   });
  QObject::connect(&flow, &QAbstractOAuth::statusChanged, &outcome,
                   [&outcome, &flow](QAbstractOAuth::Status status) {
                     if (status == QAbstractOAuth::Status::NotAuthenticated &&
                         outcome.kind() == RunOutcome::Kind::pending && !flow.token().isEmpty())
                       outcome.finish(RunOutcome::Kind::failed, QStringLiteral("The sign-in was refused"));
                   });
  flow.grant();
  // grant() can settle the run at once, for example when the browser does not open. done() has
  // then already been emitted, and a wait begun now would never be answered.
  if (outcome.kind() == RunOutcome::Kind::pending) {
    // The answer resumes this from the event loop, outside the emission of the flow, which lives
    // in this frame; the destruction resumes it at once.
    EndableWait answered;
    const OutsideWaits::Held held = waits_.hold(answered);
    QObject delivery;
    QObject::connect(&outcome, &RunOutcome::done, &delivery, [&answered, &delivery] {
      // The queued call belongs to delivery, so it is dropped if the frame goes first and never
      // reaches a dead answered.
      QMetaObject::invokeMethod(&delivery, [&answered] { answered.end(); }, Qt::QueuedConnection);
    });
    co_await answered;
    // Stopped means that the object is being destroyed, so the run leaves without looking at the
    // outcome.
    if (held.stopped()) {
      run_ = nullptr;
      throw ServiceClosed();
    }
  }
  run_ = nullptr;
  switch (outcome.kind()) {
    case RunOutcome::Kind::granted:
      break;
    case RunOutcome::Kind::canceled:
      // Only the cancel passes true, which lets the caller tell it from a failure.
      throw PlatformSignInError(QStringLiteral("The sign-in was canceled"), true);
    default:
      throw PlatformSignInError(outcome.text());
  }
  GoogleSignInResult result;
  result.accessToken = flow.token();
  const QVariant idToken = flow.extraTokens().value(QStringLiteral("id_token"));
  // A missing, empty or non-text id_token leaves result.idToken as it was constructed; the access
  // token is still returned.
  if (idToken.typeId() == QMetaType::QString && !idToken.toString().isEmpty())
    result.idToken = idToken.toString();
  co_return result;
}

}  // namespace mivo

#include "GoogleLoopbackSignIn.moc"
