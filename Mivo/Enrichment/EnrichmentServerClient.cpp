/*
 * Carries the worker's requests: JSON reads, patches and uploads go through the shared API client,
 * while stored media takes two requests, one for a read URL and one direct GET on that URL. The
 * client is held by reference and must outlive this object and its unfinished tasks. The
 * coroutines take their arguments by value, so these stay alive while a task is suspended.
 */
#include "Enrichment/EnrichmentServerClient.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "Data/BackendMode.hpp"
#include "Data/BoundedReplyBody.hpp"
#include "Data/NetworkReplyPtr.hpp"
#include "Data/PinnedSelfHostSession.hpp"
#include "Data/ReplyFinished.hpp"

namespace mivo {

namespace {

// The whole answer, not only its "data" member.
struct WholeAnswer {
  QJsonValue value;
  // A syntax error throws; a parsed object or array is kept whole, so callers name the "data"
  // member in their paths themselves.
  static WholeAnswer decodeV2(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) throw std::runtime_error("Unsupported JSON value");
    if (document.isObject()) return {document.object()};
    return {document.array()};
  }
};

}  // namespace

EnrichmentServerClient::EnrichmentServerClient(V2ProductionAPIClient& client)
    : client_(client), uploads_(client) {}

QCoro::Task<QJsonValue> EnrichmentServerClient::getJSON(QString path, EnrichmentQuery query) {
  V2QueryItems items;
  for (const auto& [name, value] : query) items.append({name, value});
  // The worker pages saves ("bookmarks") and the change feed ("sync/changes").
  const auto item = path.startsWith(QLatin1String("sync/")) ? mivo_base::answer_budget::Item::changeEntry
                                                            : mivo_base::answer_budget::Item::save;
  // The cap is worked out from the query items, so this must stay ahead of the call that moves
  // them away.
  const qint64 cap = V2ProductionAPIClient::answerCapFor(items, item);
  const WholeAnswer answer = co_await client_.get<WholeAnswer>(std::move(path), std::move(items), cap);
  co_return answer.value;
}

// Only the returned value is dropped; an exception still reaches the caller that awaits the task.
QCoro::Task<void> EnrichmentServerClient::patch(QString path, QJsonObject body) {
  (void)co_await client_.performCoreMutation(QStringLiteral("PATCH"), std::move(path), body.toVariantMap(),
                                             WriteOrigin::background);
}

QCoro::Task<QString> EnrichmentServerClient::uploadMedia(QByteArray bytes, QString mimeType, QString role,
                                                         std::optional<qint64> durationMs) {
  // A role text that is not recognised is uploaded as primary rather than refused.
  const auto parsed = V2MediaUploadAPI::roleFromRawValue(role);
  QString id = co_await uploads_.upload(std::move(bytes), std::move(mimeType),
                                        parsed.value_or(V2MediaUploadAPI::Role::primary), durationMs);
  co_return id;
}

QCoro::Task<QByteArray> EnrichmentServerClient::mediaBytes(QString mediaID) {
  const WholeAnswer answer =
      co_await client_.get<WholeAnswer>(QStringLiteral("media/") + mediaID + QStringLiteral("/read-url"));
  const auto text = jsonTrimmedString(jsonMember(answer.value, QStringLiteral("data.readUrl")));
  const QUrl url(text.value_or(QString()), QUrl::StrictMode);
  // A relative link such as "/media/1" has no scheme and is refused here, as is a missing or
  // malformed one.
  if (!text || !url.isValid() || url.scheme().isEmpty())
    throw SelfHostEnrichmentError(SelfHostEnrichmentError::Kind::mediaUnavailable);
  QNetworkRequest request(url);
  // In milliseconds, and counted while no bytes move, so a slow but steady download may take
  // longer than 20 seconds.
  request.setTransferTimeout(20000);
  const UserDefaults& defaults = client_.context().defaults;
  // The request is prepared before it is sent, and the guard can be attached only once the reply
  // exists.
  const bool pinned = preparePinnedRequest(request, defaults);
  NetworkReplyPtr reply(client_.network().get(request));
  if (pinned) guardPinnedReply(reply.get(), defaults);
  // Set up before the wait so that the limit applies while bytes arrive. It is declared after the
  // reply and so destroyed before it.
  BoundedReplyBody body(*reply, static_cast<qint64>(mivo_base::answer_budget::kMediaObject));
  co_await replyFinished(reply.get());
  // Tested first, so an oversized body is reported as such whatever status or network error came
  // with it.
  if (body.tooLarge())
    throw V2ProductionAPIError::simple(V2ProductionAPIError::Case::responseTooLarge, client_.server());
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Status 0 means that no HTTP answer arrived, and the network's own error text is thrown. A 404
  // also sets an error on the reply, but has a status and so falls through to mediaUnavailable.
  if (reply->error() != QNetworkReply::NoError && status == 0)
    throw std::runtime_error(reply->errorString().toStdString());
  if (status < 200 || status > 299)
    throw SelfHostEnrichmentError(SelfHostEnrichmentError::Kind::mediaUnavailable);
  co_return body.take();
}

std::optional<QString> EnrichmentServerClient::serverHost() const {
  const auto base = resolvedAPIBaseURL(client_.context().defaults);
  if (!base || base->host().isEmpty()) return std::nullopt;
  return base->host();
}

}  // namespace mivo
