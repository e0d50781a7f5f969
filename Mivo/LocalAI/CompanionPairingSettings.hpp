// CompanionPairingSettings: the phone companion groups of the Local AI pane, QML singleton
// `CompanionPairing`: the connection row, the pairing actions and their messages, and the QR
// image of a new enrolment. Generating and revoking are single-flight (a second request while one
// runs is ignored); every failure ends in `pairingMessage` holding its description. The image
// stays until the next generation or a successful revocation. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QImage>
#include <QObject>
#include <QPointer>

#include "Data/PropertyNotifier.hpp"
#include "Data/QmlInstance.hpp"
#include "LocalAI/Companion/CompanionPairingHost.hpp"

namespace mivo {

class CompanionPairingSettings : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(CompanionPairing)
  QML_SINGLETON
  Q_PROPERTY(QString connectionText READ connectionText NOTIFY connectionTextChanged)
  Q_PROPERTY(QString connectionSymbol READ connectionSymbol NOTIFY connectionSymbolChanged)
  // "secondary", "orange", "green" or "red".
  Q_PROPERTY(int connectionTone READ connectionTone NOTIFY connectionToneChanged)
  Q_PROPERTY(bool hasPairingKey READ hasPairingKey NOTIFY hasPairingKeyChanged)
  Q_PROPERTY(
      bool hasVerifiedDevicePairing READ hasVerifiedDevicePairing NOTIFY hasVerifiedDevicePairingChanged)
  Q_PROPERTY(QString pairingStatus READ pairingStatus NOTIFY pairingStatusChanged)
  Q_PROPERTY(QString pairingMessage READ pairingMessage NOTIFY pairingMessageChanged)
  Q_PROPERTY(QString pairingMessageSymbol READ pairingMessageSymbol NOTIFY pairingMessageSymbolChanged)
  Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
  Q_PROPERTY(bool isRevoking READ isRevoking NOTIFY isRevokingChanged)
  // The QR image as a PNG data address; empty while there is none.
  Q_PROPERTY(QString qrSource READ qrSource NOTIFY qrSourceChanged)

 public:
  explicit CompanionPairingSettings(CompanionPairingHost& host, QObject* parent = nullptr);
  static CompanionPairingSettings* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<CompanionPairingSettings>(engine);
  }

  QString connectionText() const;
  QString connectionSymbol() const;
  int connectionTone() const;
  bool hasPairingKey() const { return host_.hasPairingKey(); }
  bool hasVerifiedDevicePairing() const { return host_.hasVerifiedDevicePairing(); }
  QString pairingStatus() const { return host_.pairingStatus(); }
  QString pairingMessage() const { return message_; }
  QString pairingMessageSymbol() const;
  bool isGenerating() const { return generating_; }
  bool isRevoking() const { return revoking_; }
  QString qrSource() const { return qrSource_; }
  const QImage& qrImage() const { return qrImage_; }

  Q_INVOKABLE void generatePairingQR();
  Q_INVOKABLE void revokePairing();
  // A new pane: no image and no message.
  Q_INVOKABLE void paneShown();

 Q_SIGNALS:
  // Something changed; each property that did also notifies on its own signal.
  void changed();
  void connectionTextChanged();
  void connectionSymbolChanged();
  void connectionToneChanged();
  void hasPairingKeyChanged();
  void hasVerifiedDevicePairingChanged();
  void pairingStatusChanged();
  void pairingMessageChanged();
  void pairingMessageSymbolChanged();
  void isGeneratingChanged();
  void isRevokingChanged();
  void qrSourceChanged();

 private:
  static QCoro::Task<void> generate(QPointer<CompanionPairingSettings> self);
  static QCoro::Task<void> revoke(QPointer<CompanionPairingSettings> self);
  void setImage(QImage image);

  CompanionPairingHost& host_;
  QString message_;
  QImage qrImage_;
  QString qrSource_;
  bool generating_ = false;
  bool revoking_ = false;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
