/*
 * Keeps the sign-in state the user sees and runs the sign-in windows. refresh rebuilds the
 * statuses and the summary together from the cookie file and the stored login times. signIn opens
 * one window per platform or reuses the open one; its result arrives in loginFinished, which
 * retires the controller, sets the message and refreshes. clearLogins deletes the saved files and
 * times before it turns to the web store, which may be unavailable.
 */
#include "Ingest/SelfHostIngestLoginModel.hpp"

#include <QDateTime>
#include <QTimeZone>
#include <QTimer>
#include <QVariantMap>

#include "Data/CountText.hpp"
#include "Data/EpochSeconds.hpp"
#include "Data/FailureSentence.hpp"
#include "Ingest/IngestCookieFile.hpp"
#include "Ingest/SignInWebEngine.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostDeviceDirectory.hpp"

namespace mivo {

SelfHostIngestLoginModel::SelfHostIngestLoginModel(Dependencies deps, QObject* parent)
    : SelfHostIngestionPort(parent), deps_(std::move(deps)) {
  refresh();
}

SelfHostIngestLoginModel::~SelfHostIngestLoginModel() = default;

double SelfHostIngestLoginModel::now() const { return deps_.now ? deps_.now() : epochSecondsNow(); }

QVariantList SelfHostIngestLoginModel::rows() const {
  QVariantList rows;
  for (auto p : kAllSignInPlatforms) {
    rows.append(QVariantMap{{QStringLiteral("id"), rawValue(p)},
                            {QStringLiteral("name"), displayName(p)},
                            {QStringLiteral("status"), statusText(p)}});
  }
  return rows;
}

// A platform is missing from the map when refresh found no cookies, or no valid login time for it.
QString SelfHostIngestLoginModel::statusText(SignInPlatform platform) const {
  return status_.value(rawValue(platform), QStringLiteral("Not signed in"));
}

// Null when no window is open. The model keeps ownership, and the controller is destroyed soon
// after its result arrives, so the pointer is not for keeping.
SignInWindowController* SelfHostIngestLoginModel::window(SignInPlatform platform) const {
  const auto it = controllers_.find(rawValue(platform));
  return it == controllers_.end() ? nullptr : it->second.get();
}

// With no cookies in the file, no platform counts as signed in, whatever times are stored.
// Otherwise the stored time alone decides a platform's status, and a text that is not an ISO date
// leaves it at the default.
void SelfHostIngestLoginModel::refresh() {
  const auto cookies = readIngestCookieFile(deps_.cookieFilePath);
  QMap<QString, QString> status;
  if (!cookies.empty()) {
    const QDateTime current = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now() * 1000), Qt::UTC);
    for (auto p : kAllSignInPlatforms) {
      const auto stored = deps_.defaults.string(loginDefaultsKey(p));
      if (!stored) continue;
      const QDateTime date = QDateTime::fromString(*stored, Qt::ISODateWithMs);
      if (date.isValid())
        status.insert(rawValue(p), QStringLiteral("Signed in ") + relativeTimeText(date, current));
    }
  }
  status_ = status;
  const auto n = cookies.size();
  summary_ = n >= 1
                 ? countedText(static_cast<qint64>(n), QStringLiteral("cookie"), QStringLiteral("cookies")) +
                       QStringLiteral(" saved on this computer.")
                 : QStringLiteral("No login saved yet.");
  // Sent whether or not anything differs: loginFinished and clearLogins set the message before
  // they refresh and rely on this signal to announce it.
  Q_EMIT changed();
}

// An unknown name is ignored. While a platform's window is open, no second one is made; the
// existing controller only gets another presentRequested.
void SelfHostIngestLoginModel::signIn(const QString& raw) {
  const auto platform = signInPlatformFromRaw(raw);
  if (!platform) return;
  SignInWindowController* controller = window(*platform);
  if (!controller) {
    SignInWebStore* store = nullptr;
    // If the web engine is unavailable, no controller has been made yet, so a later call starts
    // over from here.
    try {
      store = &deps_.store();
    } catch (const SignInWebUnavailable& e) {
      message_ = QStringLiteral("Could not open the sign-in window: ") + failureSentence(e);
      Q_EMIT changed();
      return;
    }
    message_.clear();
    Q_EMIT changed();
    store->openPages();
    // The result handler goes through this guarded pointer, so a result that comes after the model
    // is gone does nothing.
    QPointer<SelfHostIngestLoginModel> self(this);
    auto created = std::make_unique<SignInWindowController>(
        *platform,
        SignInWindowController::Dependencies{*store, deps_.defaults, deps_.cookieFilePath, store->profile(),
                                             [this] { return now(); },
                                             deps_.loginPage ? deps_.loginPage(*platform) : QUrl()},
        [self, p = *platform](const SignInWindowController::Result& result) {
          if (self) self->loginFinished(p, result);
        });
    controller = created.get();
    // Stored under raw but looked up elsewhere under rawValue(platform), so the two must be the
    // same text.
    controllers_[raw] = std::move(created);
    // Comes before the signal below, so that a view connected here hears the first request too.
    if (deps_.presentWindow) deps_.presentWindow(*controller);
  }
  Q_EMIT controller->presentRequested();
}

void SelfHostIngestLoginModel::loginFinished(SignInPlatform platform,
                                             const SignInWindowController::Result& result) {
  const auto it = controllers_.find(rawValue(platform));
  if (it != controllers_.end()) {
    // The window's handler is still on the stack: the controller goes on the next turn.
    finished_.push_back(std::move(it->second));
    // Erased at once, so a new signIn makes a fresh window even while the old controller waits for
    // its deletion.
    controllers_.erase(it);
    QTimer::singleShot(0, this, [this] { finished_.clear(); });
  }
  // The result is either a failure text or the number of cookies saved. Zero is not a failure, but
  // it gets its own sentence because it leaves the user without a login.
  if (const auto* failure = std::get_if<QString>(&result)) {
    message_ = QStringLiteral("Could not save the login: ") + *failure;
  } else {
    const int n = std::get<int>(result);
    message_ =
        n < 1
            ? QStringLiteral("No ") + displayName(platform) +
                  QStringLiteral(" cookies were found — sign in fully in the window before pressing Done.")
            : QStringLiteral("Saved ") + countedText(n, QStringLiteral("cookie"), QStringLiteral("cookies")) +
                  QStringLiteral(" for ") + displayName(platform) +
                  QStringLiteral(". Ingestion will use them from the next save.");
  }
  refresh();
}

// The cookie file and the login times need no web engine, so they go first: if the store cannot be
// opened, the logins are cleared all the same and the message says what remains.
void SelfHostIngestLoginModel::clearLogins() {
  removeIngestCookieFile(deps_.cookieFilePath);
  for (auto p : kAllSignInPlatforms) deps_.defaults.remove(loginDefaultsKey(p));
  SignInWebStore* store = nullptr;
  try {
    store = &deps_.store();
  } catch (const SignInWebUnavailable& e) {
    message_ =
        QStringLiteral("Saved logins cleared, but not the sign-in windows' site data: ") + failureSentence(e);
    refresh();
    return;
  }
  QPointer<SelfHostIngestLoginModel> self(this);
  // The final message waits for the store to report that it is done; the refresh at the end of the
  // method shows the cleared statuses without waiting for it.
  store->clearAllData([self] {
    if (!self) return;
    self->message_ = QStringLiteral("Saved logins cleared.");
    self->refresh();
  });
  // A window left open goes on with its sign-in; with none, what a closed page's late request
  // sets is removed.
  if (!controllers_.empty()) store->openPages();
  refresh();
}

}  // namespace mivo
