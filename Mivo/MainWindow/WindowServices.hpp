// WindowServices: the window's outside calls over the real services: the account record and
// the recorded backend choice through the v2 profile endpoints, links saved through the bookmark
// service's writes, web links opened in the default browser, and the calls that belong to subsystems not
// on hand (self-host control, note import, product events) handed to the composition root.
// Main thread.
#pragma once

#include <functional>

#include "Data/V2DynamicAPI.hpp"
#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

class BookmarkWrites;
class UserDefaults;

class WindowServices : public WindowServicesPort {
 public:
  struct Hooks {
    std::function<void()> applyBackendMode;
    std::function<void(const QString&)> importMarkdownNote;
    std::function<void(const QString&)> reportBookmarkOpened;
    std::function<void(const QUrl&)> openURL;         // the default browser when empty
    std::function<void(const QString&)> tellFailure;  // a dropped link the library did not take
  };
  WindowServices(V2DynamicAPI& api, UserDefaults& defaults, BookmarkWrites& saves, Hooks hooks);

  QCoro::Task<QVariant> accountRecord() override;
  QCoro::Task<void> provisionAccount() override;
  QCoro::Task<void> recordCloudBackendMode() override;
  void applyBackendMode() override;
  void openURL(const QUrl& url) override;
  void reportBookmarkOpened(const QString& id) override;
  void saveLink(const QString& url) override;
  void importMarkdownNote(const QString& localPath) override;

 private:
  V2DynamicAPI& api_;
  UserDefaults& defaults_;
  BookmarkWrites& saves_;
  Hooks hooks_;
};

}  // namespace mivo
