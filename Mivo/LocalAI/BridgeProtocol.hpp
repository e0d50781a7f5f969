// The wire rules of the loopback AI bridge: request framing, admission (loopback host, no
// browser origin, JSON posts, the per-launch bearer secret), routing, the chat-completion
// request read into a system text and a transcript, the external lookup path and the
// response format. Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

namespace mivo::bridge {

inline constexpr qsizetype kMaxBodyBytes = 2097152;                    // 2 MiB
inline constexpr qsizetype kMaxBufferedBytes = kMaxBodyBytes + 16384;  // a head's worth more

struct Request {
  QString method;
  QString target;                  // path with an optional "?" query, as sent
  QMap<QString, QString> headers;  // lower-cased names, trimmed values; the first occurrence wins
  QByteArray body;
};

// The request at the start of `buffer`, or none while it is incomplete. A declared body length
// above the limit, or below 0, and a request line of fewer than two pieces, never complete.
std::optional<Request> parseRequest(const QByteArray& buffer);

// Whether a Host header value names the loopback interface (127.0.0.1, localhost or ::1, with
// an optional numeric port).
bool isLoopbackHost(const QString& value);

enum class Admission { admitted, forbidden, unauthorized };

// Browser-origin, host and content-type checks (forbidden), then the bearer secret, compared in
// constant time (unauthorized). An empty `secret` admits no request.
Admission admit(const Request& request, const QByteArray& secret);

// Compares two byte strings in time that depends only on their lengths.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);

enum class Route { models, chatCompletions, external, notFound };
Route route(const Request& request);
// The part of a target before the first "?".
QString pathOf(const QString& target);

// A chat-completions body read into what a provider is given.
struct ChatPrompt {
  QString system;
  QString prompt;
  double temperature = 0.2;
  QString model;
};
// None when the body is not a JSON object with a non-empty `messages` array of objects.
std::optional<ChatPrompt> chatPrompt(const QByteArray& body);

// The external lookup of a target under "/external/": its sub-path (percent-decoded once) and
// its query (a later item of the same name replaces an earlier one).
struct ExternalLookup {
  QString subPath;
  QMap<QString, QString> query;
};
// None when a decoded path segment is empty, "." or "..", or the path is not valid UTF-8.
std::optional<ExternalLookup> externalLookup(const QString& target);

// {"error": {"message": message, "type": type}}; without a type when `type` is empty.
QJsonObject errorBody(const QString& message, const QString& type = {});

// The whole HTTP/1.1 answer: status line, JSON content type, length, "Connection: close", body.
QByteArray response(int status, const QJsonObject& body);

}  // namespace mivo::bridge
