// ShortcutText: how a menu row writes the shortcut of its action, as QML's singleton
// ShortcutText (`ShortcutText.of(action.shortcut)` gives "Ctrl+K"). Stateless; main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariant>

namespace mivo {

class ShortcutText : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // A key sequence, its text, or a standard key (its first binding), as the platform writes it;
  // empty for anything else.
  Q_INVOKABLE static QString of(const QVariant& shortcut);
};

}  // namespace mivo
