/*
 * Builds the shell's services, connects them to one another and to the data layer, and hands them
 * to QML. The identity service comes first because the bridge, the session watcher, sign-in and
 * privacy all work on it. The links between services are mostly callbacks that look up their
 * target or setting when they run, so a switch of account, consent or backend needs no rewiring.
 * Launch and activation work is registered as lifecycle steps instead of running in the
 * constructor, and the notification manager and the keymap are built on first use.
 */
#include "Shell/ShellComposition.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickImageProvider>
#include <QStandardPaths>

#include "Data/AppLog.hpp"
#include "Data/BackendMode.hpp"
#include "Data/DataComposition.hpp"
#include "Data/QueuedEdits.hpp"
#include "Shell/AgeConsentGate.hpp"
#include "Shell/IdentityCloudBridge.hpp"
#include "Shell/ModalSheets.hpp"
#include "Shell/OnboardingFlow.hpp"
#include "Shell/QuitGate.hpp"
#include "Shell/RestIdentityService.hpp"
#include "Shell/SignInBackdrop.hpp"

namespace mivo {

namespace {

constexpr qint64 kURLCacheDiskBytes = 512LL * 1024 * 1024;
const QString kProductSiteKey = QStringLiteral("app.productSite");
const QString kDefaultProductSite = QStringLiteral("https://mivo.app");
const QString kVimModeKey = QStringLiteral("MivoVimModeEnabled");

// Draws the codes behind the addresses that qrImageSource() builds; the id is the percent-encoded
// payload, decoded again before drawing.
class QRCodeImageProvider : public QQuickImageProvider {
 public:
  QRCodeImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requested) override {
    // The requested width is not positive when the QML image sets no source size, and 152 is used
    // then. The code is square, so only the width counts: a request for 200 by 100 asks for a side
    // of 200.
    const int side = requested.width() > 0 ? requested.width() : 152;
    QImage image = VornitQRSignInService::qrImage(QUrl::fromPercentEncoding(id.toUtf8()), side);
    if (size) *size = image.size();
    return image;
  }
};

// The shared HTTP cache of the views: 512 MiB on disk under the user's caches folder.
class CachedNetworkFactory : public QQmlNetworkAccessManagerFactory {
 public:
  // The QML engine may call this from several threads, so each call builds its own manager and
  // cache and touches no member.
  QNetworkAccessManager* create(QObject* parent) override {
    auto* manager = new QNetworkAccessManager(parent);  // NOLINT: owned by `parent`
    auto* cache = new QNetworkDiskCache(manager);       // NOLINT: owned by the manager
    QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (caches.isEmpty()) caches = QDir::tempPath();
    const QString folder = QDir(caches).filePath(QStringLiteral("Mivo/URLCache"));
    QDir().mkpath(folder);
    cache->setCacheDirectory(folder);
    cache->setMaximumCacheSize(kURLCacheDiskBytes);
    manager->setCache(cache);
    return manager;
  }
};

}  // namespace

// An option left empty gets the real implementation; one that is set replaces it and is owned from
// here on. Members are initialised in the order the class declares them, not in the order of this
// list, so identity_ must be declared before identityBridge_, which dereferences it.
ShellComposition::ShellComposition(DataComposition& app, Options options, QObject* parent)
    : QObject(parent),
      app_(app),
      identity_(options.identity
                    ? std::move(options.identity)
                    : std::make_unique<RestIdentityService>(app.defaults(), app.keychain(), app.pool())),
      identityBridge_(std::make_unique<IdentityCloudBridge>(*identity_)),
      accountAPI_(std::make_unique<V2AccountAPI>(app.dynamicAPI(), app.api())),
      center_(options.notificationCenter ? std::move(options.notificationCenter)
                                         : std::make_unique<DBusNotificationCenter>()),
      permissions_(options.permissions
                       ? std::move(options.permissions)
                       : std::make_unique<LinuxPermissionsPlatform>(
                             QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                                 .filePath(QStringLiteral("autostart")),
                             QCoreApplication::applicationFilePath())),
      google_(std::make_unique<GoogleLoopbackSignIn>(GoogleLoopbackSignIn::Options{})),
      cloudBaseURL_(options.cloudBaseURL.isEmpty() ? cloudBaseURL(app.defaults()) : options.cloudBaseURL),
      previewSignIn_(options.previewSignIn) {
  // The request layer asks the same identity for the signed-in user and their ID token.
  app.cloudIdentity().install(identityBridge_->cloudIdentity());
  const QString version = app.api().appVersionHeaderValue();
  watcher_ = std::make_unique<DeviceSessionWatcher>(
      *identity_, DeviceSessionWatcher::Options{
                      QUrl(cloudBaseURL_.toString() + QStringLiteral("/auth/session/watch")), version});
  UserDefaults& defaults = app.defaults();
  // The hooks are filled by position, so the empty entries hold places: removing one would shift
  // the callbacks after it.
  AuthService::Hooks hooks{
      [&defaults] { return isSelfHostedBackend(defaults); },
      // The self-host controller reports the owner while its server runs; without it, none.
      {},
      [this] {
        // companionHooks_ is read when the hook runs, so it can be filled in after construction;
        // an unset entry is skipped.
        if (companionHooks_.stop) companionHooks_.stop();
      },
      [this] {
        if (companionHooks_.purgeAttachments) companionHooks_.purgeAttachments();
      },
      [this](std::optional<QString> accountID) {
        if (companionHooks_.accountChange) companionHooks_.accountChange(std::move(accountID));
      },
      [this](const QString& uid) { watcher_->start(uid); },
      [this] { watcher_->stop(); },
      [&app](QString uid) {
        // Started without waiting: the task may be dropped at once, and the coroutine goes on by
        // itself.
        auto drain = app.api().drainCoreOutbox(uid);
        Q_UNUSED(drain)
      },
      [&app](QString uid) {
        // Captures nothing and takes its values as parameters on purpose. Parameters are copied
        // into the coroutine's frame, while captures live in the lambda object, which is gone when
        // this hook returns and the purge may still be waiting.
        auto purge = [](DataComposition* environment, QString owner) -> QCoro::Task<void> {
          try {
            co_await purgeAccountData(environment->cache(), environment->api().queuedEdits(), owner);
          } catch (const std::exception&) {
            // A failed purge leaves the cache as it was; the next sign-in refreshes it.
          }
        };
        auto task = purge(&app, std::move(uid));
        Q_UNUSED(task)
      },
      {}};
  auth_ = std::make_unique<AuthService>(*identity_, defaults, std::move(hooks));
  auth_->setGoogleClient(google_.get());
  auth_->setAppleProvider(&apple_);
  // A revoked access can be noticed by the watcher or by an ordinary API call; both end in the
  // same handler.
  connect(watcher_.get(), &DeviceSessionWatcher::accessRevoked, auth_.get(),
          &AuthService::handleAccessRevoked);
  connect(&app.api(), &V2ProductionAPIClient::accessRevoked, auth_.get(), &AuthService::handleAccessRevoked);
  connect(&app.api(), &V2ProductionAPIClient::sessionExpired, auth_.get(),
          &AuthService::handleSessionExpired);

  privacy_ = std::make_unique<PrivacyService>(
      *accountAPI_, defaults, *identity_,
      PrivacyService::Options{[&defaults] { return isSelfHostedBackend(defaults); },
                              [] {
                                // A system locale of en_GB gives "GB"; one without a territory
                                // gives an empty string in place of a made-up code.
                                const QLocale locale = QLocale::system();
                                return locale.territory() == QLocale::AnyTerritory
                                           ? QString()
                                           : QLocale::territoryToCode(locale.territory());
                              }});
  // Consent and user are asked for through privacy_ and auth_ when the callbacks run, so both are
  // built before the reporter and a change applies from the next call.
  events_ = std::make_unique<ProductEventReporter>(
      *accountAPI_, defaults,
      ProductEventReporter::Options{[this] { return privacy_->analyticsConsent(); },
                                    [this] {
                                      const auto& user = auth_->currentUser();
                                      return user ? std::optional<QString>(user->uid) : std::nullopt;
                                    },
                                    {}});
  connect(privacy_.get(), &PrivacyService::consentWithdrawn, events_.get(), &ProductEventReporter::dropQueue);
  connect(auth_.get(), &AuthService::accountChanged, events_.get(), &ProductEventReporter::accountChanged);
  // Takes a function instead of the manager itself, so that the manager is not built until
  // something needs it.
  onboardingPermissions_ = std::make_unique<OnboardingPermissions>(
      *permissions_, *center_, [this]() -> NotificationManager& { return notifications(); });

  // The shell's own steps of the launch, activation and termination sequences.
  lifecycle_.registerStep(LaunchStep::configureIdentity, [this] {
    // A self-hosted library needs no cloud identity at launch, and an identity passed in already
    // configured is left as it is.
    if (!isSelfHosted() && !identity_->isConfigured()) identity_->configure();
  });
  lifecycle_.registerStep(LaunchStep::authStateListener, [this] { auth_->startAuthStateListener(); });
  // The answer is ignored, as no other step here depends on it.
  lifecycle_.registerStep(LaunchStep::notificationPermission,
                          [this] { center_->requestAuthorization([](bool) {}); });
  lifecycle_.registerStep(ActivationStep::drainOutbox, [&app] {
    auto drain = app.api().drainCoreOutbox();
    Q_UNUSED(drain)
  });
  lifecycle_.registerStep(ActivationStep::recordAppOpened, [this] {
    if (!auth_->isAuthenticated()) return;  // product events belong to a cloud account
    // Recorded before the flush, so that this event is already queued when the batch is made up.
    events_->recordProductEvent(QStringLiteral("app_opened"));
    events_->flushProductEvents();
  });
  // A user: the signed-in cloud account, or the local account that owns the self-host library.
  lifecycle_.setSignedInCheck(
      [this] { return auth_->isAuthenticated() || auth_->activeOwnerID().has_value(); });
  // The quit waits for the user's pending saves: a server that answers takes the last writes at
  // once; one that does not has its requests cut, and the outbox keeps the writes for the next
  // start.
  quitGate_ = std::make_unique<QuitGate>(app.pendingSaves(), QuitGate::Timing{},
                                         [&api = app.api()] { api.cutOff(); });
}

// identityBridge_ is destroyed after this body, so the request layer has to let go of its identity
// first. app_ must therefore outlive this object.
ShellComposition::~ShellComposition() { app_.cloudIdentity().install(nullptr); }

NotificationManager& ShellComposition::notifications() {
  if (!notifications_) {
    // The callback tells the manager whether a cloud user is present, asked afresh each time:
    // false when self-hosted, unconfigured or signed out.
    notifications_ = std::make_unique<NotificationManager>(*center_, *accountAPI_, commands_, [this] {
      return !isSelfHosted() && identity_->isConfigured() && identity_->currentUser().has_value();
    });
  }
  return *notifications_;
}

MivoKeymap& ShellComposition::keymap() {
  if (!keymap_) {
    // Usually ~/.local/share/Mivo on Linux; when the platform names no data folder, Mivo in the
    // home folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    keymap_ = std::make_unique<MivoKeymap>(QDir(folder).filePath(QStringLiteral("Mivo")));
  }
  return *keymap_;
}

// Records the backend choice as made when the current state already implies it: a self-hosted
// setting or a signed-in cloud user. Once written, the mark is left alone here. While a kept
// session is still being restored there is no current user, so that case writes nothing.
void ShellComposition::applyStartupRules() {
  UserDefaults& defaults = app_.defaults();
  const QString key = QStringLiteral("backend.modeChosen");
  if (defaults.string(key) == QStringLiteral("true")) return;
  if (isSelfHosted() || (identity_->isConfigured() && identity_->currentUser()))
    defaults.setString(key, QStringLiteral("true"));
}

// Has to run before the engine loads its QML, so that the singletons resolve to these instances
// and the first requests already use the cache.
void ShellComposition::exposeTo(QQmlEngine& engine) {
  engine.addImageProvider(QStringLiteral("mivoqr"), new QRCodeImageProvider);  // NOLINT: the engine owns it
  if (!networkFactory_) networkFactory_ = std::make_unique<CachedNetworkFactory>();
  // The engine does not take ownership of the factory, unlike the image provider, so it stays a
  // member and must outlive each engine that uses it.
  engine.setNetworkAccessManagerFactory(networkFactory_.get());
  provideToQml(engine, *auth_);
  provideToQml(engine, commands_);
  provideToQml(engine, *privacy_);
  provideToQml(engine, *events_);
  provideToQml(engine, *onboardingPermissions_);
  provideToQml(engine, *this);
}

bool ShellComposition::hasCompletedOnboarding() const {
  return OnboardingFlow::hasCompleted(app_.defaults());
}
bool ShellComposition::isSelfHosted() const { return isSelfHostedBackend(app_.defaults()); }

QString ShellComposition::appearance() const {
  return app_.defaults().string(QStringLiteral("settings.appearance")).value_or(QStringLiteral("system"));
}

QString ShellComposition::productSite() const {
  return app_.defaults().string(kProductSiteKey).value_or(kDefaultProductSite);
}

VornitQRSignInService* ShellComposition::newQRSignIn(QObject* owner) {
  auto* service = new VornitQRSignInService(  // NOLINT: owned by `owner`
      *identity_, VornitQRSignInService::Options{cloudBaseURL_, QCoreApplication::applicationVersion()},
      owner);
  // An object without a parent that is handed to QML may be garbage-collected there; this leaves
  // its lifetime to `owner` alone.
  QQmlEngine::setObjectOwnership(service, QQmlEngine::CppOwnership);
  return service;
}

QString ShellComposition::qrImageSource(const QString& payload) const {
  // Encoded because a slash, question mark or hash in the payload would otherwise be read as part
  // of the address: a/b?c becomes a%2Fb%3Fc.
  return QStringLiteral("image://mivoqr/") + QString::fromUtf8(QUrl::toPercentEncoding(payload));
}

QVariantList ShellComposition::backdropStars() const {
  QVariantList out;
  // The namespace is needed: a plain backdropStars() would call this method again without end.
  for (const BackdropStar& star : mivo::backdropStars())
    out.append(QVariantMap{{QStringLiteral("x"), star.x},
                           {QStringLiteral("y"), star.y},
                           {QStringLiteral("diameter"), star.diameter},
                           {QStringLiteral("opacity"), star.opacity}});
  return out;
}

void ShellComposition::openProductPage(const QString& path) const {
  QUrl url(productSite());
  // The site comes from the settings, so a value with another scheme, such as file, opens nothing.
  if (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("http")) return;
  // Replaces the path of the setting instead of adding to it: a site ending in /en with the path
  // /terms opens /terms. The path must begin with a slash, or the address is invalid.
  url.setPath(path);
  QDesktopServices::openUrl(url);
}

// Configures the identity here as well, because the launch step skips it in self-hosted mode.
// Without an API key it returns false and starts no listener, though the attempt has already been
// noted in auth_.
bool ShellComposition::prepareInteractiveSignIn() {
  if (!auth_->didStartInteractiveSignIn()) auth_->setDidStartInteractiveSignIn(true);
  if (!identity_->isConfigured()) identity_->configure();
  if (!identity_->isConfigured()) return false;
  auth_->startAuthStateListener();
  return true;
}

// provisioningFinished follows success, failure and self-hosted mode alike, so it does not mean
// that the account exists. In self-hosted mode nothing is awaited and the signal is sent before
// this method returns, so receivers must be connected beforehand.
void ShellComposition::startProvisioning() {
  auto run = [](ShellComposition* self) -> QCoro::Task<void> {
    QPointer<ShellComposition> guard(self);
    if (!self->isSelfHosted()) {
      try {
        co_await self->accountAPI_->get(QStringLiteral("users/me"));
      } catch (const std::exception& error) {
        qCWarning(AppLog::data) << "account provisioning call failed:" << error.what();
      }
    }
    // The composition may have been destroyed during the request, so the guard is tested before
    // self is used again.
    if (guard) Q_EMIT self->provisioningFinished();
  };
  auto task = run(this);
  Q_UNUSED(task)
}

void ShellComposition::markOnboardingCompleted() {
  app_.defaults().setString(QLatin1String(OnboardingFlow::kCompletedKey), QStringLiteral("true"));
  Q_EMIT onboardingChanged();
}

bool ShellComposition::resourceExists(const QString& url) const {
  QString path = url;
  // Dropping three characters keeps the colon, which turns qrc:/a.png into :/a.png, the form QFile
  // reads. Addresses that do not end up starting with a colon, such as plain file paths, give
  // false.
  if (path.startsWith(QStringLiteral("qrc:"))) path = path.mid(3);
  return path.startsWith(QLatin1Char(':')) && QFile::exists(path);
}

bool ShellComposition::vimModeEnabled() const {
  return app_.defaults().string(kVimModeKey) == QStringLiteral("true");
}

// An unset value counts as off, so the first toggle writes "true".
void ShellComposition::toggleVimMode() {
  app_.defaults().setString(kVimModeKey, vimModeEnabled() ? QStringLiteral("false") : QStringLiteral("true"));
  Q_EMIT vimModeChanged();
}

bool ShellComposition::modalSheetOpen(QObject* window) const { return hasOpenModalSheet(window); }

}  // namespace mivo
