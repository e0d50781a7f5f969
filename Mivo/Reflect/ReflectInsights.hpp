// The library statistics of the backend in use: a GET of the v2 path "insights" read as
// InsightsData. Call from the request client's (main) thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <optional>

#include "Library/ExploreCategory.hpp"

namespace mivo {

class V2DynamicAPI;

// Throws the request's failure; none when the answer is not a JSON object or does not read.
QCoro::Task<std::optional<InsightsData>> fetchInsights(V2DynamicAPI& api);
// None when `body` is not an object of the statistics' shape.
std::optional<InsightsData> readInsights(const QVariant& body);

}  // namespace mivo
