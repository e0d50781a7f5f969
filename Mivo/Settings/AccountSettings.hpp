// AccountSettings: the Account section's view of the sign-in service: whether someone is signed
// in, and their address. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

namespace mivo {

class AuthService;

class AccountSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The settings page hands out its Account section")
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
  Q_PROPERTY(QString email READ email NOTIFY accountChanged)

 public:
  explicit AccountSettings(AuthService& auth, QObject* parent = nullptr);

  bool signedIn() const;
  // The signed-in user's address; empty when the identity has none.
  QString email() const;

 Q_SIGNALS:
  void accountChanged();

 private:
  AuthService& auth_;
};

}  // namespace mivo
