// A keychain that stops answering, as one does while the desktop's keyring daemon shows a prompt
// nobody answers ("Choose password for new keyring"). While it answers, items live in memory.
// Once it stops, a call off the main thread waits until the keychain is closed (the quit) and
// then fails; a call on the main thread would hang the window, so it is recorded (with the
// account it asked for) and fails at once, and the test names the road instead of hanging.
// Any thread may call.
#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include "Platform/InMemoryKeychain.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo::testing {

class UnansweringKeychain : public Keychain {
 public:
  explicit UnansweringKeychain(bool answering) : answering_(answering) {}

  KeychainRead read(const QString& service, const QString& account, KeychainKind kind) override {
    if (!answers(QStringLiteral("read ") + account)) return {KeychainStatus::failure, {}, kUnanswered};
    return items_.read(service, account, kind);
  }
  KeychainStatus remove(const QString& service, const QString& account, KeychainKind kind,
                        int* code) override {
    if (!answers(QStringLiteral("remove ") + account)) return failed(code);
    return items_.remove(service, account, kind, code);
  }
  KeychainStatus add(const QString& service, const QString& account, const QByteArray& value,
                     KeychainAccessibility accessibility, int* code) override {
    if (!answers(QStringLiteral("add ") + account)) return failed(code);
    return items_.add(service, account, value, accessibility, code);
  }
  KeychainStatus addOrUpdate(const QString& service, const QString& account, const QByteArray& value,
                             KeychainAccessibility accessibility, int* code) override {
    if (!answers(QStringLiteral("write ") + account)) return failed(code);
    return items_.addOrUpdate(service, account, value, accessibility, code);
  }
  void close() override {
    {
      const mivo_base::MutexLock lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  void stopAnswering() {
    const mivo_base::MutexLock lock(mutex_);
    answering_ = false;
  }
  // The calls that waited for an answer (and are waiting, until the close).
  int unansweredCalls() const {
    const mivo_base::MutexLock lock(mutex_);
    return unanswered_;
  }
  int waitingCalls() const {
    const mivo_base::MutexLock lock(mutex_);
    return waiting_;
  }
  QStringList mainThreadCalls() const {
    const mivo_base::MutexLock lock(mutex_);
    return mainThreadCalls_;
  }

 private:
  static constexpr int kUnanswered = -128;

  static KeychainStatus failed(int* code) {
    if (code) *code = kUnanswered;
    return KeychainStatus::failure;
  }

  // True when the call is answered; otherwise it has waited for the close (or, on the main
  // thread, was recorded).
  bool answers(const QString& call) {
    mivo_base::MutexLock lock(mutex_);
    if (answering_ && !closed_) return true;
    if (closed_) return false;
    ++unanswered_;
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
      mainThreadCalls_ << call;
      return false;
    }
    ++waiting_;
    changed_.wait(mutex_, [this]() REQUIRES(mutex_) { return closed_; });
    --waiting_;
    return false;
  }

  InMemoryKeychain items_;
  mutable mivo_base::Mutex mutex_;
  mivo_base::CondVar changed_;
  bool answering_ GUARDED_BY(mutex_);
  bool closed_ GUARDED_BY(mutex_) = false;
  int unanswered_ GUARDED_BY(mutex_) = 0;
  int waiting_ GUARDED_BY(mutex_) = 0;
  QStringList mainThreadCalls_ GUARDED_BY(mutex_);
};

}  // namespace mivo::testing
