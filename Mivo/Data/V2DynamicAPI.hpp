// V2DynamicAPI: the untyped layer over V2ProductionAPIClient for endpoints without records of
// their own. Bodies are maps of loosely typed values (QVariant); answers are the body's JSON as
// QVariant (maps, lists, texts, doubles, Booleans, null), reduced to its "data" member when it
// has one (`getPage` keeps the root's paging cursor too). A GET naming a "limit" is a page: its answer is
// read under a page's byte cap, and a list in it holding more than the limit fails it (PagingOverflow,
// Data/PagingRule.hpp). Holds only the client; same thread rules as the client.
#pragma once

#include <qcoro/qcorotask.h>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

class V2DynamicAPI {
 public:
  explicit V2DynamicAPI(V2ProductionAPIClient& client) : client_(client) {}
  V2ProductionAPIClient& client() const { return client_; }

  QCoro::Task<QVariant> get(QString path, V2QueryItems query = {});
  // One page of a paged list: the answer as `get` reduces it, and the root's "paging" member:
  // whether there is one, and its "nextCursor" (none when absent, empty or not a text).
  struct Page {
    QVariant value;
    bool paged = false;
    std::optional<QString> nextCursor;
  };
  QCoro::Task<Page> getPage(QString path, V2QueryItems query);
  // A body value without a JSON form throws V2DynamicAPIError before anything is sent.
  QCoro::Task<QVariant> post(QString path, QVariantMap body,
                             std::optional<QString> idempotencyKey = std::nullopt,
                             std::optional<int> timeoutSeconds = std::nullopt);
  QCoro::Task<QVariant> patch(QString path, QVariantMap body,
                              std::optional<QString> idempotencyKey = std::nullopt);

  static V2JSONObjectRequest convertBody(const QVariantMap& body);

 private:
  V2ProductionAPIClient& client_;
};

}  // namespace mivo
