#include "Platform/QtKeychainStore.hpp"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <optional>

namespace mivo {

namespace {

struct JobOutcome {
  QKeychain::Error error = QKeychain::OtherError;
  QByteArray data;
};

// Runs a prepared job to its end. The job deletes itself once it has finished (the library
// still posts work to it after `finished`, so it must not live on the caller's stack).
JobOutcome runJob(QKeychain::Job* job) {
  QEventLoop loop;
  std::optional<JobOutcome> outcome;
  QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
    JobOutcome result{done->error(), {}};
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) result.data = read->binaryData();
    outcome = std::move(result);
    loop.quit();
  });
  job->setAutoDelete(true);
  job->start();
  if (!outcome) loop.exec();
  return *outcome;
}

}  // namespace

KeychainRead QtKeychainStore::read(const QString& service, const QString& account, KeychainKind kind) {
  if (kind == KeychainKind::legacy) return {KeychainStatus::itemNotFound, {}, 0};
  auto* job = new QKeychain::ReadPasswordJob(service);  // deletes itself
  job->setKey(account);
  job->setInsecureFallback(false);
  const JobOutcome outcome = runJob(job);
  const QKeychain::Error error = outcome.error;
  if (error == QKeychain::NoError) return {KeychainStatus::success, outcome.data, 0};
  if (error == QKeychain::EntryNotFound) return {KeychainStatus::itemNotFound, {}, 0};
  return {KeychainStatus::failure, {}, static_cast<int>(error)};
}

KeychainStatus QtKeychainStore::remove(const QString& service, const QString& account, KeychainKind kind,
                                       int* code) {
  if (kind == KeychainKind::legacy) return KeychainStatus::itemNotFound;
  auto* job = new QKeychain::DeletePasswordJob(service);  // deletes itself
  job->setKey(account);
  job->setInsecureFallback(false);
  const QKeychain::Error error = runJob(job).error;
  if (error == QKeychain::NoError) return KeychainStatus::success;
  if (error == QKeychain::EntryNotFound) return KeychainStatus::itemNotFound;
  if (code) *code = static_cast<int>(error);
  return KeychainStatus::failure;
}

KeychainStatus QtKeychainStore::add(const QString& service, const QString& account, const QByteArray& value,
                                    KeychainAccessibility /*accessibility*/, int* code) {
  auto* job = new QKeychain::WritePasswordJob(service);  // deletes itself
  job->setKey(account);
  job->setInsecureFallback(false);
  job->setBinaryData(value);
  const QKeychain::Error error = runJob(job).error;
  if (error == QKeychain::NoError) return KeychainStatus::success;
  if (code) *code = static_cast<int>(error);
  return KeychainStatus::failure;
}

}  // namespace mivo
