// The web store of the in-app sign-in windows as the login capture sees it: every cookie it holds
// now, and the removal of all its cookies and site data. Main thread.
#pragma once

#include <QList>
#include <QNetworkCookie>
#include <functional>

namespace mivo {

class SignInCookieSource {
 public:
  virtual ~SignInCookieSource() = default;
  // Hands every cookie of every site to `done`, later on the main thread.
  virtual void allCookies(std::function<void(QList<QNetworkCookie>)> done) = 0;
  // Removes every cookie and the cached site data; `done` runs once that is over.
  virtual void clearAllData(std::function<void()> done) = 0;
};

}  // namespace mivo
