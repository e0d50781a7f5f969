/*
 * Turns choices made in the self-hosting settings into stored values and makes the server
 * supervisor react to them. Reads go straight to the defaults, the launch settings or the exposure
 * rules; only the pending switch and the last encryption error are kept here. A change is stored
 * first, then the controller is told, then `changed` goes out, from which the notifier derives the
 * per-property signals. The backend switch takes two steps, request and confirm, while turning
 * encryption on waits for a keychain write on a worker thread.
 */
#include "SelfHost/SelfHostSettingsModel.hpp"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <algorithm>

#include "Data/BackendMode.hpp"
#include "Data/OffMain.hpp"
#include "SelfHost/SelfHostDefaults.hpp"

namespace mivo {
namespace {
const QString kModeChosenKey = QStringLiteral("backend.modeChosen");
}

SelfHostSettingsModel::SelfHostSettingsModel(UserDefaults& defaults, SelfHostSecretStore& secrets,
                                             SelfHostLaunchSettings& launch, SelfHostLANExposure& exposure,
                                             SelfHostServerController& controller, QObject* parent)
    : QObject(parent),
      defaults_(defaults),
      secrets_(secrets),
      launch_(launch),
      exposure_(exposure),
      controller_(controller) {
  // Server status can change without a write through this model, so the properties are
  // re-announced on it too.
  connect(&controller_, &SelfHostServerController::statusChanged, this, &SelfHostSettingsModel::changed);
  // A mode chosen elsewhere (the window's backend choice, onboarding) shows here too.
  connect(&controller_, &SelfHostServerController::backendModeApplied, this, &SelfHostSettingsModel::changed);
  // Names must match the Q_PROPERTY declarations. Nothing here emits the per-property signals
  // directly, so a new property has to join this list for its bindings to update.
  notifier_.follow(&SelfHostSettingsModel::changed,
                   {"selfHosted", "pendingSwitchTo", "embeddingsEnabled", "relayEnabled", "relayHost",
                    "lanExposure", "listeningText", "trustedNetworks", "currentWiFiName",
                    "trustedNetworkRows", "encryptLibrary", "libraryIsEncrypted", "encryptionError"});
}

// Call this after the new value is stored. The controller hears of it before `changed`, so
// listeners read state it has already had the chance to update.
void SelfHostSettingsModel::settingsChanged() {
  controller_.userDefaultsDidChange();
  Q_EMIT changed();
}

bool SelfHostSettingsModel::isSelfHosted() const { return isSelfHostedBackend(defaults_); }

void SelfHostSettingsModel::requestBackendSwitch(bool selfHosted) {
  if (selfHosted == isSelfHosted()) return;
  pendingSwitchTo_ = selfHosted ? QStringLiteral("selfHosted") : QStringLiteral("cloud");
  Q_EMIT changed();
}

void SelfHostSettingsModel::confirmBackendSwitch() {
  if (pendingSwitchTo_.isEmpty()) return;
  // The pending value is emptied before the switch runs, so listeners woken by it no longer see a
  // question open, and a second confirm returns above.
  const bool selfHosted = std::exchange(pendingSwitchTo_, {}) == QLatin1String("selfHosted");
  chooseBackend(selfHosted);
}

void SelfHostSettingsModel::cancelBackendSwitch() {
  pendingSwitchTo_.clear();
  Q_EMIT changed();
}

// The mode has to be stored before `applyBackendMode`, which acts on the stored value.
void SelfHostSettingsModel::chooseBackend(bool selfHosted) {
  defaults_.setString(QString::fromLatin1(kBackendModeKey),
                      rawValue(selfHosted ? MivoBackendMode::selfHosted : MivoBackendMode::cloud));
  selfhost::writeBool(defaults_, kModeChosenKey, true);
  controller_.applyBackendMode();
  Q_EMIT changed();
}

bool SelfHostSettingsModel::embeddingsEnabled() const { return launch_.embeddingsEnabled(); }

void SelfHostSettingsModel::setEmbeddingsEnabled(bool enabled) {
  if (enabled == embeddingsEnabled()) return;
  selfhost::writeBool(defaults_, QString::fromLatin1(kEmbeddingsKey), enabled);
  settingsChanged();
}

bool SelfHostSettingsModel::relayEnabled() const { return relaysettings::isEnabled(defaults_); }

void SelfHostSettingsModel::setRelayEnabled(bool enabled) {
  if (enabled == relayEnabled()) return;
  selfhost::writeBool(defaults_, QString::fromLatin1(kRelayEnabledKey), enabled);
  settingsChanged();
}

QString SelfHostSettingsModel::relayHost() const { return QUrl(relaysettings::relayURL(defaults_)).host(); }

void SelfHostSettingsModel::setLanExposure(int mode) {
  // The range check comes before the cast to the enum: 3 or -1 is dropped silently, without a
  // write or a signal.
  if (mode < 0 || mode > 2 || mode == lanExposure()) return;
  exposure_.setCurrent(static_cast<SelfHostLANExposure::Mode>(mode));
  settingsChanged();
}

void SelfHostSettingsModel::trustCurrentNetwork() {
  // With no readable network name nothing is added, but the refresh below still runs.
  if (const auto name = exposure_.currentWiFiName()) exposure_.addTrustedNetwork(*name);
  settingsChanged();
}

void SelfHostSettingsModel::removeTrustedNetwork(const QString& name) {
  exposure_.removeTrustedNetwork(name);
  settingsChanged();
}

void SelfHostSettingsModel::trustNetwork(const QString& name) {
  exposure_.addTrustedNetwork(name);
  settingsChanged();
}

void SelfHostSettingsModel::requestWiFiNameAccess() {
  exposure_.requestWiFiNameAccess();
  settingsChanged();
}

QVariantList SelfHostSettingsModel::trustedNetworkRows() const {
  QVariantList rows;
  if (exposure_.current() != SelfHostLANExposure::Mode::trustedNetworks) return rows;
  auto row = [](const char* kind, const QString& title, const QString& detail, const char* action,
                const QString& name) {
    // The action needs UTF-8 because "Allow…" ends in a non-ASCII character; the kinds are plain
    // ASCII.
    return QVariantMap{{QStringLiteral("kind"), QString::fromLatin1(kind)},
                       {QStringLiteral("title"), title},
                       {QStringLiteral("detail"), detail},
                       {QStringLiteral("action"), QString::fromUtf8(action)},
                       {QStringLiteral("name"), name}};
  };
  const SelfHostWiFiState wifi = exposure_.wifiState();
  const std::optional<QString> current = exposure_.currentWiFiName();
  const QStringList trusted = exposure_.trustedNetworks();
  if (current) {
    // Ignores case, unlike the exact comparison in the loop below. On "Home" with "home" and
    // "Office" trusted, the rows are "Home" (current, Remove), then "home" and "Office" (trusted).
    const bool isTrusted = std::any_of(trusted.cbegin(), trusted.cend(), [&](const QString& entry) {
      return entry.compare(*current, Qt::CaseInsensitive) == 0;
    });
    rows.append(row("current", *current,
                    isTrusted ? QStringLiteral("This network is trusted.")
                              : QStringLiteral("The network this computer is on now."),
                    isTrusted ? "Remove" : "Trust", *current));
  } else if (wifi.hasInterface && wifi.radioOn) {
    rows.append(
        row("unavailable", QStringLiteral("Wi-Fi name unavailable"),
            QStringLiteral("The desktop did not tell Mivo the current Wi-Fi network's name. Mivo uses "
                           "it to recognise your trusted networks and for nothing else."),
            "Allow\u2026", QString()));
  }
  for (const QString& entry : trusted) {
    if (current && entry == *current) continue;  // only an exact match is shown above
    rows.append(row("trusted", entry, QStringLiteral("Trusted network"), "Remove", entry));
  }
  return rows;
}

// The stored wish, false when never set. It can differ from `libraryIsEncrypted`: after turning
// encryption off, an existing encrypted library stays encrypted.
bool SelfHostSettingsModel::encryptLibrary() const {
  return selfhost::readBool(defaults_, QString::fromLatin1(kEncryptLibraryKey)).value_or(false);
}

// The task object is dropped at once and the coroutine carries on by itself; its outcome arrives
// through `encryptionSettled`.
void SelfHostSettingsModel::confirmEncryption() { auto task = storeKeyThenEncrypt(); }

QCoro::Task<void> SelfHostSettingsModel::storeKeyThenEncrypt() {
  const QPointer<SelfHostSettingsModel> self(this);
  SelfHostSecretStore& secrets = secrets_;
  // Runs on a pool thread, so it captures the secret store and not the model. Only whether a key
  // came back is passed on, never the key.
  auto store = [&secrets] { return secrets.libraryEncryptionKey().has_value(); };
  const bool stored = co_await offMain(keyWrites_, std::move(store));
  // The model may have been destroyed during the wait, so no member may be touched before this
  // check.
  if (!self) co_return;
  // Encryption is switched on only once the key is known to be stored. On failure the setting
  // keeps its old value.
  if (!stored) {
    encryptionError_ =
        QStringLiteral("Could not store the library key in the keychain. The library stays as it is.");
    Q_EMIT changed();
    Q_EMIT encryptionSettled();
    co_return;
  }
  // Removes the message of an earlier failed try; `settingsChanged` below announces this along
  // with the new setting.
  encryptionError_.clear();
  selfhost::writeBool(defaults_, QString::fromLatin1(kEncryptLibraryKey), true);
  settingsChanged();
  Q_EMIT encryptionSettled();
}

void SelfHostSettingsModel::confirmEncryptionOff() {
  encryptionError_.clear();
  selfhost::writeBool(defaults_, QString::fromLatin1(kEncryptLibraryKey), false);
  settingsChanged();
}

}  // namespace mivo
