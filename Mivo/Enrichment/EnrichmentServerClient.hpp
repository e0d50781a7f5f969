// The enrichment worker's requests over the application's v2 request layer: JSON GETs read
// as they stream under a cap fitted to their "limit" (saves for the list, change entries for the
// change feed), PATCHes through the core's offline outbox as the application's own writes (a
// refusal of one queued is not told as the user's), media uploads through the media upload
// API, and a stored media object's bytes (at most answer_budget::kMediaObject) through its signed
// read URL (the pinned session in self-host mode). Main thread, like the client.
#pragma once

#include "Data/V2MediaUploadAPI.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "Enrichment/EnrichmentPorts.hpp"

namespace mivo {

class EnrichmentServerClient : public EnrichmentServer {
 public:
  explicit EnrichmentServerClient(V2ProductionAPIClient& client);

  QCoro::Task<QJsonValue> getJSON(QString path, EnrichmentQuery query) override;
  QCoro::Task<void> patch(QString path, QJsonObject body) override;
  QCoro::Task<QString> uploadMedia(QByteArray bytes, QString mimeType, QString role,
                                   std::optional<qint64> durationMs) override;
  QCoro::Task<QByteArray> mediaBytes(QString mediaID) override;
  std::optional<QString> serverHost() const override;

 private:
  V2ProductionAPIClient& client_;
  V2MediaUploadAPI uploads_;
};

}  // namespace mivo
