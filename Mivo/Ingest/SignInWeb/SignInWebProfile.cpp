#include "SignInWebProfile.hpp"

#include <QQuickWebEngineProfile>
#include <QTimer>
#include <QWebEngineCookieStore>

namespace mivo {

SignInWebProfile::SignInWebProfile(const QString& storageName, const QString& userAgent,
                                   const QString& storageFolder, QObject* parent)
    : QObject(parent), profile_(new QQuickWebEngineProfile(this)) {
  profile_->setStorageName(storageName);
  profile_->setOffTheRecord(false);
  if (!storageFolder.isEmpty()) {
    profile_->setPersistentStoragePath(storageFolder);
    profile_->setCachePath(storageFolder + QStringLiteral("/cache"));
  }
  profile_->setPersistentCookiesPolicy(QQuickWebEngineProfile::ForcePersistentCookies);
  profile_->setHttpUserAgent(userAgent);
  QWebEngineCookieStore* store = profile_->cookieStore();
  connect(store, &QWebEngineCookieStore::cookieAdded, this, [this, store](const QNetworkCookie& cookie) {
    // After a clear and before a window shows pages again, only a closed page's late request
    // sets one: it goes too, and is never read.
    if (sweeping_) {
      store->deleteCookie(cookie);
      return;
    }
    cookies_.insert(keyOf(cookie), cookie);
  });
  connect(store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& cookie) {
    cookies_.remove(keyOf(cookie));
    settle();
  });
  store->loadAllCookies();
}

SignInWebProfile::~SignInWebProfile() = default;

QObject* SignInWebProfile::profile() const { return profile_; }

QByteArray SignInWebProfile::keyOf(const QNetworkCookie& cookie) {
  return cookie.domain().toLower().toUtf8() + '\x01' + cookie.path().toUtf8() + '\x01' + cookie.name();
}

void SignInWebProfile::allCookies(std::function<void(QList<QNetworkCookie>)> done) {
  // Changes the store reports are queued to this thread; answering on the next turn lets the
  // ones already sent arrive first.
  QTimer::singleShot(0, this, [this, done = std::move(done)] { done(cookies_.values()); });
}

void SignInWebProfile::openPages() { sweeping_ = false; }

void SignInWebProfile::clearAllData(std::function<void()> done) {
  clearWaiters_.push_back(std::move(done));
  clearing_ = true;
  sweeping_ = true;
  profile_->cookieStore()->deleteAllCookies();
  profile_->clearHttpCache();
  // The removals arrive one by one; a store that was empty reports none.
  QTimer::singleShot(0, this, [this] { settle(); });
  // A store that never reports some removal still ends the clearing.
  QTimer::singleShot(5000, this, [this] {
    if (!clearing_) return;
    cookies_.clear();
    settle();
  });
}

void SignInWebProfile::settle() {
  if (!clearing_ || !cookies_.isEmpty()) return;
  clearing_ = false;
  auto waiters = std::move(clearWaiters_);
  clearWaiters_.clear();
  for (auto& waiter : waiters) waiter();
}

}  // namespace mivo
