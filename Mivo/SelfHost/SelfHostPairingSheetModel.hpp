// The rules of the pairing sheet: which panel shows, the countdown, the QR text and host lines,
// the device refresh every five seconds while a code is held, and the discovery count kept while
// the sheet is open. The QML sheet only lays these out. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include "Data/PropertyNotifier.hpp"
#include "Data/QmlInstance.hpp"

#include "SelfHost/SelfHostDeviceDirectory.hpp"
#include "SelfHost/SelfHostServerController.hpp"

namespace mivo {

// What the pairing sheet says while the server accepts connections from this computer only.
inline constexpr const char* kPairingNeedsExposure =
    "Direct connections are off, so an iPhone on your network can't reach this computer. Turn on "
    "\u201cAccept "
    "direct connections\u201d under Local network in Self-Hosting settings, or turn on Remote access.";

class SelfHostPairingSheetModel : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SelfHostPairing)
  QML_SINGLETON
  Q_PROPERTY(QString panel READ panel NOTIFY panelChanged)
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)
  Q_PROPERTY(QString countdownText READ countdownText NOTIFY countdownTextChanged)
  Q_PROPERTY(bool countdownUrgent READ countdownUrgent NOTIFY countdownUrgentChanged)
  Q_PROPERTY(QString macName READ macName NOTIFY macNameChanged)
  Q_PROPERTY(QVariantList hostLines READ hostLines NOTIFY hostLinesChanged)
  Q_PROPERTY(QString qrSource READ qrSource NOTIFY qrSourceChanged)
  Q_PROPERTY(QString code READ code NOTIFY codeChanged)
  Q_PROPERTY(bool showsRelayLine READ showsRelayLine NOTIFY showsRelayLineChanged)
  Q_PROPERTY(bool isRequestingCode READ isRequestingCode NOTIFY isRequestingCodeChanged)

 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static SelfHostPairingSheetModel* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<SelfHostPairingSheetModel>(engine);
  }

  SelfHostPairingSheetModel(SelfHostServerController& controller, SelfHostDeviceDirectory& directory,
                            QObject* parent = nullptr);

  // "message", "request", "error", "expired" or "code".
  QString panel() const;
  QString message() const;
  QString countdownText() const;
  bool countdownUrgent() const;
  QString macName() const;
  QVariantList hostLines() const;
  std::optional<QString> qrText() const;
  QString qrSource() const;
  QString code() const;
  bool showsRelayLine() const;
  bool isRequestingCode() const { return directory_.isRequestingCode(); }

  Q_INVOKABLE void shown();
  Q_INVOKABLE void closed();
  Q_INVOKABLE void requestCode();
  // One clock tick (every second while open).
  void tick(const QDateTime& now);
  void setNow(const QDateTime& now);

 Q_SIGNALS:
  // Something changed; each property that did also notifies on its own signal.
  void changed();
  void panelChanged();
  void messageChanged();
  void countdownTextChanged();
  void countdownUrgentChanged();
  void macNameChanged();
  void hostLinesChanged();
  void qrSourceChanged();
  void codeChanged();
  void showsRelayLineChanged();
  void isRequestingCodeChanged();

 private:
  bool readyToPair() const;
  qint64 remainingSeconds() const;

  SelfHostServerController& controller_;
  SelfHostDeviceDirectory& directory_;
  QDateTime now_ = QDateTime::currentDateTimeUtc();
  QTimer ticker_;
  bool open_ = false;
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
