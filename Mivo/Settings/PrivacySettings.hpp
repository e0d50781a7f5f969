// PrivacySettings: the Privacy section's actions over the privacy service: the Discover switch
// (it moves once the change was accepted or queued), the data export to a file the user chooses
// (written owner-only, then opened), and the account deletion, which signs out only after the
// request succeeded; a failed one is shown and the user stays signed in. `message` is the
// section's one outcome line. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace mivo {

class AuthService;
class PrivacyService;

class PrivacySettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The settings page hands out its Privacy section")
  Q_PROPERTY(QString message READ message NOTIFY messageChanged)

 public:
  struct Dependencies {
    PrivacyService& privacy;
    AuthService& auth;
    // Asks where the export goes; none when the user cancelled.
    std::function<std::optional<QString>()> chooseExportFile;
    // Opens a written export with the desktop's handler.
    std::function<void(const QString& path)> openFile;
  };

  explicit PrivacySettings(Dependencies deps, QObject* parent = nullptr);

  QString message() const { return message_; }
  Q_INVOKABLE void setDiscoverEnabled(bool enabled);
  Q_INVOKABLE void exportMyData();
  Q_INVOKABLE void deleteAccount();
  QCoro::Task<void> exportTo(QString destination);
  QCoro::Task<void> deleteAccountConfirmed();
  void pageShown();

 Q_SIGNALS:
  void messageChanged();

 private:
  void setMessage(const QString& message);

  Dependencies deps_;
  QString message_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mivo
