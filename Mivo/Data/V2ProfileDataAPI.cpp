/*
 * Sends the profile requests as coroutines and turns the answers into records. Picks and plans go
 * through the dynamic client and are read from loose JSON, where an entry that cannot be read is
 * dropped. Notes go through the typed client and are then stamped with the account from
 * profileAccountID, which is resolved before the request is sent, so a missing account stops the
 * call early. Request failures reach the caller except in provisionAccount and recordBackendMode,
 * which log them.
 */
#include "Data/V2ProfileDataAPI.hpp"
#include "Data/FailureSentence.hpp"

#include "Data/PagingRule.hpp"

#include <QUrl>
#include <QUuid>

#include "Data/AppLog.hpp"
#include "Data/CloudIdentity.hpp"
#include "Data/OffMain.hpp"

namespace mivo {

namespace {

// Each call gives a different key, so a retry counts as the same action only if the caller passes
// its earlier clientRequestId again.
QString newIdempotencyKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Gives an empty string when there is no cloud identity, where profileAccountID throws. Picks use
// it only as the fallback owner, so a missing user does not stop them from being read.
QString signedInUserID(const BackendContext& context) {
  if (!context.identity.isConfigured()) return {};
  return context.identity.currentUID().value_or(QString());
}

}  // namespace

// The text is built once and stored because what() returns a pointer into it. It must use
// payload_, since the parameter has already been moved from. For example, the payload "pick" with
// selfHost gives "The Mivo server returned an invalid pick."
V2ProfileDataError::V2ProfileDataError(Case c, QString payload, V2Server server)
    : case_(c), payload_(std::move(payload)) {
  const bool self = server == V2Server::selfHost;
  if (c == Case::notAuthenticated)
    text_ = self ? "This computer is not paired with the Mivo server." : "Sign in to use Mivo production.";
  else
    text_ = ((self ? QStringLiteral("The Mivo server returned an invalid ")
                   : QStringLiteral("Mivo production returned an invalid ")) +
             payload_ + QLatin1Char('.'))
                .toStdString();
}

// On a self-hosted backend the local account is looked up first, and if there is none the lookup
// falls through to the cloud identity. Only when both give nothing does it throw.
QCoro::Task<QString> V2ProfileDataAPI::profileAccountID() {
  const BackendContext context = client_.context();
  if (isSelfHostedBackend(context.defaults)) {
    // The lambda captures the context by value, so the work on the pool reads its own copy and not
    // this coroutine's variable.
    auto work = [context] { return currentAccountID(context); };
    if (const auto account = co_await offMain(client_.pool(), std::move(work))) co_return *account;
  }
  if (context.identity.isConfigured()) {
    if (const auto uid = context.identity.currentUID()) co_return *uid;
  }
  throw V2ProfileDataError::notAuthenticated(client_.server());
}

QCoro::Task<std::vector<VornPick>> V2ProfileDataAPI::picks(int limit) {
  V2QueryItems query;
  query.append({QStringLiteral("limit"), QString::number(limit)});
  const QVariant answer = co_await api_.get(QStringLiteral("picks"), query);
  // Read after the await, so the fallback owner is the user signed in when the answer arrived, not
  // when the request began.
  const QString owner = signedInUserID(client_.context());
  std::vector<VornPick> picks;
  for (const QVariant& object : jsonObjectArray(answer, {QStringLiteral("picks"), QStringLiteral("items")})) {
    // Entries without a text id and title are skipped, so the result can be shorter than the list
    // the server sent, and a short result does not prove that there are no more picks.
    if (auto pick = pickFromJSON(object.toMap(), owner)) picks.push_back(std::move(*pick));
  }
  co_return picks;
}

QCoro::Task<std::vector<Plan>> V2ProfileDataAPI::plans(int limit) {
  V2QueryItems query;
  query.append({QStringLiteral("limit"), QString::number(limit)});
  const QVariant answer = co_await api_.get(QStringLiteral("plans"), query);
  std::vector<Plan> plans;
  // The list may be the whole answer, sit under either key, or be wrapped in "data". An answer
  // with no such list gives an empty vector, not an error.
  for (const QVariant& object : jsonObjectArray(answer, {QStringLiteral("plans"), QStringLiteral("items")})) {
    if (auto plan = planFromJSON(object.toMap())) plans.push_back(std::move(*plan));
  }
  co_return plans;
}

QCoro::Task<VornPick> V2ProfileDataAPI::createPick(QString title, std::optional<QString> description,
                                                   QString emoji, std::optional<QString> category,
                                                   bool isPublic, bool isSealed, QStringList bookmarkIds,
                                                   std::optional<QString> clientRequestId) {
  // New picks are sent with an empty externalItems list; this method has no parameter for outside
  // items.
  QVariantMap body{{QStringLiteral("title"), title},
                   {QStringLiteral("emoji"), emoji},
                   {QStringLiteral("isPublic"), isPublic},
                   {QStringLiteral("isSealed"), isSealed},
                   {QStringLiteral("bookmarkIds"), bookmarkIds},
                   {QStringLiteral("externalItems"), QVariantList()}};
  // An absent description or category is left out of the body, while a present but empty string is
  // sent as it is.
  if (description) body.insert(QStringLiteral("description"), *description);
  if (category) body.insert(QStringLiteral("category"), *category);
  const QString key = clientRequestId.value_or(newIdempotencyKey());
  const QVariant answer = co_await api_.post(QStringLiteral("picks"), body, key);
  auto pick = pickFromJSON(jsonObject(answer, {QStringLiteral("pick")}), signedInUserID(client_.context()));
  // Thrown after the post has returned, so the server may already have created the pick. Repeating
  // the call with the same clientRequestId sends the same key.
  if (!pick) throw V2ProfileDataError::invalidResponse(QStringLiteral("pick"), client_.server());
  co_return std::move(*pick);
}

// Returns just the first page and drops its cursor; a caller that needs further notes has to use
// notesPage.
QCoro::Task<std::vector<Note>> V2ProfileDataAPI::notes(int limit, bool includeArchived) {
  V2ProfileNotesPage page = co_await notesPage(limit, includeArchived, std::nullopt);
  co_return std::move(page.notes);
}

QCoro::Task<V2ProfileNotesPage> V2ProfileDataAPI::notesPage(int limit, bool includeArchived,
                                                            std::optional<QString> cursor) {
  const QString account = co_await profileAccountID();
  V2QueryItems query;
  query.append({QStringLiteral("limit"), QString::number(limit)});
  query.append({QStringLiteral("includeArchived"),
                includeArchived ? QStringLiteral("true") : QStringLiteral("false")});
  if (cursor) query.append({QStringLiteral("cursor"), *cursor});
  // The cap is worked out from the query, so limit and the other items must be appended before
  // this line.
  const qint64 cap = V2ProductionAPIClient::answerCapFor(query, mivo_base::answer_budget::Item::record);
  V2NoteListResponseDTO answer =
      co_await client_.get<V2NoteListResponseDTO>(QStringLiteral("notes"), query, cap);
  // A negative limit is raised to 0 before the cast. Without that, -1 would become the largest
  // size_t and the page check would be given a huge bound.
  PageWalk::checkPage(answer.items.size(), static_cast<std::size_t>(std::max(limit, 0)),
                      QStringLiteral("notes"), client_.server());
  // The owner is set here from the resolved account and replaces whatever the decoder left in
  // userId.
  for (Note& note : answer.items) note.userId = account;
  V2ProfileNotesPage page{std::move(answer.items), std::move(answer.nextCursor)};
  co_return page;
}

QCoro::Task<Note> V2ProfileDataAPI::createNote(QString title, QString body, QStringList tags,
                                               QMap<QString, QString> properties,
                                               std::vector<LinkRef> outgoingLinks,
                                               std::optional<QString> icon, bool pinned,
                                               std::optional<QString> clientRequestId) {
  // Resolved first, so a caller without an account gets notAuthenticated before any note is
  // created.
  const QString account = co_await profileAccountID();
  QVariantMap propertyValues;
  for (auto it = properties.begin(); it != properties.end(); ++it)
    propertyValues.insert(it.key(), it.value());
  QVariantList links;
  for (const auto& link : outgoingLinks) {
    links.push_back(QVariantMap{{QStringLiteral("kind"), rawValue(link.kind)},
                                {QStringLiteral("targetId"), link.targetId},
                                {QStringLiteral("rawText"), link.rawText},
                                {QStringLiteral("displayTitle"), link.displayTitle}});
  }
  QVariantMap fields{{QStringLiteral("title"), title},         {QStringLiteral("body"), body},
                     {QStringLiteral("tags"), tags},           {QStringLiteral("properties"), propertyValues},
                     {QStringLiteral("outgoingLinks"), links}, {QStringLiteral("pinned"), pinned}};
  // Left out of the body when absent, unlike pinned, tags, properties and links, which are sent
  // even when false or empty.
  if (icon) fields.insert(QStringLiteral("icon"), *icon);
  const QString key = clientRequestId.value_or(newIdempotencyKey());
  V2JSONObjectRequest request = V2DynamicAPI::convertBody(fields);
  V2NoteResponseDTO answer =
      co_await client_.post<V2NoteResponseDTO>(QStringLiteral("notes"), std::move(request), key);
  Note note = std::move(answer.note);
  note.userId = account;
  co_return note;
}

// Sends just the fields the caller gives, under the names the caller chose. No idempotency key
// goes with the patch, unlike createNote.
QCoro::Task<Note> V2ProfileDataAPI::updateNote(QString id, QVariantMap fields) {
  const QString account = co_await profileAccountID();
  const QString path = V2ProductionAPIClient::pathOf(QStringLiteral("notes"), id);
  V2JSONObjectRequest request = V2DynamicAPI::convertBody(fields);
  V2NoteResponseDTO answer = co_await client_.patch<V2NoteResponseDTO>(path, std::move(request));
  Note note = std::move(answer.note);
  note.userId = account;
  co_return note;
}

QCoro::Task<void> V2ProfileDataAPI::provisionAccount() {
  if (isSelfHostedBackend(client_.context().defaults)) co_return;
  try {
    const V2QueryItems noQuery;
    (void)co_await api_.get(QStringLiteral("users/me"), noQuery);
  } catch (const std::exception& error) {
    // The error ends here, so callers cannot tell a failed call from a successful one except
    // through the log.
    qCCritical(AppLog::data, "account provisioning call failed: %s",
               qUtf8Printable(describeRequestFailure(error)));
  }
}

QCoro::Task<QVariantMap> V2ProfileDataAPI::submitAgeConsent(int birthYear, QString region,
                                                            bool analyticsConsent) {
  const QVariantMap body{{QStringLiteral("birthYear"), birthYear},
                         {QStringLiteral("region"), region},
                         {QStringLiteral("analyticsConsent"), analyticsConsent}};
  const QVariant answer = co_await api_.post(QStringLiteral("users/me/age-consent"), body);
  // With no keys to look for, this returns the object inside "data" if that is non-empty, else the
  // whole answer. An answer that is not an object gives an empty map.
  co_return jsonObject(answer, {});
}

// An absent argument leaves that setting out of the patch, while false is sent as a real value.
// With both absent, no request is made.
QCoro::Task<void> V2ProfileDataAPI::updateProfileSettings(std::optional<bool> analyticsConsent,
                                                          std::optional<bool> discoverFeedEnabled) {
  QVariantMap body;
  if (analyticsConsent) body.insert(QStringLiteral("analyticsConsent"), *analyticsConsent);
  if (discoverFeedEnabled) body.insert(QStringLiteral("discoverFeedEnabled"), *discoverFeedEnabled);
  if (body.isEmpty()) co_return;
  (void)co_await client_.performCoreMutation(QStringLiteral("PATCH"), QStringLiteral("users/me/profile"),
                                             body);
}

// Patches the same path as updateProfileSettings, but through the dynamic client and not
// performCoreMutation. Failures reach the caller; recordBackendMode is the variant that logs them.
QCoro::Task<void> V2ProfileDataAPI::updateBackendMode(MivoBackendMode mode) {
  const QVariantMap body{{QStringLiteral("backendMode"), rawValue(mode)}};
  (void)co_await api_.patch(QStringLiteral("users/me/profile"), body);
}

QCoro::Task<void> V2ProfileDataAPI::recordBackendMode(MivoBackendMode mode) {
  if (isSelfHostedBackend(client_.context().defaults)) co_return;
  try {
    co_await updateBackendMode(mode);
  } catch (const std::exception& error) {
    qCCritical(AppLog::data, "backend mode not recorded: %s", qUtf8Printable(describeRequestFailure(error)));
  }
}

}  // namespace mivo
