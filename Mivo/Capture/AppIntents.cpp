/*
 * Carries one request from a short-lived process to the running instance and its answer back. The
 * sending side goes through runAppIntentCommandLine: parse reads the arguments, and handOver
 * encodes the request, sends it over the socket and turns the answer into output and an exit
 * status. The receiving side is AppIntents, where a line passes from answer through start and run
 * to perform, and run encodes the outcome. The sides share the encode and decode pairs, so a
 * change to a JSON key or a kind's name must suit both. Lines that arrive before setReady are
 * queued and then started in order of arrival.
 */
#include "Capture/AppIntents.hpp"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>
#include <cstdio>
#include <exception>

#include "Bookmarks/BookmarkAsk.hpp"
#include "Bookmarks/BookmarkSearch.hpp"
#include "Bookmarks/BookmarkWrites.hpp"
#include "Data/CountText.hpp"
#include "Data/FailureSentence.hpp"
#include "Shell/SingleInstanceGuard.hpp"

namespace mivo {

namespace {

constexpr std::size_t kListedResults = 5;
// A freshly started instance needs a while before it listens; an answer (an ask) may take minutes.
constexpr int kStartWaitMs = 60000;
constexpr int kAnswerWaitMs = 300000;
// The single-instance socket takes lines of at most 8 KiB.
constexpr qsizetype kLongestRequest = 8000;

struct KindName {
  AppIntentRequest::Kind kind;
  const char* name;
};
// The same names serve as the command line's first word and as the JSON value of "intent". A new
// kind needs a row here: without one nameOf has no name to encode and decode turns the request
// away.
constexpr KindName kKinds[] = {{AppIntentRequest::Kind::saveURL, "save-url"},
                               {AppIntentRequest::Kind::search, "search"},
                               {AppIntentRequest::Kind::ask, "ask"},
                               {AppIntentRequest::Kind::open, "open"}};

std::optional<AppIntentRequest::Kind> kindNamed(const QString& name) {
  for (const KindName& entry : kKinds)
    if (name == QLatin1String(entry.name)) return entry.kind;
  return std::nullopt;
}

QString nameOf(AppIntentRequest::Kind kind) {
  for (const KindName& entry : kKinds)
    if (entry.kind == kind) return QString::fromLatin1(entry.name);
  return {};
}

std::optional<QJsonObject> objectOf(const QByteArray& line) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(line, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

// An intent without a request is how runAppIntentCommandLine recognises a usage error, which it
// prints and ends with status 2.
AppIntentCommandLine failure(QString error) { return {true, std::nullopt, std::move(error)}; }

}  // namespace

// Compact JSON escapes line breaks inside the texts, so a note of several lines still travels as
// one line.
QByteArray AppIntentRequest::encode() const {
  QJsonObject object{{QStringLiteral("intent"), nameOf(kind)}, {QStringLiteral("text"), text}};
  if (note) object.insert(QStringLiteral("note"), *note);
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<AppIntentRequest> AppIntentRequest::decode(const QByteArray& line) {
  const auto object = objectOf(line);
  if (!object) return std::nullopt;
  const auto kind = kindNamed(object->value(QStringLiteral("intent")).toString());
  const QJsonValue text = object->value(QStringLiteral("text"));
  const QJsonValue note = object->value(QStringLiteral("note"));
  // A missing note reads as undefined and is accepted; a null or a number is not. An "intent" that
  // is no string becomes an empty name, which matches no kind.
  if (!kind || !text.isString() || !(note.isUndefined() || note.isString())) return std::nullopt;
  AppIntentRequest request{*kind, text.toString(), std::nullopt};
  if (note.isString()) request.note = note.toString();
  if (request.kind != Kind::open && request.text.isEmpty()) return std::nullopt;
  return request;
}

AppIntentCommandLine AppIntentCommandLine::parse(const QStringList& arguments) {
  if (arguments.isEmpty()) return {};
  const auto kind = kindNamed(arguments.first());
  // Only the first word decides whether this is an intent; the default result leaves the arguments
  // to the application's ordinary start.
  if (!kind) return {};
  const QStringList rest = arguments.mid(1);
  using Kind = AppIntentRequest::Kind;
  switch (*kind) {
    case Kind::open:
      if (!rest.isEmpty()) return failure(QStringLiteral("open takes no arguments."));
      return {true, AppIntentRequest{Kind::open, {}, std::nullopt}, {}};
    case Kind::saveURL: {
      QString url;
      std::optional<QString> note;
      // The note may stand before or after the URL. For `--note later LINK`, i = 0 takes "later"
      // through the inner ++i, and the loop goes on at i = 2 with LINK. The word after --note is
      // taken as it is, even if it starts with "--"; a second URL ends in the error branch.
      for (qsizetype i = 0; i < rest.size(); ++i) {
        if (rest[i] == QLatin1String("--note")) {
          if (note || i + 1 >= rest.size()) return failure(QStringLiteral("--note takes one text."));
          note = rest[++i];
        } else if (url.isEmpty() && !rest[i].startsWith(QLatin1String("--"))) {
          url = rest[i];
        } else {
          return failure(QStringLiteral("Unexpected argument: %1").arg(rest[i]));
        }
      }
      if (url.isEmpty()) return failure(QStringLiteral("save-url needs a URL."));
      return {true, AppIntentRequest{Kind::saveURL, url, note}, {}};
    }
    case Kind::search:
    case Kind::ask: {
      // The words of an unquoted query or question are joined as typed.
      const QString text = rest.join(QLatin1Char(' '));
      // Trimming serves this test only; the text handed over keeps its spaces.
      if (text.trimmed().isEmpty())
        return failure(*kind == Kind::search ? QStringLiteral("search needs a query.")
                                             : QStringLiteral("ask needs a question."));
      return {true, AppIntentRequest{*kind, text, std::nullopt}, {}};
    }
  }
  return {};
}

QString AppIntentCommandLine::usage() {
  return QStringLiteral(
      "Usage: Mivo save-url URL [--note NOTE]\n"
      "       Mivo search QUERY\n"
      "       Mivo ask QUESTION\n"
      "       Mivo open\n");
}

QByteArray AppIntentAnswer::encode() const {
  return QJsonDocument(QJsonObject{{QStringLiteral("ok"), ok}, {QStringLiteral("text"), text}})
      .toJson(QJsonDocument::Compact);
}

std::optional<AppIntentAnswer> AppIntentAnswer::decode(const QByteArray& line) {
  const auto object = objectOf(line);
  if (!object) return std::nullopt;
  const QJsonValue ok = object->value(QStringLiteral("ok"));
  const QJsonValue text = object->value(QStringLiteral("text"));
  if (!ok.isBool() || !text.isString()) return std::nullopt;
  return AppIntentAnswer{ok.toBool(), text.toString()};
}

QString savedURLText(const QString& bookmarkID) {
  return QStringLiteral("Saved! Bookmark ID: ") + bookmarkID;
}

// The heading counts everything found while the list stops at kListedResults: 8 bookmarks give a
// count of 8 and five titles. The count is filled in before the titles are appended, so a title
// containing "%1" stays as it is.
QString searchResultText(const QString& query, const std::vector<Bookmark>& found) {
  if (found.empty()) return QStringLiteral("No bookmarks found for '") + query + QLatin1Char('\'');
  QStringList lines;
  for (std::size_t i = 0; i < found.size() && i < kListedResults; ++i)
    lines << QStringLiteral("\u2022 ") + found[i].displayTitle();
  return QStringLiteral("Found %1 bookmarks:\n").arg(countText(std::ssize(found))) +
         lines.join(QLatin1Char('\n'));
}

namespace {

// Connects and drops the connection without sending anything; it blocks for at most a second.
bool listening(const QString& socketPath) {
  QLocalSocket probe;
  probe.connectToServer(socketPath);
  const bool connected = probe.waitForConnected(1000);
  probe.abort();
  return connected;
}

void print(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
  // The usage text already ends in a line break, so it gets no second one.
  if (!bytes.endsWith('\n')) std::fputc('\n', stream);
  std::fflush(stream);
}

int handOver(const QString& socketPath, const AppIntentRequest& request,
             const std::function<bool()>& startInstance) {
  // The limit applies to encoded bytes, not characters: 2700 characters of three UTF-8 bytes each
  // make 8100 bytes and are refused. Testing this first keeps a request that cannot be sent from
  // starting an instance.
  if (request.encode().size() > kLongestRequest) {
    print(stderr, QStringLiteral("The request is too long."));
    return 2;
  }
  if (!listening(socketPath)) {
    if (!startInstance || !startInstance()) {
      print(stderr, QStringLiteral("Mivo could not be started."));
      return 1;
    }
    const QDeadlineTimer deadline(kStartWaitMs);
    // The deadline is looked at only after a failed probe. With a probe of up to 1 s and a pause
    // of 100 ms, the wait can overrun kStartWaitMs by about a second.
    while (!listening(socketPath)) {
      if (deadline.hasExpired()) {
        print(stderr, QStringLiteral("Mivo did not start in time."));
        return 1;
      }
      QThread::msleep(100);
    }
  }
  const auto line = InstanceActivationChannel::requestIntent(socketPath, request.encode(), kAnswerWaitMs);
  // No line and a line that does not decode end in the same message and status 1.
  const auto answer = line ? AppIntentAnswer::decode(*line) : std::nullopt;
  if (!answer) {
    print(stderr, QStringLiteral("Mivo did not answer."));
    return 1;
  }
  if (!answer->text.isEmpty()) print(answer->ok ? stdout : stderr, answer->text);
  return answer->ok ? 0 : 1;
}

}  // namespace

std::optional<int> runAppIntentCommandLine(const QStringList& arguments, const SingleInstanceGuard& guard,
                                           const std::function<bool()>& startInstance) {
  const AppIntentCommandLine read = AppIntentCommandLine::parse(arguments);
  if (!read.isIntent) return std::nullopt;
  if (!read.request) {
    print(stderr, read.error + QLatin1Char('\n') + AppIntentCommandLine::usage());
    return 2;
  }
  // An `open` with extra words has already ended above as a usage error.
  if (read.request->kind == AppIntentRequest::Kind::open) return std::nullopt;
  // With no instance listening a background start answers; this process never becomes it.
  return handOver(guard.socketPath(), *read.request, startInstance);
}

// Saves holds references, so the three parts must outlive this object and the actions still
// running on them.
AppIntents::AppIntents(Saves saves, std::function<void()> openWindow, QObject* parent)
    : QObject(parent), saves_(saves), openWindow_(std::move(openWindow)) {}

void AppIntents::setReady() {
  if (ready_) return;
  ready_ = true;
  // ready_ is already set and the queue moved out before the first start, so a request that
  // arrives during the loop starts at once and cannot change the vector being walked.
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& [request, reply] : waiting) start(request, std::move(reply));
}

void AppIntents::answer(const QByteArray& request, std::function<void(QByteArray)> reply) {
  if (!ready_) {
    waiting_.emplace_back(request, std::move(reply));
    return;
  }
  start(request, std::move(reply));
}

void AppIntents::start(const QByteArray& line, std::function<void(QByteArray)> reply) {
  const auto request = AppIntentRequest::decode(line);
  if (!request) {
    // An unreadable line is answered too, so the sender need not wait for its timeout.
    reply(AppIntentAnswer{false, QStringLiteral("Unreadable request.")}.encode());
    return;
  }
  // A QCoro task begins running at the call, and dropping its handle here does not cancel it. The
  // coroutine outlives this function, which is why run takes the request and the reply by value.
  auto running = run(*request, std::move(reply));
}

QCoro::Task<void> AppIntents::run(AppIntentRequest request, std::function<void(QByteArray)> reply) {
  AppIntentAnswer answer;
  try {
    answer = {true, co_await perform(std::move(request))};
  } catch (const std::exception& error) {
    // Nothing awaits run, so an exception has to become an answer here; the reply below then
    // serves success and failure alike.
    answer = {false, failureSentence(error)};
  }
  reply(answer.encode());
}

QCoro::Task<QString> AppIntents::perform(AppIntentRequest request) {
  using Kind = AppIntentRequest::Kind;
  switch (request.kind) {
    case Kind::saveURL:
      co_return savedURLText(co_await saves_.writes.createBookmark(request.text, request.note));
    case Kind::search:
      // The query is needed again after the search has been awaited; it is still there because the
      // coroutine owns its request.
      co_return searchResultText(request.text, co_await saves_.search.searchBookmarks(request.text));
    case Kind::ask:
      co_return (co_await saves_.ask.askWithSourceBookmarks(request.text, std::nullopt)).answer;
    case Kind::open:
      // Without a window callback the action still succeeds. Its empty text makes handOver print
      // nothing.
      if (openWindow_) openWindow_();
      co_return QString();
  }
  co_return QString();
}

}  // namespace mivo
