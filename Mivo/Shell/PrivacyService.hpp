// PrivacyService: the signed-in user's privacy profile (analytics consent, Discover feed,
// minor status, verified age) and the account's privacy operations: the age and consent gate,
// the gate check, profile refresh, preference changes, data export and account deletion.
// The gate check fails closed: a failed check leaves the state unknown and checks again later;
// only the backend's answer ever records verification. Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QTimer>
#include <functional>
#include "Data/QmlInstance.hpp"

#include "Shell/AccountAPI.hpp"
#include "Shell/IdentityService.hpp"

namespace mivo {

class UserDefaults;

class PrivacyService : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool discoverEnabled READ discoverEnabled NOTIFY profileChanged)
  Q_PROPERTY(bool analyticsConsent READ analyticsConsent WRITE setAnalyticsConsent NOTIFY profileChanged)
  Q_PROPERTY(bool isMinor READ isMinor NOTIFY profileChanged)
  Q_PROPERTY(bool ageVerified READ ageVerified NOTIFY profileChanged)
  Q_PROPERTY(AgeGate ageGate READ ageGate NOTIFY ageGateChanged)
  // "unknown", "needed" or "notNeeded".
  Q_PROPERTY(QString ageGateName READ ageGateName NOTIFY ageGateChanged)

 public:
  // The instance the composition root built (see Data/QmlInstance.hpp).
  static PrivacyService* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<PrivacyService>(engine);
  }

  enum class AgeGate { unknown, needed, notNeeded };
  Q_ENUM(AgeGate)

  struct Options {
    std::function<bool()> isSelfHosted;
    std::function<QString()> region;  // the locale's region code as the locale gives it; may be empty
    int recheckIntervalMs = 30000;
  };

  PrivacyService(AccountAPI& api, UserDefaults& defaults, IdentityService& identity, Options options,
                 QObject* parent = nullptr);

  bool discoverEnabled() const { return discoverEnabled_; }
  bool analyticsConsent() const { return analyticsConsent_; }
  bool isMinor() const { return isMinor_; }
  bool ageVerified() const { return ageVerified_; }
  AgeGate ageGate() const { return ageGate_; }
  QString ageGateName() const;

  // Sends the gate's answers; answers whether the user is a minor. Throws the request layer's error.
  QCoro::Task<bool> submitAgeConsent(int birthYear, bool analyticsConsent);
  // Whether the gate must be shown for the signed-in user; unknown when the backend could not say.
  QCoro::Task<AgeGate> checkAgeVerification();
  // Checks and publishes ageGate; an unknown answer is checked again after the interval.
  Q_INVOKABLE void refreshAgeGate();
  QCoro::Task<void> refreshProfile();
  void setAnalyticsConsent(bool value);
  QCoro::Task<void> setDiscoverEnabled(bool value);
  QCoro::Task<void> requestAccountDeletion();
  // Downloads the user's data and writes it, owner-only, to `destination` (a file the user
  // chose). Answers false when the answer holds no JSON object or array. Throws on failure.
  QCoro::Task<bool> exportData(QString destination);

 Q_SIGNALS:
  void profileChanged();
  void ageGateChanged();
  // Analytics consent went from on to off: queued product events must go.
  void consentWithdrawn();

 private:
  bool storedBool(const QString& key, bool fallback) const;
  void storeBool(const QString& key, bool value);
  void applyConsent(bool value);
  std::optional<QString> currentUID() const;

  AccountAPI& api_;
  UserDefaults& defaults_;
  IdentityService& identity_;
  Options options_;
  bool discoverEnabled_ = true;
  bool analyticsConsent_ = false;
  bool isMinor_ = false;
  bool ageVerified_ = false;
  AgeGate ageGate_ = AgeGate::unknown;
  QTimer recheck_;
};

}  // namespace mivo
