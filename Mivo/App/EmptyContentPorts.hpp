// The window's ports for the canvases and smart collections, which this application does not have
// yet: each holds nothing, loads nothing and says so. They keep the window's sidebar and counts
// honest until those parts arrive. Main thread.
#pragma once

#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

class NoCanvases : public CanvasesPort {
  Q_OBJECT
 public:
  using CanvasesPort::CanvasesPort;
  QStringList canvasIds() const override { return {}; }
  void reset() override {}
  void refresh(bool) override {}
};

class NoSmartCollections : public SmartCollectionsPort {
  Q_OBJECT
 public:
  using SmartCollectionsPort::SmartCollectionsPort;
  const std::vector<MainWindowSmartCollection>& collections() const override { return collections_; }
  std::vector<Bookmark> matchingBookmarks(const QString&, const std::vector<Bookmark>&) const override {
    return {};
  }

 private:
  std::vector<MainWindowSmartCollection> collections_;
};

}  // namespace mivo
