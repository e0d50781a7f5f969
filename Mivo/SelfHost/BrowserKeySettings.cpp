/*
 * Reads, copies and replaces the browser bridge key. Keychain work runs on the pool through the
 * secret store alone, and members are touched only after the await, once alive_ shows that the
 * object still exists.
 */
#include "SelfHost/BrowserKeySettings.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include "Data/OffMain.hpp"
#include "Data/SelfHostSecretStore.hpp"

namespace mivo {

BrowserKeySettings::BrowserKeySettings(SelfHostSecretStore& secrets, QThreadPool& pool, QObject* parent)
    : QObject(parent), secrets_(secrets), pool_(pool) {}

QCoro::Task<void> BrowserKeySettings::load() {
  const std::weak_ptr<bool> alive = alive_;
  SelfHostSecretStore& secrets = secrets_;
  // Built before the co_await: GCC 12 mishandles a lambda made inside the awaited call.
  auto read = [&secrets] { return secrets.browserBridgeKey().value_or(QString()); };
  const QString key = co_await offMain(pool_, std::move(read));
  if (alive.expired()) co_return;
  key_ = key;
  Q_EMIT keyChanged();
}

void BrowserKeySettings::copy() {
  // Tests key_ and not key(), so the "unavailable" placeholder never reaches the clipboard.
  if (key_.isEmpty()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(key_);
}

QCoro::Task<void> BrowserKeySettings::replace() {
  const std::weak_ptr<bool> alive = alive_;
  SelfHostSecretStore& secrets = secrets_;
  auto mint = [&secrets] {
    // Removal comes first because browserBridgeKey makes a new key only when none is stored; after
    // a refused removal it returns the old one.
    const bool removed =
        secrets.keychainWriteDelete(std::nullopt, QString::fromLatin1(kBrowserBridgeKeyAccount));
    return std::make_pair(removed, secrets.browserBridgeKey().value_or(QString()));
  };
  const auto [removed, key] = co_await offMain(pool_, std::move(mint));
  if (alive.expired()) co_return;
  failed_ = !removed;
  key_ = key;
  Q_EMIT keyChanged();
  if (removed) Q_EMIT replaced();
}

}  // namespace mivo
