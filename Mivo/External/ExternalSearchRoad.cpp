/*
 * Picks one of two roads on each call by the backend mode: the local lookup service, which takes a
 * shortened path and a flat query, or the API client, whose envelope decodeV2 removes so that the
 * caller gets the bare payload.
 */
#include "External/ExternalSearchRoad.hpp"

#include "Data/BackendMode.hpp"
#include "Data/JSONCoding.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "External/ExternalMetadataService.hpp"

namespace mivo {

ExternalRouteEnvelope ExternalRouteEnvelope::decodeV2(const QByteArray& body) {
  const nlohmann::json value = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
  if (value.is_discarded()) coding::dataCorrupted({}, QStringLiteral("The answer is not JSON."));
  const coding::ObjectReader reader(value, {});
  if (!reader.json().contains("data")) coding::keyNotFound({}, "data");
  return {reader.json().at("data")};
}

QString ExternalSearchRoad::lookupPath(const QString& routePath) {
  qsizetype start = 0;
  while (start < routePath.size() && routePath[start] == QLatin1Char('/')) ++start;
  // "/external/tmdb/search" has start 1, so mid(10) gives "tmdb/search".
  return routePath.mid(start + 9);
}

QCoro::Task<nlohmann::json> ExternalSearchRoad::get(QString routePath, V2QueryItems items) {
  if (isSelfHostedBackend(defaults_)) {
    ExternalQuery query;
    // Items without a value are dropped, and of a repeated name the first value stays.
    for (const auto& [name, value] : items)
      if (value && !query.contains(name)) query.insert(name, *value);
    co_return co_await lookup_.lookup(lookupPath(routePath), query);
  }
  ExternalRouteEnvelope answer = co_await api_.client().get<ExternalRouteEnvelope>(routePath, items);
  nlohmann::json payload = std::move(answer.data);
  co_return payload;
}

}  // namespace mivo
