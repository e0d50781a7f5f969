/*
 * Holds the answers of the age and consent panel and sends them through PrivacyService. The
 * presets come from the current year and the region at construction; the setters then change the
 * answers, and submit sends whatever they hold at that moment. One submission runs at a time, and
 * its outcome sets the block flag, sets the error line or emits completed().
 */
#include "Shell/AgeConsentGate.hpp"

#include <qcoro/qcorotask.h>
#include <QDate>
#include <QLocale>
#include <QPointer>

#include "Data/V2Errors.hpp"
#include "Shell/PrivacyService.hpp"

namespace mivo {

namespace {

const QStringList kAnalyticsOffRegions{
    QStringLiteral("AT"), QStringLiteral("BE"), QStringLiteral("BG"), QStringLiteral("HR"),
    QStringLiteral("CY"), QStringLiteral("CZ"), QStringLiteral("DK"), QStringLiteral("EE"),
    QStringLiteral("FI"), QStringLiteral("FR"), QStringLiteral("DE"), QStringLiteral("GR"),
    QStringLiteral("HU"), QStringLiteral("IE"), QStringLiteral("IT"), QStringLiteral("LV"),
    QStringLiteral("LT"), QStringLiteral("LU"), QStringLiteral("MT"), QStringLiteral("NL"),
    QStringLiteral("PL"), QStringLiteral("PT"), QStringLiteral("RO"), QStringLiteral("SK"),
    QStringLiteral("SI"), QStringLiteral("ES"), QStringLiteral("SE"), QStringLiteral("IS"),
    QStringLiteral("LI"), QStringLiteral("NO"), QStringLiteral("GB"), QStringLiteral("IN")};

QString localeRegion() {
  const QLocale locale = QLocale::system();
  // A locale without a territory gives an empty code, which analyticsPreset treats as off.
  if (locale.territory() == QLocale::AnyTerritory) return {};
  return QLocale::territoryToCode(locale.territory());
}

}  // namespace

AgeConsentGate::AgeConsentGate(QObject* parent)
    : AgeConsentGate(QDate::currentDate().year(), localeRegion(), parent) {}

AgeConsentGate::AgeConsentGate(int currentYear, const QString& region, QObject* parent)
    : QObject(parent), birthYear_(currentYear - 20), analyticsConsent_(analyticsPreset(region)) {
  // With 2025 as the current year this appends 2025 down to 1925, 101 entries, and the preset
  // above is 2005.
  for (int year = currentYear; year >= currentYear - 100; --year) years_.append(year);
}

bool AgeConsentGate::analyticsPreset(const QString& region) {
  // Upper-cased to match the table: "de" becomes "DE" and gives false, "US" is not listed and
  // gives true.
  const QString code = region.toUpper();
  return !code.isEmpty() && !kAnalyticsOffRegions.contains(code);
}

void AgeConsentGate::setPrivacy(PrivacyService* privacy) {
  privacy_ = privacy;
  Q_EMIT changed();
}

void AgeConsentGate::setBirthYear(int year) {
  birthYear_ = year;
  Q_EMIT changed();
}

void AgeConsentGate::setAnalyticsConsent(bool value) {
  analyticsConsent_ = value;
  Q_EMIT changed();
}

void AgeConsentGate::submit() {
  if (isSubmitting_ || blocked_ || !privacy_) return;
  errorText_.clear();
  isSubmitting_ = true;
  Q_EMIT changed();
  // The lambda captures nothing and takes the gate as a parameter: a coroutine keeps its
  // parameters across a wait, while captures would go with the lambda when submit returns.
  auto run = [](AgeConsentGate* self) -> QCoro::Task<void> {
    QPointer<AgeConsentGate> guard(self);
    bool underAge = false;
    bool failed = false;
    try {
      co_await self->privacy_->submitAgeConsent(self->birthYear_, self->analyticsConsent_);
    } catch (const V2ProductionAPIError& error) {
      failed = true;
      underAge = error.code() == QStringLiteral("UNDER_MINIMUM_AGE");
    } catch (const std::exception&) {
      failed = true;
    }
    // The gate may be destroyed during the request, so no member is touched before this check.
    if (!guard) co_return;
    self->isSubmitting_ = false;
    if (underAge) {
      self->blocked_ = true;
    } else if (failed) {
      self->errorText_ = QStringLiteral("Something went wrong. Please try again.");
    }
    Q_EMIT self->changed();
    // An under-age answer also sets `failed`, so completed() is not emitted for it.
    if (!failed) Q_EMIT self->completed();
  };
  auto task = run(this);
  Q_UNUSED(task)
}

}  // namespace mivo
