// SelfHostDeviceDirectory: the application's client of the server's pairing-code and device
// routes. Asks for a pairing code, lists the paired devices (revoked ones included), revokes a
// device, and gives the relay client the relay-token hashes of the devices still allowed. Each of
// the three operations runs at most once at a time (a call meeting its own guard returns at
// once); every failure is published as a user text and logged. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QJsonValue>
#include <QObject>
#include <QVariantList>
#include <exception>
#include <optional>
#include "Data/PropertyNotifier.hpp"
#include "Data/QmlInstance.hpp"

#include "SelfHost/SelfHostPairing.hpp"

namespace mivo {

class V2ProductionAPIClient;
class SelfHostRelayClient;

struct SelfHostDevice {
  QString id;
  QString name;
  QString platform;
  std::optional<QDateTime> createdAt, lastSeenAt, revokedAt;
  std::optional<QString> relayTokenHash;
  bool operator==(const SelfHostDevice&) const = default;

  bool isRevoked() const { return revokedAt.has_value(); }
  QString displayName() const;
  QString platformLabel() const;
  QString statusText(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
};

// A date member of a server answer: seconds (or milliseconds above 1e11) since 1970, ISO 8601
// text with or without fractional seconds, or seconds as text. Anything else reads as none.
std::optional<QDateTime> readSelfHostWireDate(const QJsonValue& value);
// "3 minutes ago", "in 2 hours": the full-units relative time of `date` from `now`.
QString relativeTimeText(const QDateTime& date, const QDateTime& now);

struct SelfHostPairingCodeResponse {
  QString code;
  std::optional<QDateTime> expiresAt;
  std::optional<double> expiresInSeconds;
  QList<SelfHostRemoteHost> hosts;
  std::optional<QString> fingerprint;
  std::optional<SelfHostRelayDescriptor> relay;
  // The payload under "data", else the bare answer; throws when neither reads.
  static SelfHostPairingCodeResponse decodeV2(const QByteArray& body);
};

struct SelfHostDeviceListResponse {
  QList<SelfHostDevice> devices;  // "data", else "devices", else empty
  static SelfHostDeviceListResponse decodeV2(const QByteArray& body);
};

class SelfHostDeviceDirectory : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SelfHostDevices)
  QML_SINGLETON
  Q_PROPERTY(bool isRequestingCode READ isRequestingCode NOTIFY isRequestingCodeChanged)
  Q_PROPERTY(QString codeError READ codeErrorText NOTIFY codeErrorChanged)
  Q_PROPERTY(bool hasPairingCode READ hasPairingCode NOTIFY hasPairingCodeChanged)
  Q_PROPERTY(QString pairingCodeText READ pairingCodeText NOTIFY pairingCodeTextChanged)
  Q_PROPERTY(QDateTime pairingCodeExpiresAt READ pairingCodeExpiresAt NOTIFY pairingCodeExpiresAtChanged)
  Q_PROPERTY(bool pairingCodeHasRelay READ pairingCodeHasRelay NOTIFY pairingCodeHasRelayChanged)
  Q_PROPERTY(QVariantList devices READ deviceRows NOTIFY devicesChanged)
  Q_PROPERTY(bool isLoadingDevices READ isLoadingDevices NOTIFY isLoadingDevicesChanged)
  Q_PROPERTY(QString devicesError READ devicesErrorText NOTIFY devicesErrorChanged)
  Q_PROPERTY(QString revokingDeviceID READ revokingDeviceIDText NOTIFY revokingDeviceIDChanged)

 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static SelfHostDeviceDirectory* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<SelfHostDeviceDirectory>(engine);
  }

  explicit SelfHostDeviceDirectory(V2ProductionAPIClient& client, QObject* parent = nullptr);

  void setRelayClient(SelfHostRelayClient* relay) { relay_ = relay; }

  QCoro::Task<void> requestPairingCode();
  QCoro::Task<void> loadDevices();
  QCoro::Task<void> revoke(SelfHostDevice device);
  QCoro::Task<QStringList> relayAllowList();
  static QString errorMessage(const std::exception& error, const QString& action);

  // Fire-and-forget forms for the views.
  Q_INVOKABLE void requestPairingCodeLater();
  Q_INVOKABLE void loadDevicesLater();
  Q_INVOKABLE void revokeLater(const QString& deviceID);
  // What the pairing sheet does when it closes.
  Q_INVOKABLE void clearPairingCode();

  const std::optional<SelfHostPairingCode>& pairingCode() const { return pairingCode_; }
  const std::optional<QString>& codeError() const { return codeError_; }
  const QList<SelfHostDevice>& devices() const { return devices_; }
  const std::optional<QString>& devicesError() const { return devicesError_; }
  const std::optional<QString>& revokingDeviceID() const { return revokingDeviceID_; }
  bool isRequestingCode() const { return isRequestingCode_; }
  bool isLoadingDevices() const { return isLoadingDevices_; }
  // Test and preview hooks: publish state as a finished request would.
  void setPairingCode(std::optional<SelfHostPairingCode> code);
  void setDevices(QList<SelfHostDevice> devices);

 Q_SIGNALS:
  // Something changed; each property that did also notifies on its own signal.
  void changed();
  void isRequestingCodeChanged();
  void codeErrorChanged();
  void hasPairingCodeChanged();
  void pairingCodeTextChanged();
  void pairingCodeExpiresAtChanged();
  void pairingCodeHasRelayChanged();
  void devicesChanged();
  void isLoadingDevicesChanged();
  void devicesErrorChanged();
  void revokingDeviceIDChanged();

 private:
  QString codeErrorText() const { return codeError_.value_or(QString()); }
  bool hasPairingCode() const { return pairingCode_.has_value(); }
  QString pairingCodeText() const { return pairingCode_ ? pairingCode_->code : QString(); }
  QDateTime pairingCodeExpiresAt() const { return pairingCode_ ? pairingCode_->expiresAt : QDateTime(); }
  bool pairingCodeHasRelay() const { return pairingCode_ && pairingCode_->relay; }
  QVariantList deviceRows() const;
  QString devicesErrorText() const { return devicesError_.value_or(QString()); }
  QString revokingDeviceIDText() const { return revokingDeviceID_.value_or(QString()); }

  V2ProductionAPIClient& client_;
  SelfHostRelayClient* relay_ = nullptr;
  std::optional<SelfHostPairingCode> pairingCode_;
  bool isRequestingCode_ = false;
  std::optional<QString> codeError_;
  QList<SelfHostDevice> devices_;
  bool isLoadingDevices_ = false;
  std::optional<QString> devicesError_;
  std::optional<QString> revokingDeviceID_;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
