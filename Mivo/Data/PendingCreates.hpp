// PendingCreates: one user action's create, made once however the user's own server answers.
// The action keeps one idempotency key for all its sends. A send that has had no answer for
// `kTellWaitAfter` is told at once ("The note is not made yet: <reason> It is made once the server
// answers."), and so is one the server gave no answer to, which may still have reached it: the
// sentence shows until the server answers again, and the same key is sent then, which the
// server answers with the record it made for the first send, or makes it now. Any other failure,
// and a cloud server's silence, is thrown to the caller unchanged. A wait for the server ends with
// the caller's owner (the waits it hands in) or with this object, whichever goes first: resumed
// inside that end with ServiceClosed, its sentence taken away. Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "Data/OutsideWaits.hpp"

namespace mivo {

class ToastManager;
class V2ProductionAPIClient;

class PendingCreates : public QObject {
  Q_OBJECT
 public:
  // How often one action waits for the server before its failure is thrown.
  static constexpr int kWaits = 3;
  // How long a send waits before the window says that it waits.
  static constexpr std::chrono::milliseconds kTellWaitAfter{1000};

  PendingCreates(V2ProductionAPIClient& api, ToastManager& toasts, QObject* parent = nullptr);
  ~PendingCreates() override;

  static QString newKey();
  // "The <thing> is not made yet: <reason> It is made once the server answers."
  static QString waitingText(const QString& thing, const QString& reason);
  // "The <thing> is not on the server yet: it is sent once the server answers."
  static QString keptText(const QString& thing);
  // The reason of a send that has had no answer yet.
  static QString unansweredYet();

  // Sends `send(key)` until it answers; `thing` names the record in the window's sentence;
  // `ownerWaits` are the caller's owner's.
  template <class T>
  QCoro::Task<T> make(QString thing, std::function<QCoro::Task<T>(QString key)> send, QString key,
                      OutsideWaits::Ref ownerWaits) {
    std::function<QString(const QString&)> sentence = [thing](const QString& reason) {
      return waitingText(thing, reason);
    };
    QString waiting;
    std::unique_ptr<QTimer> told = tellWhileWaiting(sentence, waiting);
    for (int waits = 0;; ++waits) {
      std::exception_ptr failure;
      try {
        T made = co_await send(key);
        told.reset();
        settled(waiting);
        co_return made;
      } catch (...) {
        failure = std::current_exception();
      }
      told.reset();
      if (waits < kWaits) {
        const QString next = co_await waitToSendAgain(failure, sentence, ownerWaits);
        if (!next.isEmpty()) {
          waiting = next;
          continue;
        }
      }
      settled(waiting);
      std::rethrow_exception(failure);
    }
  }

  // After `failure`: when it is the silence of the user's own server, shows `sentence(reason)`
  // until the server answers again and answers that sentence (send again, with the same key);
  // otherwise answers an empty text at once. Throws ServiceClosed when `waits` (the caller's
  // owner's) or this object end meanwhile.
  QCoro::Task<QString> waitToSendAgain(std::exception_ptr failure,
                                       std::function<QString(const QString& reason)> sentence,
                                       OutsideWaits::Ref waits);
  // While the returned timer lives: `kTellWaitAfter` from now, shows `sentence(unansweredYet())`
  // and puts it into `shown` (which must outlive the timer), for `settled` to take away.
  std::unique_ptr<QTimer> tellWhileWaiting(std::function<QString(const QString& reason)> sentence,
                                           QString& shown);
  // Takes the waiting sentence `waiting` away when it still shows.
  void settled(const QString& waiting);

  // A create the offline outbox kept for a server that did not answer (a record whose id the
  // application made, so a second send of it is the same record): says so until it answers.
  void tellKept(const QString& thing);

  // The outcome of a create whose sheet the user left while it waited: "The <thing> “<name>” is
  // made." or "The <thing> “<name>” was not made: <why>".
  void tellLeftOutcome(const QString& thing, const QString& name, const std::optional<QString>& failure);

 private:
  V2ProductionAPIClient& api_;
  ToastManager& toasts_;
  OutsideWaits waits_;  // the waits for the server, ended by the destruction
};

}  // namespace mivo
