// The library browser's two interfaces over the application's services. The save source is a
// view of the bookmark service's published list (one snapshot per change) and the smart
// collections handed to it; the actions go to the bookmark service's feed and writes, the window
// controller (linked notes), the window's services (web links open there, as every link the
// window opens) and toasts, and the system's clipboard; the titles of linked notes and canvases
// come from lookups the areas above hand down (none: no title). Main thread.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Bookmarks/BookmarkNotices.hpp"
#include "Library/LibraryActions.hpp"
#include "Library/LibrarySaveSource.hpp"

namespace mivo {

// What the library header says while a refresh is still adding pages (%1: saves so far).
inline constexpr const char* kLibraryFilling = "Still loading your library: %1 saves so far\u2026";
// What the library says while the local server is away (%1: why, as the server's status says).
inline constexpr const char* kServerAway = "Showing the saves kept on this computer: %1";

class BookmarkFeed;
class BookmarkList;
class BookmarkWrites;
class RefusedMutationsModel;
class MainWindowController;
class ToastManager;
class WindowServicesPort;

class BookmarkLibrarySource : public LibrarySaveSource {
  Q_OBJECT
 public:
  // `refused`: the current account's changes the server refused for good, told in the status note.
  explicit BookmarkLibrarySource(const BookmarkList& list, RefusedMutationsModel* refused = nullptr,
                                 QObject* parent = nullptr);

  SaveSnapshot bookmarks() const override { return snapshot_; }
  bool isLoading() const override;
  bool hasLoaded() const override;
  qsizetype librarySize() const override;
  QString statusNote() const override;
  QString loadFailure() const override;
  // Why the server will not answer (the local server gave up or could not start), or empty:
  // the library then shows what the cache holds as all there is, with this line.
  void setServerProblem(QString problem);
  const std::vector<LibrarySmartCollection>& smartCollections() const override { return smart_; }
  void setSmartCollections(std::vector<LibrarySmartCollection> collections) override {
    smart_ = std::move(collections);
    Q_EMIT smartCollectionsChanged();
  }

 private:
  const BookmarkList& list_;
  RefusedMutationsModel* refused_;
  SaveSnapshot snapshot_;
  QString serverProblem_;
  std::vector<LibrarySmartCollection> smart_;
};

class WindowLibraryActions : public LibraryActions {
 public:
  // A linked record's title by its id; none when it is not loaded.
  using TitleLookup = std::function<std::optional<QString>(const QString& id)>;
  struct LinkedTitles {
    TitleLookup note;    // the display title of a listed note
    TitleLookup canvas;  // the stored title of a loaded canvas
  };

  WindowLibraryActions(BookmarkFeed& feed, BookmarkWrites& writes, MainWindowController& window,
                       WindowServicesPort& services, ToastManager& toasts, LinkedTitles titles = {});

  QCoro::Task<void> refreshBookmarks(int limit, bool force) override;
  QCoro::Task<void> deleteBookmark(QString id) override;
  bool openLinkedNote(const Bookmark& save) override;
  // The display title of a listed note.
  std::optional<QString> noteTitle(const QString& noteId) const override;
  // The stored title of a loaded canvas.
  std::optional<QString> canvasTitle(const QString& canvasId) const override;
  void openURL(const QUrl& url) override;
  void copyText(const QString& text) override;
  void showToast(ToastStyle style, const QString& message, std::chrono::milliseconds duration) override;
  void logError(const QString& message) override;

 private:
  BookmarkFeed& feed_;
  BookmarkWrites& writes_;
  MainWindowController& window_;
  WindowServicesPort& services_;
  ToastManager& toasts_;
  LinkedTitles titles_;
};

}  // namespace mivo
