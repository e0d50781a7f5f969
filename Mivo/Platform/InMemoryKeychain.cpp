/*
 * Keeps items in a map keyed by service, account and kind. Each method holds the one mutex for its
 * whole body, so a check and the change after it are a single step. The two adding methods write
 * just the dataProtection kind; put can place an item of either kind and bypasses injected
 * failures and the add counter. Injected failures are matched by account alone, so they hold for
 * that account in every service and kind.
 */
#include "Platform/InMemoryKeychain.hpp"

#include "mivo_base/mutex.hpp"

namespace mivo {

namespace {
// A duplicate add reports this code as well, so the code does not tell it from an injected
// failure.
constexpr int kInjectedFailure = -25300;
}

KeychainRead InMemoryKeychain::read(const QString& service, const QString& account, KeychainKind kind) {
  mivo_base::MutexLock lock(mutex_);
  // Checked before the lookup: a failing account answers failure even if it has no item, never
  // itemNotFound.
  if (failingReads_.contains(account)) return {KeychainStatus::failure, {}, kInjectedFailure};
  const auto it = items_.find({service, account, kind});
  if (it == items_.end()) return {KeychainStatus::itemNotFound, {}, 0};
  return {KeychainStatus::success, it->second.value, 0};
}

KeychainStatus InMemoryKeychain::remove(const QString& service, const QString& account, KeychainKind kind,
                                        int* code) {
  mivo_base::MutexLock lock(mutex_);
  // An injected failure leaves the item in place. The code is written only on this path, and only
  // if the caller passed a pointer.
  if (failingRemoves_.contains(account)) {
    if (code) *code = kInjectedFailure;
    return KeychainStatus::failure;
  }
  return items_.erase({service, account, kind}) > 0 ? KeychainStatus::success : KeychainStatus::itemNotFound;
}

KeychainStatus InMemoryKeychain::add(const QString& service, const QString& account, const QByteArray& value,
                                     KeychainAccessibility accessibility, int* code) {
  mivo_base::MutexLock lock(mutex_);
  // Counted before the outcome is known, so failed attempts count too.
  ++adds_;
  // Only an item of the dataProtection kind blocks the add; a legacy item under the same service
  // and account does not.
  if (failingAdds_.contains(account) || items_.count({service, account, KeychainKind::dataProtection})) {
    if (code) *code = kInjectedFailure;
    return KeychainStatus::failure;
  }
  items_[{service, account, KeychainKind::dataProtection}] = Item{value, accessibility};
  return KeychainStatus::success;
}

KeychainStatus InMemoryKeychain::addOrUpdate(const QString& service, const QString& account,
                                             const QByteArray& value, KeychainAccessibility accessibility,
                                             int* code) {
  mivo_base::MutexLock lock(mutex_);
  ++adds_;
  if (failingAdds_.contains(account)) {
    if (code) *code = kInjectedFailure;
    return KeychainStatus::failure;
  }
  // Creates the entry or replaces it whole, so the accessibility changes along with the value.
  items_[{service, account, KeychainKind::dataProtection}] = Item{value, accessibility};
  return KeychainStatus::success;
}

void InMemoryKeychain::put(const QString& service, const QString& account, const QByteArray& value,
                           KeychainKind kind) {
  mivo_base::MutexLock lock(mutex_);
  items_[{service, account, kind}] = Item{value, KeychainAccessibility::afterFirstUnlockThisDeviceOnly};
}

std::optional<QByteArray> InMemoryKeychain::peek(const QString& service, const QString& account,
                                                 KeychainKind kind) const {
  mivo_base::MutexLock lock(mutex_);
  // Looks into the map directly, so a test can see an item whose reads are set to fail.
  const auto it = items_.find({service, account, kind});
  if (it == items_.end()) return std::nullopt;
  return it->second.value;
}

std::optional<KeychainAccessibility> InMemoryKeychain::accessibilityOf(const QString& service,
                                                                       const QString& account) const {
  mivo_base::MutexLock lock(mutex_);
  // A legacy item is not found here, even if it is the only one of the account.
  const auto it = items_.find({service, account, KeychainKind::dataProtection});
  if (it == items_.end()) return std::nullopt;
  return it->second.accessibility;
}

void InMemoryKeychain::failReads(const QString& account, bool fail) {
  mivo_base::MutexLock lock(mutex_);
  // insert and remove return different types; the casts to void give both branches of the
  // conditional the same one.
  fail ? (void)failingReads_.insert(account) : (void)failingReads_.remove(account);
}
void InMemoryKeychain::failAdds(const QString& account, bool fail) {
  mivo_base::MutexLock lock(mutex_);
  fail ? (void)failingAdds_.insert(account) : (void)failingAdds_.remove(account);
}
void InMemoryKeychain::failRemoves(const QString& account, bool fail) {
  mivo_base::MutexLock lock(mutex_);
  fail ? (void)failingRemoves_.insert(account) : (void)failingRemoves_.remove(account);
}
int InMemoryKeychain::addCount() const {
  mivo_base::MutexLock lock(mutex_);
  return adds_;
}

}  // namespace mivo
