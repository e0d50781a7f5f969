// The library's actions for a benchmark that only lists: every action does nothing.
#pragma once

#include "Library/LibraryActions.hpp"

namespace mivo::bench {

class NoActions final : public LibraryActions {
 public:
  QCoro::Task<void> refreshBookmarks(int, bool) override { co_return; }
  QCoro::Task<void> deleteBookmark(QString) override { co_return; }
  bool openLinkedNote(const Bookmark&) override { return false; }
  std::optional<QString> noteTitle(const QString&) const override { return std::nullopt; }
  std::optional<QString> canvasTitle(const QString&) const override { return std::nullopt; }
  void openURL(const QUrl&) override {}
  void copyText(const QString&) override {}
  void showToast(ToastStyle, const QString&, std::chrono::milliseconds) override {}
  void logError(const QString&) override {}
};

}  // namespace mivo::bench
