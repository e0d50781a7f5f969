// NotesPresence: tells a view of another area whether its engine was given the notes services,
// so that a notes section shows only where the composition put the notes. Main thread.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QtQmlIntegration>

#include "Data/QmlInstance.hpp"
#include "Notes/NotesServices.hpp"

namespace mivo {

class NotesPresence : public QObject {
  Q_OBJECT
  QML_ELEMENT

 public:
  using QObject::QObject;

  Q_INVOKABLE bool available() const { return qmlForeignInstance<NotesServices>(qmlEngine(this)) != nullptr; }
};

}  // namespace mivo
