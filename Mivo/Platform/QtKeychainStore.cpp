/*
 * Turns the keychain library's asynchronous jobs into blocking calls. read, remove and add each
 * hand run() a function that makes their job; run() queues it to the keychain thread and sleeps on
 * the store's condition until the answer, the limit or the closing. The caller and the job share a
 * Pending slot, guarded by the Owner's mutex, through which the outcome travels back. The calls
 * then map the library's error to a KeychainStatus.
 */
#include "Platform/QtKeychainStore.hpp"

#include <qt6keychain/keychain.h>

#include <QThread>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "mivo_base/mutex.hpp"

namespace mivo {

struct QtKeychainStore::Outcome {
  // A call that ends without an answer returns this default, so a closed store or a passed limit
  // reads as a failure.
  QKeychain::Error error = QKeychain::OtherError;
  QByteArray data;
};

// A store's callers' pending answers and its closed state.
struct QtKeychainStore::Owner {
  // Held by both the waiting caller and the job's handler, so an answer that comes after the
  // caller gave up still has a valid place to go.
  struct Pending {
    std::optional<Outcome> outcome;
  };

  mivo_base::Mutex mutex;
  // Shared by all callers of the store, hence notify_all: each woken caller checks its own Pending
  // and sleeps again if the answer was for another.
  mivo_base::CondVar answered;
  bool closed GUARDED_BY(mutex) = false;

  void close() {
    {
      const mivo_base::MutexLock lock(mutex);
      closed = true;
    }
    answered.notify_all();
  }

  void finish(const std::shared_ptr<Pending>& pending, Outcome outcome) {
    {
      const mivo_base::MutexLock lock(mutex);
      pending->outcome = std::move(outcome);
    }
    answered.notify_all();
  }
};

namespace {

// The keychain library keeps process-wide state (its job queue lives on the thread of the first
// job), so every job of the process runs on this one thread, started on first use and left to
// end with the process. A context object on it receives the jobs.
QObject* keychainThreadContext() {
  static QObject* const context = [] {
    auto* thread = new QThread;  // NOLINT(cppcoreguidelines-owning-memory): lives as long as the process
    thread->setObjectName(QStringLiteral("keychain"));
    auto* object = new QObject;  // NOLINT(cppcoreguidelines-owning-memory): lives on that thread
    // Moving the object before the start is enough: calls queued to it wait until the thread's
    // event loop runs.
    object->moveToThread(thread);
    thread->start();
    return object;
  }();
  return context;
}

}  // namespace

QtKeychainStore::QtKeychainStore(std::chrono::milliseconds waitLimit)
    : waitLimit_(waitLimit), owner_(std::make_shared<Owner>()) {
  keychainThreadContext();
}

QtKeychainStore::~QtKeychainStore() { owner_->close(); }

void QtKeychainStore::close() { owner_->close(); }

QtKeychainStore::Outcome QtKeychainStore::run(std::function<QKeychain::Job*()> make) {
  auto pending = std::make_shared<Owner::Pending>();
  {
    const mivo_base::MutexLock lock(owner_->mutex);
    if (owner_->closed) return {};
  }
  // Weak, so that queued jobs do not keep the state of a destroyed store alive.
  std::weak_ptr<Owner> weakOwner = owner_;
  QObject* context = keychainThreadContext();
  QMetaObject::invokeMethod(
      context,
      [make = std::move(make), pending, weakOwner, context] {
        // A job still queued when its store is destroyed is never made. Closing the store or
        // passing the limit does not cancel it, so a write or removal reported as failed may still
        // take effect.
        if (weakOwner.expired()) return;
        QKeychain::Job* job = make();
        // The job deletes itself after `finished` (the library still posts work to it then).
        job->setAutoDelete(true);
        // Connected before start(), so the answer cannot be missed, and with the context as
        // receiver, so the handler runs on the keychain thread.
        QObject::connect(job, &QKeychain::Job::finished, context, [pending, weakOwner](QKeychain::Job* done) {
          Outcome outcome{done->error(), {}};
          // The cast gives null for writes and deletions, whose outcome carries no data.
          if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) outcome.data = read->binaryData();
          if (const auto alive = weakOwner.lock()) alive->finish(pending, std::move(outcome));
        });
        job->start();
      },
      Qt::QueuedConnection);
  mivo_base::MutexLock lock(owner_->mutex);
  // The condition is tested before the first sleep, so an answer that arrived before the lock was
  // taken is not lost.
  owner_->answered.wait_for(owner_->mutex, waitLimit_, [&]() REQUIRES(owner_->mutex) {
    return pending->outcome.has_value() || owner_->closed;
  });
  return pending->outcome.value_or(Outcome{});
}

KeychainRead QtKeychainStore::read(const QString& service, const QString& account, KeychainKind kind) {
  if (kind == KeychainKind::legacy) return {KeychainStatus::itemNotFound, {}, 0};
  const Outcome outcome = run([service, account]() -> QKeychain::Job* {
    auto* job = new QKeychain::ReadPasswordJob(service);  // NOLINT: deletes itself
    job->setKey(account);
    // Without the fallback the library reports an error when no keychain is available instead of
    // keeping the secret in plain text.
    job->setInsecureFallback(false);
    return job;
  });
  if (outcome.error == QKeychain::NoError) return {KeychainStatus::success, outcome.data, 0};
  // Kept apart from a failure so that a caller can tell an absent item from a keychain that did
  // not answer.
  if (outcome.error == QKeychain::EntryNotFound) return {KeychainStatus::itemNotFound, {}, 0};
  return {KeychainStatus::failure, {}, static_cast<int>(outcome.error)};
}

KeychainStatus QtKeychainStore::remove(const QString& service, const QString& account, KeychainKind kind,
                                       int* code) {
  if (kind == KeychainKind::legacy) return KeychainStatus::itemNotFound;
  const Outcome outcome = run([service, account]() -> QKeychain::Job* {
    auto* job = new QKeychain::DeletePasswordJob(service);  // NOLINT: deletes itself
    job->setKey(account);
    job->setInsecureFallback(false);
    return job;
  });
  if (outcome.error == QKeychain::NoError) return KeychainStatus::success;
  if (outcome.error == QKeychain::EntryNotFound) return KeychainStatus::itemNotFound;
  // Written on failure only: success and itemNotFound leave the caller's value as it was, and a
  // null pointer is allowed.
  if (code) *code = static_cast<int>(outcome.error);
  return KeychainStatus::failure;
}

KeychainStatus QtKeychainStore::add(const QString& service, const QString& account, const QByteArray& value,
                                    KeychainAccessibility /*accessibility*/, int* code) {
  const Outcome outcome = run([service, account, value]() -> QKeychain::Job* {
    auto* job = new QKeychain::WritePasswordJob(service);  // NOLINT: deletes itself
    job->setKey(account);
    job->setInsecureFallback(false);
    job->setBinaryData(value);
    return job;
  });
  if (outcome.error == QKeychain::NoError) return KeychainStatus::success;
  if (code) *code = static_cast<int>(outcome.error);
  return KeychainStatus::failure;
}

KeychainStatus QtKeychainStore::addOrUpdate(const QString& service, const QString& account,
                                            const QByteArray& value, KeychainAccessibility accessibility,
                                            int* code) {
  return add(service, account, value, accessibility, code);
}

}  // namespace mivo
