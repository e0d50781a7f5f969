// SelfHostProcessing: what the self-hosting Server tab shows of the enrichment of new saves and
// the one command it gives. The enrichment worker (an area above this one) implements it and the
// composition root hands it to QML; without one the rows say the processing is unavailable.
// Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "Data/QmlInstance.hpp"

namespace mivo {

class SelfHostProcessing : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(SelfHostProcessing)
  QML_SINGLETON
  Q_PROPERTY(QString statusText READ statusText NOTIFY processingChanged)
  Q_PROPERTY(bool hasError READ hasError NOTIFY processingChanged)

 public:
  static SelfHostProcessing* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<SelfHostProcessing>(engine);
  }

  // One line: the progress, the last error or whether it follows the server.
  virtual QString statusText() const { return QStringLiteral("Not available yet"); }
  // The line is an error.
  virtual bool hasError() const { return false; }
  // Enriches every save again; returns at once.
  Q_INVOKABLE virtual void reprocessAll() {}

 Q_SIGNALS:
  void processingChanged();

 protected:
  explicit SelfHostProcessing(QObject* parent) : QObject(parent) {}
};

}  // namespace mivo
