// What the Ingestion tab of the self-hosting settings shows and drives: one row per sign-in site
// ({"id", "name", "status"}), the summary of the saved logins, the last action's message, signing
// in to a site, reading the state again and clearing every login. The media ingestion area
// implements it; the composition root hands the engine that implementation. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "Data/QmlInstance.hpp"

namespace mivo {

class SelfHostIngestionPort : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(IngestionPort)
  QML_SINGLETON
  QML_UNCREATABLE("handed out by the composition root")
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QString summary READ summary NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)

 public:
  using QObject::QObject;
  static SelfHostIngestionPort* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<SelfHostIngestionPort>(engine);
  }

  virtual QVariantList rows() const = 0;
  virtual QString summary() const = 0;
  virtual QString message() const = 0;
  // Reads the sign-in state and the saved logins again.
  Q_INVOKABLE virtual void refresh() = 0;
  Q_INVOKABLE virtual void signIn(const QString& platform) = 0;
  Q_INVOKABLE virtual void clearLogins() = 0;

 Q_SIGNALS:
  void changed();
};

}  // namespace mivo
