// DesktopSearchSurfaces: the bookmark service's system surfaces on the desktop. Every save it
// is handed becomes an item of the desktop search index ("bookmark:" and its id), with a small
// JPEG thumbnail made from its picture: loaded only from http or https addresses (the self-host
// server's through its pinned session), kept only when it decodes as an image, at most 512
// pixels on its longer side, in a folder held under a count and a size. Thumbnails are loaded
// one after another after the items are written. The index and the folder are emptied when the
// account they belong to changes or signs out (setOwner). Each indexing says "✅ Indexed N
// bookmarks for desktop search" on standard output once it is written. The widget payload goes to
// WidgetDataService.
// The index is written on a thread of its own, in the order of the calls: a large library's
// items never hold the main thread. Main thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <QImage>
#include <QObject>
#include <QUrl>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "Bookmarks/BookmarkServicePorts.hpp"
#include "Capture/DesktopSearchIndex.hpp"
#include "Capture/SerialJobThread.hpp"
#include "mivo_base/mutex.hpp"

namespace mivo {

class WidgetDataService;

struct ThumbnailFolderLimits {
  int maxFiles = 1000;
  qint64 maxBytes = 64ll * 1024 * 1024;
};

class DesktopSearchSurfaces : public QObject, public BookmarkSystemSurfaces {
  Q_OBJECT
 public:
  struct Dependencies {
    DesktopSearchIndex& index;
    // Decodes the picture at an address at most `bound` in size; throws when it cannot.
    std::function<QCoro::Task<QImage>(QUrl url, QSize bound)> loadImage;
    QString thumbnailFolder;
    ThumbnailFolderLimits limits;
    WidgetDataService* widget = nullptr;  // none: no widget payload is kept
  };
  explicit DesktopSearchSurfaces(Dependencies dependencies, QObject* parent = nullptr);
  // A write under way stops at its next part; what waits is not written.
  ~DesktopSearchSurfaces() override;

  void indexBookmarks(const BookmarkRows& bookmarks) override;
  void removeFromIndex(const QString& bookmarkID) override;
  void syncWidget(const BookmarkRows& bookmarks) override;

  // The account (and backend) whose saves the index holds; none after a sign-out. Any change
  // empties the index and the thumbnail folder first; true when it did. Saves indexed just before
  // such a change are gone with it: the caller hands the new owner's list in again.
  bool setOwner(const std::optional<QString>& owner);
  // Returns once the index holds every write asked for so far, their outcomes told.
  void finishWrites();

  static constexpr const char* kBookmarkDomain = "com.ondrel.MivoMac.bookmarks";
  // The item of one save, without its thumbnail.
  static SearchableItem bookmarkItem(const Bookmark& bookmark);
  // 64 lowercase hexadecimal digits: the SHA-256 of the address without its expiring query items.
  static QString thumbnailKey(const QUrl& url);

 private:
  // What one indexing wrote, told on the main thread.
  struct Indexed {
    std::size_t count = 0;
    std::optional<QString> failure;
    std::vector<std::pair<QString, QUrl>> wanted;  // items whose thumbnail is still to be made
    int generation = 0;
  };
  // Runs on the writer's thread.
  Indexed writeItems(const BookmarkRows& bookmarks, int generation) const;
  void tellIndexed();
  QCoro::Task<void> loadThumbnails(std::vector<std::pair<QString, QUrl>> wanted, int generation);
  void capFolder();
  void emptyFolder();
  QString thumbnailPath(const QUrl& url) const;

  Dependencies deps_;
  // Moved on the main thread; the writer stops a write of an earlier one.
  std::atomic<int> generation_ = 0;
  mivo_base::Mutex indexedLock_;
  std::vector<Indexed> indexed_ GUARDED_BY(indexedLock_);
  SerialJobThread writer_;  // last: its thread ends before the rest goes
};

}  // namespace mivo
