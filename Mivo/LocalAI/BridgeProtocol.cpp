/*
 * Turns the bytes of an HTTP request into checked values and a JSON answer back into bytes.
 * parseRequest frames one request and lower-cases its header names, which is how admit looks them
 * up. route goes by method and path alone and knows nothing of admission, so a caller has to ask
 * both. chatPrompt and externalLookup then read the body or target, and errorBody and response
 * shape the reply.
 */
#include "LocalAI/BridgeProtocol.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringConverter>
#include <QStringList>
#include <QUrlQuery>

namespace mivo::bridge {
namespace {

// Strips just these two characters, where QString::trimmed would take all whitespace; text of
// nothing but blanks becomes empty.
QString trimSpacesAndTabs(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return text.mid(start, end - start);
}

// A decimal integer with an optional sign; none for anything else (also on overflow).
std::optional<qint64> decimal(const QString& text) {
  bool ok = false;
  if (text.isEmpty()) return std::nullopt;
  qsizetype digits = (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) ? 1 : 0;
  if (digits == text.size()) return std::nullopt;
  // The digits are checked by hand because toLongLong also accepts surrounding whitespace; it is
  // left to report overflow through ok.
  for (qsizetype i = digits; i < text.size(); ++i)
    if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) return std::nullopt;
  const qint64 value = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return value;
}

QString reasonPhrase(int status) {
  switch (status) {
    case 200:
      return QStringLiteral("OK");
    case 400:
      return QStringLiteral("Bad Request");
    case 401:
      return QStringLiteral("Unauthorized");
    case 403:
      return QStringLiteral("Forbidden");
    case 404:
      return QStringLiteral("Not Found");
    case 413:
      return QStringLiteral("Payload Too Large");
    default:
      return QStringLiteral("Bad Gateway");
  }
}

// Reads content given either as a string or as an array of parts. Parts without a text string are
// passed over and the rest joined by newlines; any other value gives an empty string, which
// chatPrompt skips.
QString contentText(const QJsonValue& content) {
  if (content.isString()) return content.toString();
  if (!content.isArray()) return {};
  QStringList parts;
  for (const QJsonValue part : content.toArray()) {
    const QJsonValue text = part.toObject().value(QStringLiteral("text"));
    if (text.isString()) parts << text.toString();
  }
  return parts.join(QLatin1Char('\n'));
}

}  // namespace

std::optional<Request> parseRequest(const QByteArray& buffer) {
  const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
  if (headEnd < 0) return std::nullopt;
  const QString head = QString::fromUtf8(buffer.left(headEnd));
  const QStringList lines = head.split(QStringLiteral("\r\n"));
  const QStringList requestLine = lines.front().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (requestLine.size() < 2) return std::nullopt;
  Request request;
  request.method = requestLine[0];
  request.target = requestLine[1];
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QString& line = lines[i];
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == line.size() - 1) continue;
    const QString name = trimSpacesAndTabs(line.left(colon)).toLower();
    if (!request.headers.contains(name)) request.headers.insert(name, trimSpacesAndTabs(line.mid(colon + 1)));
  }
  // Without a content-length the body counts as 0 bytes long, and the request is complete as soon
  // as its head is.
  const qint64 length = decimal(request.headers.value(QStringLiteral("content-length"))).value_or(0);
  if (length < 0 || length > kMaxBodyBytes) return std::nullopt;
  const qsizetype bodyStart = headEnd + 4;
  // A head of 60 bytes puts the body at offset 64; with a declared length of 10, nothing is
  // returned until the buffer holds 74 bytes. Bytes beyond those are left out of the body.
  if (buffer.size() - bodyStart < length) return std::nullopt;
  request.body = buffer.mid(bodyStart, static_cast<qsizetype>(length));
  return request;
}

bool isLoopbackHost(const QString& value) {
  const QString text = trimSpacesAndTabs(value).toLower();
  QString name = text;
  // Inside brackets the colons belong to the address, so "[::1]:8080" gives the name "::1".
  if (text.startsWith(QLatin1Char('['))) {
    const qsizetype close = text.indexOf(QLatin1Char(']'));
    name = close < 0 ? text.mid(1) : text.mid(1, close - 1);
  } else if (const qsizetype colon = text.lastIndexOf(QLatin1Char(':')); colon >= 0) {
    const QString port = text.mid(colon + 1);
    bool numeric = !port.isEmpty();
    for (QChar c : port) numeric = numeric && c.isDigit();
    // Only an all-digit port is cut off: "localhost:8080" becomes "localhost", while
    // "localhost:abc" stays whole and matches none of the names below.
    if (numeric) name = text.left(colon);
  }
  return name == QLatin1String("127.0.0.1") || name == QLatin1String("localhost") ||
         name == QLatin1String("::1");
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
  if (a.size() != b.size()) return false;
  // Differences are gathered over all bytes instead of returning at the first, so the time taken
  // does not show where two strings part.
  unsigned char difference = 0;
  for (qsizetype i = 0; i < a.size(); ++i)
    difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
  return difference == 0;
}

Admission admit(const Request& request, const QByteArray& secret) {
  if (!request.headers.value(QStringLiteral("origin")).isEmpty()) return Admission::forbidden;
  // A request without a Host header passes this check; a header that is present has to name
  // loopback.
  if (const auto host = request.headers.constFind(QStringLiteral("host"));
      host != request.headers.cend() && !isLoopbackHost(*host))
    return Admission::forbidden;
  if (request.method == QLatin1String("POST") && !request.headers.value(QStringLiteral("content-type"))
                                                      .toLower()
                                                      .startsWith(QLatin1String("application/json")))
    return Admission::forbidden;
  const QByteArray authorization = request.headers.value(QStringLiteral("authorization")).toUtf8();
  static const QByteArray kScheme = QByteArrayLiteral("bearer ");
  // The scheme matches in any letter case, the secret byte for byte. An empty secret is refused
  // here because an empty presented value would otherwise compare equal to it.
  if (secret.isEmpty() || !authorization.left(kScheme.size()).toLower().startsWith(kScheme))
    return Admission::unauthorized;
  const QByteArray presented = authorization.mid(kScheme.size()).trimmed();
  return constantTimeEquals(presented, secret) ? Admission::admitted : Admission::unauthorized;
}

QString pathOf(const QString& target) {
  const QStringList pieces = target.split(QLatin1Char('?'), Qt::SkipEmptyParts);
  return pieces.isEmpty() ? target : pieces.front();
}

Route route(const Request& request) {
  const QString path = pathOf(request.target);
  if (request.method == QLatin1String("GET") &&
      (path == QLatin1String("/v1/models") || path == QLatin1String("/models")))
    return Route::models;
  if (request.method == QLatin1String("POST") &&
      (path == QLatin1String("/v1/chat/completions") || path == QLatin1String("/chat/completions")))
    return Route::chatCompletions;
  // Any method is routed here; the method plays a part only in the routes above.
  if (path.startsWith(QLatin1String("/external/"))) return Route::external;
  return Route::notFound;
}

// Flattens the messages: system texts are gathered apart, the others become labelled turns in
// their original order. A system "Be brief" and a user "Hi" give the system text "Be brief" and
// the prompt "User: Hi", a blank line, then "Assistant:".
std::optional<ChatPrompt> chatPrompt(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  const QJsonValue messages = object.value(QStringLiteral("messages"));
  if (!messages.isArray() || messages.toArray().isEmpty()) return std::nullopt;
  QStringList system;
  QStringList transcript;
  for (const QJsonValue value : messages.toArray()) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject message = value.toObject();
    const QJsonValue roleValue = message.value(QStringLiteral("role"));
    // A missing or non-string role counts as user; further down, so does any role other than
    // system and assistant.
    const QString role = roleValue.isString() ? roleValue.toString().toLower() : QStringLiteral("user");
    const QString content = contentText(message.value(QStringLiteral("content")));
    if (content.isEmpty()) continue;
    if (role == QLatin1String("system")) {
      system << content;
    } else {
      transcript << (role == QLatin1String("assistant") ? QStringLiteral("Assistant: ")
                                                        : QStringLiteral("User: ")) +
                        content;
    }
  }
  // Ends the transcript on an open assistant turn for the model to continue, even when no other
  // turn was added.
  transcript << QStringLiteral("Assistant:");
  ChatPrompt prompt;
  prompt.system = system.join(QStringLiteral("\n\n"));
  prompt.prompt = transcript.join(QStringLiteral("\n\n"));
  const QJsonValue temperature = object.value(QStringLiteral("temperature"));
  if (temperature.isDouble()) prompt.temperature = temperature.toDouble();
  const QJsonValue model = object.value(QStringLiteral("model"));
  prompt.model = model.isString() ? model.toString() : QStringLiteral("local");
  return prompt;
}

std::optional<ExternalLookup> externalLookup(const QString& target) {
  static const QString kPrefix = QStringLiteral("/external/");
  const QString path = pathOf(target);
  if (!path.startsWith(kPrefix)) return std::nullopt;
  // Decoding comes before the split so that the segment checks see the final text: "%2e%2e" is
  // refused as "..", and "a%2Fb" counts as two segments. Decoding subPath again later would bypass
  // those checks.
  const QByteArray decoded = QByteArray::fromPercentEncoding(path.mid(kPrefix.size()).toUtf8());
  auto toUtf16 = QStringDecoder(QStringDecoder::Utf8);
  const QString subPath = toUtf16(decoded);
  if (toUtf16.hasError()) return std::nullopt;
  for (const QString& segment : subPath.split(QLatin1Char('/'))) {
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
      return std::nullopt;
  }
  ExternalLookup lookup;
  lookup.subPath = subPath;
  const QStringList pieces = target.split(QLatin1Char('?'), Qt::SkipEmptyParts);
  if (pieces.size() >= 2) {
    const QUrlQuery query(pieces[1]);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) lookup.query.insert(name, value);
  }
  return lookup;
}

QJsonObject errorBody(const QString& message, const QString& type) {
  QJsonObject error{{QStringLiteral("message"), message}};
  if (!type.isEmpty()) error.insert(QStringLiteral("type"), type);
  return {{QStringLiteral("error"), error}};
}

QByteArray response(int status, const QJsonObject& body) {
  // Serialized first because the head states its size, counted in UTF-8 bytes and not in
  // characters.
  const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status).toLatin1() + "\r\n";
  head += "Content-Type: application/json\r\n";
  head += "Content-Length: " + QByteArray::number(payload.size()) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return head + payload;
}

}  // namespace mivo::bridge
