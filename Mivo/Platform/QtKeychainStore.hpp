// QtKeychainStore: the Keychain over QtKeychain (the Secret Service on Linux, the system
// keychain on macOS). Every job of the process is made, started, answered and deleted on one
// keychain thread; nothing touches a job from another thread. A caller, on any thread but that one,
// blocks until its job answers, the wait limit passes (a failure), or the store is closed
// (every waiting and later call fails at once). Linux has no older keychain to move items from:
// the legacy kind holds nothing. Secret Service items carry no accessibility class; it is ignored.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "Platform/Keychain.hpp"

namespace QKeychain {
class Job;
}

namespace mivo {

class QtKeychainStore : public Keychain {
 public:
  explicit QtKeychainStore(std::chrono::milliseconds waitLimit = std::chrono::seconds(60));
  ~QtKeychainStore() override;
  QtKeychainStore(const QtKeychainStore&) = delete;
  QtKeychainStore& operator=(const QtKeychainStore&) = delete;

  KeychainRead read(const QString& service, const QString& account, KeychainKind kind) override;
  KeychainStatus remove(const QString& service, const QString& account, KeychainKind kind,
                        int* code) override;
  KeychainStatus add(const QString& service, const QString& account, const QByteArray& value,
                     KeychainAccessibility accessibility, int* code) override;
  // A write of the secret service replaces an existing item's value.
  KeychainStatus addOrUpdate(const QString& service, const QString& account, const QByteArray& value,
                             KeychainAccessibility accessibility, int* code) override;
  void close() override;

  struct Outcome;
  struct Owner;

 private:
  // Makes the job with `make` on the store's thread, runs it there and waits for its answer.
  Outcome run(std::function<QKeychain::Job*()> make);

  std::chrono::milliseconds waitLimit_;
  std::shared_ptr<Owner> owner_;
};

}  // namespace mivo
