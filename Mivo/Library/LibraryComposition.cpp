/*
 * Builds the library's services from one context and joins them by signals. Resource lists flow
 * from the bookmark projections through ResourceSource into the data API, which the resource
 * services then use. Changes in loading state reach the digest, a change of owner reaches the
 * services, and failed smart-collection writes become toasts. The artwork resolver and hosts are
 * supplied after construction, and feedSmartCollections turns the stored rules into predicates for
 * a save source.
 */
#include "Library/LibraryComposition.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <nlohmann/json.hpp>

#include "Bookmarks/BookmarkDetailSource.hpp"
#include "Bookmarks/BookmarkList.hpp"
#include "Bookmarks/BookmarkProjections.hpp"
#include "Data/QmlInstance.hpp"
#include "Data/ToastManager.hpp"
#include "Data/V2LibraryDataAPI.hpp"
#include "Library/DigestService.hpp"
#include "Library/LibrarySaveSource.hpp"
#include "Library/ResourceItemForms.hpp"
#include "Library/ResourceLibraryServices.hpp"
#include "Library/SmartCollectionStore.hpp"
#include "Shell/AppLifecycle.hpp"
#include "Shell/AuthService.hpp"

namespace mivo {

// The library data API's resource lists, from the bookmark service's projections.
class LibraryComposition::ResourceSource : public LibraryResourceSource {
 public:
  // Keeps a reference, so the projections must outlive this source.
  explicit ResourceSource(BookmarkProjections& projections) : projections_(projections) {}

  QCoro::Task<std::vector<V2LibraryResourceItem>> fetchResources(QString type, QStringList backendTypes,
                                                                 int limit) override {
    // An empty list of backend types is passed on as no list at all, not as a list that names no
    // type.
    std::optional<QStringList> types;
    if (!backendTypes.isEmpty()) types = backendTypes;
    co_return toLibraryItems(co_await projections_.fetchResources(type, types, limit));
  }
  QCoro::Task<std::vector<V2LibraryResourceItem>> fetchRecentResources(int limit,
                                                                       bool forceRefresh) override {
    co_return toLibraryItems(co_await projections_.fetchRecentResources(limit, forceRefresh));
  }
  // Items whose JSON form does not decode keep what they have; the others take the address
  // the lookup found, and nothing else of theirs changes.
  QCoro::Task<std::vector<V2LibraryResourceItem>> resolveArtwork(std::vector<V2LibraryResourceItem> items,
                                                                 int maxConcurrent,
                                                                 OutsideWaits::Ref callerWaits) override {
    // Until a resolver is set, the items go back as they came.
    if (!resolver_) co_return items;
    std::vector<ResourceItem> decoded;
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Decoded one at a time, because a batch that leaves items out would not tell which. If
      // items 0 and 2 decode and 1 does not, positions is {0, 2}, and the second result is written
      // to items[2].
      std::vector<ResourceItem> one = fromLibraryItems({items[i]});
      if (one.empty()) continue;
      decoded.push_back(std::move(one.front()));
      positions.push_back(i);
    }
    const std::vector<ResourceItem> resolved =
        co_await resolver_(decoded, maxConcurrent, std::move(callerWaits));
    // Results are paired with items by index, so the resolver must keep the order it was given.
    // The double bound copes with a list of another length; items without a result stay unchanged.
    for (std::size_t k = 0; k < resolved.size() && k < positions.size(); ++k) {
      const std::optional<QUrl>& found = resolved[k].imageUrl;
      // A lookup that found nothing never erases an address, and an unchanged one is not
      // rewritten.
      if (found && found != decoded[k].imageUrl)
        items[positions[k]].fields.insert(QStringLiteral("imageUrl"), found->toString(QUrl::FullyEncoded));
    }
    co_return items;
  }
  void setResolver(ArtworkResolver resolver) { resolver_ = std::move(resolver); }

 private:
  BookmarkProjections& projections_;
  ArtworkResolver resolver_;
};

// libraryData_ is given *source_, so source_ must be declared before it: members are initialised
// in declaration order, whatever this list says. The same holds for services_ and digest_, which
// are assigned in the body once what they use exists.
LibraryComposition::LibraryComposition(Context context)
    : source_(std::make_unique<ResourceSource>(context.projections)),
      libraryData_(std::make_unique<V2LibraryDataAPI>(context.client, context.cache, *source_)),
      store_(std::make_unique<SmartCollectionStore>(context.smartCollectionsPath.isEmpty()
                                                        ? SmartCollectionStore::defaultStorePath()
                                                        : context.smartCollectionsPath)),
      detail_(std::make_unique<SavesDetailSource>(context.saves, context.writes)) {
  // The digest's callbacks refer to this list after the constructor returns, so the list must
  // outlive the digest.
  const BookmarkList& saves = context.saves;
  services_ = std::make_unique<ResourceLibraryServices>(
      ResourceLibraryServices::Context{saves, context.projections, *store_, libraryData_.get(),
                                       context.activeOwnerID, context.openURL, detail_.get()});
  // The digest receives functions, not a copy of the rows, so it reads the saves as they are when
  // it asks and can tell an empty library from one not loaded yet.
  digest_ = std::make_unique<DigestService>(
      context.defaults, context.notifications,
      [&saves]() -> const BookmarkRows& { return saves.bookmarks(); }, context.clock,
      [&saves] { return saves.hasLoaded(); });
  // The digest is the connection's context object, so Qt drops the connection when it is destroyed
  // and the captured reference is not used afterwards.
  QObject::connect(&saves, &BookmarkList::isLoadingChanged, digest_.get(),
                   [&digest = *digest_] { digest.savesLoaded(); });
  // A launch step has no context object, so the digest must still exist when the step runs.
  context.lifecycle.registerStep(LaunchStep::weeklyDigest,
                                 [&digest = *digest_] { digest.checkAndSendDigest(); });
  if (context.auth)
    QObject::connect(context.auth, &AuthService::activeOwnerIDChanged, services_.get(),
                     &ResourceLibraryServices::ownerMayHaveChanged);
  if (ToastManager* toasts = context.toasts)
    QObject::connect(store_.get(), &SmartCollectionStore::writeFailed, toasts,
                     [toasts](const QString& message) { toasts->show(ToastStyle::error, message, 6); });
}

// Defined here because ResourceSource is complete only in this file, and destroying a unique_ptr
// to it needs the complete type.
LibraryComposition::~LibraryComposition() = default;

void LibraryComposition::setArtworkResolver(ArtworkResolver resolver) {
  source_->setResolver(std::move(resolver));
}

void LibraryComposition::setArtworkHosts(std::function<ConfiguredArtworkHosts()> hosts) {
  services_->setArtworkHosts(std::move(hosts));
}

void LibraryComposition::feedSmartCollections(LibrarySaveSource& source) {
  auto publish = [this, &source] {
    std::vector<LibrarySmartCollection> collections;
    for (const SmartCollection& collection : store_->smartCollections()) {
      LibrarySmartCollection entry{collection.id, collection.name, {}};
      SmartCollectionStore* store = store_.get();
      // Each predicate copies its rule, so later edits in the store do not reach it until the next
      // publish. It asks the store for the time at every match, not once at publishing, so the
      // store must outlive the predicates.
      for (const FilterRule& rule : collection.rules)
        entry.rules.push_back(
            [rule, store](const Bookmark& save) { return smartCollectionMatches(save, rule, store->now()); });
      collections.push_back(std::move(entry));
    }
    // The whole list is replaced each time, so a deleted collection disappears from the source and
    // an empty store publishes an empty list.
    source.setSmartCollections(std::move(collections));
  };
  QObject::connect(store_.get(), &SmartCollectionsPort::rulesChanged, &source, publish);
  // The signal reports only later changes, so the collections already in the store are published
  // once here.
  publish();
}

void LibraryComposition::exposeTo(QQmlEngine& engine) { provideToQml(engine, *services_); }

}  // namespace mivo
