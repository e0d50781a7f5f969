// MigrationSheetController: what the "Move my library" sheet shows and does beyond the
// migrator's own state: the direction (cloud to this computer in self-host mode, this computer to the
// cloud otherwise), the reason that blocks it, the cloud sign-in made from the sheet, the footer
// and the status line, and the sign-out the sheet promises: when the sheet closes, or, for a
// copy started after a sign-in from the sheet, when that copy ends (also after the sheet closed
// while it ran). A sign-in the sheet waits for shows on its sign-in card and is left with Cancel or
// with the sheet: the wait ends at once, and the attempt signs nobody in and starts nothing; a
// failed attempt ends a stored session that did not renew. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <functional>
#include "Data/PropertyNotifier.hpp"
#include "Data/QmlInstance.hpp"

#include "SelfHost/Migration/LibraryMigrator.hpp"

namespace mivo {

class AuthService;
class IdentityService;

class MigrationSheetController : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(MigrationSheetState)
  QML_SINGLETON
  Q_PROPERTY(QString direction READ directionName NOTIFY directionChanged)
  Q_PROPERTY(QString directionLine READ directionLine NOTIFY directionLineChanged)
  Q_PROPERTY(QString unavailableReason READ unavailableReason NOTIFY unavailableReasonChanged)
  Q_PROPERTY(bool needsCloudSignIn READ needsCloudSignIn NOTIFY needsCloudSignInChanged)
  Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY isSigningInChanged)
  Q_PROPERTY(QString signInErrorText READ signInErrorText NOTIFY signInErrorTextChanged)
  Q_PROPERTY(QString primaryButton READ primaryButton NOTIFY primaryButtonChanged)
  Q_PROPERTY(bool showCloseOnly READ showCloseOnly NOTIFY showCloseOnlyChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
  Q_PROPERTY(int statusTone READ statusTone NOTIFY statusToneChanged)
  Q_PROPERTY(bool statusBusy READ statusBusy NOTIFY statusBusyChanged)
  Q_PROPERTY(bool showSurveyCard READ showSurveyCard NOTIFY showSurveyCardChanged)
  Q_PROPERTY(QString noDeletionLine READ noDeletionLine NOTIFY noDeletionLineChanged)
  Q_PROPERTY(bool offersPhoneSignIn READ offersPhoneSignIn CONSTANT)

 public:
  static MigrationSheetController* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<MigrationSheetController>(engine);
  }

  struct Dependencies {
    LibraryMigrator& migrator;
    AuthService& auth;
    IdentityService& identity;
    std::function<bool()> isSelfHostedMode;
    std::function<bool()> selfHostAvailable;
    // The phone's QR sign-in, made by the shell (none: the sheet offers Google only).
    std::function<QObject*(QObject* owner)> newQRSignIn = {};
    std::function<QString(const QString& payload)> qrImageSource = {};
  };

  explicit MigrationSheetController(Dependencies dependencies, QObject* parent = nullptr);

  MigrationDirection direction() const { return direction_; }
  QString directionName() const { return rawValue(direction_); }
  QString directionLine() const;
  QString unavailableReason() const;
  bool needsCloudSignIn() const;
  bool isSigningIn() const { return isSigningIn_; }
  bool didConfigureForMigration() const { return didConfigure_; }
  QString signInErrorText() const;
  QString primaryButton() const;
  bool showCloseOnly() const;
  QString statusText() const;
  int statusTone() const;   // Success once finished, Error when failed, else Neutral
  bool statusBusy() const;  // surveying, copying or verifying
  bool showSurveyCard() const;
  QString noDeletionLine() const;

  // A new presentation: the direction from the backend mode and fresh view state.
  Q_INVOKABLE void open();
  // The prominent button: survey, start or run again.
  Q_INVOKABLE void primaryAction();
  Q_INVOKABLE void retryFailed();
  Q_INVOKABLE void cancel();
  // "google" or "apple".
  Q_INVOKABLE void beginCloudSignIn(const QString& provider);
  // Leaves the sign-in the sheet waits for.
  Q_INVOKABLE void cancelSignIn();
  bool offersPhoneSignIn() const { return static_cast<bool>(deps_.newQRSignIn); }
  // The QR road: a sign-in object owned by `owner`, the image of its code, and the attempt around
  // it (false, with the sheet's error, when the cloud cannot be reached; the copy is surveyed once
  // the phone signed this computer in).
  Q_INVOKABLE QObject* newQRSignIn(QObject* owner);
  Q_INVOKABLE QString qrImageSource(const QString& payload) const;
  Q_INVOKABLE bool beginQRSignIn();
  Q_INVOKABLE void endQRSignIn();
  // The sheet disappeared, however it was closed.
  Q_INVOKABLE void closed();

 Q_SIGNALS:
  // Something changed; each property that did also notifies on its own signal.
  void changed();
  void directionChanged();
  void directionLineChanged();
  void unavailableReasonChanged();
  void needsCloudSignInChanged();
  void isSigningInChanged();
  void signInErrorTextChanged();
  void primaryButtonChanged();
  void showCloseOnlyChanged();
  void statusTextChanged();
  void statusToneChanged();
  void statusBusyChanged();
  void showSurveyCardChanged();
  void noDeletionLineChanged();

 private:
  QCoro::Task<void> signIn(QString provider);
  void migratorChanged();
  void signOut();
  bool cloudSignedIn() const;
  bool configureCloud();
  void authChanged();

  Dependencies deps_;
  MigrationDirection direction_ = MigrationDirection::cloudToSelfHosted;
  bool didConfigure_ = false;
  bool isSigningIn_ = false;
  quint64 signInRun_ = 0;   // the attempt the sheet waits for; a left one is older
  bool qrPending_ = false;  // a QR sign-in from the sheet waits for the phone
  QString signInError_;
  bool open_ = false;
  bool copyStartedHere_ = false;  // the running job is a copy started after a sheet sign-in
  bool wasBusy_ = false;
  bool keepResults_ = false;  // signed out after a copy: the results stay until the next action
  PropertyNotifier notifier_{*this};
};

}  // namespace mivo
