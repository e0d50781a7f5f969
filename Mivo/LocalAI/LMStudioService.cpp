/*
 * Talks to an LM Studio server over HTTP: lists its models, fetches whole chat answers, streams
 * answers piece by piece and asks for a tool call. A request takes its address from the settings,
 * goes out through one shared network manager and is owned by a Reply in the coroutine's frame.
 * Whole answers are gathered by finish() and judged afterwards; streamed ones are cut into lines
 * and parsed as they arrive. Both wait in moreOf(), which the service's destruction ends with
 * ServiceClosed. Byte limits bound how much of an answer is kept in memory.
 */
#include "LocalAI/LMStudioService.hpp"

#include "Data/BoundedReplyBody.hpp"
#include "Data/NetworkReplyPtr.hpp"

#include <qcoro/qcoronetworkreply.h>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "Data/OutsideWaits.hpp"
#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"
#include "Platform/UserDefaults.hpp"
#include "SelfHost/SelfHostLaunchSettings.hpp"

namespace mivo {
namespace {

// Owns a reply and stops it when let go; one its manager deleted first (the service went while it
// ran) is left alone.
class Reply {
 public:
  explicit Reply(QNetworkReply* reply) : reply_(reply) {}
  // Not copyable, since two owners would each abort and delete the same reply.
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply() {
    if (reply_) AbortingNetworkReplyDeleter{}(reply_.data());
  }
  QNetworkReply* get() const { return reply_.data(); }

 private:
  QPointer<QNetworkReply> reply_;
};

// Blank and missing settings read the same: a value of two spaces trims to empty and gives
// nullopt, so the caller's default applies.
std::optional<QString> setting(UserDefaults& defaults, const char* key) {
  QString value = defaults.string(QString::fromLatin1(key)).value_or(QString()).trimmed();
  if (value.isEmpty()) return std::nullopt;
  return value;
}

bool isLoopbackName(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// Bytes that are not valid UTF-8 become an empty text, for which LMStudioError falls back to its
// "returned HTTP" sentence with the status number.
QString utf8OrEmpty(const QByteArray& bytes) {
  auto decoder = QStringDecoder(QStringDecoder::Utf8);
  const QString text = decoder(bytes);
  return decoder.hasError() ? QString() : text;
}

QJsonArray messagesJSON(const std::vector<LMStudioChatMessage>& messages) {
  QJsonArray out;
  for (const auto& m : messages)
    out.append(QJsonObject{{QStringLiteral("role"), m.role}, {QStringLiteral("content"), m.content}});
  return out;
}

// Tells of more of a reply: new bytes or its end. A child of the reply, made and awaited in the
// frame that owns the reply.
class ReplyProgress : public QObject {
  Q_OBJECT
 public:
  static ReplyProgress* of(QNetworkReply* reply) {
    return new ReplyProgress(reply);  // NOLINT(cppcoreguidelines-owning-memory): owned by the reply
  }
 Q_SIGNALS:
  // Carries no detail: one wake may mean bytes, the end or both, so a waiter looks at the reply
  // again.
  void moved();

 private:
  explicit ReplyProgress(QNetworkReply* reply) : QObject(reply) {
    connect(reply, &QNetworkReply::readyRead, this, &ReplyProgress::moved);
    connect(reply, &QNetworkReply::finished, this, &ReplyProgress::moved);
  }
};

// Waits for more of a reply. The service's destruction ends the waits kept with its manager
// before the manager deletes the reply: the wait ends inside it with ServiceClosed, a stop.
QCoro::Task<void> moreOf(QNetworkReply& reply, ReplyProgress& progress) {
  QNetworkAccessManager* manager = reply.manager();
  const OutsideWaits::Ref waits = manager ? waitsOf(*manager) : OutsideWaits::Ref{};
  if (co_await signalOrEnd(progress, &ReplyProgress::moved, waits) == SignalWait::ended)
    throw ServiceClosed();
}

// What a reply holds now, at most `most` bytes: read into a buffer of that size, not of `most`.
QByteArray readAvailable(QNetworkReply& reply, qint64 most) {
  return reply.read(std::min(reply.bytesAvailable(), most));
}

// The body of a finished reply, bounded; throws when the transfer failed or the answer is too big.
QCoro::Task<std::pair<int, QByteArray>> finish(QNetworkReply* reply, qint64 maxBytes) {
  ReplyProgress* progress = ReplyProgress::of(reply);
  // Caps what Qt buffers ahead of the loop; with a full buffer it reads no more from the network
  // until bytes are taken out. The extra byte leaves room to notice an answer over the limit.
  reply->setReadBufferSize(std::min(maxBytes + 1, BoundedReplyBody::kReadBufferBytes));
  QByteArray body;
  while (true) {
    // Asks for at most one byte beyond the limit, which is enough to prove an excess. With a limit
    // of 10, a body of 10 bytes passes, and the 11th makes the next line throw.
    body += readAvailable(*reply, maxBytes + 1 - body.size());
    if (body.size() > maxBytes) throw LMStudioError(LMStudioError::Case::tooLarge);
    // A finished reply can still hold unread bytes, so the end needs both conditions.
    if (reply->isFinished() && reply->bytesAvailable() == 0) break;
    // Waits only with an empty buffer. Waiting while bytes remain could hang, as the signal that
    // announced them has already been sent.
    if (reply->bytesAvailable() == 0) co_await moreOf(*reply, *progress);
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status code means that no HTTP answer came: a network error reads as unavailable, anything
  // else as an invalid response. An answer such as 404 does have a code and is returned for the
  // caller to judge.
  if (!status.isValid()) {
    if (reply->error() != QNetworkReply::NoError) throw LMStudioError(LMStudioError::Case::unavailable);
    throw LMStudioError(LMStudioError::Case::invalidResponse);
  }
  co_return std::pair{status.toInt(), body};
}

void checkStatus(int status, const QByteArray& body) {
  // Redirects are not followed, so a 302 is rejected here as well.
  if (status < 200 || status > 299)
    throw LMStudioError(LMStudioError::Case::rejected, status, utf8OrEmpty(body));
}

// Qt yields empty values for missing keys and wrong types, so a malformed body shows up in one of
// two checks: no choices, or a content that is not a string. An empty string is accepted as an
// answer.
QString messageContent(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  const QJsonArray choices = document.object().value(QStringLiteral("choices")).toArray();
  if (choices.isEmpty()) throw LMStudioError(LMStudioError::Case::invalidResponse);
  const QJsonValue content =
      choices.first().toObject().value(QStringLiteral("message")).toObject().value(QStringLiteral("content"));
  if (!content.isString()) throw LMStudioError(LMStudioError::Case::invalidResponse);
  return content.toString();
}

}  // namespace

// utf8_ is built by errorDescription(), which reads the other three members, so the class must
// declare it after them.
LMStudioError::LMStudioError(Case c, int statusCode, QString message)
    : case_(c), status_(statusCode), message_(std::move(message)), utf8_(errorDescription().toStdString()) {}

QString LMStudioError::errorDescription() const {
  switch (case_) {
    case Case::rejected:
      return message_.isEmpty() ? QStringLiteral("LM Studio returned HTTP %1.").arg(status_) : message_;
    case Case::invalidServerURL:
      return QStringLiteral("The LM Studio server address is invalid.");
    case Case::unavailable:
      return QStringLiteral("LM Studio is not reachable. Start its local server on port 1234.");
    case Case::noModels:
      return QStringLiteral("LM Studio did not report an available model. Load a model and try again.");
    case Case::invalidResponse:
      return QStringLiteral("LM Studio returned an unexpected streaming response.");
    case Case::noToolCall:
      return QStringLiteral(
          "The loaded model did not pick an action. Load a model that supports tool calling.");
    case Case::tooLarge:
      return QStringLiteral("LM Studio sent more than Mivo can safely process.");
  }
  return {};
}

LMStudioService::LMStudioService(UserDefaults& defaults, QObject* parent)
    : LMStudioService(defaults, Limits{}, parent) {}

LMStudioService::LMStudioService(UserDefaults& defaults, Limits limits, QObject* parent)
    : QObject(parent), defaults_(defaults), limits_(limits) {
  // Requests go to the address given, never through a proxy.
  network_.setProxy(QNetworkProxy::NoProxy);
}

// network_ is destroyed after this body and takes its replies along, so coroutines parked in
// moreOf() have to leave first.
LMStudioService::~LMStudioService() { endWaitsOf(network_); }

// Returns the reason for refusing an address, or nullopt when it may be used. The scheme is judged
// first: localhost:1234/v1 parses with "localhost" as its scheme and so gets the last message.
std::optional<QString> lmStudioAddressRefusal(const QString& address) {
  const QUrl url(address.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https") || scheme == QLatin1String("http")) {
    if (!url.isValid() || url.host().isEmpty())
      return LMStudioError(LMStudioError::Case::invalidServerURL).errorDescription();
    // https is accepted for any host, plain http only for a loopback one, where the traffic stays
    // on this computer.
    if (scheme == QLatin1String("https") || isLoopbackName(url.host())) return std::nullopt;
    return QStringLiteral(
        "Plain http reaches LM Studio only on this computer (127.0.0.1 or localhost). Use an https "
        "address for a server on another machine.");
  }
  return QStringLiteral(
      "The LM Studio server address must start with https:// (or http:// for this computer).");
}

// The setting is read and checked on each call, so a changed address counts from the next request
// on. A blank one means the default local server; a refused one throws before anything is sent.
QUrl LMStudioService::baseURL() const {
  const QString text =
      setting(defaults_, kLMStudioBaseURLKey).value_or(QStringLiteral("http://127.0.0.1:1234/v1"));
  if (lmStudioAddressRefusal(text)) throw LMStudioError(LMStudioError::Case::invalidServerURL);
  return QUrl(text.trimmed(), QUrl::StrictMode);
}

QNetworkRequest LMStudioService::request(const QUrl& base, const QString& endpoint,
                                         double timeoutSeconds) const {
  QUrl url = base;
  QString path = url.path();
  // Adds the slash only when it is missing: /v1 and /v1/ both give /v1/models, where plain joining
  // would turn the first into /v1models.
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  url.setPath(path + endpoint);
  QNetworkRequest request(url);
  // Qt takes milliseconds, so 5 becomes 5000. The limit is on time without any transfer, not on
  // the whole request, so a long stream survives as long as bytes keep coming.
  request.setTransferTimeout(static_cast<int>(timeoutSeconds * 1000));
  // Following a redirect could lead to an address that baseURL() has not checked. With the manual
  // policy the 3xx answer itself comes back.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  return request;
}

QCoro::Task<std::vector<QString>> LMStudioService::listModels() {
  const QUrl base = baseURL();
  Reply reply(network_.get(request(base, QStringLiteral("models"), 5)));
  int status = 0;
  QByteArray body;
  try {
    std::tie(status, body) = co_await finish(reply.get(), limits_.maxAnswerBytes);
  } catch (const LMStudioError& error) {
    // These two say more than a failed connection, so they pass unchanged. ServiceClosed is no
    // LMStudioError and goes straight to the caller as a stop.
    if (error.errorCase() == LMStudioError::Case::invalidResponse ||
        error.errorCase() == LMStudioError::Case::tooLarge)
      throw;
    throw LMStudioError(LMStudioError::Case::unavailable);
  }
  checkStatus(status, body);
  const QJsonValue data = QJsonDocument::fromJson(body).object().value(QStringLiteral("data"));
  // An answer without a data array is treated like no LM Studio at all. An empty array is valid
  // and returns an empty list, which callers handle themselves.
  if (!data.isArray()) throw LMStudioError(LMStudioError::Case::unavailable);
  std::vector<QString> ids;
  for (const QJsonValue model : data.toArray()) {
    const QJsonValue id = model.toObject().value(QStringLiteral("id"));
    // One entry without a text id fails the whole list instead of being skipped.
    if (!id.isString()) throw LMStudioError(LMStudioError::Case::unavailable);
    ids.push_back(id.toString());
  }
  co_return ids;
}

QCoro::Task<QString> LMStudioService::resolveModel() {
  // A configured model is taken as it stands, without asking the server, so a wrong name can only
  // show in the answer to the later request. Otherwise the first listed model is used.
  if (auto model = setting(defaults_, kLMStudioModelKey)) co_return *model;
  const auto models = co_await listModels();
  if (models.empty()) throw LMStudioError(LMStudioError::Case::noModels);
  co_return models.front();
}

QCoro::Task<QString> LMStudioService::chat(std::vector<LMStudioChatMessage> messages, double temperature,
                                           double timeoutSeconds) {
  // Without a configured model this sends a request of its own, with a 5 second limit;
  // timeoutSeconds applies to the chat request alone.
  const QString model = co_await resolveModel();
  // Read after the wait above, so the request uses the address as it is set now.
  const QUrl base = baseURL();
  QNetworkRequest req = request(base, QStringLiteral("chat/completions"), timeoutSeconds);
  req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  const QJsonObject body{{QStringLiteral("model"), model},
                         {QStringLiteral("messages"), messagesJSON(messages)},
                         {QStringLiteral("temperature"), temperature},
                         {QStringLiteral("stream"), false}};
  Reply reply(network_.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact)));
  const auto [status, answer] = co_await finish(reply.get(), limits_.maxAnswerBytes);
  checkStatus(status, answer);
  co_return messageContent(answer);
}

QCoro::Task<QString> LMStudioService::chatWithImages(QString system, QString prompt, QStringList imageURLs,
                                                     double temperature, double timeoutSeconds) {
  const QString model = co_await resolveModel();
  const QUrl base = baseURL();
  QNetworkRequest req = request(base, QStringLiteral("chat/completions"), timeoutSeconds);
  req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  // The user's content is a list of parts here, not a plain string: the prompt first, then the
  // images in the order given. Two images make three parts.
  QJsonArray parts{
      QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), prompt}}};
  for (const QString& url : imageURLs)
    parts.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("image_url")},
                             {QStringLiteral("image_url"), QJsonObject{{QStringLiteral("url"), url}}}});
  const QJsonArray messages{
      QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
      QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), parts}}};
  const QJsonObject body{{QStringLiteral("model"), model},
                         {QStringLiteral("messages"), messages},
                         {QStringLiteral("temperature"), temperature},
                         {QStringLiteral("stream"), false}};
  Reply reply(network_.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact)));
  const auto [status, answer] = co_await finish(reply.get(), limits_.maxAnswerBytes);
  checkStatus(status, answer);
  co_return messageContent(answer);
}

// Reads one line of the event stream. A line without the data: prefix, such as the blank one
// between events, gives an empty result, neither done nor an error.
LMStudioStreamLine parseLMStudioStreamLine(const QByteArray& line) {
  LMStudioStreamLine out;
  if (!line.startsWith("data:")) return out;
  // 5 is the length of "data:". The blanks around the payload go next, so the end marker matches
  // with or without a space after the colon.
  QByteArray data = line.mid(5);
  while (!data.isEmpty() && (data.front() == ' ' || data.front() == '\t')) data.remove(0, 1);
  while (!data.isEmpty() && (data.back() == ' ' || data.back() == '\t')) data.chop(1);
  if (data == "[DONE]") {
    out.done = true;
    return out;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(data, &error);
  const QJsonValue choices = document.object().value(QStringLiteral("choices"));
  // choices must be an array but may be empty, in which case the line simply brings no text.
  if (error.error != QJsonParseError::NoError || !choices.isArray())
    throw LMStudioError(LMStudioError::Case::invalidResponse);
  for (const QJsonValue choice : choices.toArray()) {
    const QJsonValue delta = choice.toObject().value(QStringLiteral("delta"));
    if (!delta.isObject()) throw LMStudioError(LMStudioError::Case::invalidResponse);
    const QJsonValue content = delta.toObject().value(QStringLiteral("content"));
    // A delta without text, such as one that only names the role, is normal and skipped; a choice
    // without a delta object is an error.
    if (content.isString() && !content.toString().isEmpty()) out.contents.push_back(content.toString());
  }
  return out;
}

QCoro::Task<void> LMStudioService::streamChat(std::vector<LMStudioChatMessage> messages,
                                              std::function<void(const QString&)> piece,
                                              std::stop_token stop) {
  if (stop.stop_requested()) throw Cancelled();
  const QString model = co_await resolveModel();
  // resolveModel() does not get the token, so a stop requested while it waited is noticed here,
  // before the chat request goes out.
  if (stop.stop_requested()) throw Cancelled();
  const QUrl base = baseURL();
  QNetworkRequest req = request(base, QStringLiteral("chat/completions"), 300);
  req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  req.setRawHeader("Accept", "text/event-stream");
  const QJsonObject body{{QStringLiteral("model"), model},
                         {QStringLiteral("messages"), messagesJSON(messages)},
                         {QStringLiteral("temperature"), 0.25},
                         {QStringLiteral("stream"), true}};
  Reply reply(network_.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact)));
  QNetworkReply* raw = reply.get();
  raw->setReadBufferSize(std::min(limits_.maxStreamBytes + 1, BoundedReplyBody::kReadBufferBytes));
  ReplyProgress* progress = ReplyProgress::of(raw);
  // Ends before the reply: aborting finishes it, which wakes the wait below.
  const std::stop_callback aborting(stop, [raw] { raw->abort(); });
  // Wait for the head.
  while (!raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !raw->isFinished())
    co_await moreOf(*raw, *progress);
  // A stop aborts the reply, which also ends the loop above. It is tested before the status, or
  // the cancellation would be told as an unreachable server.
  if (stop.stop_requested()) throw Cancelled();
  const QVariant statusValue = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!statusValue.isValid()) {
    if (raw->error() != QNetworkReply::NoError) throw LMStudioError(LMStudioError::Case::unavailable);
    throw LMStudioError(LMStudioError::Case::invalidResponse);
  }
  const int status = statusValue.toInt();
  QByteArray pending;
  qint64 total = 0;
  // A bad status is not thrown at once: the loop still reads the body, since it may hold the
  // server's own explanation.
  bool rejected = status < 200 || status > 299;
  QByteArray rejectedText;
  // Lives outside the loop, so a CR at the end of one chunk and an LF at the start of the next
  // still count as one line end.
  bool previousCR = false;
  while (true) {
    const QByteArray chunk = readAvailable(*raw, qint64{64} * 1024);
    total += chunk.size();
    // Counts every byte received, line ends and rejected bodies included, while maxLineBytes stops
    // a single line that never ends.
    if (total > limits_.maxStreamBytes) throw LMStudioError(LMStudioError::Case::tooLarge);
    for (char c : chunk) {
      // A line ends at LF, CR or CR LF.
      if (c == '\n' && previousCR) {
        previousCR = false;
        continue;
      }
      previousCR = c == '\r';
      if (c != '\n' && c != '\r') {
        pending += c;
        if (pending.size() > limits_.maxLineBytes) throw LMStudioError(LMStudioError::Case::tooLarge);
        continue;
      }
      if (rejected) {
        // Line ends are not kept: a rejected body with the lines ab and cd is reported as abcd.
        rejectedText += pending;
      } else {
        const LMStudioStreamLine line = parseLMStudioStreamLine(pending);
        for (const QString& content : line.contents) {
          // One line can bring several contents, and piece() runs the caller's code, which may
          // request a stop, so the token is asked before each.
          if (stop.stop_requested()) throw Cancelled();
          piece(content);
        }
        // The end marker finishes the stream without waiting for the connection to close; Reply
        // stops whatever is left.
        if (line.done) co_return;
      }
      pending.clear();
    }
    // A turn takes at most 64 KiB. Buffered bytes go before the finished test, so a reply that has
    // already ended is still read out.
    if (raw->bytesAvailable() > 0) continue;
    if (raw->isFinished()) break;
    co_await moreOf(*raw, *progress);
  }
  // Asked before the error below, because the abort of a stop leaves an error on the reply too.
  if (stop.stop_requested()) throw Cancelled();
  // Comes before the error test: Qt also sets an error for statuses such as 404 or 500, and the
  // general "not reachable" would hide the server's text.
  if (rejected) {
    rejectedText += pending;
    throw LMStudioError(LMStudioError::Case::rejected, status, utf8OrEmpty(rejectedText));
  }
  if (raw->error() != QNetworkReply::NoError) throw LMStudioError(LMStudioError::Case::unavailable);
  // The last line may lack a line end and is parsed here. A stream that closes without the end
  // marker still counts as complete.
  if (!pending.isEmpty()) {
    const LMStudioStreamLine line = parseLMStudioStreamLine(pending);
    for (const QString& content : line.contents) piece(content);
  }
}

QCoro::Task<LMStudioToolCall> LMStudioService::requestToolCall(std::vector<LMStudioChatMessage> messages,
                                                               QJsonArray tools) {
  const QString model = co_await resolveModel();
  const QUrl base = baseURL();
  // Tries twice: "required" first, then "auto" if that was rejected or named no function. What
  // finish() throws, such as an unreachable server, ends the method without a second try.
  for (const QString& choice : {QStringLiteral("required"), QStringLiteral("auto")}) {
    const bool last = choice == QLatin1String("auto");
    QNetworkRequest req = request(base, QStringLiteral("chat/completions"), 60);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject body{
        {QStringLiteral("model"), model},   {QStringLiteral("messages"), messagesJSON(messages)},
        {QStringLiteral("tools"), tools},   {QStringLiteral("tool_choice"), choice},
        {QStringLiteral("temperature"), 0}, {QStringLiteral("stream"), false}};
    Reply reply(network_.post(req, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    const auto [status, answer] = co_await finish(reply.get(), limits_.maxAnswerBytes);
    if (status < 200 || status > 299) {
      if (last) throw LMStudioError(LMStudioError::Case::rejected, status, utf8OrEmpty(answer));
      continue;
    }
    const QJsonArray choices =
        QJsonDocument::fromJson(answer).object().value(QStringLiteral("choices")).toArray();
    // first() on an empty QJsonArray gives an undefined value, so a missing choice or call needs
    // no test of its own: it ends as a name that is not a string.
    const QJsonArray calls = choices.first()
                                 .toObject()
                                 .value(QStringLiteral("message"))
                                 .toObject()
                                 .value(QStringLiteral("tool_calls"))
                                 .toArray();
    // Only the first call counts; further ones in the same answer are ignored.
    const QJsonObject function = calls.first().toObject().value(QStringLiteral("function")).toObject();
    const QJsonValue name = function.value(QStringLiteral("name"));
    if (!name.isString()) {
      if (last) throw LMStudioError(LMStudioError::Case::noToolCall);
      continue;
    }
    const QJsonValue arguments = function.value(QStringLiteral("arguments"));
    // Arguments are expected as JSON text inside a string. Anything else, or none, becomes an
    // empty object, so the name is still returned.
    co_return LMStudioToolCall{name.toString(),
                               arguments.isString() ? arguments.toString() : QStringLiteral("{}")};
  }
  throw LMStudioError(LMStudioError::Case::noToolCall);
}

}  // namespace mivo

#include "LMStudioService.moc"
