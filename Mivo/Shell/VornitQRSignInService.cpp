/*
 * Runs a QR sign-in attempt as a chain of coroutines: start() launches run(), which awaits
 * createSession() and then poll(), and both send their requests through postJSON(). An attempt
 * carries a number that is compared with attempt_ after pauses and requests, so raising the
 * counter turns older work into a no-op. The inner coroutines report trouble by throwing, and
 * run() turns the exception into the sentence shown. The static functions at the end read the
 * cloud's answers and draw the QR code.
 */
#include "Shell/VornitQRSignInService.hpp"

#include <qrencode.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRegularExpression>
#include <QTimeZone>
#include <memory>
#include <utility>

#include "Data/BoundedReplyBody.hpp"
#include "Data/FailureSentence.hpp"
#include "Data/NetworkReplyPtr.hpp"
#include "Data/ReplyFinished.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo {

namespace {

// Lifetime of a session whose expiresAt is missing or not in the shape parseExpiry() takes,
// counted from the moment the answer is read.
constexpr int kDefaultExpirySeconds = 300;

// Keeps the error code beside Qt's text, because userMessage() needs the code to tell being
// offline from other transport failures.
class NetworkFailure : public std::runtime_error {
 public:
  NetworkFailure(QNetworkReply::NetworkError code, const QString& text)
      : std::runtime_error(text.toStdString()), code_(code), text_(text) {}
  QNetworkReply::NetworkError code() const { return code_; }
  const QString& text() const { return text_; }

 private:
  QNetworkReply::NetworkError code_;
  QString text_;
};

// A 2xx answer whose body does not parse as JSON; userMessage() hands it to failureSentence().
class JSONFailure : public std::runtime_error {
 public:
  explicit JSONFailure(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// A failed name lookup counts as offline, since that is how a missing connection often shows. A
// refused connection does not, and keeps Qt's own text.
bool isOffline(QNetworkReply::NetworkError code) {
  return code == QNetworkReply::NetworkSessionFailedError ||
         code == QNetworkReply::TemporaryNetworkFailureError || code == QNetworkReply::UnknownNetworkError ||
         code == QNetworkReply::HostNotFoundError;
}

const QString kExpired = QStringLiteral("This code expired. Generate a new one and scan again.");
constexpr const char* kAnswerTooLarge =
    "Mivo's sign-in service sent a larger answer than Mivo accepts; Mivo stopped reading it.";

}  // namespace

VornitQRSignInService::VornitQRSignInService(IdentityService& identity, Options options, QObject* parent)
    : QObject(parent), identity_(identity), options_(std::move(options)) {
  if (options_.appVersion.isEmpty()) options_.appVersion = QStringLiteral("1.0.16");
}

std::optional<VornitQRSignInService::Session> VornitQRSignInService::currentSession() const {
  return state_ == State::waiting ? session_ : std::nullopt;
}

QString VornitQRSignInService::stateName() const {
  switch (state_) {
    case State::idle:
      return QStringLiteral("idle");
    case State::preparing:
      return QStringLiteral("preparing");
    case State::waiting:
      return QStringLiteral("waiting");
    case State::authorizing:
      return QStringLiteral("authorizing");
    case State::failed:
      return QStringLiteral("failed");
  }
  // Reached only by a value outside the enum; without a default label the compiler can warn about
  // an unhandled new state.
  return {};
}

// Fields change before the signal, so a slot reading several properties sees one consistent state.
// Leaving out the failure clears the previous message.
void VornitQRSignInService::setState(State state, QString failure) {
  state_ = state;
  failure_ = std::move(failure);
  if (state != State::waiting) session_.reset();
  Q_EMIT stateChanged();
}

void VornitQRSignInService::start() {
  if (state_ == State::preparing || state_ == State::waiting || state_ == State::authorizing) return;
  // With attempt 1 cancelled (counter 2) and a new start (counter 3), a late step of attempt 1
  // compares 1 with 3 and stops.
  const int attempt = ++attempt_;
  setState(State::preparing);
  // The coroutine starts at once and runs on without its Task. Nobody awaits the result, so run()
  // has to catch the failures itself.
  auto task = run(attempt);
  Q_UNUSED(task)
}

// Must happen in the body: the coroutines resumed here still read members such as attempt_.
VornitQRSignInService::~VornitQRSignInService() { endAttempt(); }

void VornitQRSignInService::endAttempt() {
  // Raised first, because abort() and end() resume the coroutine inside these calls and it must
  // already find itself cancelled.
  ++attempt_;
  if (inFlight_) inFlight_->abort();
  // The pointer is cleared before end(), since the wait is a local of wait() and disappears once
  // that coroutine finishes.
  if (EndableWait* pause = std::exchange(pause_, nullptr)) pause->end();
}

void VornitQRSignInService::cancel() {
  // Copied before setState(), which drops session_ on leaving the waiting state.
  const auto session = currentSession();
  endAttempt();
  setState(State::idle);
  if (!session) return;
  // Encoding keeps the id a single path segment: "a/b" becomes "a%2Fb".
  QNetworkRequest request(QUrl(options_.apiBaseURL.toString() + QStringLiteral("/auth/qr/sessions/") +
                               QString::fromUtf8(QUrl::toPercentEncoding(session->sessionId)) +
                               QStringLiteral("/cancel")));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("x-mivo-app-version", options_.appVersion.toUtf8());
  request.setRawHeader("x-mivo-client-platform", "macos");
  request.setTransferTimeout(options_.requestTimeoutMs);
  // Not stored in inFlight_, so a following start() and cancel() do not abort this notice.
  QNetworkReply* reply =
      network_.post(request, QJsonDocument(QJsonObject{{QStringLiteral("code"), session->code}}).toJson());
  // Nothing of the answer is read: once its head arrived the notice was taken.
  reply->setReadBufferSize(static_cast<qint64>(mivo_base::answer_budget::kAcknowledgement));
  connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] { abortUnlessFailed(*reply); });
  connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

QCoro::Task<void> VornitQRSignInService::run(int attempt) {
  QPointer<VornitQRSignInService> self(this);
  try {
    const Session session = co_await createSession(attempt);
    // self is tested first, because cancelled() reads a member of the service.
    if (!self || cancelled(attempt)) co_return;
    // Filled before the signal, so a slot that reacts to waiting can read qrPayload.
    session_ = session;
    state_ = State::waiting;
    failure_.clear();
    Q_EMIT stateChanged();
    co_await poll(session, attempt);
  } catch (const Cancelled&) {
  } catch (const std::exception& error) {
    if (self && !cancelled(attempt)) setState(State::failed, userMessage(error));
  }
}

QCoro::Task<VornitQRSignInService::Session> VornitQRSignInService::createSession(int attempt) {
  const QJsonObject body{
      {QStringLiteral("client"), QJsonObject{{QStringLiteral("type"), QStringLiteral("macos_app")},
                                             {QStringLiteral("name"), QStringLiteral("Mivo for Linux")},
                                             {QStringLiteral("platform"), QStringLiteral("macos")}}},
      {QStringLiteral("scopes"), QJsonArray{QStringLiteral("session:full")}}};
  const QJsonObject answer = co_await postJSON(QStringLiteral("auth/qr/sessions"), body, attempt);
  Session session;
  for (auto [key, field] : {std::pair{"sessionId", &session.sessionId}, std::pair{"code", &session.code},
                            std::pair{"verificationUriComplete", &session.qrPayload}}) {
    const QJsonValue value = answer.value(QLatin1String(key));
    if (!value.isString()) throw SignInError(SignInError::Kind::invalidResponse, {});
    *field = value.toString();
  }
  // A missing or non-string value becomes an empty string, which parseExpiry() refuses, so the
  // default lifetime applies instead of a failure.
  const auto expiry = parseExpiry(answer.value(QStringLiteral("expiresAt")).toString());
  session.expiresAt = expiry ? *expiry : QDateTime::currentDateTimeUtc().addSecs(kDefaultExpirySeconds);
  co_return session;
}

// Takes the session by value: setState() clears session_ while this coroutine still needs the id,
// code and expiry.
QCoro::Task<void> VornitQRSignInService::poll(Session session, int attempt) {
  QPointer<VornitQRSignInService> self(this);
  const QString path = QStringLiteral("auth/qr/sessions/") + session.sessionId;
  const QJsonObject body{{QStringLiteral("code"), session.code}};
  while (true) {
    co_await wait(options_.pollIntervalMs);
    if (!self || cancelled(attempt)) throw Cancelled{};
    // Checked before each request against the local clock. With the default lifetime and interval
    // that allows roughly 150 rounds.
    if (QDateTime::currentDateTimeUtc() >= session.expiresAt) {
      setState(State::failed, kExpired);
      co_return;
    }
    // A request that fails is not retried; the exception leaves poll() and ends the attempt.
    const QJsonObject answer = co_await postJSON(path, body, attempt);
    if (!self || cancelled(attempt)) throw Cancelled{};
    const QJsonValue status = answer.value(QStringLiteral("status"));
    const QString text = status.toString();
    if (status.isString() && text == QStringLiteral("pending")) continue;
    if (text == QStringLiteral("authorized")) {
      const QJsonValue token =
          answer.value(QStringLiteral("token")).toObject().value(QStringLiteral("customToken"));
      if (!token.isString() || token.toString().isEmpty())
        throw SignInError(SignInError::Kind::invalidResponse, {});
      // Leaving waiting drops the session, so the QR code is gone and a cancel() from here on
      // sends the cloud no notice.
      setState(State::authorizing);
      co_await identity_.signInWithCustomToken(token.toString());
      if (self) setState(State::idle);
      co_return;
    }
    if (text == QStringLiteral("expired")) {
      setState(State::failed, kExpired);
    } else if (text == QStringLiteral("cancelled")) {
      setState(State::failed, QStringLiteral("That sign-in was cancelled on your iPhone."));
    } else if (text == QStringLiteral("consumed")) {
      setState(State::failed, QStringLiteral("This code was already used. Generate a new one."));
    } else {
      throw SignInError(SignInError::Kind::invalidResponse, {});
    }
    co_return;
  }
}

// The timer and endAttempt() end the same wait, so returning does not tell which it was; the
// caller checks cancelled().
QCoro::Task<void> VornitQRSignInService::wait(int ms) {
  EndableWait passed;
  pause_ = &passed;
  QTimer timer;
  timer.setSingleShot(true);
  // The timer is declared after the wait and so destroyed before it, which keeps this lambda from
  // reaching a dead local.
  connect(&timer, &QTimer::timeout, &timer, [&passed] { passed.end(); });
  timer.start(ms);
  co_await passed;
  // After endAttempt() the pointer is already null or belongs to a newer attempt, which must not
  // be cleared.
  if (pause_ == &passed) pause_ = nullptr;
}

QCoro::Task<QJsonObject> VornitQRSignInService::postJSON(QString path, QJsonObject body, int attempt) {
  // Joined as text, because resolving a relative URL would replace the base's last segment: "/v2"
  // plus "auth/qr/sessions" must give "/v2/auth/qr/sessions".
  QNetworkRequest request(QUrl(options_.apiBaseURL.toString() + QLatin1Char('/') + path));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  request.setRawHeader("Accept", "application/json");
  request.setRawHeader("x-mivo-app-version", options_.appVersion.toUtf8());
  request.setRawHeader("x-mivo-client-platform", "macos");
  request.setTransferTimeout(options_.requestTimeoutMs);
  QNetworkReply* raw = network_.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  // Deleted later, since this coroutine may be running inside one of the reply's own signals.
  const std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      raw, [](QNetworkReply* r) { r->deleteLater(); });
  inFlight_ = raw;
  BoundedReplyBody answer(*raw, static_cast<qint64>(mivo_base::answer_budget::kServiceGrant));
  co_await replyFinished(raw);
  if (cancelled(attempt)) throw Cancelled{};
  if (answer.tooLarge()) throw SignInError(SignInError::Kind::server, QString::fromUtf8(kAnswerTooLarge));
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const QByteArray data = answer.take();
  // Qt sets error() for 4xx and 5xx answers too, so the presence of a status is what separates a
  // cloud answer from a transport failure.
  if (!status.isValid()) {
    if (reply->error() == QNetworkReply::OperationCanceledError) throw Cancelled{};
    throw NetworkFailure(reply->error(), reply->errorString());
  }
  const int code = status.toInt();
  if (code < 200 || code > 299) throw SignInError(SignInError::Kind::server, serverMessage(data, code));
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
  if (parseError.error != QJsonParseError::NoError) throw JSONFailure(parseError.errorString());
  if (!document.isObject()) throw SignInError(SignInError::Kind::invalidResponse, {});
  co_return document.object();
}

// Prefers error.message, then message. A body that is not JSON reads as an empty object and gets
// the fallback, ending in "(503)" for a 503.
QString VornitQRSignInService::serverMessage(const QByteArray& body, int status) {
  const QJsonObject object = QJsonDocument::fromJson(body).object();
  const QJsonValue nested = object.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
  if (nested.isString()) return nested.toString();
  const QJsonValue message = object.value(QStringLiteral("message"));
  if (message.isString()) return message.toString();
  return QStringLiteral("Mivo could not set up QR sign-in. Try again. (%1)").arg(status);
}

QString VornitQRSignInService::userMessage(const std::exception& error) const {
  if (const auto* signIn = dynamic_cast<const SignInError*>(&error)) {
    return signIn->kind() == SignInError::Kind::server
               ? signIn->message()
               : QStringLiteral("Mivo returned an unexpected response. Try again.");
  }
  if (const auto* network = dynamic_cast<const NetworkFailure*>(&error)) {
    if (isOffline(network->code()))
      return QStringLiteral("You are offline. Connect to the internet and try again.");
    return network->text();
  }
  return failureSentence(error);
}

std::optional<QDateTime> VornitQRSignInService::parseExpiry(const QString& text) {
  // Qt::ISODate alone also takes text without a zone and would read it as local time.
  // "2025-01-31T09:15:00+02:00" passes and becomes 07:15 UTC.
  static const QRegularExpression shape(
      QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
  if (!shape.match(text).hasMatch()) return std::nullopt;
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
  // The pattern checks digits only, so "2025-02-30T00:00:00Z" gets this far.
  if (!parsed.isValid()) return std::nullopt;
  return parsed.toUTC();
}

// Version 0 lets the library pick the smallest symbol that fits; a payload too long for the
// largest gives a null image. A 21-module code yields 23 by 23 pixels.
QImage VornitQRSignInService::qrModules(const QString& payload) {
  const QByteArray bytes = payload.toUtf8();
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(bytes.size()),
                        reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) return {};
  const int width = code->width;
  QImage image(width + 2, width + 2, QImage::Format_Grayscale8);
  image.fill(Qt::white);
  // The lowest bit of a data byte is the module's colour; the others describe its role.
  for (int y = 0; y < width; ++y)
    for (int x = 0; x < width; ++x)
      if (code->data[y * width + x] & 1) image.setPixel(x + 1, y + 1, qRgb(0, 0, 0));
  return image;
}

QImage VornitQRSignInService::qrImage(const QString& payload, int size) {
  const QImage modules = qrModules(payload);
  if (modules.isNull()) return {};
  // For 23 modules at size 92 the scale is 184 / 23 = 8, giving 184 pixels at ratio 2. At size 10
  // it is held at 1, giving 23 pixels at ratio 2.3.
  const double scale = std::max(1.0, 2.0 * size / modules.width());
  const int pixels = static_cast<int>(std::ceil(modules.width() * scale));
  QImage scaled = modules.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  scaled.setDevicePixelRatio(static_cast<double>(pixels) / size);
  return scaled;
}

}  // namespace mivo
