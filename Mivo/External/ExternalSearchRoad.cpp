#include "External/ExternalSearchRoad.hpp"

#include "Bookmarks/UntypedAnswers.hpp"
#include "Data/BackendMode.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "External/ExternalMetadataService.hpp"

namespace mivo {

QString ExternalSearchRoad::lookupPath(const QString& routePath) {
  qsizetype start = 0;
  while (start < routePath.size() && routePath[start] == QLatin1Char('/')) ++start;
  return routePath.mid(start + 9);
}

QCoro::Task<nlohmann::json> ExternalSearchRoad::get(QString routePath, V2QueryItems items) {
  if (isSelfHostedBackend(defaults_)) {
    ExternalQuery query;
    for (const auto& [name, value] : items)
      if (value && !query.contains(name)) query.insert(name, *value);
    co_return co_await lookup_.lookup(lookupPath(routePath), query);
  }
  const QVariant answer = co_await api_.get(routePath, items);
  co_return answerJSON(answer);
}

}  // namespace mivo
