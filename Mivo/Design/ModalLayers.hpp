// ModalLayers (QML singleton, main thread): which modal layers of the window are up (the command
// bar, a sheet, the tour, a confirmation). A layer says `shown(layer, true)` while it is up and
// false once it is gone; a destroyed layer counts as gone. Tooltips close while any layer is up, so
// that nothing of the page under a modal stays drawn over it.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>

namespace mivo {

class ModalLayers : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool up READ up NOTIFY upChanged)

 public:
  using QObject::QObject;
  bool up() const { return !layers_.isEmpty(); }
  Q_INVOKABLE void shown(QObject* layer, bool isUp);

 Q_SIGNALS:
  void upChanged();

 private:
  void drop(QObject* layer);
  QList<QObject*> layers_;  // each watched for its destruction
};

}  // namespace mivo
