/*
 * Keeps a duplicate-free list of shown layers and signals only when it goes from empty to filled
 * or back, so stacked layers cause no extra upChanged.
 */
#include "Design/ModalLayers.hpp"

namespace mivo {

void ModalLayers::shown(QObject* layer, bool isUp) {
  if (!layer) return;
  if (!isUp) {
    drop(layer);
    return;
  }
  if (layers_.contains(layer)) return;
  const bool wasUp = up();
  layers_.append(layer);
  connect(layer, &QObject::destroyed, this, [this, layer] { drop(layer); });
  if (!wasUp) Q_EMIT upChanged();
}

void ModalLayers::drop(QObject* layer) {
  if (layers_.removeAll(layer) == 0) return;
  disconnect(layer, &QObject::destroyed, this, nullptr);
  if (!up()) Q_EMIT upChanged();
}

}  // namespace mivo
