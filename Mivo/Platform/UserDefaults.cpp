#include "Platform/UserDefaults.hpp"

#include "mivo_base/mutex.hpp"

namespace mivo {

UserDefaults::UserDefaults() : settings_(std::make_unique<QSettings>()) {}

UserDefaults::UserDefaults(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

std::optional<QString> UserDefaults::string(const QString& key) const {
  mivo_base::MutexLock lock(mutex_);
  const QVariant value = settings_->value(key);
  if (!value.isValid() || value.metaType().id() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

void UserDefaults::setString(const QString& key, const QString& value) {
  mivo_base::MutexLock lock(mutex_);
  // Each write replaces the file and syncs it to disk on the caller's thread, which may be the
  // interface's: a value that is already stored is not written again.
  const QVariant stored = settings_->value(key);
  if (stored.isValid() && stored.metaType().id() == QMetaType::QString && stored.toString() == value) return;
  settings_->setValue(key, value);
  settings_->sync();
}

void UserDefaults::remove(const QString& key) {
  mivo_base::MutexLock lock(mutex_);
  settings_->remove(key);
  settings_->sync();
}

QStringList UserDefaults::keys() const {
  mivo_base::MutexLock lock(mutex_);
  return settings_->allKeys();
}

QString UserDefaults::fileName() const {
  mivo_base::MutexLock lock(mutex_);
  return settings_->fileName();
}

}  // namespace mivo
