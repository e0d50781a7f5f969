// WebAuthenticationSession: a sign-in page shown in the user's browser that ends when the
// browser opens the application's callback address (a custom URL scheme). BrowserAuthSession
// is this platform's form: it opens the page with the desktop's URL handler and waits for the
// callback that the scheme handler (UrlSchemeHandler) delivers from a second process over the
// single-instance socket; a flow nobody completes ends as cancelled after a time-out.
// Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace mivo {

class WebAuthenticationSession {
 public:
  enum class Outcome { callback, cancelled, notStarted };
  struct Result {
    Outcome outcome = Outcome::cancelled;
    QUrl callback;
  };
  virtual ~WebAuthenticationSession() = default;
  virtual QCoro::Task<Result> authenticate(QUrl url, QString callbackScheme) = 0;
};

class BrowserAuthSession : public QObject, public WebAuthenticationSession {
  Q_OBJECT
 public:
  using Opener = std::function<bool(const QUrl&)>;
  static constexpr int kDefaultTimeoutMs = 5 * 60 * 1000;

  // `opener`: the desktop's URL handler when null.
  explicit BrowserAuthSession(Opener opener = nullptr, int timeoutMs = kDefaultTimeoutMs,
                              QObject* parent = nullptr);

  // One flow at a time: a new one cancels the one waiting.
  QCoro::Task<Result> authenticate(QUrl url, QString callbackScheme) override;
  // A callback address from the scheme handler; true when it ended the waiting flow. Addresses
  // of another scheme, or with no flow waiting, are ignored.
  bool deliver(const QUrl& callback);
  void cancel();
  bool isWaiting() const { return pending_ != nullptr; }

 Q_SIGNALS:
  void finished();

 private:
  struct Pending {
    QString scheme;
    Result result;
    bool done = false;
  };
  void finish(Result result);
  Opener opener_;
  int timeoutMs_;
  QTimer timeout_;
  std::shared_ptr<Pending> pending_;
};

}  // namespace mivo
