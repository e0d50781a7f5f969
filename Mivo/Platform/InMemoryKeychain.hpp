// InMemoryKeychain: the Keychain of tests. Items live in a map guarded by one mutex, so any
// thread may call. Failures of each operation can be injected per account.
#pragma once

#include <QSet>
#include <map>
#include <mutex>
#include <utility>

#include "Platform/Keychain.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

// Code under test uses the Keychain overrides; the test uses the hooks to prepare items, make
// operations fail and look at the result without going through read.
class InMemoryKeychain : public Keychain {
 public:
  KeychainRead read(const QString& service, const QString& account, KeychainKind kind) override;
  KeychainStatus remove(const QString& service, const QString& account, KeychainKind kind,
                        int* code) override;
  KeychainStatus add(const QString& service, const QString& account, const QByteArray& value,
                     KeychainAccessibility accessibility, int* code) override;
  KeychainStatus addOrUpdate(const QString& service, const QString& account, const QByteArray& value,
                             KeychainAccessibility accessibility, int* code) override;

  // Test hooks.
  void put(const QString& service, const QString& account, const QByteArray& value, KeychainKind kind);
  std::optional<QByteArray> peek(const QString& service, const QString& account, KeychainKind kind) const;
  std::optional<KeychainAccessibility> accessibilityOf(const QString& service, const QString& account) const;
  void failReads(const QString& account, bool fail);
  void failAdds(const QString& account, bool fail);
  void failRemoves(const QString& account, bool fail);
  // Attempts through add and addOrUpdate, failed ones included; put is not counted.
  int addCount() const;

 private:
  using Key = std::tuple<QString, QString, KeychainKind>;
  struct Item {
    QByteArray value;
    // The map's operator[] first builds a default Item, so the field has a definite value even
    // before the assignment.
    KeychainAccessibility accessibility = KeychainAccessibility::afterFirstUnlockThisDeviceOnly;
  };
  // Mutable because the const hooks have to lock it as well.
  mutable mivo_base::Mutex mutex_;
  // GUARDED_BY lets Clang's thread-safety analysis, where enabled, report access without the
  // mutex.
  std::map<Key, Item> items_ GUARDED_BY(mutex_);
  // Holds account names only. An account stays in its set until the matching hook is called with
  // false.
  QSet<QString> failingReads_ GUARDED_BY(mutex_);
  QSet<QString> failingAdds_ GUARDED_BY(mutex_);
  QSet<QString> failingRemoves_ GUARDED_BY(mutex_);
  int adds_ GUARDED_BY(mutex_) = 0;
};

}  // namespace mivo
