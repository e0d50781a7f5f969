// The resource library's services as the composition root builds them: the library data API
// over the bookmark service's resource lists (its projections), the smart-collection store on
// its file, the QML singleton `ResourceLibrary` (following the signed-in owner; its save pages
// read through a detail source over the published list and the writes), and the weekly digest
// over the published list, registered as a launch step. Main thread.
#pragma once

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Bookmarks/ResourceItem.hpp"
#include "Data/OutsideWaits.hpp"

class QQmlEngine;

namespace mivo {

class AppLifecycle;
class AuthService;
class BookmarkList;
class BookmarkProjections;
class BookmarkSQLiteStore;
class BookmarkWrites;
class DigestService;
class LibrarySaveSource;
class NotificationCenter;
class ResourceLibraryServices;
class SavesDetailSource;
class SmartCollectionStore;
class ToastManager;
class UserDefaults;
class V2LibraryDataAPI;
class V2ProductionAPIClient;

class LibraryComposition {
 public:
  // Artwork for resource items: the same items in the same order, artwork filled in where found,
  // with at most the given number of item lookups at once; ServiceClosed when the caller's waits
  // (the last argument) or the lookups' owner end first.
  using ArtworkResolver = std::function<QCoro::Task<std::vector<ResourceItem>>(
      std::vector<ResourceItem>, int, OutsideWaits::Ref callerWaits)>;

  struct Context {
    V2ProductionAPIClient& client;
    BookmarkSQLiteStore& cache;
    UserDefaults& defaults;
    // The bookmark service's published list, its resource lists and its writes.
    const BookmarkList& saves;
    BookmarkProjections& projections;
    BookmarkWrites& writes;
    NotificationCenter& notifications;
    AppLifecycle& lifecycle;
    std::function<std::optional<QString>()> activeOwnerID;
    std::function<void(const QUrl&)> openURL;
    QString smartCollectionsPath = {};      // empty: the application's data folder
    std::function<QDateTime()> clock = {};  // the digest's present moment; empty: the system clock
    AuthService* auth = nullptr;            // whose owner changes the library follows; none: none
    ToastManager* toasts = nullptr;         // where a failed write of the smart collections is told
  };

  explicit LibraryComposition(Context context);
  ~LibraryComposition();

  // Hands the engine the instance behind the QML singleton `ResourceLibrary`.
  void exposeTo(QQmlEngine& engine);

  SmartCollectionStore& store() { return *store_; }
  ResourceLibraryServices& services() { return *services_; }
  DigestService& digest() { return *digest_; }
  V2LibraryDataAPI& libraryData() { return *libraryData_; }
  // The artwork lookup of the library's recent items; until it is set they keep what they have.
  void setArtworkResolver(ArtworkResolver resolver);
  // The lookup hosts the user configured, whose images the library shows beside the built-in
  // artwork hosts' (read afresh each time).
  void setArtworkHosts(std::function<ConfiguredArtworkHosts()> hosts);
  // Keeps the library browser's smart-collection filters in step with the store.
  void feedSmartCollections(LibrarySaveSource& source);

 private:
  class ResourceSource;
  std::unique_ptr<ResourceSource> source_;
  std::unique_ptr<V2LibraryDataAPI> libraryData_;
  std::unique_ptr<SmartCollectionStore> store_;
  // Where the library's save pages read a save.
  std::unique_ptr<SavesDetailSource> detail_;
  std::unique_ptr<ResourceLibraryServices> services_;
  std::unique_ptr<DigestService> digest_;
};

}  // namespace mivo
