// The self-hosting settings and the first-run backend choice: the backend switch with its
// confirmation, the semantic-search switch, remote access, the local-network exposure with its
// trusted networks, and library encryption (turning it off asks first and keeps the key, so an
// encrypted library stays openable). Writes the settings and tells the supervisor, which acts on
// them. The key's keychain write runs off the main thread. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <QVariantList>
#include "Data/PropertyNotifier.hpp"
#include "Data/QmlInstance.hpp"

#include "SelfHost/SelfHostRelayClient.hpp"
#include "SelfHost/SelfHostServerController.hpp"

namespace mivo {

class SelfHostSettingsModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SelfHostSettings)
  QML_SINGLETON
  Q_PROPERTY(bool selfHosted READ isSelfHosted NOTIFY selfHostedChanged)
  Q_PROPERTY(QString pendingSwitchTo READ pendingSwitchTo NOTIFY pendingSwitchToChanged)
  Q_PROPERTY(bool embeddingsEnabled READ embeddingsEnabled WRITE setEmbeddingsEnabled NOTIFY
                 embeddingsEnabledChanged)
  Q_PROPERTY(bool relayEnabled READ relayEnabled WRITE setRelayEnabled NOTIFY relayEnabledChanged)
  Q_PROPERTY(QString relayHost READ relayHost NOTIFY relayHostChanged)
  Q_PROPERTY(int lanExposure READ lanExposure WRITE setLanExposure NOTIFY lanExposureChanged)
  Q_PROPERTY(QString listeningText READ listeningText NOTIFY listeningTextChanged)
  Q_PROPERTY(QStringList trustedNetworks READ trustedNetworks NOTIFY trustedNetworksChanged)
  Q_PROPERTY(QString currentWiFiName READ currentWiFiName NOTIFY currentWiFiNameChanged)
  Q_PROPERTY(QVariantList trustedNetworkRows READ trustedNetworkRows NOTIFY trustedNetworkRowsChanged)
  Q_PROPERTY(bool encryptLibrary READ encryptLibrary NOTIFY encryptLibraryChanged)
  Q_PROPERTY(bool libraryIsEncrypted READ libraryIsEncrypted NOTIFY libraryIsEncryptedChanged)
  Q_PROPERTY(QString encryptionError READ encryptionError NOTIFY encryptionErrorChanged)

 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static SelfHostSettingsModel* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<SelfHostSettingsModel>(engine);
  }

  SelfHostSettingsModel(UserDefaults& defaults, SelfHostSecretStore& secrets, SelfHostLaunchSettings& launch,
                        SelfHostLANExposure& exposure, SelfHostServerController& controller,
                        QObject* parent = nullptr);

  bool isSelfHosted() const;
  // Backend switch: a choice other than the stored mode waits for confirmation.
  Q_INVOKABLE void requestBackendSwitch(bool selfHosted);
  Q_INVOKABLE void confirmBackendSwitch();
  Q_INVOKABLE void cancelBackendSwitch();
  // "selfHosted", "cloud" or empty.
  QString pendingSwitchTo() const { return pendingSwitchTo_; }
  // The first-run choice: writes the mode and the chosen flag; self-hosting starts the server.
  Q_INVOKABLE void chooseBackend(bool selfHosted);

  bool embeddingsEnabled() const;
  void setEmbeddingsEnabled(bool enabled);
  bool relayEnabled() const;
  void setRelayEnabled(bool enabled);
  QString relayHost() const;
  int lanExposure() const { return static_cast<int>(exposure_.current()); }
  void setLanExposure(int mode);
  QString listeningText() const { return exposure_.listeningText(); }
  QStringList trustedNetworks() const { return exposure_.trustedNetworks(); }
  QString currentWiFiName() const { return exposure_.currentWiFiName().value_or(QString()); }
  Q_INVOKABLE void trustCurrentNetwork();
  Q_INVOKABLE void removeTrustedNetwork(const QString& name);
  // The rows under "Accept direct connections" while only trusted networks are accepted, each
  // {"kind", "title", "detail", "action", "name"}: first the network this computer is on ("current",
  // whose action is "Trust" or "Remove"), or "unavailable" when Wi-Fi is on but its name cannot
  // be read (action "Allow…"); then every trusted entry ("trusted", action "Remove") but one
  // exactly equal to the current name. Empty in the other exposures. Reads Wi-Fi on each call.
  QVariantList trustedNetworkRows() const;
  Q_INVOKABLE void trustNetwork(const QString& name);
  Q_INVOKABLE void requestWiFiNameAccess();

  bool encryptLibrary() const;
  bool libraryIsEncrypted() const { return launch_.libraryIsEncrypted(); }
  // After the user confirmed: makes sure the key is in the keychain (off the main thread: the
  // keychain may wait for the user), then turns encryption on; `encryptionSettled` follows.
  Q_INVOKABLE void confirmEncryption();
  // After the user confirmed: new libraries are no longer encrypted; the key stays in the
  // keychain and an encrypted library keeps opening with it.
  Q_INVOKABLE void confirmEncryptionOff();
  QString encryptionError() const { return encryptionError_; }

 Q_SIGNALS:
  // Something changed; each property that did also notifies on its own signal.
  void changed();
  void selfHostedChanged();
  void pendingSwitchToChanged();
  void embeddingsEnabledChanged();
  void relayEnabledChanged();
  void relayHostChanged();
  void lanExposureChanged();
  void listeningTextChanged();
  void trustedNetworksChanged();
  void currentWiFiNameChanged();
  void trustedNetworkRowsChanged();
  void encryptLibraryChanged();
  void libraryIsEncryptedChanged();
  void encryptionErrorChanged();
  // A confirmed encryption's key write answered (the setting or the error changed with it).
  void encryptionSettled();

 private:
  void settingsChanged();
  QCoro::Task<void> storeKeyThenEncrypt();

  UserDefaults& defaults_;
  SelfHostSecretStore& secrets_;
  SelfHostLaunchSettings& launch_;
  SelfHostLANExposure& exposure_;
  SelfHostServerController& controller_;
  QString pendingSwitchTo_;
  QString encryptionError_;
  PropertyNotifier notifier_{*this};
  QThreadPool keyWrites_;  // waited for when the model goes (the keychain closes at quit first)
};

}  // namespace mivo
