#include "Platform/QtKeychainStore.hpp"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace mivo {

namespace {

// Runs a prepared job to its end; returns its error.
QKeychain::Error runJob(QKeychain::Job& job) {
  QEventLoop loop;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
  job.setAutoDelete(false);
  job.start();
  loop.exec();
  return job.error();
}

}  // namespace

KeychainRead QtKeychainStore::read(const QString& service, const QString& account, KeychainKind kind) {
  if (kind == KeychainKind::legacy) return {KeychainStatus::itemNotFound, {}, 0};
  QKeychain::ReadPasswordJob job(service);
  job.setKey(account);
  job.setInsecureFallback(false);
  const QKeychain::Error error = runJob(job);
  if (error == QKeychain::NoError) return {KeychainStatus::success, job.binaryData(), 0};
  if (error == QKeychain::EntryNotFound) return {KeychainStatus::itemNotFound, {}, 0};
  return {KeychainStatus::failure, {}, static_cast<int>(error)};
}

KeychainStatus QtKeychainStore::remove(const QString& service, const QString& account, KeychainKind kind,
                                       int* code) {
  if (kind == KeychainKind::legacy) return KeychainStatus::itemNotFound;
  QKeychain::DeletePasswordJob job(service);
  job.setKey(account);
  job.setInsecureFallback(false);
  const QKeychain::Error error = runJob(job);
  if (error == QKeychain::NoError) return KeychainStatus::success;
  if (error == QKeychain::EntryNotFound) return KeychainStatus::itemNotFound;
  if (code) *code = static_cast<int>(error);
  return KeychainStatus::failure;
}

KeychainStatus QtKeychainStore::add(const QString& service, const QString& account, const QByteArray& value,
                                    KeychainAccessibility /*accessibility*/, int* code) {
  QKeychain::WritePasswordJob job(service);
  job.setKey(account);
  job.setInsecureFallback(false);
  job.setBinaryData(value);
  const QKeychain::Error error = runJob(job);
  if (error == QKeychain::NoError) return KeychainStatus::success;
  if (code) *code = static_cast<int>(error);
  return KeychainStatus::failure;
}

}  // namespace mivo
