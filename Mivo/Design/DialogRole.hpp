// DialogRole: the roles of a dialog's buttons (DialogButtonBox.buttonRole) by name, with the
// values of the platform's dialog button roles, which Qt 6.4's QML type descriptions leave out.
// Pure; any thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace mivo {

class DialogRole : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("DialogRole only names roles")

 public:
  enum Role {
    Accept = 0,
    Reject = 1,
    Destructive = 2,
  };
  Q_ENUM(Role)
};

}  // namespace mivo
