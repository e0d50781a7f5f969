/*
 * Fetches the statistics and turns the loosely typed reply into InsightsData, answering none for a
 * reply of another shape and letting a failed request throw.
 */
#include "Reflect/ReflectInsights.hpp"

#include <QJsonDocument>
#include <nlohmann/json.hpp>

#include "Data/V2DynamicAPI.hpp"

namespace mivo {

std::optional<InsightsData> readInsights(const QVariant& body) {
  // The reply is written out as text and parsed again because the decoder takes nlohmann JSON
  // while the client answers in Qt's types. A list, a plain value or an empty reply is not an
  // object and stops at the next check.
  const QJsonDocument document = QJsonDocument::fromVariant(body);
  if (!document.isObject()) return std::nullopt;
  const QByteArray bytes = document.toJson(QJsonDocument::Compact);
  const nlohmann::json json =
      nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  try {
    return InsightsData::decode(json);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

QCoro::Task<std::optional<InsightsData>> fetchInsights(V2DynamicAPI& api) {
  const QVariant body = co_await api.get(QStringLiteral("insights"));
  std::optional<InsightsData> insights = readInsights(body);
  co_return insights;
}

}  // namespace mivo
