// The window's canvases port over the canvas store: the canvas ids newest first (the sidebar's
// count and the most recent canvas), their shown titles, reset and refresh. Main thread.
#pragma once

#include "Canvas/CanvasService.hpp"
#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

class CanvasesWindowPort : public CanvasesPort {
  Q_OBJECT
 public:
  explicit CanvasesWindowPort(CanvasService& store, QObject* parent = nullptr)
      : CanvasesPort(parent), store_(store) {
    connect(&store_, &CanvasService::canvasesChanged, this, &CanvasesPort::changed);
  }
  QStringList canvasIds() const override {
    QStringList ids;
    for (const MivoCanvas& canvas : store_.canvases()) ids << canvas.id();
    return ids;
  }
  std::optional<QString> canvasTitle(const QString& id) const override {
    if (!store_.canvasById(id)) return std::nullopt;
    return store_.displayTitle(id);
  }
  void resetUnlessOwnedBy(const std::optional<QString>& owner) override { store_.resetUnlessOwnedBy(owner); }
  void showCached() override { auto show = store_.showCached(); }
  void refresh(bool force) override { store_.refresh(force); }

 private:
  CanvasService& store_;
};

}  // namespace mivo
