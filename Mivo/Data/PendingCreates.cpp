/*
 * Shows the user how a create stands and suspends coroutines until the server answers again. A
 * waiting sentence goes up for an hour, and its text doubles as the handle by which settled later
 * finds and removes it. Waits are registered in waits_, so that the destructor can end them.
 */
#include "Data/PendingCreates.hpp"

#include <QTimer>
#include <QUuid>

#include "Data/ServiceLifetime.hpp"
#include "Data/SignalOrEnd.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2Errors.hpp"
#include "Data/V2ProductionAPIClient.hpp"

namespace mivo {

namespace {

// Longer than any wait for a server that comes back: the outcome replaces it.
constexpr double kCreateWaitingSeconds = 3600;
// A sentence that only informs.
constexpr double kCreateToldSeconds = 4;
// A failure the user reads and acts on.
constexpr double kCreateFailedSeconds = 8;

// The reason when the server gave no answer at all (the request may have reached it).
std::optional<QString> unansweredReason(const std::exception_ptr& failure) {
  // Rethrowing is the way to look inside an exception_ptr. Other API errors and foreign exceptions
  // end as no reason, which means the create is not sent again.
  try {
    std::rethrow_exception(failure);
  } catch (const V2ProductionAPIError& error) {
    if (error.errorCase() == V2ProductionAPIError::Case::transport) return error.localizedDescription();
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

PendingCreates::PendingCreates(V2ProductionAPIClient& api, ToastManager& toasts, QObject* parent)
    : QObject(parent), api_(api), toasts_(toasts) {}

// Ending the waits in the body resumes their coroutines while the members they use still exist.
PendingCreates::~PendingCreates() { waits_.end(); }

QString PendingCreates::newKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

QString PendingCreates::waitingText(const QString& thing, const QString& reason) {
  return QStringLiteral("The %1 is not made yet: %2 It is made once the server answers.").arg(thing, reason);
}

QString PendingCreates::unansweredYet() { return QStringLiteral("The Mivo server has not answered yet."); }

std::unique_ptr<QTimer> PendingCreates::tellWhileWaiting(std::function<QString(const QString&)> sentence,
                                                         QString& shown) {
  auto timer = std::make_unique<QTimer>();
  timer->setSingleShot(true);
  timer->setInterval(kTellWaitAfter);
  // The sentence is written through the reference into the caller's variable, so a send that
  // succeeds late can still pass it to settled.
  connect(timer.get(), &QTimer::timeout, this, [this, sentence = std::move(sentence), &shown] {
    shown = sentence(unansweredYet());
    toasts_.show(ToastStyle::warning, shown, kCreateWaitingSeconds);
  });
  timer->start();
  return timer;
}

QCoro::Task<QString> PendingCreates::waitToSendAgain(std::exception_ptr failure,
                                                     std::function<QString(const QString&)> sentence,
                                                     OutsideWaits::Ref waits) {
  // An empty text tells make to rethrow the failure at once; a sentence tells it to send again.
  const std::optional<QString> reason = unansweredReason(failure);
  // Only the user's own server is watched until it answers again.
  if (!reason || api_.server() != V2Server::selfHost || !api_.isServerUnreachable() || api_.isCutOff())
    co_return QString();
  const QString waiting = sentence(*reason);
  toasts_.show(ToastStyle::warning, waiting, kCreateWaitingSeconds);
  // Two sets of waits are watched, the caller's and this object's, and the end of either gives
  // ended.
  if (co_await signalOrEnd(api_, &V2ProductionAPIClient::serverAnswersAgain,
                           {std::move(waits), waits_.ref()}) == SignalWait::ended) {
    // Taken away here because make leaves through this exception without reaching its own settled
    // call, and the toast would stay up.
    settled(waiting);
    throw ServiceClosed();
  }
  co_return waiting;
}

void PendingCreates::settled(const QString& waiting) {
  // Comparing the text protects a newer toast from being dismissed; an empty text means that no
  // sentence was shown.
  if (!waiting.isEmpty() && toasts_.message() == waiting) toasts_.dismiss();
}

QString PendingCreates::keptText(const QString& thing) {
  return QStringLiteral("The %1 is not on the server yet: it is sent once the server answers.").arg(thing);
}

void PendingCreates::tellKept(const QString& thing) {
  const QString kept = keptText(thing);
  // A server not known to be unreachable gets just a short notice, with no wait for its signal.
  if (!api_.isServerUnreachable()) {
    toasts_.show(ToastStyle::info, kept, kCreateToldSeconds);
    return;
  }
  toasts_.show(ToastStyle::warning, kept, kCreateWaitingSeconds);
  // The lambda takes its data as parameters, not captures: parameters live in the coroutine frame,
  // while captures would die with the temporary lambda at the first suspension. If the wait is
  // ended instead of answered, the toast is left alone.
  [](PendingCreates& self, QString shown) -> QCoro::Task<void> {
    if (co_await signalOrEnd(self.api_, &V2ProductionAPIClient::serverAnswersAgain, self.waits_.ref()) ==
        SignalWait::came)
      self.settled(shown);
  }(*this, kept);
}

// An absent failure means that the record was made.
void PendingCreates::tellLeftOutcome(const QString& thing, const QString& name,
                                     const std::optional<QString>& failure) {
  if (failure) {
    toasts_.show(ToastStyle::error,
                 QStringLiteral("The %1 \u201C%2\u201D was not made: %3").arg(thing, name, *failure),
                 kCreateFailedSeconds);
    return;
  }
  toasts_.show(ToastStyle::success, QStringLiteral("The %1 \u201C%2\u201D is made.").arg(thing, name),
               kCreateToldSeconds);
}

}  // namespace mivo
