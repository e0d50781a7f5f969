/*
 * Holds four key fields in memory and moves them to and from the secret store in jobs on the
 * thread pool. Loading fills the fields at most once until pageShown clears the flag; saving
 * writes a snapshot of them and builds one result line. The fields, the store accounts and the
 * display names are matched by index alone, so their order must agree.
 */
#include "Settings/ServiceKeysSettings.hpp"

#include "Data/OffMain.hpp"
#include "Data/SelfHostSecretStore.hpp"

namespace mivo {

namespace {

// Names for the refusal message, in the order of kAccounts: index 2 is the Spotify client ID in
// both.
const std::array<const char*, 4> kNames{"TMDB API key", "Google Books API key", "Spotify client ID",
                                        "Spotify client secret"};

}  // namespace

ServiceKeysSettings::ServiceKeysSettings(SelfHostSecretStore& secrets, QThreadPool& pool, QObject* parent)
    : QObject(parent), secrets_(secrets), pool_(pool) {}

void ServiceKeysSettings::setField(std::size_t index, const QString& value) {
  if (fields_[index] == value) return;
  fields_[index] = value;
  Q_EMIT keysChanged();
}

void ServiceKeysSettings::pageShown() {
  didLoad_ = false;
  fields_ = {};
  savedMessage_.clear();
  saveFailed_ = false;
  Q_EMIT keysChanged();
  Q_EMIT savedChanged();
}

void ServiceKeysSettings::load() { auto task = loadKeys(); }

QCoro::Task<void> ServiceKeysSettings::loadKeys() {
  if (didLoad_) co_return;
  // Set before the wait, so a second load() during a running read returns at once.
  didLoad_ = true;
  const std::weak_ptr<bool> alive = alive_;
  // The job captures the store and not this object, which may be destroyed while the worker runs;
  // the store itself must outlive the job.
  SelfHostSecretStore& secrets = secrets_;
  // Built before the co_await: GCC 12 mishandles a lambda made inside the awaited call.
  auto readAll = [&secrets] {
    std::array<QString, 4> values;
    for (std::size_t i = 0; i < kAccounts.size(); ++i)
      values[i] = secrets.keychainReadMigrating(QString::fromLatin1(kAccounts[i])).value.value_or(QString());
    return values;
  };
  const std::array<QString, 4> read = co_await offMain(pool_, std::move(readAll));
  if (alive.expired()) co_return;
  fields_ = read;
  Q_EMIT keysChanged();
}

void ServiceKeysSettings::save() { auto task = saveKeys(); }

QCoro::Task<void> ServiceKeysSettings::saveKeys() {
  const std::weak_ptr<bool> alive = alive_;
  std::array<QString, 4> trimmed;
  for (std::size_t i = 0; i < fields_.size(); ++i) trimmed[i] = fields_[i].trimmed();
  SelfHostSecretStore& secrets = secrets_;
  // The trimmed values are copied into the job, so typing during a save doesn't change what is
  // written.
  auto writeAll = [&secrets, trimmed] {
    QStringList names;
    for (std::size_t i = 0; i < kAccounts.size(); ++i) {
      // A field of only spaces trims to empty and becomes nullopt, which asks for deletion.
      const std::optional<QString> value =
          trimmed[i].isEmpty() ? std::nullopt : std::optional<QString>(trimmed[i]);
      // A refusal is recorded and the loop goes on, so one refused key doesn't hold back the
      // others.
      if (!secrets.keychainWriteDelete(value, QString::fromLatin1(kAccounts[i])))
        names << QString::fromLatin1(kNames[i]);
    }
    return names;
  };
  const QStringList refused = co_await offMain(pool_, std::move(writeAll));
  if (alive.expired()) co_return;
  saveFailed_ = !refused.isEmpty();
  savedMessage_ = saveFailed_
                      ? QStringLiteral("The keychain refused: ") + refused.join(QStringLiteral(", ")) +
                            QStringLiteral(". Those keys were not changed.")
                      : QStringLiteral("Saved. Lookups use them from the next request.");
  Q_EMIT savedChanged();
}

}  // namespace mivo
