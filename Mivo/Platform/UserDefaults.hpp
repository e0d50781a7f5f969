// UserDefaults: the application's settings of the standard domain, over QSettings (a plist
// on macOS, an ini file here). Guarded by one mutex: any thread may read and write. Secrets
// never go here; they live in the Keychain.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>

#include "mivo_base/mutex.hpp"

namespace mivo {

class UserDefaults {
 public:
  // The application's own settings (organisation and application names of the process).
  UserDefaults();
  // Settings kept in one ini file, for tests and tools.
  explicit UserDefaults(const QString& iniPath);

  std::optional<QString> string(const QString& key) const;
  // Stores the value and writes the file at once, unless the key already holds that value.
  void setString(const QString& key, const QString& value);
  void remove(const QString& key);
  // Every stored key.
  QStringList keys() const;
  // The file the settings are kept in, for telling the user where to change one.
  QString fileName() const;

 private:
  mutable mivo_base::Mutex mutex_;
  std::unique_ptr<QSettings> settings_ GUARDED_BY(mutex_);
};

}  // namespace mivo
