// The sign-ins of the media ingestion: one status line per site ("Signed in 2 hours ago" while
// the cookie file holds logins, else "Not signed in"), the summary of the cookie file, the last
// action's message, opening (or bringing back) a site's sign-in window and clearing every login
// with the sign-in store's data. At most one window per site; a window closed with its close
// button is shown again as it was left. A sign-in store that cannot be made (the web engine does
// not load) is reported in the message, and no window opens. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QMap>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include "Ingest/IngestPlatforms.hpp"
#include "Ingest/SignInWindowController.hpp"
#include "SelfHost/SelfHostIngestionPort.hpp"

namespace mivo {

class SignInWebStore;
class UserDefaults;

class SelfHostIngestLoginModel final : public SelfHostIngestionPort {
  Q_OBJECT

 public:
  struct Dependencies {
    UserDefaults& defaults;
    // The sign-in store and its web profile, made on first use (the web engine loads then);
    // throws SignInWebUnavailable when it cannot be made.
    std::function<SignInWebStore&()> store;
    QString cookieFilePath;
    std::function<double()> now;  // seconds since 1970; empty: the clock
    // Shows a window for a new controller (made from this module's view).
    std::function<void(SignInWindowController&)> presentWindow;
    // The page a window opens (tests point it at a local page); empty: the platform's own.
    std::function<QUrl(SignInPlatform)> loginPage;
  };
  explicit SelfHostIngestLoginModel(Dependencies deps, QObject* parent = nullptr);
  ~SelfHostIngestLoginModel() override;

  QVariantList rows() const override;
  QString summary() const override { return summary_; }
  QString message() const override { return message_; }
  void signIn(const QString& platform) override;
  void clearLogins() override;

  void refresh() override;
  void setPresentWindow(std::function<void(SignInWindowController&)> present) {
    deps_.presentWindow = std::move(present);
  }
  QString statusText(SignInPlatform platform) const;
  SignInWindowController* window(SignInPlatform platform) const;

 private:
  void loginFinished(SignInPlatform platform, const SignInWindowController::Result& result);
  double now() const;

  Dependencies deps_;
  QMap<QString, QString> status_;
  QString summary_;
  QString message_;
  std::map<QString, std::unique_ptr<SignInWindowController>> controllers_;
  std::vector<std::unique_ptr<SignInWindowController>> finished_;  // deleted once their windows closed
};

}  // namespace mivo
