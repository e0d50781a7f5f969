// AgeConsentGate: the state of the age and consent panel: the year of birth (101 choices,
// newest first, preset 20 years back), the analytics toggle (preset off in the listed regions
// and without a region), submission through PrivacyService, and the block screen when the
// backend answers with the error code "UNDER_MINIMUM_AGE". The age is never computed here.
// Main thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>

#include "Shell/PrivacyService.hpp"

namespace mivo {

class AgeConsentGate : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(mivo::PrivacyService* privacy READ privacy WRITE setPrivacy NOTIFY changed)
  Q_PROPERTY(int birthYear READ birthYear WRITE setBirthYear NOTIFY changed)
  Q_PROPERTY(QVariantList years READ years CONSTANT)
  Q_PROPERTY(bool analyticsConsent READ analyticsConsent WRITE setAnalyticsConsent NOTIFY changed)
  Q_PROPERTY(bool isSubmitting READ isSubmitting NOTIFY changed)
  Q_PROPERTY(bool blocked READ blocked NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

 public:
  // `currentYear` and `region` are read once; the defaults are today's year and the locale's region.
  explicit AgeConsentGate(QObject* parent = nullptr);
  AgeConsentGate(int currentYear, const QString& region, QObject* parent = nullptr);

  static bool analyticsPreset(const QString& region);

  PrivacyService* privacy() const { return privacy_; }
  void setPrivacy(PrivacyService* privacy);
  int birthYear() const { return birthYear_; }
  void setBirthYear(int year);
  QVariantList years() const { return years_; }
  bool analyticsConsent() const { return analyticsConsent_; }
  void setAnalyticsConsent(bool value);
  bool isSubmitting() const { return isSubmitting_; }
  bool blocked() const { return blocked_; }
  QString errorText() const { return errorText_; }

  // Sends the answers; ends in completed(), the block screen or an error line.
  Q_INVOKABLE void submit();

 Q_SIGNALS:
  void changed();
  void completed();

 private:
  PrivacyService* privacy_ = nullptr;
  int birthYear_;
  QVariantList years_;
  bool analyticsConsent_;
  bool isSubmitting_ = false;
  bool blocked_ = false;
  QString errorText_;
};

}  // namespace mivo
