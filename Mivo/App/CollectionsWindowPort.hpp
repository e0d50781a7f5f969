// The window's collections port over the collection store: the sidebar's view of each
// collection (name, symbol, count; rebuilt when the store publishes), the store's loading and
// error state, reset and refresh. Main thread.
#pragma once

#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

class MacCustomCollectionStore;

class CollectionsWindowPort : public CollectionsPort {
  Q_OBJECT
 public:
  explicit CollectionsWindowPort(MacCustomCollectionStore& store, QObject* parent = nullptr);

  const std::vector<MainWindowCollection>& collections() const override { return collections_; }
  bool isLoading() const override;
  std::optional<QString> errorMessage() const override;
  void reset() override;
  void showCached() override;
  QCoro::Task<void> refresh(std::optional<QString> ownerID, bool force) override;

 private:
  void rebuild();

  MacCustomCollectionStore& store_;
  std::vector<MainWindowCollection> collections_;
};

}  // namespace mivo
