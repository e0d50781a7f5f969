// QtKeychainStore: the Keychain over QtKeychain (the Secret Service on Linux, the system
// keychain on macOS). Each call runs one QtKeychain job and waits for it in a local event
// loop of the calling thread. Linux has no older keychain to move items from: the legacy
// kind holds nothing. Secret Service items carry no accessibility class; it is ignored here.
#pragma once

#include "Platform/Keychain.hpp"

namespace mivo {

class QtKeychainStore : public Keychain {
 public:
  KeychainRead read(const QString& service, const QString& account, KeychainKind kind) override;
  KeychainStatus remove(const QString& service, const QString& account, KeychainKind kind,
                        int* code) override;
  KeychainStatus add(const QString& service, const QString& account, const QByteArray& value,
                     KeychainAccessibility accessibility, int* code) override;
};

}  // namespace mivo
