// V2ProductionAPIClient: every authenticated request of the application to the v2 API. Builds
// the URL under the current base URL (each path piece percent-encoded as one segment), adds
// the bearer credential and the client headers, sends through QNetworkAccessManager (pinning
// the self-host certificate in the TLS handshake), retries an idempotent request once after a
// 401 or 403, ends the session on "device_session_revoked", and decodes the answer, read as it
// streams under the request's byte cap (a page's fitted to its "limit", see answerCapFor). Also the
// bridge of offline mutations to the core's outbox. In self-host mode it notices when the server
// stops answering, asks it every few seconds until it answers again and then says so.
// Lives on the main thread; blocking work (keychain, core calls) runs on its thread pool.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Data/BackendMode.hpp"
#include "Data/BackgroundWrites.hpp"
#include "Data/CoreClientFactory.hpp"
#include "Data/OffMain.hpp"
#include "Data/RecordWrite.hpp"
#include "Data/V2Errors.hpp"
#include "Data/V2ResponseDecoding.hpp"
#include "MivoCore/Records.hpp"
#include "mivo_base/answer_budget.hpp"

namespace mivo {

class QueuedEdits;
template <class T>
class SharedRun;

using V2QueryItems = QList<QPair<QString, std::optional<QString>>>;

struct V2AuthenticatedRequest {
  QNetworkRequest request;
  QByteArray method;
  std::optional<QByteArray> body;
  QString uid;
  // The most bytes the answer may hold; past it the reply is cut off (responseTooLarge).
  qint64 maxResponseBytes = static_cast<qint64>(mivo_base::answer_budget::kOneRecord);
};

struct V2RawAnswer {
  int status = 0;
  QByteArray body;
  V2Server server = V2Server::cloud;  // where the answer came from, for the failure's text
  std::optional<QDateTime> date;      // the server's clock, from its "Date" header
};

struct V2Credential {
  QString uid;
  QString token;
};

class V2ProductionAPIClient : public QObject {
  Q_OBJECT
 public:
  static constexpr int kRequestTimeoutSeconds = 20;
  // The user's own server on this machine answers at once or not at all (stopped, frozen): a
  // request to a loopback address that has no time limit of its own fails after this long
  // without a byte.
  static constexpr int kLoopbackRequestTimeoutSeconds = 5;
  // How often an unreachable self-host server is asked whether it answers again.
  static constexpr int kReachabilityProbeMs = 3000;

  V2ProductionAPIClient(BackendContext context, CoreClientFactory& cores, QThreadPool& pool,
                        QString bundleVersion, QObject* parent = nullptr);
  ~V2ProductionAPIClient() override;

  // A path relative to the API base from its segments, each percent-encoded whole ("/", "%",
  // "?" and "#" stay inside it). Every path holding an id is built here; the result goes to
  // makeURL or to the core's outbox. Throws invalidURL for an empty segment or one of dots only.
  template <class... Segments>
  static QString pathOf(const Segments&... segments) {
    QString path;
    (appendSegment(path, QString(segments)), ...);
    return path;
  }
  // Throws V2ProductionAPIError (invalidURL, serverNotRunning). `path` is a fixed path or one
  // built by pathOf.
  QUrl makeURL(const QString& path, const V2QueryItems& query = {}) const;
  // The bearer credential of a request. In self-host mode the pairing token read from the
  // keychain serves the requests of the next kSelfHostTokenReuseMs too (a burst of requests, an
  // import's, reads the keychain once); `forceRefresh` (a request answered 401) reads it again.
  static constexpr int kSelfHostTokenReuseMs = 2000;
  QCoro::Task<V2Credential> credential(bool forceRefresh, std::optional<QString> expectedUID);

  // The byte cap of an answer to `query`: a page of its "limit" items of `item`, else one record.
  static qint64 answerCapFor(const V2QueryItems& query,
                             mivo_base::answer_budget::Item item = mivo_base::answer_budget::Item::other);

  // `maxResponseBytes`: the answer's cap when the request knows better than answerCapFor.
  template <class T>
  QCoro::Task<T> get(QString path, V2QueryItems query = {},
                     std::optional<qint64> maxResponseBytes = std::nullopt) {
    auto request = co_await buildRequest("GET", path, query, std::nullopt, std::nullopt, std::nullopt);
    if (maxResponseBytes) request.maxResponseBytes = *maxResponseBytes;
    co_return co_await perform<T>(std::move(request));
  }
  // Body: any value with `QByteArray encode() const` (thrown errors end the call before sending).
  template <class T, class Body>
  QCoro::Task<T> post(QString path, Body body, std::optional<QString> idempotencyKey = std::nullopt,
                      std::optional<int> timeoutSeconds = std::nullopt) {
    auto request = co_await buildRequest("POST", path, {}, body.encode(), idempotencyKey, timeoutSeconds);
    co_return co_await perform<T>(std::move(request));
  }
  template <class T, class Body>
  QCoro::Task<T> patch(QString path, Body body, std::optional<QString> idempotencyKey = std::nullopt) {
    auto request = co_await buildRequest("PATCH", path, {}, body.encode(), idempotencyKey, std::nullopt);
    co_return co_await perform<T>(std::move(request));
  }
  template <class T>
  QCoro::Task<T> del(QString path, std::optional<QString> idempotencyKey = std::nullopt) {
    auto request = co_await buildRequest("DELETE", path, {}, std::nullopt, idempotencyKey, std::nullopt);
    co_return co_await perform<T>(std::move(request));
  }
  // Answers at least this large are decoded on the pool: a page of a large library's saves would
  // hold the main thread for milliseconds.
  static constexpr qsizetype kDecodeOnPoolBytes = qsizetype{32} * 1024;
  template <class T>
  QCoro::Task<T> perform(V2AuthenticatedRequest request) {
    V2RawAnswer answer = co_await performRaw(std::move(request));
    if (answer.body.size() < kDecodeOnPoolBytes)
      co_return decodeResponse<T>(answer.body, answer.status, answer.server);
    auto decode = [body = std::move(answer.body), status = answer.status, server = answer.server] {
      return decodeResponse<T>(body, status, server);
    };
    co_return co_await offMain(pool_, std::move(decode));
  }

  // Sends with the 401/403 rules; answers the final HTTP status and body.
  QCoro::Task<V2RawAnswer> performRaw(V2AuthenticatedRequest request);
  // The server's clock (whole seconds) as its answer to GET "health" gives it; none when the
  // answer carries no date. Throws as a request does.
  QCoro::Task<std::optional<QDateTime>> serverDate();

  QString appVersionHeaderValue() const;
  // The server requests go to now: the user's own in self-host mode, else the cloud.
  V2Server server() const;
  static bool isIdempotentRequest(const V2AuthenticatedRequest& request);

  // Offline mutations through the core's outbox.
  // The signed-in account's id, read on the pool (the keychain may block); none when signed out.
  QCoro::Task<std::optional<QString>> currentAccount();
  // The same, telling an account the keychain could not tell (`known` false) apart from none;
  // in self-host mode at once from the pairing token this process last read or wrote.
  QCoro::Task<AccountRead> readAccount();
  // `origin` background: a write of the application's own (BackgroundWrites), whose refusal by a
  // later drain is logged, not told.
  QCoro::Task<MivoCore::FfiMutationOutcome> performCoreMutation(QString method, QString path,
                                                                std::optional<QVariantMap> body,
                                                                WriteOrigin origin = WriteOrigin::user);
  // Never throws; logs a failed or paused drain and tells how many mutations it left queued
  // (outboxDrained), the edits held for the server's return among them (QueuedEdits), which are
  // laid on their records once the outbox's queue went. Drains run one at a time, in the order
  // asked: one asked while another runs starts once that one has ended.
  QCoro::Task<void> drainCoreOutbox(std::optional<QString> expectedOwnerID = std::nullopt);
  // Whether a queued change the server refused is taken over: laid on the server's record as it is
  // now and sent again by the one that made it, so not lost. Asked for each change a drain drops,
  // as the drain ends and before mutationsRefused; kept while `owner` lives.
  using RefusalKeeper = std::function<bool(const MivoCore::FfiQueuedMutation&)>;
  void keepRefusals(const QObject* owner, RefusalKeeper keeper);
  // The edits held for a server that did not answer their read (writeEdited).
  QueuedEdits& queuedEdits() { return *queuedEdits_; }
  // This client as a write of an edited record reaches the server: reads that tell a server that
  // gave no answer (none) from one that refused, PATCHes through the core's outbox.
  RecordServer recordServer();

  // The quit, once the user's writes had their moment: every request under way, this client's
  // and the core's, ends now as a transport failure, and later ones fail so at once, so that a
  // server that does not answer holds nothing back (the outbox keeps what was written).
  void cutOff();
  // The same, each request ended before this returns, its awaiter resumed here: the owner of the
  // services that await this client's requests calls it while they all still exist.
  void endRequests();
  bool isCutOff() const { return cutOff_; }
  // In self-host mode: the last exchange got no answer, and `serverAnswersAgain` follows the next.
  bool isServerUnreachable() const { return serverUnreachable_; }

  // Requests go to this manager (tests may inspect it).
  QNetworkAccessManager& network() { return network_; }
  // What the typed endpoint clients share with this client.
  const BackendContext& context() const { return context_; }
  CoreClientFactory& cores() { return cores_; }
  QThreadPool& pool() { return pool_; }

 Q_SIGNALS:
  // Emitted (and handled) before the request that saw it fails.
  void accessRevoked(const QString& uid);
  void sessionExpired(const QString& uid);
  // A drain dropped `count` queued mutations of the user's that the server refused for good;
  // `takenOver` of them are sent again over the server's record (keepRefusals), the rest are lost.
  void mutationsRefused(quint32 count, quint32 takenOver = 0);
  // A drain of `ownerID`'s outbox ended with `left` mutations still queued or edits held (0: every
  // queued mutation and held edit left, sent or refused).
  void outboxDrained(const QString& ownerID, quint32 left);
  // In self-host mode, the server answered again after a request had failed to reach it.
  void serverAnswersAgain();

 private:
  // One drain of the outbox and then of the held edits; drainCoreOutbox runs them in turn.
  QCoro::Task<void> drainOnce(std::optional<QString> expectedOwnerID);
  static void appendSegment(QString& path, const QString& segment);
  static QByteArray encodeSegment(const QString& segment);
  QCoro::Task<V2AuthenticatedRequest> buildRequest(QByteArray method, QString path, V2QueryItems query,
                                                   std::optional<QByteArray> body,
                                                   std::optional<QString> idempotencyKey,
                                                   std::optional<int> timeoutSeconds);
  QCoro::Task<V2RawAnswer> send(const V2AuthenticatedRequest& request);
  // What the last self-host exchange showed: an answer, or none at all.
  void noteReachability(V2Server server, bool answered);
  // The record at `path`; none when the server gave no answer at all.
  QCoro::Task<std::optional<QVariantMap>> answeredRecord(QString path);
  // How many of `refused` a keeper takes over.
  quint32 takenOverOf(const std::vector<MivoCore::FfiQueuedMutation>& refused) const;
  void probeServer();
  // No request starts from now on, the core's exchanges included.
  void stopRequests();

  BackendContext context_;
  CoreClientFactory& cores_;
  QThreadPool& pool_;
  QString bundleVersion_;
  QNetworkAccessManager network_;
  bool serverUnreachable_ = false;
  bool cutOff_ = false;
  QPointer<QNetworkReply> probeReply_;
  QTimer probe_;
  std::optional<QString> selfHostToken_;
  QElapsedTimer selfHostTokenAge_;
  std::vector<std::pair<QPointer<const QObject>, RefusalKeeper>> refusalKeepers_;
  std::unique_ptr<QueuedEdits> queuedEdits_;
  std::shared_ptr<SharedRun<bool>> lastDrain_;  // the drain asked last; the next one waits for it
};

}  // namespace mivo
