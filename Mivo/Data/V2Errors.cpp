/*
 * Builds the request layer's errors and puts them into words. `decode` reads a server's error
 * body, the static makers compose a description for the cloud or the user's own server and store
 * the details beside it, and `userMessage` later turns case, code and status into advice. The
 * description is fixed when the error is made, while the user's text is worked out on each call.
 */
#include "Data/V2Errors.hpp"

#include <nlohmann/json.hpp>

#include "Data/SentenceDetail.hpp"

namespace mivo {

namespace {

// A member that must be a text when present; false when it has another JSON type.
bool readText(const nlohmann::json& object, const char* key, std::optional<QString>& out) {
  // A JSON null counts as absent: the result is true and `out` stays untouched. False is kept for
  // a wrong type, which makes `decode` give up the whole body.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = QString::fromStdString(it->get<std::string>());
  return true;
}

// What a failed connection to the user's own server means, as the end of a sentence.
QString transportReason(int code) {
  // Each text completes "could not be reached: %1." in `transport`, so it starts in lower case and
  // has no full stop. An unlisted code keeps its number in the text.
  switch (code) {
    case 1:  // ConnectionRefusedError
      return QStringLiteral("it refused the connection");
    case 2:  // RemoteHostClosedError
      return QStringLiteral("it closed the connection before answering");
    case 3:  // HostNotFoundError
      return QStringLiteral("its address was not found");
    case 4:  // TimeoutError
    case 5:  // OperationCanceledError: the request's own time limit
      return QStringLiteral("it did not answer in time");
    case 6:  // SslHandshakeFailedError
      return QStringLiteral("the secure connection could not be set up");
    case 7:   // TemporaryNetworkFailureError
    case 8:   // NetworkSessionFailedError
    case 99:  // UnknownNetworkError
      return QStringLiteral("the network is not available");
    default:
      return QStringLiteral("the connection failed (network error %1)").arg(code);
  }
}

}  // namespace

std::optional<V2ErrorEnvelope> V2ErrorEnvelope::decode(const QByteArray& body) {
  // With exceptions turned off, malformed or empty input comes back as a discarded value, which
  // the next line turns into none.
  const auto json = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  V2ErrorEnvelope envelope;
  // One member of the wrong type rejects everything: {"code": 5, "message": "x"} gives none, and
  // the readable message is not kept.
  if (!readText(json, "code", envelope.code) || !readText(json, "error", envelope.error) ||
      !readText(json, "message", envelope.message) || !readText(json, "requestId", envelope.requestId) ||
      !readText(json, "scope", envelope.scope)) {
    return std::nullopt;
  }
  if (const auto it = json.find("retryAfterSeconds"); it != json.end() && !it->is_null()) {
    // Whole numbers are accepted in either notation, so 30 and 30.0 both give 30. A value such as
    // 30.5 or the text "30" rejects the envelope.
    if (it->is_number_integer()) {
      envelope.retryAfterSeconds = it->get<qint64>();
    } else if (it->is_number_float() && std::isfinite(it->get<double>()) &&
               it->get<double>() == std::floor(it->get<double>())) {
      envelope.retryAfterSeconds = static_cast<qint64>(it->get<double>());
    } else {
      return std::nullopt;
    }
  }
  return envelope;
}

// `utf8_` is made from the member `description_`, not from the parameter, which has been moved
// from by then. This works because the class declares `description_` before `utf8_`; keep that
// order. `what()` returns a pointer into `utf8_`, valid as long as the error object lives.
V2ProductionAPIError::V2ProductionAPIError(Case c, QString description, V2Server server)
    : case_(c), server_(server), description_(std::move(description)), utf8_(description_.toStdString()) {}

V2ProductionAPIError V2ProductionAPIError::transport(int urlErrorCode, V2Server server) {
  V2ProductionAPIError error(
      Case::transport,
      server == V2Server::selfHost
          ? QStringLiteral("The Mivo server could not be reached: %1.").arg(transportReason(urlErrorCode))
          : QStringLiteral("Mivo production could not be reached (URL error %1).").arg(urlErrorCode),
      server);
  // The same field holds an HTTP status in other errors. `userMessage` therefore settles the
  // transport case before it compares any status, or a network error number could be taken for
  // one.
  error.status_ = urlErrorCode;
  return error;
}

V2ProductionAPIError V2ProductionAPIError::http(int statusCode, std::optional<QString> code,
                                                std::optional<QString> message,
                                                std::optional<QString> requestID, V2Server server) {
  // All three values go into a single `arg` call, so a "%1" inside the server's own message is
  // left alone and not filled in. A 404 with neither code nor message reads "(404, http_error):
  // Unknown error."
  QString text = (server == V2Server::selfHost
                      ? QStringLiteral("The Mivo server could not complete the request (%1, %2): %3.")
                      : QStringLiteral("Mivo production request failed (%1, %2): %3."))
                     .arg(QString::number(statusCode), code.value_or(QStringLiteral("http_error")),
                          message.value_or(QStringLiteral("Unknown error")));
  if (requestID) text += QStringLiteral(" Request ID: %1.").arg(*requestID);
  V2ProductionAPIError error(Case::http, text, server);
  error.status_ = statusCode;
  error.code_ = std::move(code);
  error.message_ = std::move(message);
  error.requestID_ = std::move(requestID);
  return error;
}

V2ProductionAPIError V2ProductionAPIError::decoding(std::exception_ptr underlying, V2Server server) {
  // Stays in place when `underlying` is null or holds something not derived from std::exception.
  QString text = QStringLiteral("unknown error");
  try {
    // An exception_ptr gives no access to its message, so the failure is thrown again here and
    // caught at once to read it.
    if (underlying) std::rethrow_exception(underlying);
  } catch (const std::exception& failure) {
    text = QString::fromUtf8(failure.what());
  } catch (...) {
  }
  V2ProductionAPIError error(
      Case::decoding,
      (server == V2Server::selfHost ? QStringLiteral("The Mivo server's response could not be decoded: ")
                                    : QStringLiteral("Mivo production response could not be decoded: ")) +
          text,
      server);
  error.underlying_ = std::move(underlying);
  return error;
}

// Makes the errors that need no details: the status stays 0, and code, message and request id stay
// empty. A case without a text of its own, such as `invalidMutationMethod`, gets the general
// sentence for its server.
V2ProductionAPIError V2ProductionAPIError::simple(Case c, V2Server server) {
  if (server == V2Server::selfHost) {
    switch (c) {
      case Case::unauthenticated:
        return V2ProductionAPIError(c, QStringLiteral("This computer is not paired with the Mivo server."),
                                    server);
      case Case::invalidURL:
        return V2ProductionAPIError(c, QStringLiteral("The Mivo server's address is invalid."), server);
      case Case::invalidResponse:
        return V2ProductionAPIError(c, QStringLiteral("The Mivo server returned an invalid response."),
                                    server);
      case Case::serverNotRunning:
        return V2ProductionAPIError(c, QStringLiteral("The Mivo server is not running."), server);
      case Case::responseTooLarge:
        return V2ProductionAPIError(
            c,
            QStringLiteral("The Mivo server sent a larger answer than Mivo accepts for this request; "
                           "Mivo stopped reading it."),
            server);
      default:
        return V2ProductionAPIError(c, QStringLiteral("The Mivo server request failed."), server);
    }
  }
  switch (c) {
    case Case::unauthenticated:
      return V2ProductionAPIError(c, QStringLiteral("Sign in to connect to Mivo production."), server);
    case Case::invalidURL:
      return V2ProductionAPIError(c, QStringLiteral("The Mivo production API URL is invalid."), server);
    case Case::invalidResponse:
      return V2ProductionAPIError(c, QStringLiteral("Mivo production returned an invalid response."), server);
    case Case::serverNotRunning:
      return V2ProductionAPIError(c, QStringLiteral("The Mivo server is not running."), server);
    case Case::responseTooLarge:
      return V2ProductionAPIError(
          c,
          QStringLiteral("Mivo production sent a larger answer than Mivo accepts for this request; "
                         "Mivo stopped reading it."),
          server);
    default:
      break;
  }
  return V2ProductionAPIError(c, QStringLiteral("Mivo production request failed."), server);
}

// What happened and what the user can do; never the server's code or request id (they stay in the
// error for logs and callers).
QString V2ProductionAPIError::userMessage() const {
  const bool own = server_ == V2Server::selfHost;
  const QString who = own ? QStringLiteral("The Mivo server") : QStringLiteral("Mivo's server");
  // Cases other than `http` are answered inside this switch; the checks after it can rely on
  // `status_` being an HTTP status.
  switch (case_) {
    case Case::transport:
      // The self-host description is already a full sentence with its reason, so the advice is
      // simply appended. The cloud description holds a raw error number and is replaced.
      return own ? description_ + QStringLiteral(" Check that it is running, then try again.")
                 : QStringLiteral(
                       "Mivo's server could not be reached. Check the internet connection, then "
                       "try again.");
    case Case::decoding:
      return who + QStringLiteral(
                       "'s answer could not be read. Try again; if it keeps happening, update "
                       "Mivo.");
    case Case::http:
      break;
    default:
      // Descriptions made by `simple` carry no code or number and can be shown as they are.
      return description_;
  }
  // An absent code becomes an empty text, which matches neither of the code checks below.
  const QString code = code_.value_or(QString());
  const int status = status_;
  // From here the first match wins, so the order matters. Status 507 has to be caught before the
  // general check for 500 and above, which would hide the advice about disk space.
  if (code == QLatin1String("storage_failure") || status == 507)
    return own ? QStringLiteral(
                     "The Mivo server could not store the change: its disk may be full. Free "
                     "some space on the server's disk, then try again.")
               : QStringLiteral("Mivo's server could not store the change. Try again later.");
  // Matches the end of the code, so prefixed variants count too. It stands before the status
  // checks so that such a code sent with 503 leads to the settings and not to "is busy".
  if (code.endsWith(QLatin1String("ai_unconfigured")))
    return QStringLiteral(
        "This needs an AI model, and none is set up yet. Choose one in Settings \u2192 "
        "AI & CLI, then try again.");
  if (status == 401 || status == 403)
    return own ? QStringLiteral(
                     "The Mivo server did not accept this computer. Pair it again in Settings "
                     "\u2192 Self-Hosting.")
               : QStringLiteral("Mivo's server did not accept the sign-in. Sign in again in Settings.");
  // 503 has to come before the next line, which would otherwise take it as a general server
  // failure.
  if (status == 429 || status == 503) return who + QStringLiteral(" is busy. Try again in a moment.");
  if (status >= 500) return who + QStringLiteral(" could not finish the request. Try again in a moment.");
  if (status == 404) return QStringLiteral("It is no longer on the server. Refresh, then try again.");
  if (status == 409) return QStringLiteral("It was changed elsewhere meanwhile. Refresh, then try again.");
  // A refusal keeps the server's own reason, which says what to change.
  return sentenceWithDetail(who + QStringLiteral(" did not accept the request"),
                            message_.value_or(QString()).toStdString()) +
         QStringLiteral(" Check what you entered, then try again.");
}

}  // namespace mivo
