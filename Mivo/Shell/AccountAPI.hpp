// AccountAPI: the account endpoints the shell calls through the authenticated request layer
// (current backend's base URL, bearer token, client headers). Answers are untyped JSON
// reduced to their "data" member; failures throw V2ProductionAPIError. Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

#include "Data/EditedRecordWrite.hpp"
#include "Data/RecordEdit.hpp"
#include "Data/V2ProfileRecords.hpp"

namespace mivo {

class V2DynamicAPI;
class V2ProductionAPIClient;

class AccountAPI {
 public:
  virtual ~AccountAPI() = default;
  virtual QCoro::Task<QVariant> get(QString path) = 0;
  virtual QCoro::Task<QVariant> post(QString path, QVariantMap body,
                                     std::optional<QString> idempotencyKey) = 0;
  // The edit of the record at `route` written over the server's copy (writeEdited), through the
  // offline mutation path: queued when the backend cannot be reached.
  virtual QCoro::Task<void> patchEdited(RecordRoute route, RecordEdit edit) = 0;
};

class V2AccountAPI : public AccountAPI {
 public:
  V2AccountAPI(V2DynamicAPI& dynamic, V2ProductionAPIClient& client) : dynamic_(dynamic), client_(client) {}
  QCoro::Task<QVariant> get(QString path) override;
  QCoro::Task<QVariant> post(QString path, QVariantMap body, std::optional<QString> idempotencyKey) override;
  QCoro::Task<void> patchEdited(RecordRoute route, RecordEdit edit) override;

 private:
  V2DynamicAPI& dynamic_;
  V2ProductionAPIClient& client_;
};

}  // namespace mivo
