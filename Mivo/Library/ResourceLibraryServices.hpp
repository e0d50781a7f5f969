// ResourceLibraryServices: what the resource library, explore and smart-collection views
// reach as the QML singleton `ResourceLibrary`: the bookmark service's published list and its
// resource lists (projections), the detail source its save pages read, the library data of the
// signed-in owner, the smart-collection store, and the opening of web links (http and https
// only). Built once by the composition root. Main thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QUrl>
#include <algorithm>
#include <functional>
#include <optional>

#include "Bookmarks/ResourceTypes.hpp"
#include "Data/QmlInstance.hpp"

namespace mivo {

class BookmarkList;
class BookmarkProjections;
class SmartCollectionStore;
class V2LibraryDataAPI;

class ResourceLibraryServices : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ResourceLibrary)
  QML_SINGLETON
  Q_PROPERTY(QString ownerID READ ownerIDText NOTIFY ownerChanged)
  // The BookmarkDetailSource the detail pages of saves read; none: they stay empty.
  Q_PROPERTY(QObject* detailSource READ detailSource CONSTANT)

 public:
  struct Context {
    const BookmarkList& saves;
    BookmarkProjections& projections;
    SmartCollectionStore& smartCollections;
    V2LibraryDataAPI* library = nullptr;  // none: the library page shows its empty state
    std::function<std::optional<QString>()> activeOwnerID;
    std::function<void(const QUrl&)> openURL;
    QObject* detailSource = nullptr;
  };

  explicit ResourceLibraryServices(Context context, QObject* parent = nullptr);
  static ResourceLibraryServices* create(QQmlEngine* engine, QJSEngine*) {
    return qmlInstance<ResourceLibraryServices>(engine);
  }

  const BookmarkList& saves() const { return context_.saves; }
  BookmarkProjections& projections() const { return context_.projections; }
  SmartCollectionStore& smartCollections() const { return context_.smartCollections; }
  V2LibraryDataAPI* library() const { return context_.library; }
  std::optional<QString> activeOwnerID() const;
  QObject* detailSource() const { return context_.detailSource; }
  QString ownerIDText() const { return activeOwnerID().value_or(QString()); }

  // The count the library page last showed for a category type (0 when none).
  Q_INVOKABLE int categoryCount(const QString& type) const {
    return static_cast<int>(std::min<qint64>(categoryCounts_.value(type), 1 << 30));
  }
  void setCategoryCounts(QHash<QString, qint64> counts) { categoryCounts_ = std::move(counts); }

  // The lookup hosts the user configured, whose images count as artwork beside the built-in
  // hosts' (none until the composition root hands them over).
  ConfiguredArtworkHosts artworkHosts() const {
    return artworkHosts_ ? artworkHosts_() : ConfiguredArtworkHosts{};
  }
  void setArtworkHosts(std::function<ConfiguredArtworkHosts()> hosts) { artworkHosts_ = std::move(hosts); }

  // Hands an http or https link to the system; anything else is refused (false).
  Q_INVOKABLE bool openWebURL(const QUrl& url) const;

 public Q_SLOTS:
  // The signed-in owner may have changed.
  void ownerMayHaveChanged();

 Q_SIGNALS:
  void ownerChanged();

 private:
  Context context_;
  std::optional<QString> lastOwner_;
  QHash<QString, qint64> categoryCounts_;
  std::function<ConfiguredArtworkHosts()> artworkHosts_;
};

}  // namespace mivo
