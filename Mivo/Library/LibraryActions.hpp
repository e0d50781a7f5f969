// What the library browser asks of the rest of the application: the bookmark service's refresh
// and delete, linked notes, the note and collection lookups, the system's link opening and
// pasteboard, and toasts. Each failing operation throws
// an exception whose what() is the error's localized description. The main window implements it
// over the real services when it hosts the browser. Main thread only; tasks resume on it.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <optional>

#include "Bookmarks/Bookmark.hpp"
#include "Data/ToastManager.hpp"

namespace mivo {

class LibraryActions {
 public:
  virtual ~LibraryActions() = default;

  // Bookmark service.
  virtual QCoro::Task<void> refreshBookmarks(int limit, bool force) = 0;
  virtual QCoro::Task<void> deleteBookmark(QString id) = 0;

  // Shows the note a save stands for and answers true; false for any other save.
  virtual bool openLinkedNote(const Bookmark& save) = 0;

  // Titles for the header.
  virtual std::optional<QString> noteTitle(const QString& noteId) const = 0;
  virtual std::optional<QString> canvasTitle(const QString& canvasId) const = 0;

  // System services.
  virtual void openURL(const QUrl& url) = 0;
  virtual void copyText(const QString& text) = 0;
  virtual void showToast(ToastStyle style, const QString& message, std::chrono::milliseconds duration) = 0;
  virtual void logError(const QString& message) = 0;
};

}  // namespace mivo
