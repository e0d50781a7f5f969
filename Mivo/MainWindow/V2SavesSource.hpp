// V2SavesSource: the saves port over the v2 bookmark endpoints: pages the signed-in library
// into memory, deletes, loads one save and creates a save from a link. It bridges the window to
// the backend until the bookmark service takes its place; picks and plans are the bookmark
// service's and are left alone here. Main thread, like the request client it holds.
#pragma once

#include <vector>

#include "Data/V2BookmarkAPI.hpp"
#include "MainWindow/MainWindowPorts.hpp"

namespace mivo {

MainWindowSave saveFromPreview(const V2BookmarkPreviewDTO& preview);

class V2SavesSource : public SavesPort {
  Q_OBJECT
 public:
  explicit V2SavesSource(V2ProductionAPIClient& client, QObject* parent = nullptr);

  const std::vector<MainWindowSave>& bookmarks() const override { return saves_; }
  int picksCount() const override { return 0; }
  void reset() override;
  QCoro::Task<void> refreshBookmarks(int limit, bool force) override;
  QCoro::Task<void> fetchPicks() override;
  QCoro::Task<void> fetchPlans() override;
  QCoro::Task<void> deleteBookmark(QString id) override;
  QCoro::Task<MainWindowSave> refreshBookmarkDetail(QString id) override;
  // Saves a link and puts the new save first.
  QCoro::Task<void> saveLink(QString url);

 private:
  void replaceOrPrepend(const MainWindowSave& save);

  V2ProductionAPIClient& client_;
  V2BookmarkAPI api_;
  std::vector<MainWindowSave> saves_;
  quint64 generation_ = 0;  // a reset drops the pages of a run still under way
};

}  // namespace mivo
