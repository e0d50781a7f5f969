/*
 * Searches the window's whole object tree for a popup that is both modal and fully opened; a null
 * window has none.
 */
#include "Shell/ModalSheets.hpp"

#include <QObject>
#include <QVariant>
#include <algorithm>

namespace mivo {

bool hasOpenModalSheet(const QObject* window) {
  if (!window) return false;
  const QList<QObject*> objects = window->findChildren<QObject*>();
  return std::any_of(objects.begin(), objects.end(), [](const QObject* object) {
    // Matched by class name, since Qt declares `QQuickPopup` in private headers only.
    return object->inherits("QQuickPopup") && object->property("modal").toBool() &&
           object->property("opened").toBool();
  });
}

}  // namespace mivo
