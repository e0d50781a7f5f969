/*
 * Turns saves into search items on writer_'s thread and starts loading their missing thumbnails
 * from the main thread. indexBookmarks posts a job whose outcome waits in indexed_ until
 * tellIndexed, back on the main thread, logs it and starts loadThumbnails; a finished picture goes
 * to disk first, then a second job puts its path into the item. generation_ ties these stages
 * together: work carries the value it started with and gives up once setOwner or the destructor
 * has moved it.
 */
#include "Capture/DesktopSearchSurfaces.hpp"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QUrlQuery>
#include <algorithm>

#include "Bookmarks/Bookmark.hpp"
#include "Capture/WidgetDataService.hpp"
#include "Data/AppLog.hpp"

namespace mivo {

namespace {

constexpr int kThumbnailSide = 512;
constexpr int kJPEGQuality = 82;
// Items go to the index at most this many in one transaction.
constexpr std::size_t kIndexWritePart = 500;

bool loadableAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Signed media addresses carry expiring query items; only "variant" names the picture.
QUrl stableAddress(const QUrl& url) {
  // "/media/7?variant=small&sig=abc" becomes "/media/7?variant=small". Addresses outside /media/
  // keep their whole query, since it may select the picture.
  if (!url.path().contains(QLatin1String("/media/")) || !url.hasQuery()) return url;
  const QUrlQuery query(url);
  QUrlQuery kept;
  if (query.hasQueryItem(QStringLiteral("variant")))
    kept.addQueryItem(QStringLiteral("variant"), query.queryItemValue(QStringLiteral("variant")));
  QUrl stable = url;
  // A null string takes the query away with its question mark; an empty one would leave a lone "?"
  // and so give a different key.
  stable.setQuery(kept.isEmpty() ? QString() : kept.toString());
  return stable;
}

std::optional<QByteArray> jpegOf(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  // A 2048 by 1024 picture becomes 512 by 256; a smaller one is not enlarged.
  const QImage bounded =
      image.width() > kThumbnailSide || image.height() > kThumbnailSide
          ? image.scaled(kThumbnailSide, kThumbnailSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
          : image;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!bounded.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", kJPEGQuality) || bytes.isEmpty())
    return std::nullopt;
  return bytes;
}

}  // namespace

DesktopSearchSurfaces::DesktopSearchSurfaces(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
  QDir().mkpath(deps_.thumbnailFolder);
}

// Moved before any member is destroyed, so a job still running on writer_'s thread sees it at its
// next check.
DesktopSearchSurfaces::~DesktopSearchSurfaces() { ++generation_; }

QString DesktopSearchSurfaces::thumbnailKey(const QUrl& url) {
  return QString::fromLatin1(
      QCryptographicHash::hash(stableAddress(url).toString(QUrl::FullyEncoded).toUtf8(),
                               QCryptographicHash::Sha256)
          .toHex());
}

QString DesktopSearchSurfaces::thumbnailPath(const QUrl& url) const {
  return QDir(deps_.thumbnailFolder).filePath(thumbnailKey(url) + QStringLiteral(".jpg"));
}

SearchableItem DesktopSearchSurfaces::bookmarkItem(const Bookmark& bookmark) {
  QStringList description;
  for (const std::optional<QString>& part :
       {bookmark.summary.optional(), bookmark.caption.optional(), bookmark.userNote().optional()})
    if (part) description << *part;
  // Tags land in the description and in the keywords: summary A, note B and tags x and y give "A —
  // B — x, y".
  if (bookmark.tags) description << bookmark.tags->join(QStringLiteral(", "));
  QStringList keywords = bookmark.tags.value_or(QStringList());
  if (bookmark.category) keywords << *bookmark.category;
  if (bookmark.platform) keywords << *bookmark.platform;
  if (bookmark.entities()) {
    for (const auto& list :
         {bookmark.entities()->people, bookmark.entities()->topics, bookmark.entities()->places})
      if (list) keywords << *list;
  }
  SearchableItem item;
  item.uniqueIdentifier = QStringLiteral("bookmark:") + bookmark.id();
  item.domainIdentifier = QString::fromLatin1(kBookmarkDomain);
  item.contentType = QStringLiteral("url");
  item.title = bookmark.displayTitle();
  item.contentDescription = description.join(QStringLiteral(" \u2014 "));
  item.keywords = keywords;
  item.creator = QStringLiteral("Mivo");
  item.addedDate = bookmark.createdAt;
  if (bookmark.originalUrl) {
    const QUrl link(*bookmark.originalUrl);
    if (link.isValid() && !link.scheme().isEmpty()) item.url = link.toString(QUrl::FullyEncoded);
  }
  return item;
}

void DesktopSearchSurfaces::indexBookmarks(const BookmarkRows& bookmarks) {
  // The saves share their rows with the list: the copy costs a few pointers a block.
  writer_.post([this, saves = bookmarks, generation = generation_.load()] {
    Indexed done = writeItems(saves, generation);
    {
      const mivo_base::MutexLock hold(indexedLock_);
      indexed_.push_back(std::move(done));
    }
    // Queued to this object's thread. When several jobs finish first, one call takes all their
    // outcomes and the later calls find the list empty.
    QMetaObject::invokeMethod(this, &DesktopSearchSurfaces::tellIndexed, Qt::QueuedConnection);
  });
}

DesktopSearchSurfaces::Indexed DesktopSearchSurfaces::writeItems(const BookmarkRows& bookmarks,
                                                                 int generation) const {
  Indexed done;
  done.count = bookmarks.size();
  done.generation = generation;
  // Written a part at a time: a large library's items are never all held at once, and the
  // index answers its readers between two parts.
  for (std::size_t from = 0; from < bookmarks.size() && !done.failure; from += kIndexWritePart) {
    // The owner changed meanwhile: the index was emptied for the next one.
    if (generation != generation_.load()) break;
    const std::size_t to = std::min(bookmarks.size(), from + kIndexWritePart);
    std::vector<SearchableItem> items;
    items.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
      const Bookmark& bookmark = bookmarks[i];
      SearchableItem item = bookmarkItem(bookmark);
      if (const auto picture = bookmark.thumbnailURL(); picture && loadableAddress(*picture)) {
        const QString path = thumbnailPath(*picture);
        // size() is 0 for a missing file too, so absent and empty files both count as still to be
        // made.
        if (QFileInfo(path).size() > 0)
          item.thumbnailPath = path;
        else
          done.wanted.emplace_back(item.uniqueIdentifier, *picture);
      }
      items.push_back(std::move(item));
    }
    done.failure = deps_.index.addOrReplace(std::move(items));
  }
  return done;
}

void DesktopSearchSurfaces::tellIndexed() {
  std::vector<Indexed> told;
  {
    const mivo_base::MutexLock hold(indexedLock_);
    told.swap(indexed_);
  }
  for (Indexed& done : told) {
    if (done.failure)
      qCCritical(AppLog::desktopSearch, "\u274C Desktop search indexing error: %s",
                 qUtf8Printable(*done.failure));
    else
      qCInfo(AppLog::desktopSearch, "\u2705 Indexed %zu bookmarks for desktop search", done.count);
    if (!done.wanted.empty() && done.generation == generation_.load())
      loadThumbnails(std::move(done.wanted), done.generation);
  }
}

void DesktopSearchSurfaces::finishWrites() {
  writer_.waitUntilIdle();
  // Called directly, so outcomes are logged before this returns; the queued calls then find
  // nothing. Thumbnail loads started here are not waited for.
  tellIndexed();
}

void DesktopSearchSurfaces::syncWidget(const BookmarkRows& bookmarks) {
  if (deps_.widget) deps_.widget->sync(bookmarks);
}

QCoro::Task<void> DesktopSearchSurfaces::loadThumbnails(std::vector<std::pair<QString, QUrl>> wanted,
                                                        int generation) {
  // The object may be destroyed while a load is suspended, so no member is touched after co_await
  // until self is checked. wanted is held by value, which keeps id and url valid across the
  // suspension.
  QPointer<DesktopSearchSurfaces> self(this);
  for (auto& [id, url] : wanted) {
    std::optional<QByteArray> jpeg;
    try {
      jpeg = jpegOf(co_await deps_.loadImage(url, QSize(kThumbnailSide, kThumbnailSide)));
    } catch (const std::exception&) {
      jpeg.reset();  // the item stays without a thumbnail
    }
    // Emptied (a sign-out) or gone meanwhile: nothing of the old account is written back.
    if (!self || generation != generation_) co_return;
    if (jpeg) {
      const QString path = thumbnailPath(url);
      QSaveFile file(path);
      // QSaveFile puts the file in place only at commit, so a short write leaves no partial JPEG
      // under the final name for writeItems to find.
      if (file.open(QIODevice::WriteOnly) && file.write(*jpeg) == jpeg->size() && file.commit()) {
        // In its turn among the writes: after the one that added the item.
        writer_.post([this, id, path, generation] {
          if (generation != generation_.load()) return;
          // Read back from the index, so that a title rewritten during the load is kept and an
          // item removed meanwhile is not brought back.
          if (auto item = deps_.index.item(id)) {
            item->thumbnailPath = path;
            deps_.index.addOrReplace({std::move(*item)});
          }
        });
        capFolder();
      }
    }
  }
}

void DesktopSearchSurfaces::capFolder() {
  QFileInfoList files =
      QDir(deps_.thumbnailFolder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Time);
  qint64 bytes = 0;
  int count = 0;
  for (const QFileInfo& file : files) {
    ++count;
    // Removed files still count towards the sum, so everything older than the first file over goes
    // too: with 64 MiB allowed, files of 40, 30 and 1 MiB reach 40, 70 and 71, and just the first
    // stays.
    bytes += file.size();
    // Newest first: the oldest beyond either limit go.
    if (count > deps_.limits.maxFiles || bytes > deps_.limits.maxBytes)
      QFile::remove(file.absoluteFilePath());
  }
}

void DesktopSearchSurfaces::emptyFolder() {
  for (const QFileInfo& file :
       QDir(deps_.thumbnailFolder).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files))
    QFile::remove(file.absoluteFilePath());
}

// Covers the prefixed identifier that bookmarkItem builds and the bare id. Being posted, a removal
// runs after indexing asked for earlier.
void DesktopSearchSurfaces::removeFromIndex(const QString& bookmarkID) {
  writer_.post(
      [this, bookmarkID] { deps_.index.remove({QStringLiteral("bookmark:") + bookmarkID, bookmarkID}); });
}

bool DesktopSearchSurfaces::setOwner(const std::optional<QString>& owner) {
  // A missing owner never takes this early return, so a sign-out empties index and folder even
  // when no owner is recorded.
  if (owner && deps_.index.owner() == owner) return false;
  // What waits to be written belonged to the owner before; a write under way stops at its next part.
  ++generation_;
  writer_.dropPending();
  writer_.waitUntilIdle();
  // Cleared only once the writer is idle, as a part still being written would otherwise land in
  // the emptied index. The owner is recorded last because clear() removes it as well.
  deps_.index.clear();
  emptyFolder();
  if (owner) deps_.index.setOwner(*owner);
  return true;
}

}  // namespace mivo
