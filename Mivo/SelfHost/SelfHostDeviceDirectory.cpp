/*
 * Turns the server's pairing and device answers into values, and keeps the state that the views
 * bind to. An operation raises its busy mark, clears the old error and emits changed() before it
 * awaits the client; afterwards it stores the result or a user text, lowers the mark and emits
 * again. The JSON readers report bad input by throwing, which ends in the catch block of the
 * operation that asked. Loading the list also passes the hashes of devices not revoked to the
 * relay client, if one is set, and a revocation ends by loading the list again.
 */
#include "SelfHost/SelfHostDeviceDirectory.hpp"
#include "Data/AppLog.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUuid>
#include <cmath>
#include <stdexcept>

#include "Data/FailureSentence.hpp"
#include "Data/ServiceError.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "SelfHost/SelfHostRelayClient.hpp"

namespace mivo {
namespace {

// The pairing-code request has no fields to send, so its body is the empty JSON object.
struct SelfHostEmptyRequest {
  QByteArray encode() const { return "{}"; }
};

// Being noreturn, it lets the readers below go straight on to use a value once the check before it
// has passed.
[[noreturn]] void unreadable(const char* what) {
  throw std::runtime_error(std::string("unreadable answer: ") + what);
}

// An optional member: absent or null is none, another type than asked is unreadable.
std::optional<QJsonValue> member(const QJsonObject& object, const char* key, QJsonValue::Type type) {
  QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  if (value.type() != type) unreadable(key);
  return value;
}

std::optional<QString> optionalText(const QJsonObject& object, const char* key) {
  const auto value = member(object, key, QJsonValue::String);
  return value ? std::optional<QString>(value->toString()) : std::nullopt;
}

// Absent, null and non-string values throw, but an empty string passes as a valid value.
QString requiredText(const QJsonObject& object, const char* key) {
  const auto value = optionalText(object, key);
  if (!value) unreadable(key);
  return *value;
}

SelfHostRemoteHost readHost(const QJsonValue& value) {
  if (!value.isObject()) unreadable("hosts");
  const QJsonObject object = value.toObject();
  return {requiredText(object, "host"), requiredText(object, "tls")};
}

SelfHostPairingCodeResponse readPairingPayload(const QJsonObject& object) {
  SelfHostPairingCodeResponse payload;
  payload.code = requiredText(object, "code");
  // Dates are read leniently: a malformed expiresAt becomes none and the payload still reads,
  // whereas a wrongly typed expiresInSeconds or hosts throws.
  payload.expiresAt = readSelfHostWireDate(object.value(QLatin1String("expiresAt")));
  if (const auto seconds = member(object, "expiresInSeconds", QJsonValue::Double))
    payload.expiresInSeconds = seconds->toDouble();
  if (const auto hosts = member(object, "hosts", QJsonValue::Array)) {
    // A single bad host entry throws and so rejects the whole payload, not just that entry.
    for (const QJsonValue host : hosts->toArray()) payload.hosts.append(readHost(host));
  }
  payload.fingerprint = optionalText(object, "fingerprint");
  if (const auto relay = member(object, "relay", QJsonValue::Object)) {
    payload.relay = SelfHostRelayDescriptor{requiredText(relay->toObject(), "url"),
                                            requiredText(relay->toObject(), "relayId")};
  }
  return payload;
}

SelfHostDevice readDevice(const QJsonValue& value) {
  if (!value.isObject()) unreadable("device");
  const QJsonObject object = value.toObject();
  SelfHostDevice device;
  device.id = requiredText(object, "id");
  // A missing name or platform becomes empty text, for which displayName() and platformLabel()
  // have their own wording. Only the id is indispensable, since revocation addresses the device by
  // it.
  device.name = optionalText(object, "name").value_or(QString());
  device.platform = optionalText(object, "platform").value_or(QString());
  device.createdAt = readSelfHostWireDate(object.value(QLatin1String("createdAt")));
  device.lastSeenAt = readSelfHostWireDate(object.value(QLatin1String("lastSeenAt")));
  device.revokedAt = readSelfHostWireDate(object.value(QLatin1String("revokedAt")));
  device.relayTokenHash = optionalText(object, "relayTokenHash");
  // An empty hash counts as no hash, so neither allowedHashes() nor revoke() hands an empty string
  // to the relay client.
  if (device.relayTokenHash && device.relayTokenHash->isEmpty()) device.relayTokenHash.reset();
  return device;
}

QJsonObject readObject(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) unreadable("not a JSON object");
  return document.object();
}

QStringList allowedHashes(const QList<SelfHostDevice>& devices) {
  QStringList hashes;
  for (const SelfHostDevice& device : devices) {
    // Revoked devices stay in the list for display, so they have to be filtered out here; a device
    // without a hash has nothing to allow.
    if (!device.revokedAt && device.relayTokenHash) hashes.append(*device.relayTokenHash);
  }
  return hashes;
}

QString newUUID() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

}  // namespace

std::optional<QDateTime> readSelfHostWireDate(const QJsonValue& value) {
  if (value.isDouble()) {
    double seconds = value.toDouble();
    // Tells the two numeric units apart by size: 1700000000 is kept as seconds, while
    // 1700000000000 exceeds the bound and is divided by 1000, giving the same moment.
    if (seconds > 100000000000.0) seconds /= 1000.0;
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), Qt::UTC);
  }
  if (!value.isString()) return std::nullopt;
  const QString text = value.toString();
  // ISO text is tried before plain numbers. Text with no zone offset is taken by Qt as local time,
  // and toUTC() then converts it.
  QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (date.isValid()) return date.toUTC();
  bool ok = false;
  // Blank text leaves ok false and so gives none instead of the start of 1970. Numeric text is
  // always taken as seconds; the millisecond rule above applies only to JSON numbers.
  const double seconds = text.trimmed().isEmpty() ? 0 : text.toDouble(&ok);
  if (ok && std::isfinite(seconds))
    return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), Qt::UTC);
  return std::nullopt;
}

QString relativeTimeText(const QDateTime& date, const QDateTime& now) {
  const qint64 delta = date.secsTo(now);
  // The unit is picked from the size of the gap alone; the sign of delta decides only between
  // "ago" and "in" at the end.
  const qint64 magnitude = std::llabs(delta);
  struct Unit {
    qint64 seconds;
    const char* one;
    const char* many;
  };
  static constexpr Unit kUnits[] = {{31536000, "year", "years"}, {2592000, "month", "months"},
                                    {604800, "week", "weeks"},   {86400, "day", "days"},
                                    {3600, "hour", "hours"},     {60, "minute", "minutes"},
                                    {1, "second", "seconds"}};
  qint64 count = magnitude;
  const char* name = "seconds";
  // Units run from largest to smallest and the first that fits wins, so their order matters.
  // Division drops the remainder: 119 seconds gives 119 / 60 = 1, "1 minute ago". The test for a
  // unit of 1 lets a gap of zero match too, giving "0 seconds ago".
  for (const Unit& unit : kUnits) {
    if (magnitude >= unit.seconds || unit.seconds == 1) {
      count = magnitude / unit.seconds;
      name = count == 1 ? unit.one : unit.many;
      break;
    }
  }
  const QString amount = QString::number(count) + QLatin1Char(' ') + QLatin1String(name);
  return delta >= 0 ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

// Trimming serves only the blank test; a name with visible text is returned with its outer spaces
// intact.
QString SelfHostDevice::displayName() const {
  return name.trimmed().isEmpty() ? QStringLiteral("Unnamed device") : name;
}

QString SelfHostDevice::platformLabel() const {
  // Known platforms are compared in lower case, but one not listed is returned as the server
  // spelled it.
  const QString lower = platform.toLower();
  if (lower == QLatin1String("ios") || lower == QLatin1String("iphone")) return QStringLiteral("iPhone");
  if (lower == QLatin1String("ipados") || lower == QLatin1String("ipad")) return QStringLiteral("iPad");
  if (lower == QLatin1String("macos") || lower == QLatin1String("mac")) return QStringLiteral("Computer");
  if (lower.isEmpty()) return QStringLiteral("Device");
  return platform;
}

QString SelfHostDevice::statusText(const QDateTime& now) const {
  // Revocation is tested first, so a revoked device never shows when it was last seen.
  if (revokedAt) return QStringLiteral("Revoked");
  if (!lastSeenAt) return QStringLiteral("Paired, not used yet");
  return QStringLiteral("Last seen ") + relativeTimeText(*lastSeenAt, now);
}

SelfHostPairingCodeResponse SelfHostPairingCodeResponse::decodeV2(const QByteArray& body) {
  const QJsonObject object = readObject(body);
  const QJsonValue data = object.value(QLatin1String("data"));
  // When "data" is an object that does not read as a payload, its error is dropped and the outer
  // object is tried. If that fails as well, the caller gets the outer object's error.
  if (data.isObject()) {
    try {
      return readPairingPayload(data.toObject());
    } catch (const std::exception&) {
      // Not a payload: the bare answer is read below.
    }
  }
  return readPairingPayload(object);
}

SelfHostDeviceListResponse SelfHostDeviceListResponse::decodeV2(const QByteArray& body) {
  const QJsonObject object = readObject(body);
  SelfHostDeviceListResponse response;
  QList<SelfHostDevice> data, devices;
  // Both arrays are read in full before one is chosen, so a bad entry in either fails the answer.
  // An empty "data" array still wins over a filled "devices", because presence decides, not size.
  const auto dataArray = member(object, "data", QJsonValue::Array);
  const auto devicesArray = member(object, "devices", QJsonValue::Array);
  if (dataArray) {
    for (const QJsonValue item : dataArray->toArray()) data.append(readDevice(item));
  }
  if (devicesArray) {
    for (const QJsonValue item : devicesArray->toArray()) devices.append(readDevice(item));
  }
  response.devices = dataArray ? data : devices;
  return response;
}

SelfHostDeviceDirectory::SelfHostDeviceDirectory(V2ProductionAPIClient& client, QObject* parent)
    : QObject(parent), client_(client) {
  // These names match the Q_PROPERTY declarations of the class. The methods below emit only
  // changed(), never the signal of a single property.
  notifier_.follow(
      &SelfHostDeviceDirectory::changed,
      {"isRequestingCode", "codeError", "hasPairingCode", "pairingCodeText", "pairingCodeExpiresAt",
       "pairingCodeHasRelay", "devices", "isLoadingDevices", "devicesError", "revokingDeviceID"});
}

// The action is a verb phrase that completes "Couldn't ...", such as "revoke that device". API
// errors are tested first, then ServiceError, and failureSentence() words whatever is left.
QString SelfHostDeviceDirectory::errorMessage(const std::exception& error, const QString& action) {
  if (const auto* api = dynamic_cast<const V2ProductionAPIError*>(&error)) {
    if (api->errorCase() == V2ProductionAPIError::Case::http) {
      const int status = api->statusCode();
      // These statuses get fixed advice that leaves the action out. Others combine it with the
      // server's message or, lacking one, the number: status 500 gives "Couldn't make a pairing
      // code: the server returned 500."
      if (status == 401 || status == 403)
        return QStringLiteral(
            "The local server refused this computer's own credential. Quit and reopen Mivo.");
      if (status == 404)
        return QStringLiteral(
            "This computer's server is too old for device pairing — update Mivo (or rebuild mivo-zuvaduv if "
            "you "
            "set a "
            "development path).");
      const std::optional<QString> message = api->message();
      const QString reason = message && !message->isEmpty()
                                 ? *message
                                 : QStringLiteral("the server returned ") + QString::number(status);
      return QStringLiteral("Couldn't ") + action + QStringLiteral(": ") + reason + QLatin1Char('.');
    }
    return QStringLiteral("Couldn't ") + action + QStringLiteral(": ") + api->userMessage();
  }
  if (const auto* service = dynamic_cast<const ServiceError*>(&error))
    return QStringLiteral("Couldn't ") + action + QStringLiteral(": ") + service->userMessage();
  return QStringLiteral("Couldn't ") + action + QStringLiteral(": ") + failureSentence(error);
}

QCoro::Task<void> SelfHostDeviceDirectory::requestPairingCode() {
  if (isRequestingCode_) co_return;
  // Set before the first suspension, so a second call made while the answer is awaited meets the
  // guard above.
  isRequestingCode_ = true;
  codeError_.reset();
  Q_EMIT changed();
  try {
    // Path and body are named locals, so they live in the coroutine frame until the awaited
    // request has finished.
    const QString path = QStringLiteral("pairing/codes");
    const SelfHostEmptyRequest body;
    auto request = client_.post<SelfHostPairingCodeResponse>(path, body);
    const auto payload = co_await std::move(request);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The absolute time wins over the relative one, and 120 seconds from now applies when the
    // answer has neither. A relative 90.5 becomes 90500 ms, which keeps the fraction.
    QDateTime expiry = now.addSecs(120);
    if (payload.expiresAt) {
      expiry = *payload.expiresAt;
    } else if (payload.expiresInSeconds) {
      expiry = now.addMSecs(std::llround(*payload.expiresInSeconds * 1000.0));
    }
    std::optional<QString> fingerprint = payload.fingerprint;
    if (fingerprint && fingerprint->isEmpty()) fingerprint.reset();
    pairingCode_ = SelfHostPairingCode{payload.code, expiry, payload.hosts, fingerprint, payload.relay};
  } catch (const std::exception& error) {
    // A failed request also discards the code from an earlier one, so an error is never published
    // beside an old code.
    pairingCode_.reset();
    codeError_ = errorMessage(error, QStringLiteral("make a pairing code"));
    qCCritical(AppLog::selfHost, "pairing code request failed: %s", error.what());
  }
  isRequestingCode_ = false;
  Q_EMIT changed();
}

QCoro::Task<void> SelfHostDeviceDirectory::loadDevices() {
  if (isLoadingDevices_) co_return;
  isLoadingDevices_ = true;
  devicesError_.reset();
  Q_EMIT changed();
  try {
    const QString path = QStringLiteral("devices");
    auto request = client_.get<SelfHostDeviceListResponse>(path);
    auto answer = co_await std::move(request);
    // The list is replaced only once an answer has been decoded; after a failure the previous
    // devices stay in place beside the error.
    devices_ = std::move(answer.devices);
    if (relay_) relay_->announce(allowedHashes(devices_));
  } catch (const std::exception& error) {
    devicesError_ = errorMessage(error, QStringLiteral("list paired devices"));
    qCCritical(AppLog::selfHost, "device list failed: %s", error.what());
  }
  isLoadingDevices_ = false;
  Q_EMIT changed();
}

// The device is taken by value because the coroutine outlives the call, and the reload below
// replaces the list that revokeLater() takes it from.
QCoro::Task<void> SelfHostDeviceDirectory::revoke(SelfHostDevice device) {
  // One revocation runs at a time, whichever device it is for.
  if (revokingDeviceID_) co_return;
  revokingDeviceID_ = device.id;
  devicesError_.reset();
  Q_EMIT changed();
  std::optional<QString> failure;
  try {
    const QString path = V2ProductionAPIClient::pathOf(QStringLiteral("devices"), device.id);
    const QString idempotencyKey = newUUID();
    auto request = client_.del<V2EmptyResponse>(path, idempotencyKey);
    co_await std::move(request);
    // Reached only when the server has accepted the deletion, since a failure throws past it. The
    // relay is told by hash, so a device without one is skipped.
    if (relay_ && device.relayTokenHash) relay_->revoke(*device.relayTokenHash);
  } catch (const std::exception& error) {
    qCCritical(AppLog::selfHost, "device revoke failed: %s", error.what());
    failure = errorMessage(error, QStringLiteral("revoke that device"));
  }
  // The failure waits in a local because loadDevices() clears devicesError_; assigned after the
  // reload, it also takes precedence over an error from the reload itself. The list is reloaded on
  // failure too, and revokingDeviceID_ stays set until that is done.
  co_await loadDevices();
  if (failure) devicesError_ = failure;
  revokingDeviceID_.reset();
  Q_EMIT changed();
}

// Fetches a list of its own and leaves devices_, the loading mark and devicesError_ untouched. A
// failure is only logged and yields an empty list, which the caller cannot tell from having no
// allowed devices.
QCoro::Task<QStringList> SelfHostDeviceDirectory::relayAllowList() {
  try {
    const QString path = QStringLiteral("devices");
    auto request = client_.get<SelfHostDeviceListResponse>(path);
    const auto answer = co_await std::move(request);
    co_return allowedHashes(answer.devices);
  } catch (const std::exception& error) {
    qCCritical(AppLog::selfHost, "relay allow-list fetch failed: %s", error.what());
  }
  co_return QStringList{};
}

void SelfHostDeviceDirectory::requestPairingCodeLater() {
  // The empty callback discards completion: views learn the outcome from the properties.
  QCoro::connect(requestPairingCode(), this, [] {});
}
void SelfHostDeviceDirectory::loadDevicesLater() {
  QCoro::connect(loadDevices(), this, [] {});
}

void SelfHostDeviceDirectory::revokeLater(const QString& deviceID) {
  // as_const keeps the loop from detaching the shared list. An unknown id does nothing, and
  // returning right after the start ends the walk before a reload can matter to it.
  for (const SelfHostDevice& device : std::as_const(devices_)) {
    if (device.id == deviceID) {
      QCoro::connect(revoke(device), this, [] {});
      return;
    }
  }
}

void SelfHostDeviceDirectory::clearPairingCode() {
  pairingCode_.reset();
  codeError_.reset();
  Q_EMIT changed();
}

void SelfHostDeviceDirectory::setPairingCode(std::optional<SelfHostPairingCode> code) {
  pairingCode_ = std::move(code);
  Q_EMIT changed();
}

void SelfHostDeviceDirectory::setDevices(QList<SelfHostDevice> devices) {
  devices_ = std::move(devices);
  Q_EMIT changed();
}

QVariantList SelfHostDeviceDirectory::deviceRows() const {
  QVariantList rows;
  // Taken once so that all rows measure from the same moment. The relative texts are fixed when
  // the rows are built and do not age by themselves.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  for (const SelfHostDevice& device : devices_) {
    rows.append(QVariantMap{
        {QStringLiteral("id"), device.id},
        {QStringLiteral("displayName"), device.displayName()},
        {QStringLiteral("detail"), device.platformLabel() + QStringLiteral(" · ") + device.statusText(now)},
        {QStringLiteral("isRevoked"), device.isRevoked()}});
  }
  return rows;
}

}  // namespace mivo
