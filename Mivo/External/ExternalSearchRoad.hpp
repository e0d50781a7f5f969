// ExternalSearchRoad: where the searches send an external route ("external/tmdb/search" and
// its query items): to the backend's route through the request layer in cloud mode, to the
// application's own ExternalMetadataService in self-host mode (the self-host server is never
// asked, so a lookup it passed here cannot come back). Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

class UserDefaults;
class V2DynamicAPI;
class ExternalMetadataService;

// The backend's answer of an external route: {"data": payload}. decodeV2 throws
// coding::JSONDecodingError for any other body, so the request layer fails it as decoding.
struct ExternalRouteEnvelope {
  nlohmann::json data;
  static ExternalRouteEnvelope decodeV2(const QByteArray& body);
};

class ExternalSearchRoad {
 public:
  ExternalSearchRoad(UserDefaults& defaults, V2DynamicAPI& api, ExternalMetadataService& lookup)
      : defaults_(defaults), api_(api), lookup_(lookup) {}

  // The answer's payload (the "data" member of the backend's envelope). Failures of either road
  // reach the caller unchanged.
  QCoro::Task<nlohmann::json> get(QString routePath, V2QueryItems items);
  // The lookup path of a route: leading slashes and the first nine characters ("external/") cut.
  static QString lookupPath(const QString& routePath);

  ExternalMetadataService& lookup() { return lookup_; }

 private:
  UserDefaults& defaults_;
  V2DynamicAPI& api_;
  ExternalMetadataService& lookup_;
};

}  // namespace mivo
