/*
 * Keeps the user's privacy choices in step between memory, UserDefaults and the backend, and
 * decides whether the age gate must be shown. Consent changes pass through applyConsent(), which
 * stores, publishes and detects a withdrawal. The gate is answered from local facts first and from
 * the backend otherwise; a failed check arms a timer that runs it again. Preference writes follow
 * two orders: analytics consent applies locally and syncs in the background, while the Discover
 * setting changes locally after the backend accepts it.
 */
#include "Shell/PrivacyService.hpp"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSaveFile>

#include "Data/AppLog.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/ServiceError.hpp"
#include "Data/V2Errors.hpp"
#include "Platform/UserDefaults.hpp"

namespace mivo {

namespace {

const QString kConsentKey = QStringLiteral("analyticsConsent");
const QString kDiscoverKey = QStringLiteral("discoverFeedEnabled");
// The profile, read with the account ("users/me") and written on its own.
// Its route keeps every field it is sent, so it takes no version.
const RecordRoute kProfile =
    RecordRoute::unchecked(QStringLiteral("users/me"), QStringLiteral("users/me/profile"));

// The flag is kept per user id, so one account's verification does not open the gate for another
// on the same machine.
QString verifiedKey(const QString& uid) { return QStringLiteral("ageVerified-") + uid; }

// The more specific error types carry their own user message; failureSentence() handles what is
// left.
QString errorText(const std::exception& error) {
  if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->userMessage();
  if (const auto* api = dynamic_cast<const V2ProductionAPIError*>(&error)) return api->userMessage();
  return failureSentence(error);
}

// Sorted keys and indentation, as QJsonDocument writes objects.
QByteArray exportBytes(const QVariant& value) {
  // A value that is neither map nor list gives empty bytes, which exportData() reports as false.
  // An empty object still gives text, so it counts as an export.
  if (value.typeId() == QMetaType::QVariantMap)
    return QJsonDocument(QJsonObject::fromVariantMap(value.toMap())).toJson(QJsonDocument::Indented);
  if (value.typeId() == QMetaType::QVariantList)
    return QJsonDocument(QJsonArray::fromVariantList(value.toList())).toJson(QJsonDocument::Indented);
  return {};
}

}  // namespace

// The stored consent is loaded before any request, and without one it starts as false. The timer
// is single-shot because refreshAgeGate() arms it again after each unknown result.
PrivacyService::PrivacyService(AccountAPI& api, UserDefaults& defaults, IdentityService& identity,
                               Options options, QObject* parent)
    : QObject(parent), api_(api), defaults_(defaults), identity_(identity), options_(std::move(options)) {
  analyticsConsent_ = storedBool(kConsentKey, false);
  recheck_.setSingleShot(true);
  connect(&recheck_, &QTimer::timeout, this, &PrivacyService::refreshAgeGate);
}

QString PrivacyService::ageGateName() const {
  switch (ageGate_) {
    case AgeGate::unknown:
      return QStringLiteral("unknown");
    case AgeGate::needed:
      return QStringLiteral("needed");
    case AgeGate::notNeeded:
      return QStringLiteral("notNeeded");
  }
  return {};
}

// Stored as text, which keeps three cases apart: "true", "false", and absent or anything else,
// where the caller's fallback applies.
bool PrivacyService::storedBool(const QString& key, bool fallback) const {
  const auto value = defaults_.string(key);
  if (value == QStringLiteral("true")) return true;
  if (value == QStringLiteral("false")) return false;
  return fallback;
}

void PrivacyService::storeBool(const QString& key, bool value) {
  defaults_.setString(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void PrivacyService::applyConsent(bool value) {
  // Must be computed before analyticsConsent_ is overwritten. On to off emits both signals; off to
  // off emits profileChanged alone. The withdrawal goes out after storing, so a listener already
  // finds the new value.
  const bool withdrawn = analyticsConsent_ && !value;
  analyticsConsent_ = value;
  storeBool(kConsentKey, value);
  Q_EMIT profileChanged();
  if (withdrawn) Q_EMIT consentWithdrawn();
}

std::optional<QString> PrivacyService::currentUID() const {
  if (!identity_.isConfigured()) return std::nullopt;
  const auto user = identity_.currentUser();
  return user ? std::optional<QString>(user->uid) : std::nullopt;
}

// A failed post throws before any state changes, so the gate stays as it was. Afterwards the flag,
// the fields and the gate are updated together.
QCoro::Task<bool> PrivacyService::submitAgeConsent(int birthYear, bool analyticsConsent) {
  const QString region = options_.region ? options_.region() : QString();
  const QVariantMap body{{QStringLiteral("birthYear"), birthYear},
                         {QStringLiteral("region"), region},
                         {QStringLiteral("analyticsConsent"), analyticsConsent}};
  const QVariant answer = co_await api_.post(QStringLiteral("users/me/age-consent"), body, std::nullopt);
  const QVariant minorValue = jsonObject(answer).value(QStringLiteral("isMinor"));
  // A missing or non-boolean isMinor counts as false.
  const bool minor = minorValue.typeId() == QMetaType::Bool && minorValue.toBool();
  if (const auto uid = currentUID()) storeBool(verifiedKey(*uid), true);
  isMinor_ = minor;
  ageVerified_ = true;
  // A minor's consent is dropped whatever was ticked: analyticsConsent true with minor true stores
  // false.
  applyConsent(analyticsConsent && !minor);
  ageGate_ = AgeGate::notNeeded;
  Q_EMIT ageGateChanged();
  co_return minor;
}

// Cheapest answers first: a self-hosted backend, no signed-in user and a stored flag each end the
// check without a request. The first two store nothing, so a later sign-in is still checked.
QCoro::Task<PrivacyService::AgeGate> PrivacyService::checkAgeVerification() {
  if (options_.isSelfHosted && options_.isSelfHosted()) co_return AgeGate::notNeeded;
  const auto uid = currentUID();
  if (!uid) co_return AgeGate::notNeeded;
  if (storedBool(verifiedKey(*uid), false)) co_return AgeGate::notNeeded;
  QVariant answer;
  try {
    answer = co_await api_.get(QStringLiteral("users/me"));
  } catch (const std::exception& error) {
    qCWarning(AppLog::data) << "Age verification check failed; will retry:" << errorText(error);
    co_return AgeGate::unknown;
  }
  const QVariantMap profile = jsonObject(answer);
  const QVariant verifiedAt = profile.value(QStringLiteral("ageVerifiedAt"));
  // An empty profile or a null ageVerifiedAt leads to needed; a value present is stored, and later
  // checks for this user skip the request.
  if (!profile.isEmpty() && verifiedAt.isValid() && !verifiedAt.isNull()) {
    storeBool(verifiedKey(*uid), true);
    co_return AgeGate::notNeeded;
  }
  co_return AgeGate::needed;
}

void PrivacyService::refreshAgeGate() {
  // A direct call replaces the pending recheck, so the timer cannot start a second check on top of
  // this one.
  recheck_.stop();
  // The lambda captures nothing and takes `self` as a parameter: parameters are copied into the
  // coroutine frame, whereas captures would die with the lambda when this function returns.
  auto run = [](PrivacyService* self) -> QCoro::Task<void> {
    QPointer<PrivacyService> guard(self);
    const AgeGate state = co_await self->checkAgeVerification();
    if (!guard) co_return;
    if (state != self->ageGate_) {
      self->ageGate_ = state;
      Q_EMIT self->ageGateChanged();
    }
    // With the default interval of 30000 ms, a backend that stays unreachable is asked again about
    // 30 seconds after each failure.
    if (state == AgeGate::unknown) self->recheck_.start(self->options_.recheckIntervalMs);
  };
  auto task = run(this);
  Q_UNUSED(task)
}

// A failed request is logged and leaves every field as it was.
QCoro::Task<void> PrivacyService::refreshProfile() {
  QVariant answer;
  try {
    answer = co_await api_.get(QStringLiteral("users/me"));
  } catch (const std::exception& error) {
    qCWarning(AppLog::data) << "V2 privacy profile unavailable:" << errorText(error);
    co_return;
  }
  const QVariantMap profile = jsonObject(answer);
  const QVariant consent = profile.value(QStringLiteral("analyticsConsent"));
  const QVariant minor = profile.value(QStringLiteral("isMinor"));
  const QVariant verifiedAt = profile.value(QStringLiteral("ageVerifiedAt"));
  const QVariant discover = profile.value(kDiscoverKey);
  isMinor_ = minor.typeId() == QMetaType::Bool && minor.toBool();
  ageVerified_ = verifiedAt.isValid() && !verifiedAt.isNull();
  // Values missing from the answer fall back to the stored ones, then to the defaults: Discover
  // on, consent off.
  discoverEnabled_ =
      discover.typeId() == QMetaType::Bool ? discover.toBool() : storedBool(kDiscoverKey, true);
  storeBool(kDiscoverKey, discoverEnabled_);
  // Comes last because it emits profileChanged: by then the other fields hold their new values. It
  // also emits consentWithdrawn if the backend turned consent off.
  applyConsent(consent.typeId() == QMetaType::Bool ? consent.toBool() : storedBool(kConsentKey, false));
}

void PrivacyService::setAnalyticsConsent(bool value) {
  // Taken before applyConsent() overwrites it, since the edit sends the earlier value along with
  // the new one. A failed sync is logged and the local choice stays.
  const bool shown = analyticsConsent_;
  applyConsent(value);
  auto sync = [](PrivacyService* self, bool started, bool consent) -> QCoro::Task<void> {
    try {
      co_await self->api_.patchEdited(kProfile,
                                      RecordEdit({{{kConsentKey, started}}, {}}, {{kConsentKey, consent}}));
    } catch (const std::exception& error) {
      qCWarning(AppLog::data) << "V2 analytics consent sync failed:" << errorText(error);
    }
  };
  auto task = sync(this, shown, value);
  Q_UNUSED(task)
}

// When the patch throws, the lines after it do not run, so the shown and stored values keep the
// old setting.
QCoro::Task<void> PrivacyService::setDiscoverEnabled(bool value) {
  co_await api_.patchEdited(kProfile,
                            RecordEdit({{{kDiscoverKey, discoverEnabled_}}, {}}, {{kDiscoverKey, value}}));
  discoverEnabled_ = value;
  storeBool(kDiscoverKey, value);
  Q_EMIT profileChanged();
}

QCoro::Task<void> PrivacyService::requestAccountDeletion() {
  co_await api_.post(QStringLiteral("account/deletion"), {}, std::nullopt);
}

QCoro::Task<bool> PrivacyService::exportData(QString destination) {
  const QVariant answer = co_await api_.get(QStringLiteral("users/me/export"));
  const QByteArray bytes = exportBytes(answer);
  if (bytes.isEmpty()) co_return false;
  // QSaveFile writes to a temporary file and replaces the destination at commit(). An exception
  // before that leaves an existing file there untouched, and a failed write makes commit() return
  // false.
  QSaveFile file(destination);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(file.errorString().toStdString());
  // Owner-only before any byte is written.
  if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
    throw std::runtime_error("Could not restrict the export file to its owner");
  file.write(bytes);
  if (!file.commit()) throw std::runtime_error(file.errorString().toStdString());
  co_return true;
}

}  // namespace mivo
