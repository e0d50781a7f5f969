// The window's ports for the collections, which this application does not have
// yet: each holds nothing, loads nothing and says so. They keep the window's sidebar and counts
// honest until those parts arrive. Main thread.
#pragma once

#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

class NoCollections : public CollectionsPort {
  Q_OBJECT
 public:
  using CollectionsPort::CollectionsPort;
  const std::vector<MainWindowCollection>& collections() const override { return collections_; }
  bool isLoading() const override { return false; }
  std::optional<QString> errorMessage() const override { return std::nullopt; }
  void reset() override {}
  QCoro::Task<void> refresh(std::optional<QString>, bool) override;

 private:
  std::vector<MainWindowCollection> collections_;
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
