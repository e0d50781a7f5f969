// V2ProfileDataAPI: the typed client of the records that belong to the signed-in account:
// picks, plans and notes (list, create, patch), and the account calls: provisioning, the age
// and consent answer, the profile settings (through the offline mutation path) and the record
// of the chosen backend. Creations carry one idempotency key per user action, so a caller that
// retries an action passes its key again. Holds only the request clients; call from the
// client's (main) thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <exception>
#include <optional>
#include <vector>

#include "Data/BackendMode.hpp"
#include "Data/Note.hpp"
#include "Data/ServiceError.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProductionAPIClient.hpp"
#include "Data/V2ProfileRecords.hpp"

namespace mivo {

class V2ProfileDataError : public ServiceError {
 public:
  enum class Case { invalidResponse, notAuthenticated };
  static V2ProfileDataError invalidResponse(const QString& what, V2Server server = V2Server::cloud) {
    return {Case::invalidResponse, what, server};
  }
  static V2ProfileDataError notAuthenticated(V2Server server = V2Server::cloud) {
    return {Case::notAuthenticated, {}, server};
  }
  Case errorCase() const { return case_; }
  const QString& payload() const { return payload_; }
  QString localizedDescription() const { return QString::fromStdString(text_); }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  V2ProfileDataError(Case c, QString payload, V2Server server);
  Case case_;
  QString payload_;
  std::string text_;
};

struct V2ProfileNotesPage {
  std::vector<Note> notes;
  std::optional<QString> nextCursor;
};

class V2ProfileDataAPI {
 public:
  V2ProfileDataAPI(V2DynamicAPI& api, V2ProductionAPIClient& client) : api_(api), client_(client) {}

  QCoro::Task<std::vector<VornPick>> picks(int limit);
  QCoro::Task<std::vector<Plan>> plans(int limit);
  QCoro::Task<VornPick> createPick(QString title, std::optional<QString> description, QString emoji,
                                   std::optional<QString> category, bool isPublic, bool isSealed,
                                   QStringList bookmarkIds,
                                   std::optional<QString> clientRequestId = std::nullopt);
  // Notes carry the profile's account as their owner.
  QCoro::Task<std::vector<Note>> notes(int limit, bool includeArchived);
  // One page of notes from `cursor` (the first page without one) and the next page's cursor.
  QCoro::Task<V2ProfileNotesPage> notesPage(int limit, bool includeArchived, std::optional<QString> cursor);
  QCoro::Task<Note> createNote(QString title, QString body, QStringList tags,
                               QMap<QString, QString> properties, std::vector<LinkRef> outgoingLinks,
                               std::optional<QString> icon, bool pinned,
                               std::optional<QString> clientRequestId = std::nullopt);
  QCoro::Task<Note> updateNote(QString id, QVariantMap fields);

  // Never fails; cloud backend only.
  QCoro::Task<void> provisionAccount();
  QCoro::Task<QVariantMap> submitAgeConsent(int birthYear, QString region, bool analyticsConsent);
  QCoro::Task<void> updateProfileSettings(std::optional<bool> analyticsConsent,
                                          std::optional<bool> discoverFeedEnabled);
  QCoro::Task<void> updateBackendMode(MivoBackendMode mode);
  // Never fails; cloud backend only.
  QCoro::Task<void> recordBackendMode(MivoBackendMode mode);

  // The account that owns notes; throws V2ProfileDataError::notAuthenticated.
  QCoro::Task<QString> profileAccountID();

 private:
  V2DynamicAPI& api_;
  V2ProductionAPIClient& client_;
};

}  // namespace mivo
