// Keychain: generic-password items of the platform's secret store, addressed by service and
// account. Every call blocks the calling thread until the store answers; any thread may call.
// A read tells "not found" apart from a failure, so callers never mistake an unreadable
// secret for a missing one.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace mivo {

enum class KeychainStatus { success, itemNotFound, failure };

// The platform's keychains: the current one, and an older one whose items are moved on read.
enum class KeychainKind { dataProtection, legacy };

// Who may read an item: after the first unlock on this device only, or synchronised devices too.
enum class KeychainAccessibility { afterFirstUnlockThisDeviceOnly, afterFirstUnlock };

struct KeychainRead {
  KeychainStatus status = KeychainStatus::itemNotFound;
  QByteArray data;  // set on success
  int code = 0;     // the platform's status code of a failure
};

class Keychain {
 public:
  virtual ~Keychain() = default;
  virtual KeychainRead read(const QString& service, const QString& account, KeychainKind kind) = 0;
  // Deleting a missing item answers itemNotFound.
  virtual KeychainStatus remove(const QString& service, const QString& account, KeychainKind kind,
                                int* code) = 0;
  // Adds an item of the current keychain; an existing item of that account is a failure.
  virtual KeychainStatus add(const QString& service, const QString& account, const QByteArray& value,
                             KeychainAccessibility accessibility, int* code) = 0;
  // Adds the item of the current keychain, or replaces the value of the existing one in the same
  // step, so a failure leaves the old value in place.
  virtual KeychainStatus addOrUpdate(const QString& service, const QString& account, const QByteArray& value,
                                     KeychainAccessibility accessibility, int* code) = 0;
  // At quit: calls waiting for the store, and later ones, fail at once.
  virtual void close() {}
};

}  // namespace mivo
