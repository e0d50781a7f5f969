/*
 * Keeps a copy of the store's collections in the window's own row type and turns the store's three
 * change signals into one changed signal; the other calls are forwarded to the store.
 */
#include "App/CollectionsWindowPort.hpp"

#include "Collections/MacCustomCollectionStore.hpp"

namespace mivo {

CollectionsWindowPort::CollectionsWindowPort(MacCustomCollectionStore& store, QObject* parent)
    : CollectionsPort(parent), store_(store) {
  // The copy is rebuilt before changed goes out, so listeners do not read the old rows.
  connect(&store_, &MacCustomCollectionStore::collectionsChanged, this, [this] {
    rebuild();
    Q_EMIT changed();
  });
  connect(&store_, &MacCustomCollectionStore::loadingChanged, this, &CollectionsPort::changed);
  connect(&store_, &MacCustomCollectionStore::errorChanged, this, &CollectionsPort::changed);
  // Picks up collections the store already held before the connection was made.
  rebuild();
}

void CollectionsWindowPort::rebuild() {
  collections_.clear();
  for (const MacCustomCollection& c : store_.collections())
    collections_.push_back({c.id, c.name, c.symbolName(), static_cast<int>(c.itemCount)});
}

bool CollectionsWindowPort::isLoading() const { return store_.isLoading(); }

std::optional<QString> CollectionsWindowPort::errorMessage() const { return store_.errorMessage(); }

void CollectionsWindowPort::reset() { store_.reset(); }

void CollectionsWindowPort::showCached() { auto show = store_.showCached(); }

QCoro::Task<void> CollectionsWindowPort::refresh(std::optional<QString> ownerID, bool force) {
  // Without an owner the store is not asked for anything.
  if (!ownerID) co_return;
  co_await store_.refresh(*ownerID, force);
}

}  // namespace mivo
