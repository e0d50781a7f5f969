// Where the library browser takes its saves from: snapshots of the loaded saves in the service's
// order, whether a refresh runs, and the rule-based collections the sidebar can select. The
// bookmark service implements this when the browser is wired into the main window; tests and
// previews use InMemorySaveSource. Main thread only.
#pragma once

#include <QObject>
#include <vector>

#include "Library/VisibleSavesPipeline.hpp"

namespace mivo {

class LibrarySaveSource : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The loaded saves; a new snapshot object whenever they change.
  virtual SaveSnapshot bookmarks() const = 0;
  virtual bool isLoading() const = 0;
  // False until the first load has ended (reported with isLoadingChanged).
  virtual bool hasLoaded() const { return true; }
  // How many saves the library holds; more than bookmarks() while only its newest are loaded
  // (a start showing the cached saves while it reads the rest). Changes with bookmarksChanged.
  virtual qsizetype librarySize() const { return static_cast<qsizetype>(bookmarks()->size()); }
  virtual const std::vector<LibrarySmartCollection>& smartCollections() const = 0;
  // Replaces the smart collections and says so with smartCollectionsChanged.
  virtual void setSmartCollections(std::vector<LibrarySmartCollection> collections) = 0;
  // A lasting line about the library's state (a refresh that stopped short, changes the server
  // refused); empty when all is well.
  virtual QString statusNote() const { return {}; }
  // Why the last load ended without the library (the failure's sentence), or empty; notified
  // with statusNoteChanged. An empty library says this instead of "No saves yet".
  virtual QString loadFailure() const { return {}; }

 Q_SIGNALS:
  void bookmarksChanged();
  void statusNoteChanged();
  void isLoadingChanged();
  void smartCollectionsChanged();
};

// A source holding its saves in memory.
class InMemorySaveSource final : public LibrarySaveSource {
  Q_OBJECT
 public:
  explicit InMemorySaveSource(QObject* parent = nullptr);

  SaveSnapshot bookmarks() const override { return saves_; }
  bool isLoading() const override { return loading_; }
  bool hasLoaded() const override { return loaded_; }
  QString loadFailure() const override { return failure_; }
  const std::vector<LibrarySmartCollection>& smartCollections() const override { return smart_; }

  void setBookmarks(std::vector<Bookmark> saves);
  void setLoading(bool loading);
  void setHasLoaded(bool loaded);
  void setLoadFailure(QString failure);
  void setSmartCollections(std::vector<LibrarySmartCollection> collections) override;

 private:
  SaveSnapshot saves_;
  bool loading_ = false;
  bool loaded_ = true;
  QString failure_;
  std::vector<LibrarySmartCollection> smart_;
};

}  // namespace mivo
