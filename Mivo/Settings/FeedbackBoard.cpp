/*
 * Holds the feedback form and the list of requests, and talks to the server for loading, voting
 * and submitting. Form edits go out through formChanged, which notifier_ turns into per-property
 * signals; list, progress and outcome go out through stateChanged. Voting and submitting both
 * finish by calling load(), so the list comes from the server's answer instead of being patched
 * here. Each coroutine has its own guard against overlapping runs and checks alive_ after a wait
 * before using members.
 */
#include "Settings/FeedbackBoard.hpp"

#include "Data/UserCharacters.hpp"

#include <QFile>
#include <QLocale>
#include <QSysInfo>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include "Data/FailureSentence.hpp"
#include "Data/V2DynamicAPI.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

namespace {

// The machine's model as the firmware names it, or "PC".
QString firmwareModel() {
  // A Linux sysfs file; where it is absent, unreadable or blank, the fallback below is used. The
  // trim removes its trailing newline.
  QFile file(QStringLiteral("/sys/class/dmi/id/product_name"));
  if (file.open(QIODevice::ReadOnly)) {
    const QString name = QString::fromUtf8(file.read(256)).trimmed();
    if (!name.isEmpty()) return name;
  }
  return QStringLiteral("PC");
}

}  // namespace

FeedbackDiagnostics FeedbackDiagnostics::current(const QString& appVersion, const QString& build) {
  return {appVersion,
          build,
          QSysInfo::prettyProductName(),
          firmwareModel(),
          QLocale::system().name(),
          QString::fromUtf8(QTimeZone::systemTimeZoneId())};
}

FeedbackBoard::FeedbackBoard(Dependencies deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  notifier_.follow(&FeedbackBoard::formChanged, {"canSubmit", "bugBoard", "kind", "title", "detail", "area",
                                                 "steps", "expected", "actual"});
}

// Shared by the text setters; an unchanged value sends no signal, so a binding that writes back
// what it read cannot loop.
void FeedbackBoard::setField(QString& field, const QString& value) {
  if (field == value) return;
  field = value;
  Q_EMIT formChanged();
}

// Leaves the chosen kind as it is, so switching to the bug board and back keeps it;
// submissionBody() sends "bug" for that board regardless.
void FeedbackBoard::setBugBoard(bool value) {
  if (form_.bugBoard == value) return;
  form_.bugBoard = value;
  Q_EMIT formChanged();
}

void FeedbackBoard::setKind(const QString& value) {
  // Other values are ignored without a signal, so the server is sent one of these three words once
  // the kind has been set here.
  if (value != QLatin1String("idea") && value != QLatin1String("improvement") &&
      value != QLatin1String("bug"))
    return;
  setField(form_.kind, value);
}

void FeedbackBoard::userChanged() {
  // Hands the same requests back with the new user id, empty when signed out, so no network call
  // is needed.
  list_.set(list_.requests(), deps_.currentUserID().value_or(QString()));
  Q_EMIT stateChanged();
  // The form signal goes out as well, because submitting depends on being signed in.
  Q_EMIT formChanged();
}

bool FeedbackBoard::canSubmit(const FeedbackForm& form, bool signedIn) {
  // Lengths are taken after trimming: "  Bug " counts 3 and is refused, "Crash" counts 5 and
  // passes. A detail of spaces alone is refused too.
  return signedIn && userCharacterCount(form.title.trimmed()) >= 4 && !form.detail.trimmed().isEmpty();
}

// Title and detail are trimmed as in canSubmit(); the other texts go as typed, and the bug fields
// are sent for either board.
QVariantMap FeedbackBoard::submissionBody(const FeedbackForm& form, const FeedbackDiagnostics& diagnostics,
                                          const QString& userID) {
  return {
      {QStringLiteral("board"), form.bugBoard ? QStringLiteral("bugs") : QStringLiteral("requests")},
      {QStringLiteral("title"), form.title.trimmed()},
      {QStringLiteral("detail"), form.detail.trimmed()},
      {QStringLiteral("kind"), form.bugBoard ? QStringLiteral("bug") : form.kind},
      {QStringLiteral("attachments"), QVariantList{}},
      {QStringLiteral("bugSteps"), form.steps},
      {QStringLiteral("expectedResult"), form.expected},
      {QStringLiteral("actualResult"), form.actual},
      {QStringLiteral("featureArea"), form.area},
      {QStringLiteral("diagnostics"), QVariantMap{{QStringLiteral("appVersion"), diagnostics.appVersion},
                                                  {QStringLiteral("build"), diagnostics.build},
                                                  {QStringLiteral("macOSVersion"), diagnostics.osVersion},
                                                  {QStringLiteral("deviceModel"), diagnostics.deviceModel},
                                                  {QStringLiteral("locale"), diagnostics.locale},
                                                  {QStringLiteral("timezone"), diagnostics.timezone},
                                                  {QStringLiteral("userId"), userID}}},
  };
}

EmptyListWords FeedbackBoard::emptyWords() const {
  return EmptyListWords::of(
      hasRequests() ? QString() : loadFailure_, {QStringLiteral("Requests"), QStringLiteral("requests")},
      {QStringLiteral("No requests yet"), QStringLiteral("Be the first to share an idea."), {}});
}

// A second call returns at once while a load runs. The answer is gathered in locals and the
// members are set only after the wait.
QCoro::Task<void> FeedbackBoard::load() {
  if (loading_) co_return;
  const std::weak_ptr<bool> alive = alive_;
  loading_ = true;
  loadError_.clear();
  Q_EMIT stateChanged();
  std::optional<std::vector<FeedbackRequest>> loaded;
  QString failure;
  try {
    const QString path = QStringLiteral("feedback/requests");
    const QVariant answer = co_await deps_.api.get(path);
    loaded = FeedbackRequest::parseList(answer);
  } catch (const std::exception& error) {
    // Covers a failed request and a list that cannot be parsed alike.
    loaded.reset();
    failure = failureSentence(error);
  }
  if (alive.expired()) co_return;
  // Set on success too, where it is empty and so clears an earlier failure. A failed load leaves
  // list_ with its previous requests.
  loadFailure_ = failure;
  if (loaded)
    list_.set(std::move(*loaded), deps_.currentUserID().value_or(QString()));
  else
    loadError_ = QStringLiteral("Feedback could not be loaded. Check your connection and try again.");
  loading_ = false;
  Q_EMIT stateChanged();
}

// Takes the id by value, since the coroutine can outlive the caller's string. The guard is per
// request: votes on different requests may run side by side.
QCoro::Task<void> FeedbackBoard::vote(QString id) {
  if (voting_.contains(id)) co_return;
  const std::weak_ptr<bool> alive = alive_;
  voting_.insert(id);
  bool sent = true;
  try {
    const QString path = V2ProductionAPIClient::pathOf(QStringLiteral("feedback"), QStringLiteral("requests"),
                                                       id, QStringLiteral("vote"));
    const QVariantMap empty;
    co_await deps_.api.post(path, empty);
  } catch (const std::exception&) {
    sent = false;
  }
  if (alive.expired()) co_return;
  if (sent) {
    co_await load();
    if (alive.expired()) co_return;
  } else {
    message_ = QStringLiteral("Your vote could not be updated.");
    messageIsError_ = true;
  }
  // The id stays in the set until load() has returned, so a second vote on this request is refused
  // up to then.
  voting_.remove(id);
  Q_EMIT stateChanged();
}

// Fire and forget: the coroutine goes on after the task handle is dropped, and the outcome is
// shown through message_.
void FeedbackBoard::submit() { auto task = submitForm(); }

QCoro::Task<void> FeedbackBoard::submitForm() {
  const std::optional<QString> user = deps_.currentUserID();
  if (!user || !canSubmit(form_, true) || submitting_) co_return;
  const std::weak_ptr<bool> alive = alive_;
  submitting_ = true;
  message_.clear();
  messageIsError_ = false;
  Q_EMIT stateChanged();
  // Built before the first wait, so later edits to the form or a change of user do not alter what
  // is sent.
  const QVariantMap body = submissionBody(form_, deps_.diagnostics, *user);
  bool sent = true;
  try {
    const QString path = QStringLiteral("feedback/requests");
    co_await deps_.api.post(path, body);
  } catch (const std::exception&) {
    sent = false;
  }
  if (alive.expired()) co_return;
  // The form keeps its text, so the user can try again without retyping.
  if (!sent) {
    message_ = QStringLiteral("Feedback could not be submitted. Please try again.");
    messageIsError_ = true;
    submitting_ = false;
    Q_EMIT stateChanged();
    co_return;
  }
  message_ = QStringLiteral("Feedback submitted. Thank you.");
  Q_EMIT stateChanged();
  co_await load();
  if (alive.expired()) co_return;
  // Held through the reload because the form is still filled until here; releasing it sooner would
  // let the same feedback be sent twice.
  submitting_ = false;
  // Cleared directly rather than through setField(), giving one formChanged for all six. The board
  // and kind are kept for the next entry.
  form_.title.clear();
  form_.detail.clear();
  form_.steps.clear();
  form_.expected.clear();
  form_.actual.clear();
  form_.area.clear();
  Q_EMIT stateChanged();
  Q_EMIT formChanged();
}

}  // namespace mivo
