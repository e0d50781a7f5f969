// Test doubles for the library browser: actions that record every call and fail on request,
// and a small builder of saves. Main thread.
#pragma once

#include <qcoro/qcorotimer.h>
#include <QSet>
#include <QStringList>
#include <stdexcept>

#include "Library/LibraryActions.hpp"

namespace mivo::testing {

// Sets five fields and leaves the others at their defaults, so a test that needs a category, tags
// or a URL adds it afterwards. createdAt is in seconds since 1970.
inline Bookmark makeSave(const QString& id, const QString& title, double createdAt,
                         const QString& type = "link") {
  Bookmark save;
  save.firestoreId = id;
  save.userId = QStringLiteral("user");
  save.type = type;
  save.title = title;
  save.createdAt = createdAt;
  return save;
}

// Tests steer the outcome through failingDeletes, failRefresh and noteSaves, then read the lists
// to see what the browser asked for.
class FakeActions final : public LibraryActions {
 public:
  QSet<QString> failingDeletes;
  QStringList deleted, copied, toasts, logs;
  QList<QUrl> opened;
  QSet<QString> noteSaves;
  int refreshes = 0;
  bool failRefresh = false;
  std::function<void(const QString&)> onDelete;

  QCoro::Task<void> refreshBookmarks(int, bool) override {
    // Counted before the failure check, so refused refreshes count as well. The exception is
    // stored in the task and reaches whoever awaits it.
    ++refreshes;
    if (failRefresh) throw std::runtime_error("The server could not be reached.");
    co_return;
  }
  QCoro::Task<void> deleteBookmark(QString id) override {
    // The short sleep makes the task really suspend, so callers meet a delete that ends in a later
    // turn of the event loop. The id is taken by value and so stays valid across the suspension.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    // A refused delete throws before anything is recorded: deleted stays unchanged and onDelete is
    // not called.
    if (failingDeletes.contains(id)) throw std::runtime_error("The server refused the change.");
    deleted.push_back(id);
    if (onDelete) onDelete(id);
  }
  bool openLinkedNote(const Bookmark& save) override { return noteSaves.contains(save.id()); }
  std::optional<QString> noteTitle(const QString& id) const override {
    return id == QLatin1String("n1") ? std::optional<QString>(QStringLiteral("Trip plan")) : std::nullopt;
  }
  std::optional<QString> canvasTitle(const QString& id) const override {
    // The blank and padded titles let tests see how callers treat surrounding white space.
    if (id == QLatin1String("blank")) return QStringLiteral(" \t ");
    return id == QLatin1String("c1") ? std::optional<QString>(QStringLiteral("  Board\t")) : std::nullopt;
  }
  void openURL(const QUrl& url) override { opened.push_back(url); }
  void copyText(const QString& text) override { copied.push_back(text); }
  void showToast(ToastStyle, const QString& message, std::chrono::milliseconds) override {
    toasts.push_back(message);
  }
  void logError(const QString& message) override { logs.push_back(message); }
};

}  // namespace mivo::testing
